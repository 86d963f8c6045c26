#include "sound/tune_render.h"

#include <algorithm>
#include <cmath>

namespace {

// The machine runs and the chip synthesises this many ticks at a time: a
// few milliseconds, so that a device is fed promptly and the buffers stay
// small.
constexpr std::size_t slice_ticks = 4096;
// The level of one unit (a voice at level 1) as a float of full scale 1.
constexpr float unit_scale = static_cast<float>(full_level_scale / max_sound_level);

// One more slice: the machine run over it, its writes synthesised and the
// levels resampled onto the waiting output.
void render_slice(tune_render& r) {
  const std::uint64_t end_tick = r.chip.tick + slice_ticks;
  run_tune_to(r.source, end_tick * cycles_per_tick, r.writes);
  // A write made in the slice's last instruction may lie past its end; it
  // waits for the next slice.
  std::size_t take = 0;
  while (take < r.writes.size() && r.writes[take].cycle / cycles_per_tick < end_tick) ++take;
  r.steps.clear();
  synthesise_steps(r.chip, r.writes.data(), take, end_tick, r.level, r.steps);
  r.writes.erase(r.writes.begin(), r.writes.begin() + static_cast<std::ptrdiff_t>(take));
  // Called once all that was resampled before has been handed out.
  r.resampled_at = 0;
  r.resampled_end = resample_steps(r.filter, r.steps.data(), r.steps.size(), end_tick, r.resampled, 0);
  for (std::size_t i = 0; i < r.resampled_end; ++i) r.resampled[i] *= unit_scale;
}

// Rounds to the nearest 16-bit sample (halves away from zero), clipped. The
// half takes the value's sign and the clipping is done on the integer: the
// same samples as clipping the float and comparing it with 0, but with no
// comparison of floats, which would keep GCC from vectorising the loop over
// a block.
std::int16_t to_sample(float value) {
  const float scaled = value * 32768.0f;
  const int rounded = static_cast<int>(scaled + std::copysign(0.5f, scaled));
  return static_cast<std::int16_t>(std::clamp(rounded, -32768, 32767));
}

}  // namespace

bool start_render(tune_render& render, const ted_reading& reading, std::string_view bytes, int subtune,
                  const render_settings& settings, std::string& error) {
  if (!start_resampler(render.filter, sound_tick_hz, settings.rate, error)) return false;
  render.settings = settings;
  render.chip = ted_sound{};
  render.level = 0;
  render.writes.clear();
  render.resampled_at = 0;
  render.resampled_end = 0;
  render.frames_out = 0;
  start_tune(render.source, reading, bytes, subtune, render.writes);
  return true;
}

std::size_t render_samples(tune_render& r, std::int16_t* out, std::size_t count) {
  const render_settings& s = r.settings;
  if (s.frames != 0) count = static_cast<std::size_t>(std::min<std::uint64_t>(count, s.frames - r.frames_out));
  std::size_t done = 0;
  while (done < count) {
    if (r.resampled_at == r.resampled_end) {
      render_slice(r);
      continue;
    }
    const std::size_t take = std::min(count - done, r.resampled_end - r.resampled_at);
    const float* from = r.resampled.data() + r.resampled_at;
    const std::uint64_t fade_start = s.frames - std::min(s.fade_frames, s.frames);
    std::int16_t* to = out + done;
    if (s.frames == 0 || r.frames_out + take <= fade_start) {
      for (std::size_t i = 0; i < take; ++i) to[i] = to_sample(from[i]);
    } else {
      for (std::size_t i = 0; i < take; ++i) {
        const std::uint64_t frame = r.frames_out + i;
        float value = from[i];
        if (frame >= fade_start) value *= static_cast<float>(s.frames - frame) / static_cast<float>(s.fade_frames);
        to[i] = to_sample(value);
      }
    }
    r.resampled_at += take;
    r.frames_out += take;
    done += take;
  }
  return done;
}

bool render_done(const tune_render& r) { return r.settings.frames != 0 && r.frames_out >= r.settings.frames; }
