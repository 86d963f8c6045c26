// The TED's sound, synthesised at the rate its two counters count: the
// double clock divided by 8, one tick every 4 cycles of the single clock.
// Each counter counts up one a tick; at the tick it stands at $3FF it
// reloads to the register + 1 (mod 1024) and its voice's square output
// flips, so that a half-period is 1023 - R ticks (1024 for R = $3FF). A
// register of $3FE makes the counter stick at $3FF without flipping: the
// output holds, and the first reload after the register leaves $3FE does
// not flip either. Voice 2's flips also clock the noise register, an 8-bit
// shift register that takes in NOT(b7 XOR b5 XOR b4 XOR b1). $FF11 turns the
// voices on, picks square or noise for voice 2, sets the volume and, in D/A
// mode, holds both counters at their reload and both square outputs high,
// so that writes to the volume play samples (voice 2 as noise outputs 0
// there). The level is the sum of the voices that are on (each 0 or 1)
// times the volume's level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "play/ted_machine.h"
#include "sound/resampler.h"

// Counter ticks per second: the crystal's 17,734,470 Hz divided by 80.
constexpr double sound_tick_hz = 17'734'470.0 / 80;
constexpr unsigned cycles_per_tick = 4;

// The levels of volume 0 to 8 as measured on the chip's output; 9 to 15
// sound as 8.
constexpr std::array<std::uint8_t, 9> volume_levels = {0, 9, 23, 38, 53, 68, 84, 99, 113};
// Both voices on at volume 8: the loudest the chip gets.
constexpr unsigned max_sound_level = 2 * 113;

// The level of a volume register value (0-15).
constexpr unsigned volume_level(unsigned volume) { return volume_levels[volume > 8 ? 8 : volume]; }

// The noise register's next state.
constexpr std::uint8_t next_noise(std::uint8_t noise) {
  const unsigned bits = noise;
  const unsigned in = ~(bits >> 7 ^ bits >> 5 ^ bits >> 4 ^ bits >> 1) & 1u;
  return static_cast<std::uint8_t>(bits << 1 | in);
}

// The sound part of the chip: what it keeps from tick to tick.
struct ted_sound {
  std::array<std::uint16_t, 2> frequency{};  // the 10-bit registers of voices 1 and 2
  std::array<std::uint16_t, 2> counter{};
  std::array<std::uint8_t, 2> square{};      // each voice's square output, 0 or 1
  std::array<std::uint8_t, 2> stuck{};       // 1: the counter reloaded at $3FF under a register of $3FE
  std::uint8_t control = 0;                  // $FF11
  std::uint8_t noise = 0;
  std::uint64_t tick = 0;                    // ticks synthesised so far
};

// Takes a write to a sound register ($FF0E-$FF12, as an offset from $FF00;
// other registers are ignored). The other bits of $FF10 and $FF12 belong to
// the graphics.
void write_sound_register(ted_sound& chip, unsigned reg, std::uint8_t value);

// The level heard now, 0 to max_sound_level.
unsigned sound_level(const ted_sound& chip);

// Synthesises the ticks from chip.tick up to `end_tick` as the level's
// steps: appends one to `steps` for each tick at which the level changes
// (unscaled, 0 to max_sound_level), taking each of `writes` at the tick of
// its cycle (its cycle / cycles_per_tick; writes before chip.tick count at
// chip.tick). The writes must be in cycle order and come before end_tick.
// `level` is the level before chip.tick (the last step's), and is left as
// the level at end_tick.
void synthesise_steps(ted_sound& chip, const sound_write* writes, std::size_t write_count, std::uint64_t end_tick,
                      unsigned& level, std::vector<level_step>& steps);

// Synthesises `count` ticks into `out`, one level per tick (times `scale`),
// and advances the chip by them.
void synthesise_ticks(ted_sound& chip, std::size_t count, float scale, float* out);

// Synthesises the ticks from chip.tick up to `end_tick` into `out`, taking
// each of `writes` at the tick of its cycle (its cycle / cycles_per_tick;
// writes before chip.tick count at chip.tick). The writes must be in cycle
// order and come before end_tick; `out` holds end_tick - chip.tick levels.
void synthesise(ted_sound& chip, const sound_write* writes, std::size_t write_count, std::uint64_t end_tick,
                float scale, float* out);
