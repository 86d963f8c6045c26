// Resampling the chip's level from its counter rate to the output rate. The
// level is a step function: it holds from one change to the next (a few
// thousand changes a second where the counters tick 221,681 times), so the
// low-pass filter is applied at the steps rather than at every tick. Each
// change adds the filter's step response, scaled by the change, to the
// output samples around it; past the filter's reach the change simply adds
// to the level. The step response is that of a Kaiser-windowed sinc applied
// to the level at every tick (the running sum of its weights at the ticks),
// tabulated at 64 phases of the output's sample time with a cubic between
// phases: the output of filtering every tick, at the cost of the changes
// alone. The pass band is flat to 20 kHz (to 91 % of the half
// rate for rates below 44 kHz), the stop band starts at the half rate and
// is 130 dB down. Plain C++, deterministic: the same steps give the same
// samples however they are handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The level from tick `tick` on (up to the next step).
struct level_step {
  std::uint64_t tick = 0;
  float level = 0;
};

// The filter for one pair of rates; made once, shared by every resampler
// with those rates, never changed.
struct resampler_filter {
  double in_rate = 0;
  double out_rate = 0;
  double pass_hz = 0;  // flat up to here
  double stop_hz = 0;  // 130 dB down from here
  double ratio = 0;    // output samples per input tick
  int half_width = 0;  // output samples on each side of a step that it reaches
  int taps = 0;        // 2 * half_width: the output samples one step touches
  double peak_gain = 0; // see filter_peak_gain
  // The windowed sinc, in ticks: its cutoff (cycles a tick), half length
  // and Kaiser window's beta.
  double cutoff = 0;
  double half_ticks = 0;
  double beta = 0;
  // For a step a fraction x = (p + a) / resampler_phases of an output
  // sample past output sample j, the step response at output sample j + 1
  // - half_width + n (n < taps) is the cubic c0 + c1 a + c2 a^2 + c3 a^3,
  // with coefficient ck at cubics[(4 * p + k) * taps + n]. Doubles: a sine
  // at the tick rate steps every tick, and thousands of steps add up in
  // each output sample.
  std::vector<double> cubics;
};
constexpr int resampler_phases = 64;

struct resampler {
  std::shared_ptr<const resampler_filter> filter;
  // The output samples that are not handed out yet, from output sample
  // `first` - half_width on: the steps' responses within their reach, and
  // the changes of level that come in full from an output sample on (in
  // the order of their samples).
  struct arrival {
    std::int64_t sample;
    double change;
  };
  std::vector<double> pending;
  std::vector<arrival> arriving;
  std::uint64_t first = 0;  // output samples made so far, those before 0 with them
  double settled = 0;  // the level that has come in full up to `first`
  double level = 0;    // the level after the last step taken
  std::uint64_t tick = 0;  // the ticks taken so far
};

// The filter from `in_rate` to `out_rate` Hz (made on first use, then
// shared; thread-safe). Null, with the reason in `error`, for rates it cannot
// serve (the output rate must be below the input rate).
std::shared_ptr<const resampler_filter> resampler_filter_for(double in_rate, double out_rate, std::string& error);

// Makes the resampler ready for a new stream from `in_rate` to `out_rate`
// Hz, starting at tick 0 from level 0. False, with the reason in `error`,
// when it cannot be made.
bool start_resampler(resampler& r, double in_rate, double out_rate, std::string& error);

// Takes the steps (in tick order, none before the ticks taken so far) and
// the level's holding up to `end_tick`, and writes the output samples that
// are then complete into `out` from position `at` on; returns where they
// end. `out` only grows where it lacks room, so that a buffer reused from
// call to call is neither cleared nor moved. Output sample k is the input
// at tick k * in_rate / out_rate: the filter's delay is made up for, and
// the output lags the input by the filter's half width.
std::size_t resample_steps(resampler& r, const level_step* steps, std::size_t count, std::uint64_t end_tick,
                           std::vector<float>& out, std::size_t at);

// The same for `count` levels, one a tick, from the ticks taken so far on.
std::size_t resample(resampler& r, const float* in, std::size_t count, std::vector<float>& out, std::size_t at);

// The most that an output sample can be when every input level lies
// between 0 and 1: the largest sum of the positive weights with which the
// ticks make an output sample, over the phases of the table. The least is
// 1 less this.
double filter_peak_gain(const resampler_filter& filter);

// The weights with which the ticks make an output sample that lies
// `phase` (0 to 1) of a tick past a tick, from the first tick within the
// filter's reach on; they sum to 1.
std::vector<double> tick_weights(const resampler_filter& filter, double phase);
