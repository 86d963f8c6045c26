#include "sound/resampler.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace {

double bessel_i0(double x);

// The windowed sinc at `u` ticks from its middle, unscaled.
double kernel(double cutoff, double half_ticks, double beta, double u) {
  if (std::abs(u) >= half_ticks) return 0.0;
  const double x = u / half_ticks;
  const double window = bessel_i0(beta * std::sqrt(1 - x * x)) / bessel_i0(beta);
  const double arg = 2 * cutoff * u;
  const double sinc = arg == 0 ? 1 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
  return 2 * cutoff * sinc * window;
}

// How far down the stop band is, in dB.
constexpr double stop_band_db = 130;
// The pass band ends here, or at pass_fraction of the half rate where that
// is lower.
constexpr double pass_end_hz = 20'000;
constexpr double pass_fraction = 0.91;
// Points per input tick of the fine table from which the filter's step
// response is read while its cubics are made.
constexpr int fine_points = 32;

// The modified Bessel function of the first kind, order 0 (its series).
double bessel_i0(double x) {
  const double q = x * x / 4;
  double term = 1;
  double sum = 1;
  for (int k = 1; term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// The cubic through the values at -1, 0, 1 and 2 on a grid, at `t` from 0
// (the value at 0) to 1.
double cubic_at(const double* y, double t) {
  const double c1 = -y[-1] / 3 - y[0] / 2 + y[1] - y[2] / 6;
  const double c2 = y[-1] / 2 - y[0] + y[1] / 2;
  const double c3 = -y[-1] / 6 + y[0] / 2 - y[1] / 2 + y[2] / 6;
  return y[0] + t * (c1 + t * (c2 + t * c3));
}

std::shared_ptr<const resampler_filter> make_filter(double in_rate, double out_rate) {
  auto f = std::make_shared<resampler_filter>();
  f->in_rate = in_rate;
  f->out_rate = out_rate;
  f->stop_hz = out_rate / 2;
  f->pass_hz = std::min(pass_end_hz, pass_fraction * out_rate / 2);
  f->ratio = out_rate / in_rate;
  // The Kaiser window's shape and length for the stop band's depth and the
  // width of the transition, in ticks.
  const double beta = 0.1102 * (stop_band_db - 8.7);
  const double transition = 2 * std::numbers::pi * (f->stop_hz - f->pass_hz) / in_rate;
  const double half_ticks = (stop_band_db - 7.95) / (2.285 * transition) / 2;
  const double cutoff = (f->pass_hz + f->stop_hz) / 2 / in_rate;  // cycles a tick
  f->cutoff = cutoff;
  f->half_ticks = half_ticks;
  f->beta = beta;
  auto weight = [&](double u) { return kernel(cutoff, half_ticks, beta, u); };
  // The step response sampled at the ticks, on a fine grid of offsets u
  // (in ticks, from -reach): a step at tick 0 makes the output at u the sum
  // of the weights at u - i for every tick i >= 0, so each point is the
  // point one tick back plus one weight. Each of the fine grid's phases is
  // a filter of its own; each is scaled to sum to exactly 1, so that past
  // the filter's reach a step has come in in full.
  const int reach = static_cast<int>(std::ceil(half_ticks)) + 3;
  const std::size_t points = static_cast<std::size_t>(2 * reach * fine_points) + 1;
  std::vector<double> fine(points);
  for (std::size_t j = 0; j < points; ++j) {
    const double u = -reach + static_cast<double>(j) / fine_points;
    fine[j] = weight(u) + (j >= fine_points ? fine[j - fine_points] : 0);
  }
  double peak = 0;
  for (std::size_t phase = 0; phase < fine_points; ++phase) {
    std::size_t last = phase;
    while (last + fine_points < points) last += fine_points;
    const double total = fine[last];
    double positive = 0;
    for (std::size_t j = phase; j < points; j += fine_points) {
      const double w = fine[j] - (j >= fine_points ? fine[j - fine_points] : 0);
      if (w > 0) positive += w / total;
    }
    peak = std::max(peak, positive);
    for (std::size_t j = phase; j < points; j += fine_points) fine[j] /= total;
  }
  f->peak_gain = peak;
  auto step_response = [&](double u) {
    if (u <= -half_ticks) return 0.0;
    if (u >= half_ticks) return 1.0;
    const double x = (u + reach) * fine_points;
    const auto j = static_cast<std::size_t>(x);
    return cubic_at(fine.data() + j, x - static_cast<double>(j));
  };
  // The output samples within the step response's reach on either side,
  // in fours for the vector units.
  const double half_outputs = half_ticks * f->ratio;
  f->half_width = (static_cast<int>(std::ceil(half_outputs)) + 3) / 4 * 4;
  f->taps = 2 * f->half_width;
  const auto taps = static_cast<std::size_t>(f->taps);
  f->cubics.resize(4 * resampler_phases * taps);
  std::vector<double> y(4);
  for (int p = 0; p < resampler_phases; ++p) {
    for (std::size_t n = 0; n < taps; ++n) {
      // The response at this tap for a step at fractions (p - 1 .. p + 2) /
      // phases past the output sample: the cubic through them.
      for (int i = 0; i < 4; ++i) {
        const double x = static_cast<double>(p - 1 + i) / resampler_phases;
        const double d = static_cast<double>(n) + 1 - f->half_width - x;
        y[static_cast<std::size_t>(i)] = step_response(d / f->ratio);
      }
      const double c[4] = {y[1], -y[0] / 3 - y[1] / 2 + y[2] - y[3] / 6, y[0] / 2 - y[1] + y[2] / 2,
                           -y[0] / 6 + y[1] / 2 - y[2] / 2 + y[3] / 6};
      double* row = f->cubics.data() + 4 * static_cast<std::size_t>(p) * taps + n;
      for (std::size_t k = 0; k < 4; ++k) row[k * taps] = c[k];
    }
  }
  return f;
}

}  // namespace

std::shared_ptr<const resampler_filter> resampler_filter_for(double in_rate, double out_rate, std::string& error) {
  if (!(out_rate >= 1000 && out_rate < in_rate)) {
    error = "no filter from " + std::to_string(in_rate) + " to " + std::to_string(out_rate) + " Hz";
    return nullptr;
  }
  static std::mutex lock;
  static std::vector<std::shared_ptr<const resampler_filter>> made;
  const std::lock_guard<std::mutex> hold(lock);
  for (const auto& f : made) {
    if (f->in_rate == in_rate && f->out_rate == out_rate) return f;
  }
  made.push_back(make_filter(in_rate, out_rate));
  return made.back();
}

bool start_resampler(resampler& r, double in_rate, double out_rate, std::string& error) {
  if (!r.filter || r.filter->in_rate != in_rate || r.filter->out_rate != out_rate) {
    r.filter = resampler_filter_for(in_rate, out_rate, error);
    if (!r.filter) return false;
  }
  // Output samples before 0 are made (the first steps reach back to them)
  // but never handed out.
  r.first = 0;
  r.pending.assign(static_cast<std::size_t>(r.filter->taps) * 4, 0.0);
  r.arriving.clear();
  r.settled = 0;
  r.level = 0;
  r.tick = 0;
  return true;
}

std::size_t resample_steps(resampler& r, const level_step* steps, std::size_t count, std::uint64_t end_tick,
                           std::vector<float>& out, std::size_t at) {
  const resampler_filter& f = *r.filter;
  const auto taps = static_cast<std::size_t>(f.taps);
  const auto half = static_cast<std::int64_t>(f.half_width);
  // Output sample indexes are offset by the half width in `first`, so that
  // the steps at tick 0 find the samples before 0 that they reach.
  const auto origin = static_cast<std::int64_t>(r.first) - half;
  for (std::size_t i = 0; i < count; ++i) {
    const double change = static_cast<double>(steps[i].level) - r.level;
    r.level = steps[i].level;
    if (change == 0) continue;
    const double position = static_cast<double>(steps[i].tick) * f.ratio;
    const double whole = std::floor(position);
    const double fraction = (position - whole) * resampler_phases;
    const auto phase = std::min(static_cast<int>(fraction), resampler_phases - 1);
    const double a = fraction - phase;
    const std::int64_t first_tap = static_cast<std::int64_t>(whole) + 1 - half;
    const auto from = static_cast<std::size_t>(first_tap - origin);
    if (r.pending.size() < from + taps) r.pending.resize(from + 2 * taps, 0.0);
    const double d0 = change;
    const double d1 = d0 * a;
    const double d2 = d1 * a;
    const double d3 = d2 * a;
    const double* c = f.cubics.data() + 4 * static_cast<std::size_t>(phase) * taps;
    double* acc = r.pending.data() + from;
    for (std::size_t n = 0; n < taps; ++n) {
      acc[n] += d0 * c[n] + d1 * c[taps + n] + d2 * c[2 * taps + n] + d3 * c[3 * taps + n];
    }
    r.arriving.push_back({first_tap + static_cast<std::int64_t>(taps), change});
  }
  r.tick = end_tick;
  // Steps still to come are at end_tick or later: the output samples up to
  // the first that they can reach are complete.
  const std::int64_t complete = static_cast<std::int64_t>(std::floor(static_cast<double>(end_tick) * f.ratio)) + 1 - half;
  if (complete <= origin) return at;
  const auto done = static_cast<std::size_t>(complete - origin);
  if (r.pending.size() < done) r.pending.resize(done + taps, 0.0);
  // The first `half` samples of a stream lie before output sample 0.
  std::size_t skip = 0;
  if (origin < 0) skip = static_cast<std::size_t>(std::min<std::int64_t>(-origin, complete - origin));
  if (out.size() < at + done - skip) out.resize(at + done - skip);
  // The samples from one arrival to the next hold the same settled level.
  double settled = r.settled;
  std::size_t arrived = 0;
  std::size_t k = 0;
  while (k < done) {
    std::size_t until = done;
    if (arrived < r.arriving.size()) until = std::min(done, static_cast<std::size_t>(r.arriving[arrived].sample - origin));
    const double* from = r.pending.data();
    float* to = out.data() + at;
    for (std::size_t i = std::max(k, skip); i < until; ++i) to[i - skip] = static_cast<float>(from[i] + settled);
    k = until;
    while (arrived < r.arriving.size() && static_cast<std::size_t>(r.arriving[arrived].sample - origin) == k) {
      settled += r.arriving[arrived++].change;
    }
  }
  r.settled = settled;
  r.arriving.erase(r.arriving.begin(), r.arriving.begin() + static_cast<std::ptrdiff_t>(arrived));
  // What the samples still pending hold moves to the front.
  const std::size_t left = r.pending.size() - done;
  std::copy(r.pending.begin() + static_cast<std::ptrdiff_t>(done), r.pending.end(), r.pending.begin());
  std::fill(r.pending.begin() + static_cast<std::ptrdiff_t>(left), r.pending.end(), 0.0);
  r.first += done;
  return at + done - skip;
}

std::size_t resample(resampler& r, const float* in, std::size_t count, std::vector<float>& out, std::size_t at) {
  std::vector<level_step> steps;
  float level = static_cast<float>(r.level);
  for (std::size_t i = 0; i < count; ++i) {
    if (in[i] != level) steps.push_back({r.tick + i, in[i]});
    level = in[i];
  }
  return resample_steps(r, steps.data(), steps.size(), r.tick + count, out, at);
}

double filter_peak_gain(const resampler_filter& filter) { return filter.peak_gain; }

std::vector<double> tick_weights(const resampler_filter& filter, double phase) {
  std::vector<double> weights;
  double total = 0;
  // The ticks from the farthest back within reach to the farthest ahead.
  const auto reach = static_cast<int>(std::ceil(filter.half_ticks)) + 1;
  for (int i = -reach; i <= reach; ++i) {
    const double w = kernel(filter.cutoff, filter.half_ticks, filter.beta, phase - i);
    if (w == 0 && weights.empty()) continue;
    weights.push_back(w);
    total += w;
  }
  while (!weights.empty() && weights.back() == 0) weights.pop_back();
  for (double& w : weights) w /= total;
  return weights;
}
