// The machine around the CPU: the TED's timers, raster compare and
// interrupt flags, the banking, the keyboard, the ROM stubs of the KERNAL,
// the start state, the log of sound writes; and the snapshots and the state
// hash taken of it.
#include "play/ted_machine.h"

#include "play/sound_trace.h"
#include "play/state_hash.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <vector>
#include <memory>

namespace {

struct Machine : ::testing::Test {
  std::unique_ptr<ted_machine> m = std::make_unique<ted_machine>();

  Machine() { power({}); }

  void power(power_on how) { machine_power_on(*m, "", how); }

  // Code or data the tune would have loaded or written.
  void load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
      m->ram[at] = byte;
      m->known[at++] = 1;
    }
  }

  // A register access as the CPU makes it at that cycle.
  void write_at(std::uint64_t cycle, std::uint16_t address, std::uint8_t value) {
    m->cpu.cycles = cycle;
    m->write(address, value);
  }
  std::uint8_t read_at(std::uint64_t cycle, std::uint16_t address) {
    m->cpu.cycles = cycle;
    return m->read(address);
  }
  // The flags of the sources in `mask` (the others run freely).
  std::uint8_t flags_at(std::uint64_t cycle, std::uint8_t mask = irq_sources) {
    return static_cast<std::uint8_t>(read_at(cycle, 0xFF09) & mask);
  }
  std::uint16_t timer_at(std::uint64_t cycle, unsigned timer) {
    const auto low = read_at(cycle, static_cast<std::uint16_t>(0xFF00 + 2 * timer));
    return static_cast<std::uint16_t>(low | read_at(cycle, static_cast<std::uint16_t>(0xFF01 + 2 * timer)) << 8);
  }

  // Runs the CPU from `pc` until the cycle, a trap or a fault.
  void run_to(std::uint16_t pc, std::uint64_t cycle) {
    m->cpu.pc = pc;
    m->limit = cycle;
    for (;;) {
      machine_sync(*m);
      if (m->cpu.cycles >= cycle) return;
      run_machine(*m);
      if (m->at_trap || m->fault != machine_fault::none || m->cpu.jammed) return;
    }
  }

  // Calls code at `pc` as the runner calls init: a JSR's return address on
  // the stack that leads to the trap.
  void call(std::uint16_t pc, std::uint64_t cycle) {
    m->return_s = m->cpu.s;
    push_word(*m, trap_address - 1);
    run_to(pc, cycle);
  }
};

TEST_F(Machine, Timer1ReloadsAtZeroAndFlagsEachUnderflow) {
  power({true, false});
  write_at(0, 0xFF09, 0xFF);  // the flags the KERNAL left latched
  write_at(1000, 0xFF00, 100);
  write_at(1000, 0xFF01, 0);  // starts it from 100
  EXPECT_EQ(timer_at(1040, 0), 60);
  EXPECT_EQ(flags_at(1099), 0);
  EXPECT_EQ(flags_at(1100), irq_timer1);
  write_at(1100, 0xFF09, irq_timer1);
  EXPECT_EQ(timer_at(1150, 0), 50);
  EXPECT_EQ(flags_at(1199), 0);
  EXPECT_EQ(flags_at(1200), irq_timer1);

  // Writing the low byte stops it, with that low byte in the counter.
  write_at(1230, 0xFF00, 7);
  EXPECT_EQ(timer_at(1230, 0), 7);
  EXPECT_EQ(timer_at(90000, 0), 7);
  write_at(90000, 0xFF09, irq_timer1);
  EXPECT_EQ(flags_at(90000 + 65536, irq_timer1), 0);
  // The reload is now 7 (low) and 0 (high): it starts from there.
  write_at(90000, 0xFF01, 0);
  EXPECT_EQ(timer_at(90003, 0), 4);

  // A reload of 0 counts the whole 65,536.
  write_at(100000, 0xFF00, 0);
  write_at(100000, 0xFF01, 0);
  write_at(100000, 0xFF09, 0xFF);
  EXPECT_EQ(timer_at(100001, 0), 0xFFFF);
  EXPECT_EQ(flags_at(165535, irq_timer1), 0);
  EXPECT_EQ(flags_at(165536, irq_timer1), irq_timer1);
}

TEST_F(Machine, Timers2And3RunOnFromFfffAndTakeWritesIntoTheLiveCounter) {
  power({true, false});
  write_at(0, 0xFF09, 0xFF);
  write_at(500, 0xFF02, 0x10);  // the low byte of the live counter
  write_at(500, 0xFF03, 0x00);
  EXPECT_EQ(flags_at(515), 0);
  EXPECT_EQ(flags_at(516), irq_timer2);
  EXPECT_EQ(timer_at(517, 1), 0xFFFF);
  write_at(517, 0xFF09, irq_timer2);
  EXPECT_EQ(flags_at(516 + 65535, irq_timer2), 0);
  EXPECT_EQ(flags_at(516 + 65536, irq_timer2), irq_timer2);

  write_at(2000, 0xFF05, 0x01);  // timer 3's high byte, its low byte running on
  const std::uint16_t counter = timer_at(2000, 2);
  EXPECT_EQ(counter >> 8, 1);
  EXPECT_EQ(timer_at(2010, 2), counter - 10);

  // The low byte stops them as it stops timer 1, the high byte starts them.
  for (unsigned timer : {1u, 2u}) {
    SCOPED_TRACE(timer);
    const auto low = static_cast<std::uint16_t>(0xFF00 + 2 * timer);
    write_at(3000, 0xFF09, 0xFF);
    write_at(3000, low, 0x20);
    EXPECT_EQ(timer_at(3000, timer) & 0xFF, 0x20);
    EXPECT_EQ(timer_at(3100, timer), timer_at(3000, timer));
    EXPECT_EQ(flags_at(3000 + 70000, timer_irq_bits[timer]), 0);
    write_at(3000 + 70000, static_cast<std::uint16_t>(low + 1), 0x00);  // from $0020
    EXPECT_EQ(flags_at(3000 + 70000 + 31, timer_irq_bits[timer]), 0);
    EXPECT_EQ(flags_at(3000 + 70000 + 32, timer_irq_bits[timer]), timer_irq_bits[timer]);
  }
}

