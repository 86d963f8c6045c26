// What druxplay renders into audio files: tones at the register's
// frequency, silence where there is none, the volume levels, two voices
// adding up, noise, samples played through the volume, the fade and the
// play time each subtune gets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "sound/ted_sound.h"
#include "sound/tune_render.h"
#include "sound_test_support.h"
#include "test_support.h"
#include "tune_support.h"

namespace {

constexpr int rate = 48000;
// A level unit as a 16-bit sample.
constexpr double unit = full_level_scale * 32768 / max_sound_level;

// Renders `file` (TED music file bytes) with the words and reads it back.
audio_samples render(const std::string& file, const std::string& words, const std::string& output = "out.wav") {
  write_test_file("tune.ted", file);
  const druxplay_result run = run_druxplay(words + " -o " + output + " tune.ted");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return read_audio(output);
}

// A voice on at frequency register R and a volume.
std::vector<std::pair<int, int>> voice(int v, unsigned r, int control) {
  const int low = v == 1 ? ted_register::voice1_low : ted_register::voice2_low;
  const int high = v == 1 ? ted_register::voice1_high : ted_register::voice2_high;
  return {{low, static_cast<int>(r & 0xFF)}, {high, static_cast<int>(r >> 8)}, {ted_register::sound_control, control}};
}

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& s, double from, double to) {
  return {s.begin() + static_cast<std::ptrdiff_t>(from * rate), s.begin() + static_cast<std::ptrdiff_t>(to * rate)};
}

// The samples with the machine's AC coupling undone (its two high-pass
// stages, as druxplay takes them, inverted): the levels as resampled.
std::vector<double> without_coupling(const std::vector<std::int16_t>& s, int at_rate) {
  std::vector<double> levels(s.begin(), s.end());
  for (double corner : {coupling_high_hz, coupling_low_hz}) {
    const double pole = std::exp(-2 * std::numbers::pi * corner / at_rate);
    double in = 0, out = 0;
    for (double& v : levels) {
      in += v / pole - out;
      out = v;
      v = in;
    }
  }
  return levels;
}

double peak_to_peak(const std::vector<std::int16_t>& s) {
  const auto [low, high] = std::minmax_element(s.begin(), s.end());
  return *high - *low;
}

TEST(SoundRender, TonesAtTheRegistersFrequency) {
  scratch_directory scratch;
  // A half-period of 1023 - R ticks; R = $3FF counts 1024.
  for (unsigned r : {0x000u, 0x0C0u, 0x200u, 0x300u, 0x380u, 0x3C0u, 0x3E0u, 0x3F0u, 0x3F8u, 0x3F9u, 0x3FFu}) {
    SCOPED_TRACE(r);
    for (int v : {1, 2}) {
      const audio_samples out = render(register_tune(voice(v, r, v == 1 ? 0x18 : 0x28)), "-t 0:03");
      ASSERT_EQ(out.rate, rate);
      ASSERT_EQ(out.channels, 1);
      ASSERT_EQ(out.samples.size(), 3u * rate);
      const double expected = r == 0x3FF ? 108.2 : 110840.47 / (1023 - r);
      EXPECT_NEAR(spectral_peak(out.samples, rate), expected, expected * 0.002);
    }
  }
}

TEST(SoundRender, RegistersFDAndFEAreSilent) {
  scratch_directory scratch;
  // $3FD flips every 2 ticks, at 55 kHz, far above what the output holds;
  // $3FE holds the output.
  for (unsigned r : {0x3FDu, 0x3FEu}) {
    SCOPED_TRACE(r);
    const audio_samples out = render(register_tune(voice(1, r, 0x18)), "-t 0:02");
    EXPECT_LT(ac_rms(slice(out.samples, 0.5, 2.0)), 1.0);
  }
  // A tone for comparison: a square of the full level.
  const audio_samples tone = render(register_tune(voice(1, 0x300, 0x18)), "-t 0:02");
  EXPECT_NEAR(ac_rms(slice(tone.samples, 0.5, 2.0)), 113 * unit / 2, 113 * unit * 0.02);
}

