// The CPU's clock against the TED's fixed time base: the CPU cycles of a
// frame in each state of the screen and of $FF13, the cycles of each kind
// of line, and when the registers' writes take effect.
#include "play/machine_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t line = clock_cycles_per_line;

// The clock in a state of $FF06 and $FF13 bit 1 from the start.
machine_clock clock_in(std::uint8_t screen, bool single, std::uint32_t lines = pal_lines_per_frame) {
  machine_clock clock;
  reset_clock(clock, lines);
  clock.screen = screen;
  clock.single = single;
  return clock;
}

// CPU cycles counted one step at a time from `from` until the time base reaches `to`.
std::uint64_t stepped(machine_clock& clock, std::uint64_t from, std::uint64_t to) {
  std::uint64_t n = 0;
  for (clock_position p{from, 0}; p.cycle < to; ++n) p = advance_clock(clock, p, 1);
  return n;
}

TEST(MachineClock, CpuCyclesPerFrame) {
  struct row {
    std::uint8_t screen;
    bool single;
    std::uint64_t pal;
    std::uint64_t ntsc;
  };
  const row rows[] = {
      {0x1B, false, 22882, 17432},  // BASIC's screen: scroll 3, 50 fetch lines
      {0x18, false, 22796, 17346},  // scroll 0: 52 fetch lines
      {0x12, false, 22796, 17346},  // scroll 2, 24 rows
      {0x1F, false, 22882, 17432},
      {0x0B, false, 34008, 28558},  // blanked
      {0x1B, true, 15634, 12784},   // $FF13 bit 1
      {0x0B, true, 17784, 14934},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.screen) << " single " << r.single);
    for (std::uint32_t lines : {pal_lines_per_frame, ntsc_lines_per_frame}) {
      const std::uint64_t frame = line * lines;
      const std::uint64_t expected = lines == pal_lines_per_frame ? r.pal : r.ntsc;
      machine_clock clock = clock_in(r.screen, r.single, lines);
      EXPECT_EQ(cpu_cycles_between(clock, 0, frame), expected);
      EXPECT_EQ(cpu_cycles_between(clock, 5 * frame, 6 * frame), expected);
      EXPECT_EQ(stepped(clock, 3 * frame, 4 * frame), expected);
    }
  }
}

TEST(MachineClock, CyclesOfEachKindOfLine) {
  EXPECT_EQ(timing_of(line_kind::render).total, 65u);
  EXPECT_EQ(timing_of(line_kind::fetch).total, 22u);
  EXPECT_EQ(timing_of(line_kind::open).total, 109u);
  EXPECT_EQ(timing_of(line_kind::single).total, 57u);
  EXPECT_EQ(timing_of(line_kind::single_fetch).total, 14u);
  // BASIC's screen: fetch lines 3-4, ..., 195-196; the window ends at line 203.
  machine_clock clock = clock_in(0x1B, false);
  const struct {
    std::uint64_t line;
    line_kind kind;
  } lines[] = {{0, line_kind::render},   {2, line_kind::render}, {3, line_kind::fetch},   {4, line_kind::fetch},
               {5, line_kind::render},   {195, line_kind::fetch}, {196, line_kind::fetch}, {197, line_kind::render},
               {203, line_kind::render}, {204, line_kind::open},  {311, line_kind::open},  {312 + 11, line_kind::fetch}};
  for (const auto& l : lines) EXPECT_EQ(kind_of_line(clock, l.line), l.kind) << l.line;
  // A fetch line halts the CPU from cycle 2 to 44: the next cycle after 2 is at 45.
  EXPECT_EQ(advance_clock(clock, {3 * line + 1, 0}, 1), (clock_position{3 * line + 45, 0}));
  // Two CPU cycles in a double-clocked cycle.
  EXPECT_EQ(advance_clock(clock, {205 * line, 0}, 1), (clock_position{205 * line, 1}));
  EXPECT_EQ(advance_clock(clock, {205 * line, 1}, 1), (clock_position{205 * line + 1, 0}));
  EXPECT_EQ(advance_clock(clock, {205 * line + 45, 0}, 5), (clock_position{205 * line + 50, 0}));
}

TEST(MachineClock, WritesTakeEffectAsTheTedLooksAtThem) {
  const std::uint64_t frame = line * pal_lines_per_frame;
  // Display enable is looked at in line 0 only: blanking mid-frame keeps the
  // frame's window, and the next frame is blanked.
  machine_clock clock = clock_in(0x1B, false);
  EXPECT_EQ(cpu_cycles_between(clock, 0, 100 * line), 75u * 65 + 25 * 22);
  clock_write_screen(clock, 100 * line + 3, 0x0B);
  EXPECT_EQ(cpu_cycles_between(clock, 100 * line, frame), 22882 - cpu_cycles_between(clock, 0, 100 * line));
  EXPECT_EQ(cpu_cycles_between(clock, frame, 2 * frame), 34008u);
  // Set during line 0, it opens the frame's window; later it waits for the next frame.
  clock_write_screen(clock, 2 * frame + 10, 0x1B);
  EXPECT_EQ(cpu_cycles_between(clock, 2 * frame + line, 3 * frame), 22882u - 65);
  clock_write_screen(clock, 2 * frame + 150 * line, 0x0B);
  EXPECT_EQ(cpu_cycles_between(clock, 2 * frame + line, 3 * frame), 22882u - 65);
  clock_write_screen(clock, 3 * frame + line, 0x1B);
  EXPECT_EQ(cpu_cycles_between(clock, 3 * frame + line, 4 * frame), 34008u - 109);
  // A scroll written within a pair's first line keeps its second line.
  clock = clock_in(0x1B, false);
  EXPECT_EQ(kind_of_line(clock, 11), line_kind::fetch);
  clock_write_screen(clock, 11 * line + 20, 0x18);
  EXPECT_EQ(kind_of_line(clock, 12), line_kind::fetch);
  EXPECT_EQ(kind_of_line(clock, 13), line_kind::render);
  EXPECT_EQ(kind_of_line(clock, 16), line_kind::fetch);
  // $FF13 bit 1 changes the clock from where it is written, the raster's
  // lines staying as they are.
  clock = clock_in(0x0B, false);
  clock_write_single(clock, true);
  EXPECT_EQ(advance_clock(clock, {205 * line, 0}, 1), (clock_position{205 * line + 1, 0}));
}

}  // namespace