TEST_F(Machine, InterruptFlagsEnablesAndTheIrqLine) {
  power({true, false});
  write_at(0, 0xFF09, 0xFF);
  write_at(0, 0xFF02, 50);
  write_at(0, 0xFF03, 0);
  m->cpu.cycles = 60;
  machine_sync(*m);
  // Bits 0, 2 and 5 read as 1.
  EXPECT_EQ(read_at(60, 0xFF09), irq_timer2 | 0x25) << "flagged but not enabled: no bit 7";
  EXPECT_FALSE(m->cpu.irq_line);
  m->limit = never;
  write_at(60, 0xFF0A, irq_timer2);
  machine_sync(*m);
  EXPECT_EQ(read_at(60, 0xFF09), irq_timer2 | irq_any | 0x25);
  EXPECT_EQ(read_at(60, 0xFF0A), irq_timer2 | 0xA0);
  // The request reaches the CPU 2 CPU cycles later (single-clocked here).
  EXPECT_FALSE(m->cpu.irq_line);
  EXPECT_EQ(m->next_event, 61u) << "the instruction under way ends first";
  m->cpu.cycles = 61;
  machine_sync(*m);
  EXPECT_FALSE(m->cpu.irq_line);
  m->cpu.cycles = 62;
  machine_sync(*m);
  EXPECT_TRUE(m->cpu.irq_line);
  write_at(63, 0xFF09, static_cast<std::uint8_t>(~irq_timer2));  // 1s elsewhere only
  machine_sync(*m);
  EXPECT_TRUE(m->cpu.irq_line);
  write_at(64, 0xFF09, irq_timer2);
  machine_sync(*m);
  EXPECT_FALSE(m->cpu.irq_line);
  EXPECT_EQ(read_at(64, 0xFF09), 0x25);
  // The next event is the enabled timer's underflow, unless the limit comes first.
  machine_sync(*m);
  EXPECT_EQ(m->next_event, 50u + 65536u);
  m->limit = 1000;
  machine_sync(*m);
  EXPECT_EQ(m->next_event, 1000u);
}

TEST_F(Machine, RasterCompareFlagsTheStartOfItsLine) {
  power({true, false});
  struct row {
    unsigned line;
    std::uint64_t flagged_at;  // never for a line past the last
  };
  const row rows[] = {{10, 10 * 57}, {0, cycles_per_frame}, {255, 255 * 57}, {256, 256 * 57}, {311, 311 * 57},
                      {312, never}, {511, never}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    power({true, false});
    write_at(0, 0xFF0B, static_cast<std::uint8_t>(r.line));
    write_at(0, 0xFF0A, static_cast<std::uint8_t>(irq_raster | r.line >> 8));
    write_at(0, 0xFF09, irq_raster);  // a compare of line 0 (or 256) flags line 0 at once
    if (r.flagged_at == never) {
      EXPECT_EQ(flags_at(3 * cycles_per_frame, irq_raster), 0);
      continue;
    }
    EXPECT_EQ(flags_at(r.flagged_at - 1, irq_raster), 0);
    EXPECT_EQ(flags_at(r.flagged_at, irq_raster), irq_raster);
    write_at(r.flagged_at, 0xFF09, irq_raster);
    EXPECT_EQ(flags_at(r.flagged_at + cycles_per_frame - 1, irq_raster), 0);
    EXPECT_EQ(flags_at(r.flagged_at + cycles_per_frame, irq_raster), irq_raster);
  }
  // A write that makes the compare the line in progress flags it at once,
  // unless the compare was that line already.
  power({true, false});
  write_at(0, 0xFF09, 0xFF);
  write_at(57 * 40 + 20, 0xFF0B, 40);
  EXPECT_EQ(flags_at(57 * 40 + 21, irq_raster), irq_raster);
  write_at(57 * 40 + 22, 0xFF09, irq_raster);
  write_at(57 * 40 + 23, 0xFF0B, 40);
  write_at(57 * 40 + 24, 0xFF0A, 0);
  EXPECT_EQ(flags_at(57 * 40 + 25, irq_raster), 0);
  write_at(57 * 41 - 1, 0xFF0B, 39);
  EXPECT_EQ(flags_at(57 * 41 - 1, irq_raster), 0) << "line 40 still";
  write_at(57 * 300 + 5, 0xFF0B, 300 & 0xFF);
  EXPECT_EQ(flags_at(57 * 300 + 6, irq_raster), 0) << "bit 8 of the compare clear";
  write_at(57 * 300 + 7, 0xFF0A, 1);
  EXPECT_EQ(flags_at(57 * 300 + 8, irq_raster), irq_raster);

  // The horizontal position: 4 a single-clock cycle, $C8 at cycle 0, 0 at 7.
  const struct {
    unsigned cycle;
    std::uint8_t position;
  } positions[] = {{0, 0xC8}, {6, 0xE0}, {7, 0x00}, {8, 0x04}, {56, 0xC4}};
  for (const auto& p : positions) EXPECT_EQ(read_at(57 * 100 + p.cycle, 0xFF1E), p.position) << p.cycle;

  // The current line.
  EXPECT_EQ(read_at(57 * 300 + 56, 0xFF1D), 300 & 0xFF);
  EXPECT_EQ(read_at(57 * 300 + 56, 0xFF1C) & 1, 1);
  EXPECT_EQ(read_at(cycles_per_frame + 57 * 3, 0xFF1D), 3);
  EXPECT_EQ(read_at(cycles_per_frame + 57 * 3, 0xFF1C) & 1, 0);
}

