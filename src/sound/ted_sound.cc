#include "sound/ted_sound.h"

#include <algorithm>

namespace {

constexpr std::uint16_t counter_top = 0x3FF;
// Ticks to a flip that never comes.
constexpr std::size_t no_flip = SIZE_MAX;

bool dac_mode(const ted_sound& chip) { return (chip.control & sound_dac_mode) != 0; }

// A register of $3FE reloads the counter to $3FF: it sticks there, and its
// reloads do not flip the voice.
constexpr std::uint16_t sticking = 0x3FE;

// What the counter reloads to: one above the register.
std::uint16_t reload_value(const ted_sound& chip, unsigned voice) {
  return static_cast<std::uint16_t>((chip.frequency[voice] + 1) & counter_top);
}

// The ticks from now to the tick at which the voice's counter next reloads
// and its square flips (counting that tick), or no_flip. A counter that
// stuck at $3FF reloads once without a flip when the register leaves $3FE,
// then counts a whole half-period.
std::size_t ticks_to_flip(const ted_sound& chip, unsigned voice) {
  if (chip.frequency[voice] == sticking || dac_mode(chip)) return no_flip;
  if (chip.stuck[voice]) return 1 + std::size_t{counter_top} - reload_value(chip, voice) + 1;
  return std::size_t{counter_top} - chip.counter[voice] + 1;
}

// Advances a voice's counter by `ticks` that end with its flip (`flips`) or
// hold none.
void advance_counter(ted_sound& chip, unsigned voice, std::size_t ticks, bool flips) {
  if (dac_mode(chip) || ticks == 0) return;
  std::uint16_t& counter = chip.counter[voice];
  if (flips) {
    counter = reload_value(chip, voice);
    chip.square[voice] ^= 1;
    chip.stuck[voice] = 0;
    if (voice == 1) chip.noise = next_noise(chip.noise);
  } else if (chip.frequency[voice] == sticking) {
    // The counter counts up to $3FF and sticks there once it has reloaded.
    if (ticks > std::size_t{counter_top} - counter) chip.stuck[voice] = 1;
    counter = static_cast<std::uint16_t>(std::min<std::size_t>(counter + ticks, counter_top));
  } else if (chip.stuck[voice]) {
    // The reload without a flip, then the count from the register.
    counter = static_cast<std::uint16_t>(reload_value(chip, voice) + ticks - 1);
    chip.stuck[voice] = 0;
  } else {
    counter = static_cast<std::uint16_t>(counter + ticks);
  }
}

void set_register(ted_sound& chip, unsigned reg, std::uint8_t value) {
  switch (reg) {
    case ted_register::voice1_low:
      chip.frequency[0] = static_cast<std::uint16_t>((chip.frequency[0] & 0x300) | value);
      return;
    case ted_register::voice1_high:
      chip.frequency[0] = static_cast<std::uint16_t>((chip.frequency[0] & 0xFF) | (value & 3u) << 8);
      return;
    case ted_register::voice2_low:
      chip.frequency[1] = static_cast<std::uint16_t>((chip.frequency[1] & 0x300) | value);
      return;
    case ted_register::voice2_high:
      chip.frequency[1] = static_cast<std::uint16_t>((chip.frequency[1] & 0xFF) | (value & 3u) << 8);
      return;
    case ted_register::sound_control:
      chip.control = value;
      return;
    default:
      return;
  }
}

}  // namespace

void write_sound_register(ted_sound& chip, unsigned reg, std::uint8_t value) {
  set_register(chip, reg, value);
  if (dac_mode(chip)) {
    chip.counter = {reload_value(chip, 0), reload_value(chip, 1)};
    chip.square = {1, 1};
    chip.stuck = {0, 0};
  }
}

unsigned sound_level(const ted_sound& chip) {
  const std::uint8_t control = chip.control;
  unsigned on = 0;
  if (control & sound_voice1_on) on += chip.square[0];
  if (control & sound_voice2_on) {
    on += chip.square[1];
  } else if ((control & sound_voice2_noise) && !dac_mode(chip)) {
    // In D/A mode voice 2 as noise outputs 0.
    on += chip.noise & 1u;
  }
  return on * volume_level(control & sound_volume);
}

namespace {

// The ticks from chip.tick to `end_tick` with no writes, as steps.
void run_to(ted_sound& chip, std::uint64_t end_tick, unsigned& level, std::vector<level_step>& steps) {
  if (chip.tick >= end_tick) return;
  if (dac_mode(chip)) {
    // The counters and outputs are held: one level throughout.
    chip.tick = end_tick;
    return;
  }
  while (chip.tick < end_tick) {
    // The level holds until the tick at which a voice flips; that tick
    // already has the new level.
    const std::size_t flip0 = ticks_to_flip(chip, 0);
    const std::size_t flip1 = ticks_to_flip(chip, 1);
    const std::size_t step = std::min({static_cast<std::size_t>(end_tick - chip.tick), flip0, flip1});
    advance_counter(chip, 0, step, flip0 == step);
    advance_counter(chip, 1, step, flip1 == step);
    chip.tick += step;
    const unsigned now = sound_level(chip);
    if (now != level) {
      steps.push_back({chip.tick - 1, static_cast<float>(now)});
      level = now;
    }
  }
}

// Fills `out` with the levels of the ticks from `from` to `to`, times
// `scale`, from the steps.
void fill_levels(const std::vector<level_step>& steps, unsigned level, std::uint64_t from, std::uint64_t to, float scale,
                 float* out) {
  float value = static_cast<float>(level) * scale;
  std::uint64_t at = from;
  for (const level_step& s : steps) {
    std::fill(out + (at - from), out + (s.tick - from), value);
    at = s.tick;
    value = s.level * scale;
  }
  std::fill(out + (at - from), out + (to - from), value);
}

}  // namespace

void synthesise_steps(ted_sound& chip, const sound_write* writes, std::size_t write_count, std::uint64_t end_tick,
                      unsigned& level, std::vector<level_step>& steps) {
  for (std::size_t i = 0; i < write_count; ++i) {
    run_to(chip, std::max(writes[i].cycle / cycles_per_tick, chip.tick), level, steps);
    write_sound_register(chip, writes[i].reg, writes[i].value);
    const unsigned now = sound_level(chip);
    if (now != level) {
      if (!steps.empty() && steps.back().tick == chip.tick) steps.pop_back();
      steps.push_back({chip.tick, static_cast<float>(now)});
      level = now;
    }
  }
  run_to(chip, end_tick, level, steps);
}

void synthesise_ticks(ted_sound& chip, std::size_t count, float scale, float* out) {
  synthesise(chip, nullptr, 0, chip.tick + count, scale, out);
}

void synthesise(ted_sound& chip, const sound_write* writes, std::size_t write_count, std::uint64_t end_tick,
                float scale, float* out) {
  const std::uint64_t from = chip.tick;
  unsigned level = sound_level(chip);
  const unsigned start_level = level;
  std::vector<level_step> steps;
  synthesise_steps(chip, writes, write_count, end_tick, level, steps);
  fill_levels(steps, start_level, from, end_tick, scale, out);
}
