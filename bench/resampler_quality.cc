// Measures the resampler's quality on test tones, from the chip's counter
// rate to each output rate: the gain across the pass band, the worst alias
// of a tone above the half output rate (a sweep up to the half input
// rate), and the signal to noise ratio of a pass band tone (what is left
// once the best-fitting sine of its frequency is taken out). Where libsoxr
// is installed, the same figures for it at its high and its 16-bit
// qualities, and how far our output of tones in the pass band lies from its
// high quality's.
//
//   resampler_quality [--rates R,R,...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "sound/resampler.h"
#include "sound/ted_sound.h"

#ifdef DRUXTED_BENCH_SOXR
#include <soxr.h>
#endif

namespace {

using resample_function = std::function<std::vector<float>(const std::vector<float>&, int)>;

std::vector<float> ours(const std::vector<float>& in, int out_rate) {
  resampler r;
  std::string error;
  if (!start_resampler(r, sound_tick_hz, out_rate, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  std::vector<float> out;
  // And a tail of the last level, to get the last samples out.
  std::vector<float> padded = in;
  padded.resize(in.size() + 20'000, in.back());
  const std::size_t end = resample(r, padded.data(), padded.size(), out, 0);
  out.resize(std::min(end, static_cast<std::size_t>(static_cast<double>(in.size()) * out_rate / sound_tick_hz)));
  return out;
}

#ifdef DRUXTED_BENCH_SOXR
std::vector<float> with_soxr(const std::vector<float>& in, int out_rate, unsigned long quality) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t failure = nullptr;
  soxr_t s = soxr_create(sound_tick_hz, out_rate, 1, &failure, &io, &q, &runtime);
  if (failure) std::exit(1);
  const auto want = static_cast<std::size_t>(static_cast<double>(in.size()) * out_rate / sound_tick_hz);
  std::vector<float> out(want + 1000);
  std::size_t done = 0;
  std::size_t consumed = 0;
  std::size_t produced = 0;
  soxr_process(s, in.data(), in.size(), &consumed, out.data(), out.size(), &produced);
  done += produced;
  soxr_process(s, nullptr, 0, nullptr, out.data() + done, out.size() - done, &produced);
  done += produced;
  soxr_delete(s);
  out.resize(std::min(done, want));
  return out;
}
#endif

std::vector<float> sine(double frequency, double seconds, double amplitude = 0.5) {
  std::vector<float> in(static_cast<std::size_t>(seconds * sound_tick_hz));
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sound_tick_hz));
  }
  return in;
}

// The middle of the output, away from its start and end.
struct middle {
  std::size_t from, to;
};
middle middle_of(const std::vector<float>& out) { return {out.size() / 5, out.size() * 4 / 5}; }