// The CPU's cycles in a frame follow the screen and $FF13 as the tune sets
// them (the display enable from the next frame on): NOPs counted for a frame.
TEST_F(Machine, TheCpuRunsOnTheClockTheScreenLeavesIt) {
  const struct {
    std::uint8_t screen;
    std::uint8_t bank;
    unsigned cpu_cycles;
  } rows[] = {{0x1B, 0xD0, 22882}, {0x18, 0xD0, 22796}, {0x12, 0xD0, 22796}, {0x1F, 0xD0, 22882},
              {0x0B, 0xD0, 34008}, {0x1B, 0xD2, 15634}, {0x08, 0xD2, 17784}};
  for (const auto& r : rows) {
    power({false, false});
    for (std::uint16_t at = 0x2000; at < 0x7000; ++at) load(at, {0xEA});
    write_at(0, 0xFF06, r.screen);
    write_at(0, 0xFF13, r.bank);
    m->cpu.cycles = cycles_per_frame;
    run_to(0x2000, 2 * cycles_per_frame);
    EXPECT_EQ(m->cpu.pc - 0x2000u, r.cpu_cycles / 2) << std::hex << int(r.screen) << " " << int(r.bank);
  }
}

// The system's raster interrupts enter $FCB3 8-10 single-clock cycles into
// line 161 and 5-6 into line 204 (fewer from a JMP to itself than from
// BASIC's wait): the flag at the line's start, the request 2 CPU cycles
// later, the instruction under way, then the 7 cycles of the interrupt.
TEST_F(Machine, InterruptsEnterAfterTheRequestAndTheInstructionUnderWay) {
  power({true, true});
  load(0x2000, {0x58, 0x4C, 0x01, 0x20});  // CLI; JMP *
  m->cpu.pc = 0x2000;
  m->limit = 40 * cycles_per_frame;
  for (int entries = 0; entries < 20;) {
    machine_sync(*m);
    run_machine(*m);
    if (!m->interrupt_taken) continue;
    m->interrupt_taken = false;
    ++entries;
    ASSERT_EQ(m->cpu.pc, irq_entry);
    const unsigned line = raster_line_at(m->cpu.cycles);
    const auto in_line = static_cast<unsigned>(m->cpu.cycles % cycles_per_line);
    SCOPED_TRACE(line);
    if (line == system_raster_first) {
      EXPECT_GE(in_line, 8u);
      EXPECT_LE(in_line, 10u);
    } else {
      EXPECT_EQ(line, system_raster_second);
      EXPECT_GE(in_line, 4u);
      EXPECT_LE(in_line, 6u);
    }
  }
}

// The KERNAL's start leaves the compare at line 204; its handler moves it to
// 161 there, and back to 204 at 161: two system interrupts a frame, the
// once-a-frame work (through $0312) at 204.
TEST_F(Machine, SystemInterruptOnLines204And161) {
  power({true, true});
  EXPECT_EQ(flags_at(204 * 57 - 1, irq_raster), 0);
  EXPECT_EQ(read_at(204 * 57, 0xFF09) & (irq_raster | irq_any), irq_raster | irq_any);
  power({true, false});
  EXPECT_EQ(read_at(3 * cycles_per_frame, 0xFF09) & irq_any, 0);

  // A main loop with interrupts on; the hook at $0312 counts its entries in
  // $D0 and goes on into the service.
  power({true, true});
  load(0x2000, {0x58, 0x4C, 0x01, 0x20});        // CLI; JMP *
  load(0x2100, {0xE6, 0xD0, 0x4C, 0x42, 0xCE});  // INC $D0; JMP $CE42
  load(frame_service_vector, {0x00, 0x21});
  run_to(0x2000, 204 * 57 + 200);
  EXPECT_EQ(m->ram[0xD0], 1);
  EXPECT_EQ(m->read(0xFF0B), 0xA1);
  run_to(m->cpu.pc, cycles_per_frame + 161 * 57 + 200);
  EXPECT_EQ(m->ram[0xD0], 1);
  EXPECT_EQ(m->read(0xFF0B), 0xCC);
  run_to(m->cpu.pc, 10 * cycles_per_frame + 204 * 57 + 200);
  EXPECT_EQ(m->ram[0xD0], 11);
  // Six clock ticks in five frames; the RUN/STOP row read into $91.
  const unsigned clock = unsigned{m->ram[0xA3]} << 16 | unsigned{m->ram[0xA4]} << 8 | m->ram[0xA5];
  EXPECT_EQ(clock, 0x26u + 11 + 3);
  EXPECT_EQ(m->ram[0x91], 0xFF);
  EXPECT_EQ(m->read(0xFD30), 0x7F);
  EXPECT_EQ(m->fault, machine_fault::none);
  EXPECT_TRUE(m->rom_calls.empty());

  // A hook that goes on at $CE58 skips the clock.
  power({true, true});
  load(0x2000, {0x58, 0x4C, 0x01, 0x20});
  load(0x2100, {0xE6, 0xD0, 0x4C, 0x58, 0xCE});  // INC $D0; JMP $CE58
  load(frame_service_vector, {0x00, 0x21});
  run_to(0x2000, 10 * cycles_per_frame + 204 * 57 + 200);
  EXPECT_EQ(m->ram[0xD0], 11);
  EXPECT_EQ(m->ram[0xA5], 0x26);
}

// The sound durations that BASIC's SOUND leaves: minus the frames to go, per
// voice; at zero the voice goes off, its frequency and the volume staying.
TEST_F(Machine, SoundDurationsCountDownAtLine204) {
  power({true, true});
  load(0x2000, {0x58, 0x4C, 0x01, 0x20});  // CLI; JMP *
  m->write(0x04FC, 0xFD);                  // voice 1: 3 frames
  m->write(0x04FE, 0xFF);
  m->write(0x04FD, 0x00);                  // voice 2: 256 frames
  m->write(0x04FF, 0xFF);
  m->write(0xFF11, 0x78);                  // both voices on, volume 8
  run_to(0x2000, cycles_per_frame + 204 * 57 + 200);
  EXPECT_EQ(m->read(0xFF11), 0x78);
  run_to(m->cpu.pc, 3 * cycles_per_frame);
  EXPECT_EQ(m->read(0xFF11), 0x68) << "voice 1 off after 3 interrupts of line 204";
  EXPECT_EQ(m->ram[0x04FC] | m->ram[0x04FE], 0);
  run_to(m->cpu.pc, 256 * cycles_per_frame);
  EXPECT_EQ(m->read(0xFF11), 0x08);
}

