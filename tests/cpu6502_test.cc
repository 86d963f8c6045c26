// What the single-step data does not show: interrupts, their bus cycles and
// their latency, JAM, the unstable opcodes, the opcode table against the
// core, the arithmetic for every operand in binary and decimal mode, and (for
// a clone without that data) the bus cycles of the instructions whose idle
// reads and double writes are easiest to get wrong.
#include "play/cpu6502.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_test_bus.h"

namespace {

constexpr std::uint16_t origin = 0x0300;
constexpr std::uint16_t handler = 0x1234;

// A CPU at `origin` with I clear and an empty stack, on a flat bus whose IRQ
// vector points to `handler`.
struct Cpu : ::testing::Test {
  std::unique_ptr<test_bus> bus = std::make_unique<test_bus>();
  cpu6502 cpu;

  Cpu() {
    cpu.pc = origin;
    cpu.s = 0xFF;
    cpu.p = flag_u;
    bus->ram[irq_vector] = handler & 0xFF;
    bus->ram[irq_vector + 1] = handler >> 8;
  }

  void load(std::uint16_t at, std::initializer_list<std::uint8_t> code) {
    for (std::uint8_t byte : code) bus->ram[at++] = byte;
  }

  // Runs one step; the cycles it took.
  std::uint64_t step() {
    const std::uint64_t before = cpu.cycles;
    cpu_step(cpu, *bus);
    return cpu.cycles - before;
  }
};

TEST_F(Cpu, IrqPushesPcAndPWithBClearSetsIAndJumpsThroughFffe) {
  load(origin, {0xEA});
  cpu.p = flag_u | flag_c | flag_n;
  cpu.irq_line = true;
  bus->recording = true;
  EXPECT_EQ(step(), 7u);
  bus->recording = false;
  EXPECT_EQ(cpu.pc, handler);
  EXPECT_EQ(cpu.s, 0xFC);
  // Two reads of the opcode it leaves for later, the pushes, the vector.
  EXPECT_EQ(bus->cycles, (std::vector<bus_cycle>{{origin, 0xEA, false},
                                                 {origin, 0xEA, false},
                                                 {0x01FF, origin >> 8, true},
                                                 {0x01FE, origin & 0xFF, true},
                                                 {0x01FD, flag_u | flag_c | flag_n, true},
                                                 {irq_vector, handler & 0xFF, false},
                                                 {irq_vector + 1, handler >> 8, false}}));
  EXPECT_EQ(cpu.p, flag_u | flag_c | flag_n | flag_i);
  EXPECT_EQ(cpu.used[0xEA], 0) << "the IRQ fetched no opcode";

  // The line is level-triggered: still held, it stays masked by the I just set.
  load(handler, {0xEA});
  EXPECT_EQ(step(), 2u);
  EXPECT_EQ(cpu.pc, handler + 1);
}

TEST_F(Cpu, IrqIsMaskedWhileIIsSet) {
  load(origin, {0xEA, 0xEA});
  cpu.p = flag_u | flag_i;
  cpu.irq_line = true;
  EXPECT_EQ(step(), 2u);
  EXPECT_EQ(step(), 2u);
  EXPECT_EQ(cpu.pc, origin + 2);
  EXPECT_EQ(cpu.s, 0xFF);
}

// The IRQ line rises during the first instruction, which changes I; the step
// at which the IRQ is taken shows when the poll saw the change.
TEST_F(Cpu, ChangesOfIReachTheInterruptPollAsTheChipDoes) {
  struct row {
    const char* name;
    std::uint8_t opcode;
    bool i_before;
    std::initializer_list<std::uint8_t> stack;  // pulled by PLP or RTI
    int irq_step;
  };
  const row rows[] = {
      {"CLI waits for one more instruction", 0x58, true, {}, 3},
      {"SEI still lets the IRQ in", 0x78, false, {}, 2},
      {"PLP clearing I waits for one more instruction", 0x28, true, {flag_u}, 3},
      {"PLP setting I still lets the IRQ in", 0x28, false, {flag_u | flag_i}, 2},
      {"RTI clearing I takes effect at once", 0x40, true, {flag_u, (origin + 1) & 0xFF, origin >> 8}, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bus = std::make_unique<test_bus>();
    bus->ram[irq_vector] = handler & 0xFF;
    bus->ram[irq_vector + 1] = handler >> 8;
    load(origin, {r.opcode, 0xEA, 0xEA, 0xEA});
    cpu = cpu6502{};
    cpu.pc = origin;
    cpu.p = r.i_before ? flag_u | flag_i : flag_u;
    cpu.s = static_cast<std::uint8_t>(0xFF - r.stack.size());
    std::uint16_t at = static_cast<std::uint16_t>(0x0100 + cpu.s + 1);
    for (std::uint8_t byte : r.stack) bus->ram[at++] = byte;

    step();
    cpu.irq_line = true;
    int taken_at = 0;
    for (int n = 2; n <= 4 && taken_at == 0; ++n) {
      step();
      if (cpu.pc == handler) taken_at = n;
    }
    EXPECT_EQ(taken_at, r.irq_step);
    EXPECT_EQ(bus->ram[0x0100 + cpu.s + 1] & flag_b, 0);
  }
}

TEST_F(Cpu, SeiBeforeAnIrqPushesPWithISet) {
  load(origin, {0x78, 0xEA});
  step();
  cpu.irq_line = true;
  step();
  ASSERT_EQ(cpu.pc, handler);
  EXPECT_EQ(bus->ram[0x01FD], flag_u | flag_i);
}

TEST_F(Cpu, BrkAndRtiMakeARoundTrip) {
  load(origin, {0x00, 0xFF, 0xEA});
  load(handler, {0x40});
  cpu.p = flag_u | flag_d | flag_v | flag_z;
  EXPECT_EQ(step(), 7u);
  EXPECT_EQ(cpu.pc, handler);
  EXPECT_EQ(cpu.s, 0xFC);
  EXPECT_EQ(bus->ram[0x01FF], (origin + 2) >> 8);
  EXPECT_EQ(bus->ram[0x01FE], (origin + 2) & 0xFF) << "BRK skips the byte after it";
  EXPECT_EQ(bus->ram[0x01FD], flag_u | flag_b | flag_d | flag_v | flag_z);
  EXPECT_EQ(cpu.p, flag_u | flag_i | flag_d | flag_v | flag_z) << "the register holds no B; D stays";

  EXPECT_EQ(step(), 6u);
  EXPECT_EQ(cpu.pc, origin + 2);
  EXPECT_EQ(cpu.s, 0xFF);
  EXPECT_EQ(cpu.p, flag_u | flag_d | flag_v | flag_z);
}

TEST_F(Cpu, StackWrapsWithinPageOne) {
  load(origin, {0x48, 0xA9, 0x00, 0x68});  // PHA, LDA #0, PLA
  cpu.a = 0x5A;
  cpu.s = 0x00;
  step();
  EXPECT_EQ(bus->ram[0x0100], 0x5A);
  EXPECT_EQ(cpu.s, 0xFF);
  EXPECT_EQ(bus->ram[0x0200], 0x00);
  step();
  step();
  EXPECT_EQ(cpu.a, 0x5A);
  EXPECT_EQ(cpu.s, 0x00);
}

TEST_F(Cpu, JamStopsTheCpuOnTheOpcode) {
  for (std::size_t opcode = 0; opcode < 256; ++opcode) {
    if (opcode_table[opcode].kind != opcode_kind::jam) continue;
    SCOPED_TRACE(opcode);
    cpu = cpu6502{};
    cpu.pc = origin;
    cpu.p = flag_u;
    load(origin, {static_cast<std::uint8_t>(opcode), 0xEA});
    step();
    EXPECT_TRUE(cpu.jammed);
    EXPECT_EQ(cpu.pc, origin);
    EXPECT_NE(cpu.used[opcode], 0);

    cpu.irq_line = true;
    bus->recording = true;
    bus->writes.clear();
    for (int n = 0; n < 3; ++n) EXPECT_EQ(step(), 1u) << "time still passes";
    EXPECT_EQ(cpu.pc, origin);
    EXPECT_TRUE(bus->writes.empty()) << "no IRQ is taken";
    bus->recording = false;
  }
}

TEST_F(Cpu, UnstableOpcodesGiveTheCommonEmulatorsResults) {
  struct row {
    const char* name;
    std::initializer_list<std::uint8_t> code;  // at origin; a zero-page pointer at $80 holds base
    std::uint16_t base;
    std::uint8_t a, x, y;
    std::uint8_t want_a, want_x, want_s;
    std::uint16_t write_at;  // 0 when nothing is written
    std::uint8_t written;
  };
  const row rows[] = {
      {"ANE: (A | $EE) & X & imm", {0x8B, 0x7F}, 0, 0x11, 0xF3, 0, 0x73, 0xF3, 0xFF, 0, 0},
      {"LXA: A = X = (A | $EE) & imm", {0xAB, 0x3C}, 0, 0x01, 0x00, 0, 0x2C, 0x2C, 0xFF, 0, 0},
      {"SHA abs,Y: A & X & (H + 1)", {0x9F, 0x00, 0x12}, 0, 0xF7, 0x7F, 0x10, 0xF7, 0x7F, 0xFF, 0x1210, 0x13},
      {"SHA abs,Y across a page: the value is the high byte", {0x9F, 0xF0, 0x12}, 0, 0xFF, 0x05, 0x20,
       0xFF, 0x05, 0xFF, 0x0110, 0x01},
      {"SHA (zp),Y", {0x93, 0x80}, 0x3400, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0x3402, 0x35},
      {"SHA (zp),Y across a page", {0x93, 0x80}, 0x34FF, 0x0F, 0x1F, 0x02, 0x0F, 0x1F, 0xFF, 0x0501, 0x05},
      {"SHX abs,Y: X & (H + 1)", {0x9E, 0x00, 0x40}, 0, 0, 0xFF, 0x01, 0, 0xFF, 0xFF, 0x4001, 0x41},
      {"SHX abs,Y across a page", {0x9E, 0xFF, 0x40}, 0, 0, 0x0E, 0x01, 0, 0x0E, 0xFF, 0x0000, 0x00},
      {"SHY abs,X: Y & (H + 1)", {0x9C, 0x00, 0x7E}, 0, 0, 0x05, 0xF0, 0, 0x05, 0xFF, 0x7E05, 0x70},
      {"SHY abs,X across a page", {0x9C, 0x80, 0x7E}, 0, 0, 0x80, 0x3F, 0, 0x80, 0xFF, 0x3F00, 0x3F},
      {"TAS: S = A & X, stores S & (H + 1)", {0x9B, 0x00, 0x21}, 0, 0xF6, 0x3F, 0x04, 0xF6, 0x3F, 0x36,
       0x2104, 0x22},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bus = std::make_unique<test_bus>();
    load(origin, r.code);
    bus->ram[0x80] = static_cast<std::uint8_t>(r.base);
    bus->ram[0x81] = static_cast<std::uint8_t>(r.base >> 8);
    cpu = cpu6502{};
    cpu.pc = origin;
    cpu.s = 0xFF;
    cpu.a = r.a;
    cpu.x = r.x;
    cpu.y = r.y;
    bus->recording = true;
    step();
    EXPECT_EQ(cpu.a, r.want_a);
    EXPECT_EQ(cpu.x, r.want_x);
    EXPECT_EQ(cpu.s, r.want_s);
    EXPECT_EQ(cpu.pc, origin + r.code.size());
    if (r.code.size() == 2 && r.code.begin()[0] != 0x93) {
      EXPECT_TRUE(bus->writes.empty());
    } else {
      ASSERT_EQ(bus->writes.size(), 1u);
      EXPECT_EQ(bus->writes[0].address, r.write_at);
      EXPECT_EQ(bus->writes[0].value, r.written);
    }
  }
}

// Every cycle is one bus access, idle reads included, in the chip's order.
TEST_F(Cpu, BusCyclesInTheChipsOrder) {
  struct row {
    const char* name;
    std::initializer_list<std::uint8_t> code;  // at origin; X = $FF, S = $F0, $20/$21 = $1234
    std::vector<bus_cycle> cycles;
  };
  const row rows[] = {
      {"LDA abs,X across a page", {0xBD, 0x10, 0x30},
       {{0x0300, 0xBD, false}, {0x0301, 0x10, false}, {0x0302, 0x30, false}, {0x300F, 0, false},
        {0x310F, 0, false}}},
      {"STA abs,X reads before it writes", {0x9D, 0x00, 0x30},
       {{0x0300, 0x9D, false}, {0x0301, 0x00, false}, {0x0302, 0x30, false}, {0x30FF, 0, false},
        {0x30FF, 0, true}}},
      {"INC zp writes twice", {0xE6, 0x20},
       {{0x0300, 0xE6, false}, {0x0301, 0x20, false}, {0x0020, 0x34, false}, {0x0020, 0x34, true},
        {0x0020, 0x35, true}}},
      {"LDA zp,X reads the base first", {0xB5, 0x22},
       {{0x0300, 0xB5, false}, {0x0301, 0x22, false}, {0x0022, 0, false}, {0x0021, 0x12, false}}},
      {"TAX reads the next byte", {0xAA, 0x77}, {{0x0300, 0xAA, false}, {0x0301, 0x77, false}}},
      {"PLA", {0x68, 0x77},
       {{0x0300, 0x68, false}, {0x0301, 0x77, false}, {0x01F0, 0, false}, {0x01F1, 0, false}}},
      {"JSR", {0x20, 0x00, 0x40},
       {{0x0300, 0x20, false}, {0x0301, 0x00, false}, {0x01F0, 0, false}, {0x01F0, 0x03, true},
        {0x01EF, 0x02, true}, {0x0302, 0x40, false}}},
      {"BNE taken back across a page", {0xD0, 0xFC},
       {{0x0300, 0xD0, false}, {0x0301, 0xFC, false}, {0x0302, 0, false}, {0x03FE, 0, false}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bus = std::make_unique<test_bus>();
    load(origin, r.code);
    bus->ram[0x20] = 0x34;
    bus->ram[0x21] = 0x12;
    cpu = cpu6502{};
    cpu.pc = origin;
    cpu.p = flag_u;
    cpu.x = 0xFF;
    cpu.s = 0xF0;
    bus->recording = true;
    EXPECT_EQ(step(), r.cycles.size());
    EXPECT_EQ(bus->cycles, r.cycles);
  }
  // RTS reads the pulled address before it steps past it.
  bus = std::make_unique<test_bus>();
  load(origin, {0x60});
  cpu = cpu6502{};
  cpu.pc = origin;
  cpu.s = 0xF0;
  bus->ram[0x01F1] = 0xFF;
  bus->ram[0x01F2] = 0x41;
  bus->recording = true;
  EXPECT_EQ(step(), 6u);
  EXPECT_EQ(bus->cycles, (std::vector<bus_cycle>{{0x0300, 0x60, false}, {0x0301, 0, false}, {0x01F0, 0, false},
                                                 {0x01F1, 0xFF, false}, {0x01F2, 0x41, false},
                                                 {0x41FF, 0, false}}));
  EXPECT_EQ(cpu.pc, 0x4200);
}

// A reference for the arithmetic, written from the chip's documented
// algorithm and not from the core. Decimal ADC works digit by digit: the low
// digit, fixed up when above 9, carries 1 into the high digits; N and V come
// from that sum taken as signed, before the high digit's fix-up; Z comes from
// the binary sum. Decimal SBC sets every flag as binary SBC does. Digits
// above 9 go through the same steps.
struct alu_in {
  std::uint8_t a, x, m, p;
};
struct alu_out {
  std::uint8_t a, x, p, m;  // m: the operand byte in memory afterwards
  bool operator==(const alu_out&) const = default;
};

std::uint8_t with_nz(unsigned p, std::uint8_t value) {
  p &= ~unsigned{flag_n | flag_z};
  return static_cast<std::uint8_t>(p | (value & flag_n) | (value == 0 ? flag_z : 0u));
}

alu_out reference_adc(alu_in in) {
  const int a = in.a, m = in.m, carry = in.p & flag_c;
  unsigned p = in.p & ~unsigned{flag_n | flag_v | flag_z | flag_c};
  const int binary = a + m + carry;
  if ((in.p & flag_d) == 0) {
    const auto sum = static_cast<std::uint8_t>(binary);
    if (binary > 0xFF) p |= flag_c;
    if (((a ^ sum) & (m ^ sum) & 0x80) != 0) p |= flag_v;
    return {sum, in.x, with_nz(p, sum), in.m};
  }
  if ((binary & 0xFF) == 0) p |= flag_z;
  int low = (a & 0x0F) + (m & 0x0F) + carry;
  if (low >= 0x0A) low = ((low + 0x06) & 0x0F) + 0x10;
  const auto high_signed = [](int v) { return (v & 0xF0) >= 0x80 ? (v & 0xF0) - 0x100 : v & 0xF0; };
  const int signed_sum = high_signed(a) + high_signed(m) + low;
  if (signed_sum < -128 || signed_sum > 127) p |= flag_v;
  int sum = (a & 0xF0) + (m & 0xF0) + low;
  if ((sum & 0x80) != 0) p |= flag_n;
  if (sum >= 0xA0) sum += 0x60;
  if (sum >= 0x100) p |= flag_c;
  return {static_cast<std::uint8_t>(sum), in.x, static_cast<std::uint8_t>(p), in.m};
}

alu_out reference_sbc(alu_in in) {
  alu_out out = reference_adc({in.a, in.x, static_cast<std::uint8_t>(~in.m),
                               static_cast<std::uint8_t>(in.p & ~unsigned{flag_d})});
  out.m = in.m;
  out.p = static_cast<std::uint8_t>(out.p | (in.p & flag_d));
  if ((in.p & flag_d) == 0) return out;
  int low = (in.a & 0x0F) - (in.m & 0x0F) + (in.p & flag_c) - 1;
  if (low < 0) low = ((low - 0x06) & 0x0F) - 0x10;
  int difference = (in.a & 0xF0) - (in.m & 0xF0) + low;
  if (difference < 0) difference -= 0x60;
  out.a = static_cast<std::uint8_t>(difference);
  return out;
}

// ARR in decimal mode: N is the old C, Z the rotated value's, V set when the
// rotation changed bit 6; each digit of the AND is fixed up when it plus its
// lowest bit exceeds 5, the high digit's fix-up setting C.
alu_out reference_arr(alu_in in) {
  const unsigned anded = unsigned{in.a} & in.m;
  auto rotated = static_cast<std::uint8_t>((anded >> 1) | (in.p & unsigned{flag_c}) << 7);
  unsigned p = with_nz(in.p & ~unsigned{flag_c | flag_v}, rotated);
  if ((in.p & flag_d) == 0) {
    if ((rotated & 0x40) != 0) p |= flag_c;
    if (((rotated >> 6 ^ rotated >> 5) & 1) != 0) p |= flag_v;
    return {rotated, in.x, static_cast<std::uint8_t>(p), in.m};
  }
  if (((rotated ^ anded) & 0x40) != 0) p |= flag_v;
  const unsigned low = anded & 0x0F, high = anded >> 4;
  if (low + (low & 1) > 5) rotated = static_cast<std::uint8_t>((rotated & 0xF0) | ((rotated + 6) & 0x0F));
  if (high + (high & 1) > 5) {
    p |= flag_c;
    rotated = static_cast<std::uint8_t>(rotated + 0x60);
  }
  return {rotated, in.x, static_cast<std::uint8_t>(p), in.m};
}

// The shifts of the read-modify-write combinations: the shifted byte, and P
// with C from the bit shifted out.
struct shifted {
  std::uint8_t m, p;
};
shifted reference_ror(alu_in in) {
  return {static_cast<std::uint8_t>(in.m >> 1 | (in.p & flag_c) << 7),
          static_cast<std::uint8_t>((in.p & ~unsigned{flag_c}) | (in.m & 1u))};
}
shifted reference_rol(alu_in in) {
  return {static_cast<std::uint8_t>(in.m << 1 | (in.p & flag_c)),
          static_cast<std::uint8_t>((in.p & ~unsigned{flag_c}) | in.m >> 7)};
}
shifted reference_asl(alu_in in) {
  return {static_cast<std::uint8_t>(in.m << 1), static_cast<std::uint8_t>((in.p & ~unsigned{flag_c}) | in.m >> 7)};
}
shifted reference_lsr(alu_in in) {
  return {static_cast<std::uint8_t>(in.m >> 1), static_cast<std::uint8_t>((in.p & ~unsigned{flag_c}) | (in.m & 1u))};
}

alu_out reference_compare(std::uint8_t reg, alu_in in, std::uint8_t x) {
  const unsigned p = with_nz(in.p & ~unsigned{flag_c}, static_cast<std::uint8_t>(reg - in.m));
  return {in.a, x, static_cast<std::uint8_t>(p | (reg >= in.m ? flag_c : 0u)), in.m};
}

struct alu_row {
  const char* name;
  std::uint8_t opcode;    // immediate, or zero page with the operand at $40
  bool every_carry_and_d; // run for each C and D; else C and D vary with A and the operand
  alu_out (*reference)(alu_in);
};

const alu_row alu_rows[] = {
    {"ADC #", 0x69, true, reference_adc},
    {"SBC #", 0xE9, true, reference_sbc},
    {"SBC # ($EB)", 0xEB, true, reference_sbc},
    {"ARR #", 0x6B, true, reference_arr},
    {"RRA zp", 0x67, true,
     [](alu_in in) {
       const shifted s = reference_ror(in);
       alu_out out = reference_adc({in.a, in.x, s.m, s.p});
       out.m = s.m;
       return out;
     }},
    {"ISC zp", 0xE7, true,
     [](alu_in in) {
       const auto m = static_cast<std::uint8_t>(in.m + 1);
       alu_out out = reference_sbc({in.a, in.x, m, in.p});
       out.m = m;
       return out;
     }},
    {"DCP zp", 0xC7, false,
     [](alu_in in) {
       const auto m = static_cast<std::uint8_t>(in.m - 1);
       alu_out out = reference_compare(in.a, {in.a, in.x, m, in.p}, in.x);
       out.m = m;
       return out;
     }},
    {"SLO zp", 0x07, false,
     [](alu_in in) {
       const shifted s = reference_asl(in);
       const auto a = static_cast<std::uint8_t>(in.a | s.m);
       return alu_out{a, in.x, with_nz(s.p, a), s.m};
     }},
    {"RLA zp", 0x27, false,
     [](alu_in in) {
       const shifted s = reference_rol(in);
       const auto a = static_cast<std::uint8_t>(in.a & s.m);
       return alu_out{a, in.x, with_nz(s.p, a), s.m};
     }},
    {"SRE zp", 0x47, false,
     [](alu_in in) {
       const shifted s = reference_lsr(in);
       const auto a = static_cast<std::uint8_t>(in.a ^ s.m);
       return alu_out{a, in.x, with_nz(s.p, a), s.m};
     }},
    {"ANC #", 0x0B, false,
     [](alu_in in) {
       const auto a = static_cast<std::uint8_t>(in.a & in.m);
       const unsigned p = with_nz(in.p & ~unsigned{flag_c}, a);
       return alu_out{a, in.x, static_cast<std::uint8_t>(p | a >> 7), in.m};
     }},
    {"ANC # ($2B)", 0x2B, false,
     [](alu_in in) {
       const auto a = static_cast<std::uint8_t>(in.a & in.m);
       const unsigned p = with_nz(in.p & ~unsigned{flag_c}, a);
       return alu_out{a, in.x, static_cast<std::uint8_t>(p | a >> 7), in.m};
     }},
    {"ALR #", 0x4B, false,
     [](alu_in in) {
       const shifted s = reference_lsr({in.a, in.x, static_cast<std::uint8_t>(in.a & in.m), in.p});
       return alu_out{s.m, in.x, with_nz(s.p, s.m), in.m};
     }},
    {"SBX #", 0xCB, false,
     [](alu_in in) {
       const auto anded = static_cast<std::uint8_t>(in.a & in.x);
       return reference_compare(anded, in, static_cast<std::uint8_t>(anded - in.m));
     }},
    {"LAX zp", 0xA7, false, [](alu_in in) { return alu_out{in.m, in.m, with_nz(in.p, in.m), in.m}; }},
    {"SAX zp", 0x87, false,
     [](alu_in in) { return alu_out{in.a, in.x, in.p, static_cast<std::uint8_t>(in.a & in.x)}; }},
};

// Every A and operand, and for the opcodes built on ADC and SBC (and ARR)
// every carry in binary and decimal mode too: 2.2 million cases against the
// reference. X is $FF for even operands, so that A & X takes every value.
TEST(Arithmetic, EveryOperandAgreesWithTheChipsDocumentedAlgorithm) {
  auto bus = std::make_unique<test_bus>();
  cpu6502 cpu;
  for (const alu_row& row : alu_rows) {
    SCOPED_TRACE(row.name);
    const bool immediate = (row.opcode & 0x1F) == 0x09 || (row.opcode & 0x1F) == 0x0B;
    bus->ram[origin] = row.opcode;
    int failures = 0;
    for (unsigned mode = 0; mode < (row.every_carry_and_d ? 4u : 1u); ++mode) {
      for (unsigned a = 0; a < 256; ++a) {
        for (unsigned m = 0; m < 256; ++m) {
          // N, V, Z and I start as bits of A ^ operand, to show which the
          // instruction keeps.
          unsigned p = flag_u | ((a ^ m) & (flag_n | flag_v | flag_z | flag_i));
          p |= row.every_carry_and_d ? (mode & 1u) | (mode & 2u ? flag_d : 0u)
                                     : ((a >> 3 ^ m) & 1u) | ((a ^ m >> 2) & 1u ? flag_d : 0u);
          const alu_in in{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(m & 1 ? a ^ 0xA5 : 0xFF),
                          static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(p)};
          bus->ram[origin + 1] = immediate ? in.m : 0x40;
          bus->ram[0x40] = in.m;
          cpu.pc = origin;
          cpu.a = in.a;
          cpu.x = in.x;
          cpu.p = in.p;
          cpu_step(cpu, *bus);
          const alu_out got{cpu.a, cpu.x, cpu.p, bus->ram[0x40]};
          const alu_out want = row.reference(in);
          if (got != want && ++failures <= 5) {
            ADD_FAILURE() << std::hex << "A " << a << " X " << unsigned{in.x} << " operand " << m << " P " << p
                          << ": got A " << unsigned{got.a} << " X " << unsigned{got.x} << " P " << unsigned{got.p}
                          << " memory " << unsigned{got.m} << ", want A " << unsigned{want.a} << " X "
                          << unsigned{want.x} << " P " << unsigned{want.p} << " memory " << unsigned{want.m};
          }
        }
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

TEST_F(Cpu, UsedMarksEveryOpcodeExecutedAndNoOther) {
  load(origin, {0xA9, 0x01, 0x07, 0x10, 0xA9, 0x02});  // LDA #1, SLO $10, LDA #2
  for (int n = 0; n < 3; ++n) step();
  for (std::size_t opcode = 0; opcode < 256; ++opcode) {
    const bool ran = opcode == 0xA9 || opcode == 0x07;
    EXPECT_EQ(cpu.used[opcode] != 0, ran) << opcode;
  }
}

// Every opcode with operand $10 $30 on a flat bus: zero page $10, absolute
// $3010, the pointer at $10 holding $3010, X = Y = 1 (no page crossed) or
// X = Y = $FF (a page crossed).
struct measured {
  unsigned cycles;
  int length;  // how far pc moved
};

measured run_opcode(std::size_t opcode, std::uint8_t index, std::uint8_t p) {
  auto bus = std::make_unique<test_bus>();
  bus->ram[origin] = static_cast<std::uint8_t>(opcode);
  bus->ram[origin + 1] = 0x10;
  bus->ram[origin + 2] = 0x30;
  bus->ram[0x10] = 0x10;
  bus->ram[0x11] = 0x30;
  cpu6502 cpu;
  cpu.pc = origin;
  cpu.s = 0xF0;
  cpu.p = p;
  cpu.x = cpu.y = index;
  cpu_step(cpu, *bus);
  return {static_cast<unsigned>(cpu.cycles), cpu.pc - origin};
}

bool jumps(std::string_view mnemonic) {
  return mnemonic == "JMP" || mnemonic == "JSR" || mnemonic == "RTS" || mnemonic == "RTI" || mnemonic == "BRK";
}

// Stores and read-modify-write instructions always take the indexed mode's
// worst case; reads pay the extra cycle only when a page is crossed.
bool writes_memory(std::string_view mnemonic) {
  for (std::string_view w : {"STA", "STX", "STY", "SAX", "SHA", "SHX", "SHY", "TAS", "ASL", "LSR", "ROL", "ROR",
                             "INC", "DEC", "SLO", "RLA", "SRE", "RRA", "DCP", "ISC"}) {
    if (mnemonic == w) return true;
  }
  return false;
}

TEST(OpcodeTable, AgreesWithTheCyclesAndLengthsOfTheCore) {
  for (std::size_t opcode = 0; opcode < 256; ++opcode) {
    const opcode_info& info = opcode_table[opcode];
    if (info.kind == opcode_kind::jam) continue;
    SCOPED_TRACE(std::string(info.mnemonic) + " opcode " + std::to_string(opcode));
    const std::string_view mnemonic = info.mnemonic;
    if (info.mode == address_mode::relative) {
      // Exactly one of all flags clear and all flags set takes the branch.
      const measured clear = run_opcode(opcode, 1, flag_u);
      const measured set = run_opcode(opcode, 1, 0xEF);
      const measured not_taken = clear.length == 2 ? clear : set;
      const measured taken = clear.length == 2 ? set : clear;
      EXPECT_EQ(not_taken.length, 2);
      EXPECT_EQ(not_taken.cycles, info.cycles);
      EXPECT_EQ(taken.length, 2 + 0x10);
      EXPECT_EQ(taken.cycles, info.cycles + 1u);
      continue;
    }
    const measured plain = run_opcode(opcode, 1, flag_u);
    EXPECT_EQ(plain.cycles, info.cycles);
    if (!jumps(mnemonic)) {
      EXPECT_EQ(plain.length, instruction_length(info.mode));
    }

    const bool indexed = info.mode == address_mode::absolute_x || info.mode == address_mode::absolute_y ||
                         info.mode == address_mode::indirect_indexed;
    // The abs,X NOPs never pay for the crossing, as the chip's test data has it.
    const unsigned penalty = indexed && !writes_memory(mnemonic) && mnemonic != "NOP" ? 1 : 0;
    EXPECT_EQ(run_opcode(opcode, 0xFF, flag_u).cycles, info.cycles + penalty) << "across a page";
  }
}

TEST(Branch, TakenAcrossAPageCostsOneCycleMore) {
  struct row {
    std::uint16_t at;
    std::uint8_t offset;
    std::uint16_t target;
    unsigned cycles;
  };
  const row rows[] = {
      {0x02F0, 0x0D, 0x02FF, 3},  // forward, same page
      {0x02F0, 0x0E, 0x0300, 4},  // forward into the next page
      {0x0300, 0xFC, 0x02FE, 4},  // backward into the page before
      {0x0310, 0xFE, 0x0310, 3},  // onto itself
      {0xFFF0, 0x7F, 0x0071, 4},  // around the top of memory
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.at);
    auto bus = std::make_unique<test_bus>();
    bus->ram[r.at] = 0xD0;  // BNE
    bus->ram[static_cast<std::uint16_t>(r.at + 1)] = r.offset;
    cpu6502 cpu;
    cpu.pc = r.at;
    cpu.p = flag_u;
    cpu_step(cpu, *bus);
    EXPECT_EQ(cpu.pc, r.target);
    EXPECT_EQ(cpu.cycles, r.cycles);
  }
}

}  // namespace
