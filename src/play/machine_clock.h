// The CPU's clock on the TED's fixed time base.
//
// Everything the TED does itself (the raster, the timers, the sound) runs
// at the single clock, and the machine counts its time in single-clock
// cycles. Only the CPU's clock varies: in each single-clock cycle the CPU
// gets one cycle (single clock), two (double clock) or none (the TED has
// stopped it to fetch a character row). This is the one place that says
// which, line by line:
//
//   cycle of the line     render window   fetch line   any other line
//   0                     2               2            2
//   1                     1               1            2
//   2-44                  1               0            2
//   45-49 (DRAM refresh)  1               1            1
//   50-56                 2               2            2
//   CPU cycles            65              22           109
//
// The render window is lines 0-203 of a frame whose display enable ($FF06
// bit 4) was set when line 0 began or during line 0; in it, the lines whose
// number AND 7 is the vertical scroll ($FF06 bits 0-2), up to line 202, and
// the line after each, are fetch lines. $FF13 bit 1 forces the single clock
// (57 CPU cycles a line, 14 on a fetch line) from the end of the instruction
// that set it. The CPU is taken to be reading when each fetch begins.
//
// A position of the CPU is a single-clock cycle and, in a double-clocked
// one, whether its first half has gone already.
#pragma once

#include <array>
#include <cstdint>

constexpr std::uint32_t clock_cycles_per_line = 57;
constexpr std::uint32_t pal_lines_per_frame = 312;
constexpr std::uint32_t ntsc_lines_per_frame = 262;

// What the CPU gets in each cycle of one kind of line.
enum class line_kind : std::uint8_t { render, fetch, open, single, single_fetch };
constexpr unsigned line_kind_count = 5;

// No line for the quick path: far from every cycle a run reaches.
constexpr std::uint64_t no_clock_line = UINT64_MAX / 2;

struct line_timing {
  std::array<std::uint8_t, clock_cycles_per_line> given{};  // CPU cycles in each single-clock cycle
  // CPU cycles given before each single-clock cycle of the line (58 entries).
  std::array<std::uint8_t, clock_cycles_per_line + 1> before{};
  // For each CPU cycle of the line, the single-clock cycle it falls in.
  std::array<std::uint8_t, 2 * clock_cycles_per_line> in_cycle{};
  unsigned total = 0;  // CPU cycles in the line
};

const line_timing& timing_of(line_kind kind);

// Where the CPU stands: its next cycle falls in single-clock cycle `cycle`,
// after `half` (0 or 1) CPU cycles of it have gone.
struct clock_position {
  std::uint64_t cycle = 0;
  std::uint8_t half = 0;
  bool operator==(const clock_position&) const = default;
};

struct machine_clock {
  std::uint32_t lines_per_frame = pal_lines_per_frame;
  std::uint8_t screen = 0x1B;  // $FF06 as last written
  bool single = false;         // $FF13 bit 1

  // Settled as the clock met them: the frame whose render window was
  // decided, and the line whose fetch was (every write to $FF06 settles the
  // line and frame it falls in first, so that these follow the registers).
  std::uint64_t window_frame = UINT64_MAX;
  bool window = false;
  std::uint64_t known_line = UINT64_MAX;
  bool known_first = false;  // the first line of a fetch pair
  bool known_fetch = false;

  // The line the last step ended in, for the quick path.
  std::uint64_t line_start = no_clock_line;
  const line_timing* line = nullptr;
};

// The clock as BASIC's screen leaves it ($FF06 = $1B, $FF13 bit 1 clear),
// nothing settled.
void reset_clock(machine_clock& clock, std::uint32_t lines_per_frame = pal_lines_per_frame);

// The kind of the line that starts at `line` (counted from cycle 0 of the
// first frame), settling it.
line_kind kind_of_line(machine_clock& clock, std::uint64_t line);

// The position `cpu_cycles` CPU cycles after `from`.
clock_position advance_clock_slow(machine_clock& clock, clock_position from, unsigned cpu_cycles);

inline clock_position advance_clock(machine_clock& clock, clock_position from, unsigned cpu_cycles) {
  const std::uint64_t c = from.cycle - clock.line_start;
  if (c < clock_cycles_per_line) [[likely]] {
    const line_timing& t = *clock.line;
    const unsigned p = t.before[c] + from.half + cpu_cycles;
    if (p < t.total) [[likely]] {
      const unsigned at = t.in_cycle[p];
      return {clock.line_start + at, static_cast<std::uint8_t>(p - t.before[at])};
    }
  }
  return advance_clock_slow(clock, from, cpu_cycles);
}

// The CPU cycles that the single-clock cycles from `from` up to `to` give.
std::uint64_t cpu_cycles_between(machine_clock& clock, std::uint64_t from, std::uint64_t to);

// The registers' writes, at the single-clock cycle of the write.
void clock_write_screen(machine_clock& clock, std::uint64_t cycle, std::uint8_t value);
void clock_write_single(machine_clock& clock, bool single);