// A tune that turns timer 1's interrupt on and leaves its flag to the
// system's handler runs into the cassette's time-out, which replaces the
// stack pointer from $07BF: on the machine, a crash.
TEST_F(Machine, Timer1LeftToTheSystemsHandlerIsTheCassettesTimeOut) {
  power({true, true});
  load(0x2000, {0xA9, 0x0A, 0x8D, 0x0A, 0xFF, 0x58, 0x4C, 0x06, 0x20});  // LDA #$0A; STA $FF0A; CLI; JMP *
  m->write(0x07BF, 0x80);
  load(0x0181, {0xFF, 0x2F});              // where the RTS then leads
  load(0x3000, {0x4C, 0x00, 0x30});        // JMP *
  run_to(0x2000, cycles_per_frame);
  EXPECT_EQ(m->cpu.pc, 0x3000);
  EXPECT_EQ(m->cpu.s, 0x82);
}

// What the system leaves in the zero page, the RAM vectors and routines and
// the TED's registers, as a tune finds them.
TEST_F(Machine, StartsAsTheSystemLeavesIt) {
  power({true, true});
  EXPECT_EQ(m->read(0x0000), 0x0F);
  EXPECT_EQ(m->read(0x0001), 0x58);
  EXPECT_EQ(m->read(0x003C), 0x10);
  EXPECT_EQ(m->read(0x0054), 0x4C);
  EXPECT_EQ(m->read(0x00C6), 0x40);
  EXPECT_EQ(m->read(0x00FF), 0x20);
  EXPECT_EQ(peek_word(*m, 0x0314), 0xCE0E);
  EXPECT_EQ(peek_word(*m, 0x0302), 0x8712);
  EXPECT_EQ(peek_word(*m, 0x0312), 0xCE42);
  EXPECT_EQ(peek_word(*m, 0x0318), 0xEF53) << "OPEN, not an NMI vector";
  EXPECT_EQ(peek_word(*m, 0x0328), 0xEBD9);
  EXPECT_EQ(peek_word(*m, 0x0330), 0xF1A4);
  EXPECT_EQ(peek_word(*m, 0x0324), 0xEC4B);
  EXPECT_EQ(m->read(0x0473), 0xE6);
  EXPECT_EQ(m->read(0x04E6), 0x60);
  EXPECT_EQ(m->known[0x04A5], 1);
  EXPECT_EQ(m->read(0xFF06), 0x1B);
  EXPECT_EQ(m->read(0xFF12), 0xC4);
  EXPECT_EQ(m->read(0xFF19), 0xEE);
  EXPECT_EQ(m->read(0xFF08), 0xFF);
  EXPECT_EQ(m->read(0xFD30), 0xFF);
  // Timer 1 runs from $39F1; every timer flag is latched.
  EXPECT_EQ(m->read(0xFF09), 0x7D);
  EXPECT_EQ(m->read(0xFF0A), 0xA2);
  EXPECT_EQ(m->read(0xFF0B), 0xCC);
  EXPECT_EQ(timer_counter(*m, 0), 0x39F1);
}

// A key of the matrix reads as a 0 bit of $FF08 while it is held, in the
// group that $FD30 selected when $FF08 was written.
TEST_F(Machine, KeyboardMatrix) {
  m->key = 0x3C;  // group 7, bit 4: Space
  m->key_down_at = 1000;
  m->key_up_at = 2000;
  struct row {
    std::uint64_t cycle;
    std::uint8_t select;
    std::uint8_t reads;
  };
  const row rows[] = {
      {999, 0x7F, 0xFF}, {1000, 0x7F, 0xEF}, {1500, 0x00, 0xEF}, {1500, 0xFE, 0xFF}, {1999, 0x7F, 0xEF},
      {2000, 0x7F, 0xFF},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.cycle);
    write_at(r.cycle, 0xFD30, r.select);
    write_at(r.cycle, 0xFF08, 0xFF);
    EXPECT_EQ(read_at(r.cycle, 0xFF08), r.reads);
  }
  // The selection counts as latched by the write of $FF08.
  write_at(1500, 0xFD30, 0xFE);
  EXPECT_EQ(read_at(1500, 0xFF08), 0xEF);
}

TEST_F(Machine, BankingRomOverTheUpperHalfIoAlwaysIo) {
  power({true, true});
  EXPECT_EQ(read_at(0, 0xFF13) & 1, 1);
  EXPECT_EQ(m->read(0x8000), 0x60);
  EXPECT_EQ(m->read(0xCE0E), 0xAD);  // the handler's LDA $FF09
  EXPECT_EQ(m->read(0xFFFE), irq_entry & 0xFF);
  EXPECT_EQ(m->read(0xFFFF), irq_entry >> 8);
  m->write(0x9000, 5);  // a write goes to the RAM below
  m->write(0xFFFE, 6);
  m->write(0xFE00, 7);  // I/O: no RAM there
  EXPECT_EQ(m->read(0x9000), 0x60);
  m->write(0xFF3F, 0);
  EXPECT_EQ(read_at(0, 0xFF13) & 1, 0);
  EXPECT_EQ(m->read(0x9000), 5);
  EXPECT_EQ(m->read(0xFFFE), 6);
  EXPECT_EQ(m->read(0xFE00), 0xFF);
  EXPECT_EQ(m->ram[0xFE00], 0);
  m->write(0xFF3E, 0);
  EXPECT_EQ(m->read(0x9000), 0x60);
  EXPECT_EQ(m->read(0x7FFF), 0);

  power({false, false});
  EXPECT_EQ(m->read(0xCE0E), 0);
  EXPECT_EQ(read_at(0, 0xFF13) & 1, 0);
}

