// Helpers for the sound tests: tunes built from a list of register writes,
// audio files read back, and the spectrum of what they hold.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A TED music file whose init writes each (register offset from $FF00,
// value) pair in turn and returns; it has no play address, so the sound
// stays as init left it. `edit` is its edit text.
std::string register_tune(const std::vector<std::pair<int, int>>& writes, const std::string& edit = "");

// An audio file read back as 16-bit samples.
struct audio_samples {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};

// Reads the audio file at `path`; throws when it cannot be read.
audio_samples read_audio(const std::string& path);

// The frequency of the strongest component of `samples` at `rate` Hz,
// from `from` to `to` Hz (Hann window, the peak bin refined by a parabola
// through its neighbours).
double spectral_peak(const std::vector<std::int16_t>& samples, int rate, double from = 20, double to = 1e9);

// The power spectrum of `samples` (the largest power-of-two length of them,
// less their mean, Hann window): one value per bin of `bin_hz`, up to half
// the rate.
std::vector<double> power_spectrum(const std::vector<std::int16_t>& samples, int rate, double& bin_hz);

// The correlation of the samples (less their mean) with themselves `lag`
// samples later, from -1 to 1.
double autocorrelation(const std::vector<std::int16_t>& samples, std::size_t lag);

// The amplitude of the component at `frequency` Hz (Goertzel over the
// whole of `samples`, in sample units).
double amplitude_at(const std::vector<std::int16_t>& samples, int rate, double frequency);

// The root of the mean square of the samples less their mean.
double ac_rms(const std::vector<std::int16_t>& samples);

// Runs druxplay with the words (shell-quoted as the shell wants them) and
// the environment assignments in front, in the working directory.
struct druxplay_result {
  int status;
  std::string out;
  std::string err;
};
druxplay_result run_druxplay(const std::string& words, const std::string& environment = "");
