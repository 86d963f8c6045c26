/*
 * Builds small TED tunes, runs the player through the shell and measures 16-bit audio read back
 * from files. The measuring functions share no state beyond the samples handed to them. The two
 * spectral ones go through one windowed FFT over a power-of-two stretch, while the correlation,
 * the single-frequency amplitude and the RMS work on the whole input. None of them knows the
 * channel count, so interleaved stereo counts as one run of values.
 */
#include "sound_test_support.h"

#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <stdexcept>

#include "test_support.h"

#ifndef DRUXPLAY_BINARY
#error "DRUXPLAY_BINARY must name the built druxplay"
#endif

std::string register_tune(const std::vector<std::pair<int, int>>& writes, const std::string& edit) {
  // "10 SYS4109", the end of the BASIC text, then the code at $100D.
  std::string program = bytes({0x01, 0x10, 0x0B, 0x10, 0x0A, 0x00, 0x9E}) + "4109" + bytes({0x00, 0x00, 0x00});
  // Each pair becomes five bytes of code, run in list order, so a register may be written twice:
  // (0x11, 0x38) gives A9 38 8D 11 FF.
  for (const auto& [reg, value] : writes) {
    program += bytes({0xA9, value & 0xFF, 0x8D, reg & 0xFF, 0xFF});  // LDA #value; STA $FFxx
  }
  program += bytes({0x60});  // RTS
  return built_ted_file(program, edit);
}

audio_samples read_audio(const std::string& path) {
  // libsndfile wants the format field zero before it opens a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // There is no handle to ask after a failed open; a null argument fetches that error instead.
  if (!file) throw std::runtime_error("can't read " + path + ": " + sf_strerror(nullptr));
  audio_samples audio;
  audio.rate = info.samplerate;
  audio.channels = info.channels;
  // A frame holds one sample per channel: 1000 stereo frames make 2000 interleaved values.
  audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(file, audio.samples.data(), static_cast<sf_count_t>(audio.samples.size()));
  sf_close(file);
  return audio;
}

namespace {

// Works in place by radix-2 steps, so the length must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // j is i with its bits reversed, and i < j swaps each pair just once. With n = 8, i = 1 meets j
  // = 4 and swaps; i = 4 meets j = 1 and does not.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

}  // namespace

namespace {

// The windowed spectrum of the largest power-of-two length of `samples`.
std::vector<std::complex<double>> spectrum(const std::vector<std::int16_t>& samples) {
  // 3000 samples give n = 2048, and the last 952 are ignored. At least one sample is needed.
  std::size_t n = 1;
  while (n * 2 <= samples.size()) n *= 2;
  // A constant level would leak through the window into the lowest bins, so it is taken out first.
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += samples[i];
  mean /= static_cast<double>(n);
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    a[i] = (samples[i] - mean) * window;
  }
  fft(a);
  return a;
}

}  // namespace

std::vector<double> power_spectrum(const std::vector<std::int16_t>& samples, int rate, double& bin_hz) {
  const std::vector<std::complex<double>> a = spectrum(samples);
  bin_hz = static_cast<double>(rate) / static_cast<double>(a.size());
  // The input is real, so the upper half of the bins only mirrors the lower.
  std::vector<double> power(a.size() / 2);
  for (std::size_t k = 0; k < power.size(); ++k) power[k] = std::norm(a[k]);
  return power;
}

double autocorrelation(const std::vector<std::int16_t>& samples, std::size_t lag) {
  double mean = 0;
  for (std::int16_t s : samples) mean += s;
  mean /= static_cast<double>(samples.size());
  double product = 0, first = 0, second = 0;
  for (std::size_t i = 0; i + lag < samples.size(); ++i) {
    const double a = samples[i] - mean, b = samples[i + lag] - mean;
    product += a * b;
    first += a * a;
    second += b * b;
  }
  // Dividing by the energy of both overlapping stretches keeps a long lag, with fewer products, on
  // the same scale.
  return product / std::sqrt(first * second);
}

double spectral_peak(const std::vector<std::int16_t>& samples, int rate, double from, double to) {
  const std::vector<std::complex<double>> a = spectrum(samples);
  const std::size_t n = a.size();
  const double bin = static_cast<double>(rate) / static_cast<double>(n);
  std::size_t best = 0;
  double best_magnitude = -1;
  // Keeping off both ends gives the peak two neighbours and leaves 0 free to mean that no bin lay
  // in the range.
  for (std::size_t k = 2; k + 1 < n / 2; ++k) {
    const double f = static_cast<double>(k) * bin;
    if (f < from || f > to) continue;
    if (std::abs(a[k]) > best_magnitude) {
      best_magnitude = std::abs(a[k]);
      best = k;
    }
  }
  if (best == 0) return 0;
  // The log magnitudes of a Hann window's main lobe are close to a parabola.
  const double l = std::log(std::abs(a[best - 1]));
  const double c = std::log(std::abs(a[best]));
  const double r = std::log(std::abs(a[best + 1]));
  // The peak leans towards the stronger neighbour: l = 1, c = 3, r = 2 gives 0.5 * -1 / -3, about
  // 0.17 of a bin to the right.
  const double offset = 0.5 * (l - r) / (l - 2 * c + r);
  return (static_cast<double>(best) + offset) * bin;
}

double amplitude_at(const std::vector<std::int16_t>& samples, int rate, double frequency) {
  const double w = 2 * M_PI * frequency / rate;
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * std::polar(1.0, -w * static_cast<double>(i));
  }
  // A real sine splits evenly between the positive and negative frequency, hence the 2.
  return 2 * std::abs(sum) / static_cast<double>(samples.size());
}

double ac_rms(const std::vector<std::int16_t>& samples) {
  double mean = 0;
  for (std::int16_t s : samples) mean += s;
  mean /= static_cast<double>(samples.size());
  double sum = 0;
  for (std::int16_t s : samples) sum += (s - mean) * (s - mean);
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

druxplay_result run_druxplay(const std::string& words, const std::string& environment) {
  const std::string command =
      environment + (environment.empty() ? "" : " ") + "'" + DRUXPLAY_BINARY + "' " + words + " >out.txt 2>err.txt </dev/null";
  const int status = std::system(command.c_str());
  // A status of -1 means the shell itself did not exit normally. Each run overwrites both text
  // files.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_test_file("out.txt"), read_test_file("err.txt")};
}