TEST_F(Machine, RomStubsCallTheTunesHandlerAndReturnFromTheInterrupt) {
  power({true, true});
  // The tune's handler counts in $D0 and goes on to the system's; the main
  // program loops with A, X and Y set.
  load(0x2000, {0xA9, 0x11, 0xA2, 0x22, 0xA0, 0x33, 0x58, 0x4C, 0x07, 0x20});  // LDA; LDX; LDY; CLI; JMP *
  load(0x2100, {0xE6, 0xD0, 0xA9, 0x00, 0xAA, 0xA8, 0x4C, 0x0E, 0xCE});  // INC $D0; LDA/TAX/TAY 0; JMP $CE0E
  load(irq_ram_vector, {0x00, 0x21});
  run_to(0x2000, 3 * cycles_per_frame);
  EXPECT_EQ(m->fault, machine_fault::none);
  EXPECT_EQ(m->ram[0xD0], 5) << "two interrupts a frame from line 204 on, each acknowledged";
  EXPECT_EQ(m->cpu.a, 0x11);
  EXPECT_EQ(m->cpu.x, 0x22);
  EXPECT_EQ(m->cpu.y, 0x33);
  EXPECT_EQ(m->cpu.s, 0xFF);
  EXPECT_EQ(m->cpu.pc, 0x2007);
  EXPECT_TRUE(m->rom_calls.empty()) << "the stubs are no ROM calls";
}

// The KERNAL's handler counts the clock at line 204 (6 ticks in 5 frames),
// and handlers that end in JMP $FCBE leave through the exit as those that
// end in $CE0E (the compare then stays at 204: once a frame).
TEST_F(Machine, KernalHandlerCountsTheClockAndItsExitReturns) {
  for (std::uint16_t ends_in : {system_irq_handler, irq_exit}) {
    SCOPED_TRACE(ends_in);
    power({true, true});
    load(0x2000, {0xA9, 0x11, 0xA2, 0x22, 0xA0, 0x33, 0x58, 0x4C, 0x07, 0x20});
    if (ends_in == system_irq_handler) {
      load(0x2100, {0xE6, 0xD0, 0x4C, 0x0E, 0xCE});  // INC $D0; JMP $CE0E
    } else {
      load(0x2100, {0xE6, 0xD0, 0xA9, 0x02, 0x8D, 0x09, 0xFF, 0x4C, 0xBE, 0xFC});  // INC $D0; acknowledge; JMP $FCBE
    }
    load(irq_ram_vector, {0x00, 0x21});
    run_to(0x2000, 300 * cycles_per_frame + 10);
    EXPECT_EQ(m->fault, machine_fault::none);
    EXPECT_EQ(m->ram[0xD0], (ends_in == system_irq_handler ? 1 + 2 * 299 : 300) % 256);
    EXPECT_EQ(m->cpu.s, 0xFF);
    EXPECT_EQ(m->cpu.pc, 0x2007);
    EXPECT_EQ(m->cpu.a, 0x11);
    EXPECT_EQ(m->cpu.y, 0x33);
    const unsigned clock = unsigned{m->ram[0xA3]} << 16 | unsigned{m->ram[0xA4]} << 8 | m->ram[0xA5];
    EXPECT_EQ(clock, ends_in == system_irq_handler ? 0x26u + 360 : 0x26u) << "the clock starts at $26";
  }
}

// BRK goes through the KERNAL's entry and ($0316) into the monitor, which
// waits with interrupts on: the tune's interrupt goes on playing.
TEST_F(Machine, BrkGoesThroughTheKernalIntoTheMonitor) {
  power({true, true});
  load(0x2000, {0x58, 0xEA, 0x00, 0xEA});                    // CLI; NOP; BRK
  load(0x2100, {0xE6, 0xD0, 0x4C, 0x0E, 0xCE});               // INC $D0; JMP $CE0E
  load(irq_ram_vector, {0x00, 0x21});
  run_to(0x2000, 100);
  EXPECT_EQ(m->brk_count, 1u);
  EXPECT_EQ(m->first_brk_address, 0x2002);
  EXPECT_TRUE(m->in_monitor);
  m->in_monitor = false;
  run_to(m->cpu.pc, 5 * cycles_per_frame);
  EXPECT_EQ(m->fault, machine_fault::none);
  EXPECT_EQ(m->ram[0xD0], 9);
  EXPECT_FALSE(m->in_monitor) << "entered once";
}

// A call returns to the trap by its RTS at the depth it was called at; a
// jump there runs into the I/O area.
TEST_F(Machine, ACallReturnsByItsReturnOnly) {
  struct row {
    const char* name;
    std::initializer_list<std::uint8_t> code;  // at $2000
    bool returns;
  };
  const row rows[] = {
      {"RTS", {0xEA, 0x60}, true},
      {"JMP $FE00", {0xEA, 0x4C, 0x00, 0xFE}, false},
      {"RTS one level deeper", {0xA9, 0xFD, 0x48, 0xA9, 0xFF, 0x48, 0x60}, false},  // pushes $FDFF
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    power({true, false});
    load(0x2000, r.code);
    call(0x2000, 10000);
    EXPECT_EQ(m->at_trap, r.returns);
    EXPECT_EQ(m->fault == machine_fault::unknown_code, !r.returns);
    if (!r.returns) {
      EXPECT_EQ(m->fault_address, trap_address);
    }
  }
}

