// Resampling the chip's levels from its counter rate to the output rate,
// with libsoxr at its high quality: the square waves' edges are band-limited
// there, so nothing above the output's half rate folds back into what is
// heard. Mono, 32-bit floats in and out, on the calling thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct soxr;

struct resampler {
  soxr* state = nullptr;
  double in_rate = 0;
  double out_rate = 0;

  resampler() = default;
  resampler(const resampler&) = delete;
  resampler& operator=(const resampler&) = delete;
  ~resampler();
};

// Makes the resampler ready for a new stream from `in_rate` to `out_rate`
// Hz. False, with libsoxr's message in `error`, when it cannot be made.
bool start_resampler(resampler& r, double in_rate, double out_rate, std::string& error);

// Resamples `count` input samples into `out` from position `at` on, and
// returns where what came out ends. `out` only grows where it lacks room,
// so that a buffer reused from call to call is neither cleared nor moved.
// The output lags the input by the filter's length; out sample k is the
// input at time k / out_rate.
std::size_t resample(resampler& r, const float* in, std::size_t count, std::vector<float>& out, std::size_t at);
