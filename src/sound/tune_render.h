// Rendering a subtune to 16-bit samples at the output rate: the tune run in
// the machine a slice at a time, its register writes synthesised at the
// chip's counter rate, resampled, AC-coupled as the machine's output is,
// faded out over its last seconds and rounded to 16 bits. The same file, subtune and settings always give the
// same samples, however the rendering is split into calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sound/resampler.h"
#include "sound/ted_sound.h"
#include "sound/tune_source.h"

// The resampler's low-pass rings: from levels between 0 and 1 it can give
// anything from 1 - resampler_peak_gain to resampler_peak_gain (the sums of
// its negative and of its positive weights; filter_peak_gain, 1.749 at most
// at every output rate from 8 to 192 kHz). A band-limited square of the top
// notes alone peaks a fifth above its level.
constexpr double resampler_peak_gain = 1.75;

// The machine's output is AC-coupled: two first-order high-pass stages, at
// these corners. Silence settles at 0, a held voice swings about 0 and a
// change of volume is a step that decays.
constexpr double coupling_low_hz = 5;
constexpr double coupling_high_hz = 15;
// The coupling passes a step in full and then undershoots it by a ninth
// (the two stages' step response falls to -1/9 after 35 ms), and the
// low-pass rings on top: from levels between 0 and 1 the output has no
// mean, and reaches at most coupled_peak_gain above 0 and as far below,
// which bounds output_peak_gain at every output rate (1.804 at most, at
// 42 to 44 kHz where the filter is steepest; 1.698 at 48 kHz).
constexpr double coupled_peak_gain = 1.81;
// The chip's loudest level (both voices at volume 8) as a fraction of
// 16-bit full scale: what nothing the chip can make exceeds once resampled
// and coupled, so that nothing clips. Silence is 0.
constexpr double full_level_scale = 1 / coupled_peak_gain;

// The most that an output sample can be at `rate` Hz, of the loudest level,
// when the chip's level lies anywhere between 0 and its loudest: the
// largest sum of the positive weights with which the ticks make an output
// sample through the resampler and the coupling (the coupling taken at the
// tick rate; over a second, after which its weights are below 1e-13).
double output_peak_gain(int rate);

struct render_settings {
  int rate = 48'000;
  std::uint64_t frames = 0;       // samples in all; 0: no end
  std::uint64_t fade_frames = 0;  // the last ones, faded out linearly
};

// What a rendering keeps from slice to slice; it is reused from subtune to
// subtune.
struct tune_render {
  tune_source source;
  ted_sound chip;
  resampler filter;
  render_settings settings;
  std::vector<sound_write> writes;
  std::vector<level_step> steps; // one slice's changes of level
  unsigned level = 0;            // the level after them
  // The coupling: the poles of its two stages and the two parts it keeps
  // from sample to sample.
  double coupling_pole[2] = {};
  double coupling_parts[2] = {};
  std::vector<float> resampled;  // the slice resampled; reused, never cleared
  std::size_t resampled_at = 0;  // handed out up to here
  std::size_t resampled_end = 0; // resampled up to here
  std::uint64_t frames_out = 0;
};

// Starts rendering subtune `subtune` of the file (its reading with a header,
// and its bytes, which stay valid while the rendering runs). False, with
// the reason in `error`, when the resampler cannot be made.
bool start_render(tune_render& render, const ted_reading& reading, std::string_view bytes, int subtune,
                  const render_settings& settings, std::string& error);

// Renders up to `count` samples into `out`; returns how many, fewer only
// at the end.
std::size_t render_samples(tune_render& render, std::int16_t* out, std::size_t count);

// True when every sample has been rendered.
bool render_done(const tune_render& render);