TEST(SoundRender, TheLoudestSoundsDoNotClip) {
  scratch_directory scratch;
  // Both voices at volume 8, in step, as squares and as a square with the
  // noise, on the high notes: where only the lowest harmonics pass, the
  // band-limited square peaks far above its level (by a fifth of it for a
  // square of 4 ticks).
  for (int out_rate : {8000, 48000, 192000}) {
    for (unsigned r : {0x3C0u, 0x3E0u, 0x3F4u, 0x3F8u, 0x3FBu, 0x3FDu, 0x3FEu}) {
      for (int control : {0x38, 0x58}) {
        SCOPED_TRACE(std::to_string(out_rate) + " Hz, R " + std::to_string(r) + ", $FF11 " + std::to_string(control));
        std::vector<std::pair<int, int>> writes = voice(1, r, 0x00);
        const std::vector<std::pair<int, int>> two = voice(2, r, control);
        writes.insert(writes.end(), two.begin(), two.end());
        const audio_samples out = render(register_tune(writes), "-t 0:01 --rate " + std::to_string(out_rate));
        const auto [low, high] = std::minmax_element(out.samples.begin(), out.samples.end());
        EXPECT_LT(*high, 32767);
        EXPECT_GT(*low, -32768);
      }
    }
  }
}

// The most that a resampled sample can be for levels between 0 and 1 is
// the sum of the positive weights with which the input samples make it,
// and the least the sum of the negative ones: found here one input impulse
// at a time, for a stretch of output samples in every phase of the ratio.
TEST(SoundRender, TheResamplersRingingStaysWithinItsBound) {
  constexpr std::size_t impulses = 6144;
  constexpr std::size_t watched = 48;
  for (int out_rate : {48000, 192000}) {
    SCOPED_TRACE(out_rate);
    resampler filter;
    std::string error;
    std::vector<float> in(2 * impulses), out;
    std::vector<double> positive(watched), negative(watched);
    // Output samples whose weights all lie on the impulses.
    const auto first = static_cast<std::size_t>(static_cast<double>(impulses / 2) * out_rate / sound_tick_hz) - watched / 2;
    for (std::size_t at = 0; at < impulses; ++at) {
      ASSERT_TRUE(start_resampler(filter, sound_tick_hz, out_rate, error)) << error;
      std::fill(in.begin(), in.end(), 0.0f);
      in[at] = 1;
      ASSERT_GE(resample(filter, in.data(), in.size(), out, 0), first + watched);
      for (std::size_t k = 0; k < watched; ++k) (out[first + k] > 0 ? positive : negative)[k] += out[first + k];
    }
    for (std::size_t k = 0; k < watched; ++k) {
      EXPECT_NEAR(positive[k] + negative[k], 1.0, 1e-3);  // every weight counted
      EXPECT_LE(positive[k], resampler_peak_gain);
      EXPECT_GE(negative[k], 1 - resampler_peak_gain);
    }
  }
}

// Sines given at the tick rate: flat to the pass band's end, and nothing of
// a sine above half the output rate comes out (120 dB down; the filter is
// 130 dB down in its stop band).
TEST(SoundRender, TheResamplersPassBandAndStopBand) {
  auto through = [](int out_rate, double frequency) {
    resampler filter;
    std::string error;
    EXPECT_TRUE(start_resampler(filter, sound_tick_hz, out_rate, error)) << error;
    std::vector<float> in(static_cast<std::size_t>(sound_tick_hz / 4)), out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sound_tick_hz));
    }
    const std::size_t end = resample(filter, in.data(), in.size(), out, 0);
    // The amplitude of the sine of that frequency that best fits the
    // middle, away from the start and from the samples still held back,
    // and what is left besides it (as root mean squares).
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t i = end / 4; i < end * 3 / 4; ++i) {
      const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / out_rate;
      ss += std::sin(w) * std::sin(w), sc += std::sin(w) * std::cos(w), cc += std::cos(w) * std::cos(w);
      ys += out[i] * std::sin(w), yc += out[i] * std::cos(w);
    }
    const double a = (ys * cc - yc * sc) / (ss * cc - sc * sc);
    const double b = (yc * ss - ys * sc) / (ss * cc - sc * sc);
    double left = 0;
    for (std::size_t i = end / 4; i < end * 3 / 4; ++i) {
      const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / out_rate;
      left += std::pow(out[i] - a * std::sin(w) - b * std::cos(w), 2);
    }
    return std::pair{std::hypot(a, b), std::sqrt(left / static_cast<double>(end / 2))};
  };
  for (int out_rate : {8000, 22050, 44100, 48000, 192000}) {
    SCOPED_TRACE(out_rate);
    std::string error;
    const double pass_end = resampler_filter_for(sound_tick_hz, out_rate, error)->pass_hz;
    EXPECT_EQ(pass_end, std::min(20000.0, 0.91 * out_rate / 2));
    for (double part : {0.01, 0.3, 0.7, 1.0}) {
      const auto [amplitude, left] = through(out_rate, part * pass_end);
      EXPECT_NEAR(20 * std::log10(amplitude / 0.5), 0.0, 0.0001) << part * pass_end << " Hz";
      EXPECT_LT(20 * std::log10(left / 0.5), -120.0) << part * pass_end << " Hz";
    }
    for (double frequency : {out_rate / 2.0 + 30, out_rate * 0.75, sound_tick_hz / 2 - 500}) {
      if (frequency >= sound_tick_hz / 2) continue;
      // Whatever comes out, folded back to any frequency.
      const auto [amplitude, left] = through(out_rate, frequency);
      EXPECT_LT(20 * std::log10(std::hypot(amplitude / std::numbers::sqrt2, left) / (0.5 / std::numbers::sqrt2)), -120.0)
          << frequency << " Hz";
    }
  }
}

