#include "sound/resampler.h"

#include <soxr.h>

resampler::~resampler() {
  if (state) soxr_delete(state);
}

bool start_resampler(resampler& r, double in_rate, double out_rate, std::string& error) {
  if (r.state && r.in_rate == in_rate && r.out_rate == out_rate) {
    // The same filters: cleared, not made again.
    if (soxr_clear(r.state) == nullptr) return true;
  }
  if (r.state) soxr_delete(r.state);
  r.state = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the renders themselves run in parallel, and a stream's
  // output must not depend on how the work was shared out.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t failure = nullptr;
  r.state = soxr_create(in_rate, out_rate, 1, &failure, &io, &quality, &runtime);
  if (failure) {
    error = failure;
    if (r.state) soxr_delete(r.state);
    r.state = nullptr;
    return false;
  }
  r.in_rate = in_rate;
  r.out_rate = out_rate;
  return true;
}

std::size_t resample(resampler& r, const float* in, std::size_t count, std::vector<float>& out, std::size_t at) {
  // Room for all that this input can give, and a little more for what the
  // filter still held.
  const std::size_t room = static_cast<std::size_t>(static_cast<double>(count) * r.out_rate / r.in_rate) + 64;
  std::size_t consumed_total = 0;
  for (;;) {
    if (out.size() < at + room) out.resize(at + room);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    soxr_process(r.state, in + consumed_total, count - consumed_total, &consumed, out.data() + at, room, &produced);
    at += produced;
    consumed_total += consumed;
    if (consumed_total >= count && produced < room) return at;
  }
}
