/*
 * Converts between CPU cycles and positions on the single-clock time base, one raster line at a
 * time. kind_of_line picks a line's kind from the registers and the state settled in
 * machine_clock, and a table built once for each kind supplies the cycle counts. The slow advance
 * also leaves its last line in the clock for the inline quick path; register writes and
 * cpu_cycles_between drop that line again.
 */
#include "play/machine_clock.h"

namespace {

// The cycles of a line by what the CPU gets in them.
constexpr unsigned fetch_from = 2;     // the TED stops the CPU: 3 cycles with RDY low, then 40 fetches
constexpr unsigned refresh_from = 45;  // DRAM refresh: 5 single-clock cycles in every line
constexpr unsigned refresh_to = 50;
// The last line that can begin a fetch pair, and the render window's end.
constexpr std::uint64_t last_first_fetch = 202;
constexpr std::uint64_t window_lines = 204;
constexpr std::uint8_t display_enable = 0x10;
constexpr std::uint8_t vertical_scroll = 0x07;

unsigned given_in(line_kind kind, unsigned c) {
  const bool halted = c >= fetch_from && c < refresh_from;
  const bool refresh = c >= refresh_from && c < refresh_to;
  switch (kind) {
    case line_kind::render:
      return c == 0 || c >= refresh_to ? 2 : 1;
    case line_kind::fetch:
      return halted ? 0 : c == 0 || c >= refresh_to ? 2 : 1;
    case line_kind::open:
      return refresh ? 1 : 2;
    case line_kind::single:
      return 1;
    case line_kind::single_fetch:
      return halted ? 0 : 1;
  }
  return 1;
}

std::array<line_timing, line_kind_count> make_timings() {
  std::array<line_timing, line_kind_count> timings{};
  for (unsigned k = 0; k < line_kind_count; ++k) {
    line_timing& t = timings[k];
    unsigned total = 0;
    for (unsigned c = 0; c < clock_cycles_per_line; ++c) {
      const unsigned given = given_in(static_cast<line_kind>(k), c);
      t.given[c] = static_cast<std::uint8_t>(given);
      t.before[c] = static_cast<std::uint8_t>(total);
      // A stopped cycle adds no entry, so on a fetch line in_cycle begins 0, 0, 1, 45: CPU cycle 3
      // waits for single-clock cycle 45. Entries from total on stay 0, so test against total
      // before reading one.
      for (unsigned i = 0; i < given; ++i) t.in_cycle[total + i] = static_cast<std::uint8_t>(c);
      total += given;
    }
    t.before[clock_cycles_per_line] = static_cast<std::uint8_t>(total);
    t.total = total;
  }
  return timings;
}

const std::array<line_timing, line_kind_count> timings = make_timings();

// y is the line within its frame. With a vertical scroll of 3 the pairs begin at 3, 11 and so on
// to 195; 203 matches too but lies past last_first_fetch.
bool first_of_pair(const machine_clock& clock, bool window, std::uint64_t y) {
  return window && y <= last_first_fetch && (y & 7u) == (clock.screen & vertical_scroll);
}

}  // namespace

const line_timing& timing_of(line_kind kind) { return timings[static_cast<unsigned>(kind)]; }

void reset_clock(machine_clock& clock, std::uint32_t lines_per_frame) {
  clock = machine_clock{};
  clock.lines_per_frame = lines_per_frame;
}

line_kind kind_of_line(machine_clock& clock, std::uint64_t line) {
  const std::uint64_t frame = line / clock.lines_per_frame;
  const std::uint64_t y = line % clock.lines_per_frame;
  // Decided at the first line met in a frame, then kept: clearing display enable later leaves the
  // window open until the next frame.
  if (frame != clock.window_frame) {
    clock.window_frame = frame;
    clock.window = (clock.screen & display_enable) != 0;
  }
  if (line != clock.known_line) {
    // The line before, as settled, or (with no write since) as the registers say.
    const bool after_first = y != 0 && (line == clock.known_line + 1 ? clock.known_first
                                                                     : first_of_pair(clock, clock.window, y - 1));
    clock.known_line = line;
    clock.known_first = first_of_pair(clock, clock.window, y);
    clock.known_fetch = clock.known_first || after_first;
  }
  const bool fetch = clock.known_fetch;
  // The clock speed is read at each call, not settled with the line, so it can change within a
  // line while the fetch stays.
  if (clock.single) return fetch ? line_kind::single_fetch : line_kind::single;
  if (fetch) return line_kind::fetch;
  return clock.window && y < window_lines ? line_kind::render : line_kind::open;
}

clock_position advance_clock_slow(machine_clock& clock, clock_position from, unsigned cpu_cycles) {
  std::uint64_t start = from.cycle - from.cycle % clock_cycles_per_line;
  unsigned p = 0;
  for (;;) {
    const line_timing& t = timing_of(kind_of_line(clock, start / clock_cycles_per_line));
    clock.line_start = start;
    clock.line = &t;
    // Only the first line has cycles behind `from`. On open lines, 3 CPU cycles from cycle 56,
    // half 1, give 107 + 1 + 3 = 111; the 2 beyond 109 land on cycle 1, half 0, of the next line.
    p = from.cycle >= start ? t.before[from.cycle - start] + from.half + cpu_cycles : cpu_cycles;
    if (p < t.total) break;
    cpu_cycles = p - t.total;
    start += clock_cycles_per_line;
  }
  const line_timing& t = *clock.line;
  const unsigned at = t.in_cycle[p];
  return {start + at, static_cast<std::uint8_t>(p - t.before[at])};
}

std::uint64_t cpu_cycles_between(machine_clock& clock, std::uint64_t from, std::uint64_t to) {
  std::uint64_t total = 0;
  while (from < to) {
    const std::uint64_t start = from - from % clock_cycles_per_line;
    const std::uint64_t end = start + clock_cycles_per_line;
    const line_timing& t = timing_of(kind_of_line(clock, start / clock_cycles_per_line));
    const std::uint64_t stop = to < end ? to : end;
    // stop - start can be 57, hence the extra entry in `before`. On open lines, 50 to 60 gives 109
    // - 95 = 14, then 6, so 20.
    total += unsigned{t.before[stop - start]} - t.before[from - start];
    from = stop;
  }
  clock.line_start = no_clock_line;
  return total;
}

void clock_write_screen(machine_clock& clock, std::uint64_t cycle, std::uint8_t value) {
  const std::uint64_t line = cycle / clock_cycles_per_line;
  kind_of_line(clock, line);
  // Display enable set during line 0 opens the frame's render window.
  if (line % clock.lines_per_frame == 0 && (value & display_enable)) clock.window = true;
  clock.screen = value;
  clock.line_start = no_clock_line;
}

void clock_write_single(machine_clock& clock, bool single) {
  clock.single = single;
  // The kept table is for the old speed. With line_start this far off, the unsigned difference in
  // advance_clock is longer than a line, which forces the slow path.
  clock.line_start = no_clock_line;
}
