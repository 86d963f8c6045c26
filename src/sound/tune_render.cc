#include "sound/tune_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The machine runs and the chip synthesises this many ticks at a time: a
// few milliseconds, so that a device is fed promptly and the buffers stay
// small.
constexpr std::size_t slice_ticks = 4096;
// The level of one unit (a voice at level 1) as a float of full scale 1.
constexpr float unit_scale = static_cast<float>(full_level_scale / max_sound_level);

// The pole of a first-order high-pass at `corner` Hz, sampled at `rate`.
double high_pass_pole(double corner, double rate) { return std::exp(-2 * std::numbers::pi * corner / rate); }

// The two coupling stages, y = a (y' + x - x') each, taken together as
// one: x plus two one-pole parts in parallel, p = a p' + R x for each pole
// (the partial fractions of their product; R0 + R1 = a0 a1 - 1, and the
// whole passes nothing at 0 Hz). Four samples at a time, each made from the
// parts before the four (p3 = a^4 p + the inputs' share), so that a block
// waits for the one before at one multiplication and one addition.
struct coupling {
  double pole[2];
  double residue[2];
  double powers[2][4];  // pole^1 .. pole^4
  double part[2];
};

coupling make_coupling(const tune_render& r) {
  coupling c{};
  const double a0 = r.coupling_pole[0], a1 = r.coupling_pole[1];
  c.pole[0] = a0;
  c.pole[1] = a1;
  // The residues of a0 a1 (1 - w)^2 / ((1 - a0 w) (1 - a1 w)) at w = 1/a0
  // and 1/a1, with 1 as the constant part.
  c.residue[0] = a0 * a1 * (1 - 1 / a0) * (1 - 1 / a0) / (1 - a1 / a0);
  c.residue[1] = a0 * a1 * (1 - 1 / a1) * (1 - 1 / a1) / (1 - a0 / a1);
  for (int k = 0; k < 2; ++k) {
    double power = 1;
    for (double& p : c.powers[k]) p = power *= c.pole[k];
    c.part[k] = r.coupling_parts[k];
  }
  return c;
}

// Runs the levels through the coupling, in place, and scales them to full
// scale 1.
void couple(tune_render& r, float* levels, std::size_t count) {
  coupling c = make_coupling(r);
  const std::size_t blocks = count / 4;
  for (std::size_t b = 0; b < blocks; ++b) {
    float* at = levels + 4 * b;
    double y[4] = {at[0], at[1], at[2], at[3]};
    const double x[4] = {y[0], y[1], y[2], y[3]};
    for (int k = 0; k < 2; ++k) {
      const double a = c.pole[k];
      const double w0 = c.residue[k] * x[0];
      const double w1 = a * w0 + c.residue[k] * x[1];
      const double w2 = a * w1 + c.residue[k] * x[2];
      const double w3 = a * w2 + c.residue[k] * x[3];
      const double p = c.part[k];
      y[0] += c.powers[k][0] * p + w0;
      y[1] += c.powers[k][1] * p + w1;
      y[2] += c.powers[k][2] * p + w2;
      c.part[k] = c.powers[k][3] * p + w3;
      y[3] += c.part[k];
    }
    for (int i = 0; i < 4; ++i) at[i] = static_cast<float>(y[i]) * unit_scale;
  }
  for (std::size_t i = 4 * blocks; i < count; ++i) {
    double y = levels[i];
    const double x = y;
    for (int k = 0; k < 2; ++k) {
      c.part[k] = c.pole[k] * c.part[k] + c.residue[k] * x;
      y += c.part[k];
    }
    levels[i] = static_cast<float>(y) * unit_scale;
  }
  for (int k = 0; k < 2; ++k) r.coupling_parts[k] = c.part[k];
}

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
  couple(r, r.resampled.data(), r.resampled_end);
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
  render.coupling_parts[0] = 0;
  render.coupling_parts[1] = 0;
  render.coupling_pole[0] = high_pass_pole(coupling_low_hz, settings.rate);
  render.coupling_pole[1] = high_pass_pole(coupling_high_hz, settings.rate);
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

double output_peak_gain(int rate) {
  std::string error;
  const auto filter = resampler_filter_for(sound_tick_hz, rate, error);
  if (!filter) return 0;
  const double a0 = high_pass_pole(coupling_low_hz, sound_tick_hz);
  const double a1 = high_pass_pole(coupling_high_hz, sound_tick_hz);
  double peak = 0;
  for (double phase : {0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875}) {
    // The weights of the ticks, the latest first, through the coupling:
    // what each tick adds to the output sample, ever further back.
    std::vector<double> w = tick_weights(*filter, phase);
    std::reverse(w.begin(), w.end());
    double in0 = 0, out0 = 0, in1 = 0, out1 = 0, positive = 0;
    const auto ticks = static_cast<std::size_t>(sound_tick_hz);
    for (std::size_t i = 0; i < ticks; ++i) {
      const double x = i < w.size() ? w[i] : 0;
      out0 = a0 * (out0 + x - in0);
      in0 = x;
      out1 = a1 * (out1 + out0 - in1);
      in1 = out0;
      if (out1 > 0) positive += out1;
    }
    peak = std::max(peak, positive);
  }
  return peak;
}
