// The chip's sound at its counter rate, tick by tick: tones, the noise
// register, $FF11's bits, the volume levels, D/A mode and writes at their
// cycles.
#include <gtest/gtest.h>

#include <vector>

#include "sound/ted_sound.h"

namespace {

// A chip with the registers written at tick 0.
ted_sound chip_with(std::initializer_list<std::pair<unsigned, std::uint8_t>> writes) {
  ted_sound chip;
  for (const auto& [reg, value] : writes) write_sound_register(chip, reg, value);
  return chip;
}

// The next `count` levels of the chip, in level units.
std::vector<float> levels(ted_sound& chip, std::size_t count) {
  std::vector<float> out(count);
  synthesise_ticks(chip, count, 1.0f, out.data());
  return out;
}

// The ticks at which the level changes.
std::vector<std::size_t> edges(const std::vector<float>& out) {
  std::vector<std::size_t> at;
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i] != out[i - 1]) at.push_back(i);
  }
  return at;
}

TEST(SoundSynthesis, NoiseRegisterRunsThrough255StatesFromZero) {
  const std::vector<int> first = {0x00, 0x01, 0x03, 0x06, 0x0C, 0x19, 0x32, 0x64,
                                  0xC8, 0x90, 0x21, 0x42, 0x84, 0x08, 0x11, 0x22};
  std::uint8_t noise = 0;
  for (int expected : first) {
    EXPECT_EQ(noise, expected);
    noise = next_noise(noise);
  }
  noise = 0;
  int period = 0;
  do {
    noise = next_noise(noise);
    ++period;
  } while (noise != 0 && period < 1000);
  EXPECT_EQ(period, 255);
  // All ones is the state it can never reach, and never leaves.
  EXPECT_EQ(next_noise(0xFF), 0xFF);
}

TEST(SoundSynthesis, SquareFlipsEvery1024MinusRTicks) {
  for (unsigned r : {0x000u, 0x001u, 0x100u, 0x2F0u, 0x3C0u, 0x3FDu, 0x3FEu}) {
    SCOPED_TRACE(r);
    ted_sound chip = chip_with({{ted_register::voice1_low, static_cast<std::uint8_t>(r)},
                                {ted_register::voice1_high, static_cast<std::uint8_t>(0xFC | r >> 8)},
                                {ted_register::sound_control, 0x18}});
    // The counter starts at 0: the first reload comes after 1024 ticks,
    // and every one after it 1024 - R ticks later.
    const std::vector<std::size_t> at = edges(levels(chip, 6000));
    ASSERT_GE(at.size(), 3u);
    EXPECT_EQ(at[0], 1023u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 1024 - r);
  }
  // $3FF holds the output where it is.
  ted_sound held = chip_with({{ted_register::voice1_low, 0xFF}, {ted_register::voice1_high, 0x03},
                              {ted_register::sound_control, 0x18}});
  EXPECT_TRUE(edges(levels(held, 5000)).empty());
}

TEST(SoundSynthesis, AFrequencyWriteTakesEffectAtTheNextReload) {
  // No phase reset: the half-wave under way ends when the counter reaches
  // $3FF, and only the next one has the new length.
  ted_sound chip = chip_with({{ted_register::voice1_low, 0x00}, {ted_register::voice1_high, 0x03},
                              {ted_register::sound_control, 0x18}});
  std::vector<float> out = levels(chip, 1024 + 100);  // the first flip at 1023, the counter now at $300 + 100
  write_sound_register(chip, ted_register::voice1_high, 0x02);  // R = $200
  const std::vector<float> after = levels(chip, 2000);
  out.insert(out.end(), after.begin(), after.end());
  const std::vector<std::size_t> at = edges(out);
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[1] - at[0], 256u);
  EXPECT_EQ(at[2] - at[1], 512u);
}

TEST(SoundSynthesis, VolumeLevelsAsMeasured) {
  const unsigned expected[16] = {0, 9, 23, 38, 53, 68, 84, 99, 113, 113, 113, 113, 113, 113, 113, 113};
  for (unsigned volume = 0; volume < 16; ++volume) {
    SCOPED_TRACE(volume);
    ted_sound chip = chip_with({{ted_register::voice1_low, 0xF0}, {ted_register::voice1_high, 0x03},
                                {ted_register::sound_control, static_cast<std::uint8_t>(0x10 | volume)}});
    const std::vector<float> out = levels(chip, 2000);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), static_cast<float>(expected[volume]));
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.0f);
  }
}