// Nothing the chip can make clips: the loudest level lands at
// full_level_scale of full scale, and the most that the resampler and the
// coupling make of levels between 0 and the loudest stays within the bound
// that it is chosen for, at every rate (the steepest filters are at 42 to
// 44 kHz).
TEST(SoundRender, TheOutputsPeakGainStaysWithinItsBound) {
  for (int out_rate : {8000, 11025, 22050, 32000, 42250, 43950, 44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(out_rate);
    std::string error;
    EXPECT_LE(filter_peak_gain(*resampler_filter_for(sound_tick_hz, out_rate, error)), resampler_peak_gain);
    const double peak = output_peak_gain(out_rate);
    EXPECT_GT(peak, 1.1);  // the coupling's undershoot alone
    EXPECT_LE(peak, coupled_peak_gain);
  }
  EXPECT_EQ(full_level_scale, 1 / coupled_peak_gain);
}

// The output is AC-coupled: a tune that writes its volume each call has no
// standing offset, and silence after sound settles at 0.
TEST(SoundRender, NoStandingOffset) {
  scratch_directory scratch;
  const std::string called = "InitAddress: 100D\nPlayAddress: 1010\n";
  for (const char* name : {"fade_out", "falls_silent", "sound_dac"}) {
    SCOPED_TRACE(name);
    const audio_samples out = render(tune_file(name, called), "-t 0:17 --fade 0");
    for (int second = 0; second < 17; ++second) {
      const std::vector<std::int16_t> s = slice(out.samples, second, second + 1);
      const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(s.size());
      EXPECT_LT(std::abs(mean), 0.02 * 32768) << "second " << second;
    }
  }
  // falls_silent goes quiet at 14 s, and its sound dies away.
  const audio_samples out = render(tune_file("falls_silent", called), "-t 0:17 --fade 0");
  const std::vector<std::int16_t> last = slice(out.samples, 15.5, 17);
  const auto [low, high] = std::minmax_element(last.begin(), last.end());
  EXPECT_GE(*low, -1);
  EXPECT_LE(*high, 1);
}

// A write sounds at its own cycle in the output, at every rate: the
// resampler's delay is made up for, and nothing is rounded to an output
// sample.
TEST(SoundRender, StepsSoundAtTheCycleOfTheirWrite) {
  const std::string bytes = tune_file("sound_audit_steps", "InitAddress: 100D\nPlayAddress: 0\n");
  const ted_reading reading = read_ted_bytes("steps.ted", bytes);
  ASSERT_TRUE(reading.found);
  // The cycles of the two writes to $FF11, as the machine logs them.
  auto source = std::make_unique<tune_source>();
  std::vector<sound_write> writes;
  start_tune(*source, reading, bytes, 1, writes);
  run_tune_to(*source, ted_clock_hz / 2, writes);
  std::vector<double> step_at;
  for (const sound_write& w : writes) {
    // The level changes at the tick of the write; the band-limited step
    // passes its half half a tick before.
    if (w.cycle > 0 && w.reg == ted_register::sound_control) {
      step_at.push_back((static_cast<double>(w.cycle / cycles_per_tick) - 0.5) / sound_tick_hz);
    }
  }
  ASSERT_EQ(step_at.size(), 2u);
  for (int out_rate : {8000, 48000, 192000}) {
    SCOPED_TRACE(out_rate);
    render_settings settings;
    settings.rate = out_rate;
    settings.frames = static_cast<std::uint64_t>(out_rate) / 4;
    std::vector<std::int16_t> out(settings.frames);
    auto render = std::make_unique<tune_render>();
    std::string error;
    ASSERT_TRUE(start_render(*render, reading, bytes, 1, settings, error)) << error;
    ASSERT_EQ(render_samples(*render, out.data(), out.size()), out.size());
    // Where the output with the coupling taken out crosses half the level,
    // up and then down.
    const std::vector<double> levels = without_coupling(out, out_rate);
    const double half = 2 * 113 * unit / 2;
    std::vector<double> crossing;
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
      const bool up = crossing.empty();
      if (up ? levels[i] < half && levels[i + 1] >= half : levels[i] > half && levels[i + 1] <= half) {
        crossing.push_back((static_cast<double>(i) + (half - levels[i]) / (levels[i + 1] - levels[i])) / out_rate);
        if (crossing.size() == 2) break;
      }
    }
    ASSERT_EQ(crossing.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(crossing[k], step_at[k], 0.25 / out_rate) << "step " << k;
  }
}

// The player's machine is the play check's: a play routine that takes longer
// than its slots plays late, each call as soon as the one before returns.
TEST(SoundRender, LateCallsPlayLate) {
  const std::string bytes = tune_file("late_calls", "InitAddress: 100D\nPlayAddress: 1010\nFrameSpeed: 4x\nSubTunes: 2\n");
  const ted_reading reading = read_ted_bytes("late.ted", bytes);
  ASSERT_TRUE(reading.found);
  auto source = std::make_unique<tune_source>();
  std::vector<sound_write> writes;
  start_tune(*source, reading, bytes, 2, writes);
  run_tune_to(*source, 2 * ted_clock_hz, writes);
  // A note every sixth call: six calls of about 19,100 cycles, not six slots
  // of 4,433.
  std::vector<std::uint64_t> notes;
  for (const sound_write& w : writes) {
    if (w.cycle > 0 && w.reg == ted_register::voice1_low) notes.push_back(w.cycle);
  }
  ASSERT_GT(notes.size(), 10u);
  for (std::size_t i = 1; i < notes.size(); ++i) {
    EXPECT_NEAR(double(notes[i] - notes[i - 1]), 6 * 19'150.0, 6 * 100.0) << i;
  }
}

TEST(SoundRender, VolumeLevelsInTheMeasuredRatios) {
  scratch_directory scratch;
  const double f = 110840.47 / (1023 - 0x300);
  std::vector<double> amplitude;
  for (int volume = 0; volume < 16; ++volume) {
    const audio_samples out = render(register_tune(voice(1, 0x300, 0x10 | volume)), "-t 0:01");
    amplitude.push_back(amplitude_at(slice(out.samples, 0.1, 1.0), rate, f));
  }
  for (int volume = 0; volume < 16; ++volume) {
    SCOPED_TRACE(volume);
    const double expected = volume_level(static_cast<unsigned>(volume)) / 113.0;
    EXPECT_NEAR(amplitude[static_cast<std::size_t>(volume)] / amplitude[8], expected, 0.005);
  }
}

TEST(SoundRender, TwoVoicesAddUp) {
  scratch_directory scratch;
  auto both_voices = [](int control) {
    std::vector<std::pair<int, int>> writes = voice(1, 0x2A0, 0x00);
    const std::vector<std::pair<int, int>> two = voice(2, 0x3A0, control);
    writes.insert(writes.end(), two.begin(), two.end());
    return register_tune(writes);
  };
  const audio_samples one = render(both_voices(0x17), "-t 0:02");
  const audio_samples two = render(both_voices(0x27), "-t 0:02");
  const audio_samples both = render(both_voices(0x37), "-t 0:02");
  ASSERT_EQ(both.samples.size(), one.samples.size());
  // The resampler is linear: the sum of the two alone, to the rounding.
  for (std::size_t i = 0; i < both.samples.size(); ++i) {
    ASSERT_NEAR(both.samples[i], one.samples[i] + two.samples[i], 1.0) << "sample " << i;
  }
  EXPECT_GT(peak_to_peak(both.samples), 1.9 * 99 * unit);
}

TEST(SoundRender, NoiseHasAFlatSpectrum) {
  scratch_directory scratch;
  // Voice 2 as noise at R = $3F0: the register is clocked at 14.8 kHz.
  const audio_samples out = render(register_tune(voice(2, 0x3F0, 0x48)), "-t 0:03");
  const std::vector<std::int16_t> s = slice(out.samples, 0.1, 2.9);
  // The register repeats after 255 overflows of 15 ticks each, and the
  // sound with it; nothing else of it repeats.
  const double period = 255.0 * 15 / sound_tick_hz * rate;
  EXPECT_GT(autocorrelation(s, static_cast<std::size_t>(std::lround(period))), 0.9);
  for (double part : {0.1, 0.25, 0.5, 0.7}) EXPECT_LT(std::abs(autocorrelation(s, static_cast<std::size_t>(period * part))), 0.2);
  // The power in bands of 500 Hz up to 4 kHz: flat but for the hold of each
  // bit, which lowers it by 1.2 dB at 4 kHz.
  double bin = 0;
  const std::vector<double> power = power_spectrum(s, rate, bin);
  std::vector<double> bands;
  for (double from = 500; from < 4000; from += 500) {
    double sum = 0;
    for (auto k = static_cast<std::size_t>(from / bin); k < static_cast<std::size_t>((from + 500) / bin); ++k) sum += power[k];
    bands.push_back(sum);
  }
  const double mean = std::accumulate(bands.begin(), bands.end(), 0.0) / static_cast<double>(bands.size());
  for (double band : bands) EXPECT_NEAR(10 * std::log10(band / mean), 0.0, 1.5);
}

TEST(SoundRender, SamplesThroughTheVolumeRegister) {
  scratch_directory scratch;
  const audio_samples out = render(tune_file("sound_dac", "InitAddress: 100D\nPlayAddress: 1010\n"), "-t 0:02");
  const std::vector<double> levels = without_coupling(out.samples, rate);
  // One level per frame from the tune's table, both voices held high.
  const int table[32] = {4, 5, 6, 6, 7, 7, 8, 8, 8, 8, 8, 7, 7, 6, 6, 5, 4, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3};
  for (int frame = 1; frame < 95; ++frame) {
    const double middle = (frame + 0.5) * cycles_per_frame / ted_clock_hz;
    const double sample = levels[static_cast<std::size_t>(middle * rate)];
    const double expected = 2 * volume_level(static_cast<unsigned>(table[frame % 32])) * unit;
    // Undoing the coupling adds up the samples' rounding: some units by
    // the end, within a thousandth of the loudest level.
    ASSERT_NEAR(sample, expected, 2 * 113 * unit * 0.001) << "frame " << frame;
  }
}

TEST(SoundRender, FadesOutOverItsLastSeconds) {
  scratch_directory scratch;
  const audio_samples out = render(register_tune(voice(1, 0x300, 0x18)), "-t 0:02 --fade 1");
  // The band-limited edges overshoot by some 9 % on each side.
  const double full = peak_to_peak(slice(out.samples, 0.3, 0.4));
  EXPECT_GT(full, 113 * unit);
  EXPECT_LT(full, 1.25 * 113 * unit);
  EXPECT_NEAR(peak_to_peak(slice(out.samples, 1.48, 1.52)), full / 2, full * 0.05);
  EXPECT_LT(peak_to_peak(slice(out.samples, 1.99, 2.0)), full * 0.02);
  EXPECT_EQ(out.samples.back(), 0);
}

TEST(SoundRender, PlayTimes) {
  scratch_directory scratch;
  const std::string called = "InitAddress: 100D\nPlayAddress: 1010\n";
  struct play_time_case {
    std::string file;
    std::string words;
    int seconds;
  };
  const play_time_case cases[] = {
      {register_tune(voice(1, 0x300, 0x18), "PlayTime: 0:04\n"), "", 4},           // the file's
      {register_tune(voice(1, 0x300, 0x18), "PlayTime: 0:04\n"), "-t 0:02", 2},    // -t wins
      {register_tune(voice(1, 0x300, 0x18), "PlayTime: Unlimited\n"), "", 180},    // 3:00 when rendering
      {tune_file("falls_silent", called), "", 14},                                 // the suggestion
      {tune_file("never_ends", called), "", 180},                                  // none: 3:00
      {tune_file("subtunes", called + "SubTunes: 3\nPlayTime2: 0:03\n"), "-s 2", 3},
  };
  for (const play_time_case& c : cases) {
    SCOPED_TRACE(c.words + " " + std::to_string(c.seconds));
    const audio_samples out = render(c.file, "--rate 8000 " + c.words);
    EXPECT_EQ(out.rate, 8000);
    EXPECT_EQ(out.samples.size(), static_cast<std::size_t>(c.seconds) * 8000);
  }
}

TEST(SoundRender, FormatsByExtension) {
  scratch_directory scratch;
  const std::string tune = register_tune(voice(1, 0x300, 0x18), "PlayTime: 0:01\n");
  const audio_samples wav = render(tune, "", "a.wav");
  const audio_samples flac = render(tune, "", "a.FLAC");
  // FLAC is lossless; Vorbis is not, but keeps the tone.
  EXPECT_EQ(flac.samples, wav.samples);
  const audio_samples ogg = render(tune, "", "a.ogg");
  EXPECT_NEAR(static_cast<double>(ogg.samples.size()), 48000.0, 2.0);
  EXPECT_NEAR(spectral_peak(ogg.samples, rate), 110840.47 / 255, 1.0);
  EXPECT_EQ(read_test_file("a.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(read_test_file("a.FLAC").substr(0, 4), "fLaC");
  EXPECT_EQ(read_test_file("a.ogg").substr(0, 4), "OggS");
}

// Every format gives the same bytes from run to run, so that an output
// that already holds them is left as it is.
TEST(SoundRender, FilesAreTheSameFromRunToRun) {
  scratch_directory scratch;
  write_test_file("tune.ted", register_tune(voice(1, 0x300, 0x18), "PlayTime: 0:01\n"));
  for (const char* name : {"a.wav", "a.flac", "a.ogg"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run_druxplay(std::string("-o ") + name + " tune.ted").status, 0);
    const std::string first = read_test_file(name);
    struct stat before {};
    ASSERT_EQ(::stat(name, &before), 0);
    ASSERT_EQ(run_druxplay(std::string("-o b") + name + " tune.ted").status, 0);
    EXPECT_TRUE(read_test_file(std::string("b") + name) == first);
    ASSERT_EQ(run_druxplay(std::string("-o ") + name + " tune.ted").status, 0);
    struct stat after {};
    ASSERT_EQ(::stat(name, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

// Rendering in slices of any size gives the same samples.
TEST(SoundRender, TheSamplesDoNotDependOnHowTheyAreAskedFor) {
  const std::string bytes = tune_file("play_subtunes", "InitAddress: 100D\nPlayAddress: 1010\nSubTunes: 3\n");
  const ted_reading reading = read_ted_bytes("x.ted", bytes);
  ASSERT_TRUE(reading.found);
  render_settings settings;
  settings.frames = 3 * 48000;
  settings.fade_frames = 48000;
  std::vector<std::int16_t> whole(settings.frames), pieces(settings.frames);
  auto render = std::make_unique<tune_render>();
  std::string error;
  ASSERT_TRUE(start_render(*render, reading, bytes, 2, settings, error)) << error;
  EXPECT_EQ(render_samples(*render, whole.data(), whole.size() + 100), whole.size());
  EXPECT_TRUE(render_done(*render));
  // Reused for the same subtune, in odd slices.
  ASSERT_TRUE(start_render(*render, reading, bytes, 2, settings, error)) << error;
  std::size_t at = 0;
  for (std::size_t size = 1; at < pieces.size(); size = size * 3 % 1001 + 1) {
    at += render_samples(*render, pieces.data() + at, std::min(size, pieces.size() - at));
  }
  EXPECT_EQ(pieces, whole);
}

}  // namespace