// Every write to a sound register is logged at the cycle of the write
// itself: a store's last cycle, both writes of a read-modify-write.
TEST_F(Machine, SoundWritesAreLoggedAtTheirCycles) {
  power({true, false});
  // On the single clock, a CPU cycle a cycle of the time base.
  clock_write_single(m->clock, true);
  std::vector<sound_write> log;
  m->sound_log = &log;
  // LDA #$88; STA $FF11; INC $FF11; LDX #0; STA $FF0E,X; STA $FF20
  load(0x2000, {0xA9, 0x88, 0x8D, 0x11, 0xFF, 0xEE, 0x11, 0xFF, 0xA2, 0x00, 0x9D, 0x0E, 0xFF, 0x8D, 0x20, 0xFF});
  m->cpu.cycles = 100;
  run_to(0x2000, 100 + 2 + 4 + 6 + 2 + 5 + 4);
  m->sound_log = nullptr;
  const std::vector<std::tuple<std::uint64_t, int, int>> expected = {
      {105, 0x11, 0x88}, {110, 0x11, 0x88}, {111, 0x11, 0x89}, {118, 0x0E, 0x88}};
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].cycle, std::get<0>(expected[i])) << i;
    EXPECT_EQ(log[i].reg, std::get<1>(expected[i])) << i;
    EXPECT_EQ(log[i].value, std::get<2>(expected[i])) << i;
  }
}

TEST_F(Machine, OtherRomAddressesReturnAndAreNoted) {
  load(0x2000, {0x20, 0x81, 0xFF, 0x20, 0x00, 0x80, 0x20, 0x81, 0xFF, 0x60});  // JSR; JSR; JSR; RTS
  call(0x2000, 10000);
  EXPECT_TRUE(m->at_trap);
  EXPECT_EQ(m->rom_calls, (std::vector<std::uint16_t>{0x8000, 0xFF81}));

  // BASIN through ($0322) is no routine of the machine's, and lands in none.
  power({true, true});
  load(0x2000, {0x20, 0xCF, 0xFF, 0x60});  // JSR $FFCF; RTS
  load(0x0600, {0x99});
  call(0x2000, 10000);
  EXPECT_TRUE(m->at_trap);
  EXPECT_EQ(m->rom_calls, (std::vector<std::uint16_t>{0xEBE8}));
  EXPECT_EQ(m->ram[0x0600], 0x99);
  EXPECT_EQ(m->ram[0xEF], 0);
}