TEST(SoundSynthesis, TwoVoicesAdd) {
  auto voices = [](std::uint8_t control) {
    ted_sound chip = chip_with({{ted_register::voice1_low, 0x10}, {ted_register::voice1_high, 0x03},
                                {ted_register::voice2_low, 0x80}, {ted_register::voice2_high, 0x03},
                                {ted_register::sound_control, control}});
    return levels(chip, 20000);
  };
  const std::vector<float> one = voices(0x16), two = voices(0x26), both = voices(0x36);
  for (std::size_t i = 0; i < both.size(); ++i) ASSERT_EQ(both[i], one[i] + two[i]) << "tick " << i;
  EXPECT_EQ(*std::max_element(both.begin(), both.end()), 2.0f * 84);  // volume 6
}

TEST(SoundSynthesis, Voice2PlaysSquareOrNoiseAsFF11Says) {
  // R = $3F0: voice 2 overflows every 16 ticks, the first time at tick 1023.
  constexpr std::size_t ticks = 16 * 600;
  struct expectation {
    std::uint8_t control;
    const char* what;
  };
  for (const expectation& e : {expectation{0x28, "square"}, expectation{0x48, "noise"},
                               expectation{0x68, "square"}, expectation{0x08, "off"}}) {
    SCOPED_TRACE(e.control);
    ted_sound chip = chip_with({{ted_register::voice2_low, 0xF0}, {ted_register::voice2_high, 0x03},
                                {ted_register::sound_control, e.control}});
    const std::vector<float> out = levels(chip, ticks);
    std::uint8_t square = 0, noise = 0;
    for (std::size_t t = 0; t < ticks; ++t) {
      if (t >= 1023 && (t - 1023) % 16 == 0) {
        square ^= 1;
        noise = next_noise(noise);
      }
      const std::string_view what = e.what;
      const unsigned bit = what == "square" ? square : what == "noise" ? (noise & 1u) : 0u;
      ASSERT_EQ(out[t], static_cast<float>(bit * 113)) << "tick " << t;
    }
  }
}

TEST(SoundSynthesis, DaModeHoldsTheOutputsHighForTheVolume) {
  ted_sound chip = chip_with({{ted_register::voice1_low, 0x00}, {ted_register::voice1_high, 0x03},
                              {ted_register::voice2_low, 0x00}, {ted_register::voice2_high, 0x02}});
  // Each sample is a write to the volume; the counters stand still.
  const std::uint8_t samples[] = {0, 3, 8, 5, 1, 15};
  for (std::uint8_t volume : samples) {
    write_sound_register(chip, ted_register::sound_control, static_cast<std::uint8_t>(0xB0 | volume));
    const std::vector<float> out = levels(chip, 3000);
    for (float level : out) ASSERT_EQ(level, static_cast<float>(2 * volume_level(volume)));
  }
  // Voice 1 alone, and voice 2 as noise, are held high too.
  write_sound_register(chip, ted_register::sound_control, 0x98);
  EXPECT_EQ(levels(chip, 10)[9], 113.0f);
  write_sound_register(chip, ted_register::sound_control, 0xC8);
  EXPECT_EQ(levels(chip, 10)[9], 113.0f);
  // Out of D/A mode the counters run on from their reload: voice 1 flips
  // after 1024 - $300 ticks.
  write_sound_register(chip, ted_register::sound_control, 0x18);
  const std::vector<std::size_t> at = edges(levels(chip, 600));
  ASSERT_FALSE(at.empty());
  EXPECT_EQ(at[0], 255u);
}

TEST(SoundSynthesis, WritesCountAtTheTickOfTheirCycle) {
  // Four cycles to a tick: a write at cycle 4001 lands at tick 1000.
  ted_sound chip;
  const std::vector<sound_write> writes = {
      {0, ted_register::voice1_low, 0xFF}, {0, ted_register::voice1_high, 0x03}, {0, ted_register::sound_control, 0x98},
      {4001, ted_register::sound_control, 0x92}, {8000, ted_register::sound_control, 0x80}};
  std::vector<float> out(3000);
  synthesise(chip, writes.data(), writes.size(), 3000, 1.0f, out.data());
  EXPECT_EQ(out[999], 113.0f);
  EXPECT_EQ(out[1000], 23.0f);
  EXPECT_EQ(out[1999], 23.0f);
  EXPECT_EQ(out[2000], 0.0f);
  EXPECT_EQ(chip.tick, 3000u);
}

}  // namespace