// Fits a * sin + b * cos of `frequency` to the middle of `out`; returns the
// amplitude and sets `residual` to the power left.
double fit_sine(const std::vector<float>& out, int rate, double frequency, double& residual) {
  const middle m = middle_of(out);
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (std::size_t i = m.from; i < m.to; ++i) {
    const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    const double s = std::sin(w), c = std::cos(w), y = out[i];
    ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  double left = 0;
  for (std::size_t i = m.from; i < m.to; ++i) {
    const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    const double e = out[i] - a * std::sin(w) - b * std::cos(w);
    left += e * e;
  }
  residual = left / static_cast<double>(m.to - m.from);
  return std::hypot(a, b);
}

double rms(const std::vector<float>& out) {
  const middle m = middle_of(out);
  double sum = 0;
  for (std::size_t i = m.from; i < m.to; ++i) sum += double{out[i]} * out[i];
  return std::sqrt(sum / static_cast<double>(m.to - m.from));
}

double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

struct figures {
  double pass_low = 0, pass_high = 0;  // the gain's range up to the pass band's end, dB
  double worst_alias = -1e9;           // dB, of the tone's own level
  double worst_alias_at = 0;           // Hz
  double snr = 1e9;                    // dB, the worst of the pass band tones
};

figures measure(const resample_function& resample_with, int rate, double pass_end) {
  figures f;
  f.pass_low = 1e9;
  f.pass_high = -1e9;
  const double seconds = 0.25;
  for (double frequency : {20.0, 100.0, 440.0, 1000.0, 3000.0, 7000.0, 10000.0, 15000.0, 18000.0, 20000.0}) {
    if (frequency > pass_end) continue;
    double residual = 0;
    const double gain = fit_sine(resample_with(sine(frequency, seconds), rate), rate, frequency, residual) / 0.5;
    f.pass_low = std::min(f.pass_low, db(gain));
    f.pass_high = std::max(f.pass_high, db(gain));
    f.snr = std::min(f.snr, 10 * std::log10(0.125 / std::max(residual, 1e-30)));
  }
  // Tones above the half rate, up to the half input rate: whatever comes
  // out folded back.
  for (double frequency = rate / 2.0 + 25; frequency < sound_tick_hz / 2; frequency += 1117.3) {
    const double level = db(rms(resample_with(sine(frequency, seconds), rate)) / (0.5 / std::numbers::sqrt2));
    if (level > f.worst_alias) {
      f.worst_alias = level;
      f.worst_alias_at = frequency;
    }
  }
  return f;
}

void print(const char* name, int rate, const figures& f) {
  std::printf("| %s | %d | %+.4f to %+.4f dB | %.1f dB (%.0f Hz) | %.1f dB |\n", name, rate, f.pass_low, f.pass_high,
              f.worst_alias, f.worst_alias_at, f.snr);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> rates = {8000, 22050, 44100, 48000, 96000, 192000};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rates") == 0 && i + 1 < argc) {
      rates.clear();
      for (char* s = argv[++i]; *s;) {
        rates.push_back(static_cast<int>(std::strtol(s, &s, 10)));
        if (*s == ',') ++s;
      }
    } else {
      std::fputs("usage: resampler_quality [--rates R,R,...]\n", stderr);
      return 2;
    }
  }
  std::puts("| resampler | rate | gain to 20 kHz (or the pass band's end) | worst alias | SNR of pass band tones |");
  std::puts("|---|---:|---|---:|---:|");
  for (int rate : rates) {
    std::string error;
    const auto filter = resampler_filter_for(sound_tick_hz, rate, error);
    const double pass_end = filter->pass_hz;
    std::fprintf(stderr, "%d Hz: pass band to %.0f Hz, %d taps a step, peak gain %.4f\n", rate, filter->pass_hz,
                 filter->taps, filter_peak_gain(*filter));
    print("ours", rate, measure(ours, rate, pass_end));
#ifdef DRUXTED_BENCH_SOXR
    print("libsoxr HQ", rate, measure([](const auto& in, int r) { return with_soxr(in, r, SOXR_HQ); }, rate, pass_end));
    print("libsoxr 16-bit", rate,
          measure([](const auto& in, int r) { return with_soxr(in, r, SOXR_16_BITQ); }, rate, pass_end));
#endif
  }
#ifdef DRUXTED_BENCH_SOXR
  // Five tones across the pass band at once through both: how far apart the
  // outputs are, sample by sample, of the signal (the timing included).
  std::puts("\n| rate | ours against libsoxr HQ, five tones in the pass band |");
  std::puts("|---:|---:|");
  for (int rate : rates) {
    std::string error;
    const double pass_end = resampler_filter_for(sound_tick_hz, rate, error)->pass_hz;
    std::vector<float> in(static_cast<std::size_t>(0.25 * sound_tick_hz));
    for (double part : {0.005, 0.05, 0.25, 0.6, 0.95}) {
      const std::vector<float> tone = sine(part * pass_end, 0.25, 0.1);
      for (std::size_t i = 0; i < in.size(); ++i) in[i] += tone[i];
    }
    const std::vector<float> a = ours(in, rate);
    const std::vector<float> b = with_soxr(in, rate, SOXR_HQ);
    const middle m = middle_of(a);
    double signal = 0, noise = 0;
    for (std::size_t i = m.from; i < m.to && i < b.size(); ++i) {
      signal += double{b[i]} * b[i];
      noise += (double{a[i]} - b[i]) * (double{a[i]} - b[i]);
    }
    std::printf("| %d | %.1f dB |\n", rate, 10 * std::log10(signal / noise));
  }
#endif
  return 0;
}