// The ROM routines that tunes call, each called once from $2000 as a JSR
// with the registers and memory set; what they leave.
TEST_F(Machine, RomRoutinesDoWhatTheSystemsDo) {
  struct row {
    const char* name;
    std::vector<std::uint8_t> code;  // at $2000, ending in RTS
    std::vector<std::pair<std::uint16_t, std::uint8_t>> before;
    std::uint8_t a, x, y;            // the registers after
    bool carry;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> after;
  };
  const row rows[] = {
      // SOUND 2, frequency $2F3, 10 frames: voice 2 square on, its counter -10.
      {"SOUND", {0xA9, 0x00, 0xA0, 0x0A, 0x20, 0x61, 0xB8, 0x60},
       {{0x80, 1}, {0x7E, 0xF3}, {0x7F, 0x02}, {0xFF11, 0x08}, {0xFF10, 0xC0}},
       0x28, 1, 1, false,
       {{0xFF0F, 0xF3}, {0xFF10, 0xC2}, {0x04FD, 0xF6}, {0x04FF, 0xFF}, {0xFF11, 0x28}}},
      // A duration of 0 counts as 1; SOUND 3 is voice 2's noise.
      {"SOUND 0", {0xA9, 0x00, 0xA0, 0x00, 0x20, 0x61, 0xB8, 0x60},
       {{0x80, 2}, {0x7E, 0x10}, {0x7F, 0x01}, {0xFF12, 0xC4}},
       0x40, 2, 1, false,
       {{0xFF0F, 0x10}, {0xFF10, 0xC1}, {0x04FD, 0xFF}, {0x04FF, 0xFF}, {0xFF12, 0xC4}}},
      {"VOL 5", {0xA2, 0x05, 0x20, 0xC0, 0xB8, 0x60}, {{0xFF11, 0x2F}}, 0x25, 5, 0, false, {{0x80, 5}}},
      // PRIMM returns past the text's 0, A, X and Y kept.
      {"PRIMM", {0xA9, 0x11, 0xA2, 0x22, 0xA0, 0x33, 0x20, 0x4F, 0xFF, 0x48, 0x49, 0x00, 0x60},
       {}, 0x11, 0x22, 0x33, false, {}},
      {"GETIN", {0xA9, 0x55, 0x20, 0xE4, 0xFF, 0x60}, {}, 0x00, 0, 0, false, {}},
      {"GETIN waiting", {0x20, 0xE4, 0xFF, 0x60}, {{0xEF, 2}, {0x0527, 0x41}, {0x0528, 0x42}}, 0x41, 2, 0x41, false,
       {{0xEF, 1}, {0x0527, 0x42}}},
      {"RDTIM", {0x20, 0xDE, 0xFF, 0x60}, {{0xA3, 1}, {0xA4, 2}, {0xA5, 3}}, 3, 2, 1, false, {}},
      {"SETTIM", {0xA9, 0x07, 0xA2, 0x08, 0xA0, 0x09, 0x20, 0xDB, 0xFF, 0x60}, {}, 7, 8, 9, false,
       {{0xA5, 7}, {0xA4, 8}, {0xA3, 9}}},
      // UDTIM: one tick on, back to 0 at 24 hours; RUN/STOP's row into $91.
      {"UDTIM", {0x20, 0xEA, 0xFF, 0x60}, {{0xA3, 0x4F}, {0xA4, 0x1A}, {0xA5, 0x00}, {0x91, 0}}, 0xFF, 0, 0, true,
       {{0xA3, 0}, {0xA4, 0}, {0xA5, 0}, {0x91, 0xFF}}},
      // The serial bus without a drive: device not present.
      {"LISTEN, ACPTR", {0xA9, 0x08, 0x20, 0xB1, 0xFF, 0x20, 0xA5, 0xFF, 0x60}, {{0x90, 0}}, 0, 0, 0, false,
       {{0x90, 0x80}}},
      {"READST", {0x20, 0xB7, 0xFF, 0x60}, {{0x90, 0x80}}, 0x80, 0, 0, false, {}},
      {"CHKIN", {0xA2, 0x02, 0x20, 0xC6, 0xFF, 0x60}, {}, 5, 2, 0, true, {}},
      {"LOAD", {0xA9, 0x00, 0x20, 0xD5, 0xFF, 0x60}, {}, 5, 0, 0, true, {}},
      {"OPEN", {0x38, 0x20, 0xC0, 0xFF, 0x60}, {}, 0, 0, 0, false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    power({true, true});
    for (std::size_t i = 0; i < r.code.size(); ++i) load(static_cast<std::uint16_t>(0x2000 + i), {r.code[i]});
    for (const auto& [at, value] : r.before) m->write(at, value);
    m->cpu.a = m->cpu.x = m->cpu.y = 0;
    call(0x2000, 2000);
    EXPECT_TRUE(m->at_trap);
    EXPECT_EQ(m->cpu.a, r.a);
    EXPECT_EQ(m->cpu.x, r.x);
    EXPECT_EQ(m->cpu.y, r.y);
    EXPECT_EQ((m->cpu.p & flag_c) != 0, r.carry);
    for (const auto& [at, value] : r.after) EXPECT_EQ(peek(*m, at), value) << std::hex << at;
    EXPECT_TRUE(m->rom_calls.empty());
  }
  // VOL 9 is BASIC's ILLEGAL QUANTITY: the program stops, and BASIC waits.
  power({true, true});
  load(0x2000, {0xA2, 0x09, 0x20, 0xC0, 0xB8, 0x60});
  call(0x2000, 2000);
  EXPECT_FALSE(m->at_trap);
  EXPECT_EQ(m->cpu.pc & 0xFFF0, 0x8710);
  // SOUND waits for the voice's last duration, counted by the interrupt of line 204.
  power({true, true});
  load(0x2000, {0x58, 0xA9, 0x00, 0xA0, 0x03, 0x20, 0x61, 0xB8, 0xA0, 0x02, 0x20, 0x61, 0xB8, 0x60});
  call(0x2000, 5 * cycles_per_frame);
  EXPECT_TRUE(m->at_trap);
  EXPECT_GT(m->cpu.cycles, 2 * cycles_per_frame + 204 * 57);
  EXPECT_LT(m->cpu.cycles, 3 * cycles_per_frame);
  EXPECT_EQ(m->ram[0x04FC], 0xFE);
}

TEST_F(Machine, FaultsStopTheCpu) {
  struct row {
    const char* name;
    std::initializer_list<std::uint8_t> code;  // at $2000
    machine_fault fault;
    std::uint16_t address;
    bool jammed;
  };
  const row rows[] = {
      {"code never loaded", {0x4C, 0x00, 0x30}, machine_fault::unknown_code, 0x3000, false},
      {"code in I/O", {0x4C, 0x00, 0xFD}, machine_fault::unknown_code, 0xFD00, false},
      {"JAM", {0xEA, 0x22}, machine_fault::none, 0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    power({true, false});
    load(0x2000, r.code);
    run_to(0x2000, 100000);
    EXPECT_EQ(m->fault, r.fault);
    EXPECT_EQ(m->fault_address, r.address);
    EXPECT_EQ(m->cpu.jammed, r.jammed);
    // A fault stops the CPU at once; a JAM lets it idle to the limit.
    if (!r.jammed) {
      EXPECT_LT(m->cpu.cycles, 100u);
    }
  }
}

TEST_F(Machine, SnapshotsKeepWhatIsHeard) {
  struct row {
    std::uint8_t control;
    unsigned voice1;  // frequency registers
    unsigned voice2;
    sound_snapshot expected;
    bool heard;
  };
  const row rows[] = {
      {0x38, 0x2AB, 0x1CD, {0xAB, 0x02, 0xCD, 0x01, 0x38, 0, {}}, true},
      {0x18, 0x2AB, 0x1CD, {0xAB, 0x02, 0x00, 0x00, 0x18, 0, {}}, true},
      {0x28, 0x2AB, 0x1CD, {0x00, 0x00, 0xCD, 0x01, 0x28, 0, {}}, true},
      {0x48, 0x2AB, 0x1CD, {0x00, 0x00, 0xCD, 0x01, 0x48, 0, {}}, true},
      {0x30, 0x2AB, 0x1CD, {}, false},                                    // volume 0
      {0x0F, 0x2AB, 0x1CD, {0x00, 0x00, 0x00, 0x00, 0x0F, 0, {}}, false},  // both voices off
      {0xB8, 0x2AB, 0x1CD, {0xAB, 0x02, 0xCD, 0x01, 0xB8, 0, {}}, false},  // D/A mode
      {0x18, 1017, 0, {0xF9, 0x03, 0, 0, 0x18, 0, {}}, true},              // 18.5 kHz
      {0x38, 1018, 1022, {0xFA, 0x03, 0xFE, 0x03, 0x38, 0, {}}, false},    // 22.2 kHz, and held
      {0x28, 0, 1023, {0, 0, 0xFF, 0x03, 0x28, 0, {}}, true},              // 108.2 Hz
      {0x48, 0, 1020, {0, 0, 0xFC, 0x03, 0x48, 0, {}}, true},              // noise
      {0x48, 0, 1023, {0, 0, 0xFF, 0x03, 0x48, 0, {}}, true},
      {0x48, 0, 1022, {0, 0, 0xFE, 0x03, 0x48, 0, {}}, false},             // held: no noise
      {0x68, 0, 1019, {0, 0, 0xFB, 0x03, 0x68, 0, {}}, false},             // the square, not noise: 27.7 kHz
  };
  for (const row& r : rows) {
    SCOPED_TRACE(int{r.control});
    power({true, false});
    sound_follower follower;
    start_sound_follower(follower, *m);
    m->write(0xFF0E, static_cast<std::uint8_t>(r.voice1));
    m->write(0xFF12, static_cast<std::uint8_t>(0xC4 | r.voice1 >> 8));  // with graphics bits set
    m->write(0xFF0F, static_cast<std::uint8_t>(r.voice2));
    m->write(0xFF10, static_cast<std::uint8_t>(0xFC | r.voice2 >> 8));
    m->write(0xFF11, r.control);
    const sound_snapshot snapshot = take_sound_snapshot(follower);
    EXPECT_EQ(snapshot, r.expected);
    EXPECT_EQ(snapshot_heard(snapshot), r.heard);
    EXPECT_EQ(follower.first_heard != never, r.heard);
    m->sound_log = nullptr;
  }
  // Volume changes between snapshots: samples played through the volume,
  // heard whatever else the registers hold, as long as a voice is on: the
  // volume scales the voices that are on, in D/A mode as outside it (where
  // voice 2 as noise alone outputs 0).
  sound_follower follower;
  start_sound_follower(follower, *m);
  for (int volume : {1, 5, 5, 9}) m->write(0xFF11, static_cast<std::uint8_t>(0x80 | volume));
  EXPECT_EQ(take_sound_snapshot(follower).sampled, 0);
  for (int volume : {1, 5, 5, 9}) m->write(0xFF11, static_cast<std::uint8_t>(0xC0 | volume));
  EXPECT_EQ(take_sound_snapshot(follower).sampled, 0);
  for (int volume : {1, 5, 5, 9}) m->write(0xFF11, static_cast<std::uint8_t>(0x40 | volume));
  EXPECT_EQ(take_sound_snapshot(follower).sampled, 1);
  for (int volume : {1, 5, 5, 9}) m->write(0xFF11, static_cast<std::uint8_t>(0xB0 | volume));
  const sound_snapshot played = take_sound_snapshot(follower);
  EXPECT_EQ(played.sampled, 1);
  // Other samples that end on the same volume are another sound.
  for (int volume : {3, 7, 2, 9}) m->write(0xFF11, static_cast<std::uint8_t>(0xB0 | volume));
  const sound_snapshot other = take_sound_snapshot(follower);
  EXPECT_EQ(other.control, played.control);
  EXPECT_FALSE(other == played);
  EXPECT_TRUE(snapshot_heard(sound_snapshot{0, 0, 0, 0, 0, 1, {}}));
  m->write(0xFF11, 2);
  EXPECT_EQ(take_sound_snapshot(follower).sampled, 0);
  m->sound_log = nullptr;
}

// Equal states hash equal; the RAM, the registers and the timers the tune
// touched tell them apart, the stack page below the stack pointer, the
// KERNAL's clock and the timers left alone do not.
TEST_F(Machine, StateHash) {
  state_hasher hasher;
  const auto hash = [&] { return machine_state_hash(hasher, *m, hash_pace::exact); };
  const auto power_and_hash = [&](power_on how) {
    power(how);
    start_state_hash(hasher);
  };
  power_and_hash({true, false});
  load(0x2000, {0xEA});
  m->cpu.s = 0xFD;  // $01FE and $01FF on the stack
  const std::uint64_t first = hash();
  EXPECT_EQ(hash(), first);
  m->cpu.cycles = 123456;  // the timers ran on and underflowed: no one looks at them
  EXPECT_EQ(hash(), first);
  m->write(0x01FD, 1);  // below the stack pointer
  EXPECT_EQ(hash(), first);
  m->write(0x01FF, 1);
  const std::uint64_t pushed = hash();
  EXPECT_NE(pushed, first);
  m->write(0x01FF, 0);
  EXPECT_EQ(hash(), first);
  m->write(0x00A5, 7);  // the clock
  EXPECT_EQ(hash(), first);

  struct row {
    const char* name;
    void (*change)(ted_machine&);
  };
  const row rows[] = {
      {"RAM", [](ted_machine& t) { t.write(0x4000, 1); }},
      {"RAM under the ROM", [](ted_machine& t) { t.write(0xFFF0, 1); }},
      {"a register", [](ted_machine& t) { t.cpu.y = 1; }},
      {"the banking", [](ted_machine& t) { t.write(0xFF3F, 0); }},
      {"a sound register", [](ted_machine& t) { t.write(0xFF11, 8); }},
      {"a timer written", [](ted_machine& t) { t.write(0xFF03, 0x12); }},
      {"a timer read", [](ted_machine& t) { t.read(0xFF04); }},
      {"the raster compare", [](ted_machine& t) { t.write(0xFF0B, 0x20); }},
      {"the raster line, with a compare set", [](ted_machine& t) {
         t.write(0xFF0B, 0);
         t.cpu.cycles += 57;
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    power_and_hash({true, false});
    m->cpu.cycles = 123456;
    m->cpu.s = 0xFD;
    load(0x2000, {0xEA});
    EXPECT_EQ(hash(), first);
    r.change(*m);
    EXPECT_NE(hash(), first);
  }
  // A timer the tune touched keeps states apart as it counts, and so does
  // the flag of the system's raster interrupt, pending after a frame; at the
  // tune's own interrupts, a timer that interrupts keeps only its reload.
  power_and_hash({true, false});
  m->read(0xFF00);
  const std::uint64_t read = hash();
  m->cpu.cycles = 10;
  EXPECT_NE(hash(), read);
  m->write(0xFF0A, irq_timer1);
  const std::uint64_t paced = machine_state_hash(hasher, *m, hash_pace::interrupts);
  m->cpu.cycles = 20;
  EXPECT_EQ(machine_state_hash(hasher, *m, hash_pace::interrupts), paced);
  power_and_hash({true, true});
  const std::uint64_t before = hash();
  m->cpu.cycles = cycles_per_frame;
  EXPECT_NE(hash(), before);
  m->write(0xFF09, irq_raster);
  EXPECT_EQ(hash(), before);
}

}  // namespace
