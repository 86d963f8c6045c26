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

ted_sound voice1_at(unsigned r) {
  return chip_with({{ted_register::voice1_low, static_cast<std::uint8_t>(r)},
                    {ted_register::voice1_high, static_cast<std::uint8_t>(0xFC | r >> 8)},
                    {ted_register::sound_control, 0x18}});
}

TEST(SoundSynthesis, SquareFlipsEvery1023MinusRTicks) {
  // The counter reloads to R + 1: R = $3FF reloads to 0 and counts 1024.
  const std::pair<unsigned, std::size_t> cases[] = {{0x000, 1023}, {0x001, 1022}, {0x100, 767}, {0x2F0, 271},
                                                    {0x3C0, 63},   {0x3F0, 15},   {0x3FD, 2},   {0x3FF, 1024}};
  for (const auto& [r, half_period] : cases) {
    SCOPED_TRACE(r);
    ted_sound chip = voice1_at(r);
    // The counter starts at 0: the first reload comes after 1024 ticks,
    // and every one after it a half-period later.
    const std::vector<std::size_t> at = edges(levels(chip, 6000));
    ASSERT_GE(at.size(), 3u);
    EXPECT_EQ(at[0], 1023u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], half_period);
  }
}

TEST(SoundSynthesis, RegisterFEHoldsTheOutput) {
  // The counter sticks at $3FF and the voice never flips, from the first
  // reload on.
  ted_sound chip = voice1_at(0x3FE);
  EXPECT_TRUE(edges(levels(chip, 5000)).empty());
  // Leaving $3FE, the first reload does not flip; the next comes a whole
  // half-period after it.
  write_sound_register(chip, ted_register::voice1_high, 0x03);
  write_sound_register(chip, ted_register::voice1_low, 0x00);
  std::vector<float> out = levels(chip, 1000);
  out.insert(out.begin(), 0.0f);  // the level before: the edge at 0 would be a flip
  const std::vector<std::size_t> at = edges(out);
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[0], 256u);  // tick 255 after the write: the reload at 0, then 1023 - $300
  EXPECT_EQ(at[1] - at[0], 255u);
  // Set while the counter counts, $3FE lets the half-wave under way end
  // with no flip, and holds from there.
  ted_sound counting = voice1_at(0x300);
  levels(counting, 1100);  // the first flip at 1023, the counter past $300
  write_sound_register(counting, ted_register::voice1_low, 0xFE);
  EXPECT_TRUE(edges(levels(counting, 5000)).empty());
}

TEST(SoundSynthesis, AFrequencyWriteTakesEffectAtTheNextReload) {
  // No phase reset: the half-wave under way ends when the counter reaches
  // $3FF, and only the next one has the new length.
  ted_sound chip = chip_with({{ted_register::voice1_low, 0x00}, {ted_register::voice1_high, 0x03},
                              {ted_register::sound_control, 0x18}});
  std::vector<float> out = levels(chip, 1024 + 100);  // the first flip at 1023, the counter now at $301 + 100
  write_sound_register(chip, ted_register::voice1_high, 0x02);  // R = $200
  const std::vector<float> after = levels(chip, 2000);
  out.insert(out.end(), after.begin(), after.end());
  const std::vector<std::size_t> at = edges(out);
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[1] - at[0], 255u);
  EXPECT_EQ(at[2] - at[1], 511u);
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
  // R = $3F0: voice 2 overflows every 15 ticks, the first time at tick 1023.
  constexpr std::size_t ticks = 15 * 600;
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
      if (t >= 1023 && (t - 1023) % 15 == 0) {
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
  // Voice 1 alone is held high too; voice 2 as noise alone outputs 0, and
  // with voice 1 on only voice 1 sounds.
  const std::pair<std::uint8_t, float> voices[] = {{0x98, 113.0f}, {0xA8, 113.0f}, {0xC8, 0.0f}, {0xD8, 113.0f}};
  for (const auto& [control, level] : voices) {
    write_sound_register(chip, ted_register::sound_control, control);
    EXPECT_EQ(levels(chip, 10)[9], level) << int{control};
  }
  // Out of D/A mode the counters run on from their reload, $300 + 1:
  // voice 1 flips at the tick its counter would have reloaded at.
  write_sound_register(chip, ted_register::sound_control, 0x18);
  const std::vector<std::size_t> at = edges(levels(chip, 600));
  ASSERT_FALSE(at.empty());
  EXPECT_EQ(at[0], 254u);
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
