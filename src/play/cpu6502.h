// The NMOS 6502, as the 7501/8501 of the TED machines: the registers as a
// plain record, cpu_step() running one instruction (or taking the IRQ) on a
// bus the machine supplies, and a table describing all 256 opcodes.
//
// The bus is any type with
//   std::uint8_t read(std::uint16_t address);
//   void write(std::uint16_t address, std::uint8_t value);
//   std::uint8_t fetch(std::uint16_t address);   // opcode fetches only
// Every memory access of an instruction goes through it, in the chip's order
// of reads and writes. While a step runs, cpu.cycles is the cycle its
// instruction started at, and cpu.opcode its opcode.
//
// A bus may also have any of these; the core calls them only where they
// exist, so a bus without them pays nothing:
//   void idle_read(std::uint16_t address);  // the reads the chip makes and throws away
//   void on_brk(std::uint16_t address);     // a BRK at that address, before its pushes
//   void on_interrupt();                    // an IRQ taken, after its pushes
//   void on_return();                       // an RTS or RTI done: pc and s are the new ones
//   void on_stack_wrap();                   // a push or pull took S past $00 or $FF
//   void pass_cycles(unsigned n);           // the step took n CPU cycles: the bus moves cpu.cycles on
// With idle_read, each cycle of an instruction is one call, so the calls
// are the chip's bus cycles in order; a JAM is the exception: it shows only
// its opcode fetch, and no call for the cycles that pass once it has stopped.
#pragma once

#include <array>
#include <cstdint>

// Status flags. Bits 4 (B) and 5 exist only in the copy of P pushed on the
// stack: the register reads them as B clear and bit 5 set, which is how
// cpu6502::p holds them; BRK and PHP push B set, the IRQ pushes it clear.
constexpr std::uint8_t flag_c = 0x01;
constexpr std::uint8_t flag_z = 0x02;
constexpr std::uint8_t flag_i = 0x04;
constexpr std::uint8_t flag_d = 0x08;
constexpr std::uint8_t flag_b = 0x10;
constexpr std::uint8_t flag_u = 0x20;
constexpr std::uint8_t flag_v = 0x40;
constexpr std::uint8_t flag_n = 0x80;

constexpr std::uint16_t irq_vector = 0xFFFE;

struct cpu6502 {
  std::uint16_t pc = 0;
  std::uint8_t a = 0;
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  std::uint8_t s = 0xFD;
  std::uint8_t p = flag_u | flag_i;
  std::uint64_t cycles = 0;  // cycles executed so far (or the bus's time, on a bus with a clock)
  // Level-triggered IRQ input, set and cleared by the machine; looked at
  // before each instruction.
  bool irq_line = false;
  // A JAM opcode stopped the CPU; pc stays on that opcode. Only a reset (the
  // machine setting the registers afresh and clearing this) restarts it.
  bool jammed = false;
  // CLI, SEI and PLP change I one instruction late for the interrupt poll:
  // while i_delayed is set, the next poll sees i_polled (flag_i or 0), the
  // I from before the change.
  bool i_delayed = false;
  std::uint8_t i_polled = 0;
  // The opcode of the instruction under way (or last run).
  std::uint8_t opcode = 0;
  // Non-zero for every opcode executed, so the machine can name the
  // undocumented ones a program used.
  std::array<std::uint8_t, 256> used{};
};

// The optional parts of a bus.
template <class Bus>
concept bus_with_idle_reads = requires(Bus& bus, std::uint16_t address) { bus.idle_read(address); };
template <class Bus>
concept bus_watching_brk = requires(Bus& bus, std::uint16_t address) { bus.on_brk(address); };
template <class Bus>
concept bus_watching_interrupts = requires(Bus& bus) { bus.on_interrupt(); };
template <class Bus>
concept bus_watching_returns = requires(Bus& bus) { bus.on_return(); };
template <class Bus>
concept bus_watching_stack = requires(Bus& bus) { bus.on_stack_wrap(); };
template <class Bus>
concept bus_with_clock = requires(Bus& bus, unsigned n) { bus.pass_cycles(n); };

// A bus without a clock of its own counts CPU cycles.
template <class Bus>
[[gnu::always_inline]] inline void cpu_pass_cycles(cpu6502& cpu, Bus& bus, unsigned n) {
  if constexpr (bus_with_clock<Bus>) {
    bus.pass_cycles(n);
  } else {
    cpu.cycles += n;
  }
}

enum class address_mode : std::uint8_t {
  implied,
  accumulator,
  immediate,
  zero_page,
  zero_page_x,
  zero_page_y,
  absolute,
  absolute_x,
  absolute_y,
  indirect,          // JMP (abs)
  indexed_indirect,  // (zp,X)
  indirect_indexed,  // (zp),Y
  relative,
};

// documented: the 151 opcodes of the data sheets; undocumented: the stable
// extra ones every NMOS chip does alike; unstable: those whose results vary
// from chip to chip (modelled as the common emulators do); jam: stops the CPU.
enum class opcode_kind : std::uint8_t { documented, undocumented, unstable, jam };

// One opcode: its mnemonic (upper case, three letters), addressing mode,
// cycles without page-crossing or branch penalties, and kind.
struct opcode_info {
  const char* mnemonic;
  address_mode mode;
  std::uint8_t cycles;
  opcode_kind kind;
};

extern const std::array<opcode_info, 256> opcode_table;

// The length in bytes of an instruction in this addressing mode, opcode
// included (BRK counts as implied: one byte, though it skips two).
int instruction_length(address_mode mode);

// Runs one instruction, or, when irq_line is set and the poll sees I clear,
// takes the IRQ instead. Adds the cycles taken to cpu.cycles (a bus with a
// clock of its own moves it on). A jammed CPU only lets one cycle pass per
// call. Always inlined: in the caller's loop it runs at about twice the
// speed of a call.
template <class Bus>
[[gnu::always_inline]] inline void cpu_step(cpu6502& cpu, Bus& bus);

// ---------------------------------------------------------------------------
// The helpers cpu_step() inlines. Values are computed in unsigned and cut to
// bytes and words explicitly.

inline std::uint8_t cpu_lo(unsigned value) { return static_cast<std::uint8_t>(value); }
inline std::uint16_t cpu_word(unsigned value) { return static_cast<std::uint16_t>(value); }

inline void cpu_set_nz(cpu6502& cpu, std::uint8_t value) {
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_n | flag_z}) | (value & flag_n) | (value == 0 ? flag_z : 0u));
}

inline std::uint8_t cpu_load(cpu6502& cpu, std::uint8_t value) {
  cpu_set_nz(cpu, value);
  return value;
}

inline void cpu_ora(cpu6502& cpu, std::uint8_t value) { cpu.a = cpu_load(cpu, cpu_lo(cpu.a | value)); }
inline void cpu_and(cpu6502& cpu, std::uint8_t value) { cpu.a = cpu_load(cpu, cpu_lo(cpu.a & value)); }
inline void cpu_eor(cpu6502& cpu, std::uint8_t value) { cpu.a = cpu_load(cpu, cpu_lo(cpu.a ^ value)); }

inline void cpu_bit(cpu6502& cpu, std::uint8_t value) {
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_n | flag_v | flag_z}) | (value & (flag_n | flag_v)) |
                 ((cpu.a & value) == 0 ? flag_z : 0u));
}

inline void cpu_compare(cpu6502& cpu, std::uint8_t reg, std::uint8_t value) {
  const unsigned difference = unsigned{reg} - value;
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_n | flag_z | flag_c}) | (difference & flag_n) |
                 ((difference & 0xFF) == 0 ? flag_z : 0u) | (reg >= value ? flag_c : 0u));
}

// In decimal mode the NMOS chip adjusts each digit by 6 when it passes 9;
// Z comes from the binary sum, N and V from the sum after the low digit's
// adjustment only, C from the adjusted high digit. Digits above 9 go through
// the same steps.
inline void cpu_adc(cpu6502& cpu, std::uint8_t value) {
  const unsigned a = cpu.a;
  const unsigned m = value;
  const unsigned carry = cpu.p & flag_c;
  const unsigned binary = a + m + carry;
  unsigned p = cpu.p & ~unsigned{flag_n | flag_v | flag_z | flag_c};
  if ((cpu.p & flag_d) == 0) {
    p |= (binary & flag_n) | ((binary & 0xFF) == 0 ? flag_z : 0u) | (binary > 0xFF ? flag_c : 0u) |
         ((a ^ binary) & (m ^ binary) & 0x80 ? flag_v : 0u);
    cpu.a = cpu_lo(binary);
  } else {
    unsigned low = (a & 0x0F) + (m & 0x0F) + carry;
    unsigned sum = (a & 0xF0) + (m & 0xF0);
    if (low > 0x09) {
      low += 0x06;
      sum += 0x10;
    }
    p |= (sum & flag_n) | ((binary & 0xFF) == 0 ? flag_z : 0u) |
         ((a ^ sum) & ~(a ^ m) & 0x80 ? flag_v : 0u);
    if ((sum & 0x1F0) > 0x90) sum += 0x60;
    if (sum > 0xFF) p |= flag_c;
    cpu.a = cpu_lo((sum & 0xF0) | (low & 0x0F));
  }
  cpu.p = cpu_lo(p);
}

// In decimal mode the NMOS chip sets every flag from the binary difference
// and subtracts 6 from each digit that borrowed.
inline void cpu_sbc(cpu6502& cpu, std::uint8_t value) {
  const unsigned a = cpu.a;
  const unsigned m = value;
  const unsigned borrow = (cpu.p & flag_c) ^ 1u;
  const unsigned binary = a - m - borrow;
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_n | flag_v | flag_z | flag_c}) | (binary & flag_n) |
                 ((binary & 0xFF) == 0 ? flag_z : 0u) | (binary > 0xFF ? 0u : flag_c) |
                 ((a ^ m) & (a ^ binary) & 0x80 ? flag_v : 0u));
  if ((cpu.p & flag_d) == 0) {
    cpu.a = cpu_lo(binary);
  } else {
    unsigned low = (a & 0x0F) - (m & 0x0F) - borrow;
    unsigned high = (a & 0xF0) - (m & 0xF0);
    if (low & 0x10) {
      low -= 0x06;
      high -= 0x10;
    }
    if (high & 0x100) high -= 0x60;
    cpu.a = cpu_lo((high & 0xF0) | (low & 0x0F));
  }
}

inline std::uint8_t cpu_asl(cpu6502& cpu, std::uint8_t value) {
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_c}) | (value >> 7));
  return cpu_load(cpu, cpu_lo(unsigned{value} << 1));
}

inline std::uint8_t cpu_lsr(cpu6502& cpu, std::uint8_t value) {
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_c}) | (value & 1u));
  return cpu_load(cpu, cpu_lo(value >> 1));
}

inline std::uint8_t cpu_rol(cpu6502& cpu, std::uint8_t value) {
  const unsigned carry = cpu.p & flag_c;
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_c}) | (value >> 7));
  return cpu_load(cpu, cpu_lo((unsigned{value} << 1) | carry));
}

inline std::uint8_t cpu_ror(cpu6502& cpu, std::uint8_t value) {
  const unsigned carry = cpu.p & flag_c;
  cpu.p = cpu_lo((cpu.p & ~unsigned{flag_c}) | (value & 1u));
  return cpu_load(cpu, cpu_lo((value >> 1) | (carry << 7)));
}

inline std::uint8_t cpu_inc(cpu6502& cpu, std::uint8_t value) { return cpu_load(cpu, cpu_lo(value + 1u)); }
inline std::uint8_t cpu_dec(cpu6502& cpu, std::uint8_t value) { return cpu_load(cpu, cpu_lo(value - 1u)); }

// ARR: AND, then ROR through C; C is bit 6 of the result and V is bit 6 xor
// bit 5. In decimal mode the NMOS chip fixes up the digits of the rotated
// value like ADC, with N from the old C, V set when the rotation changed
// bit 6, and C from the fix-up of the high digit.
inline void cpu_arr(cpu6502& cpu, std::uint8_t value) {
  const unsigned anded = cpu.a & value;
  const unsigned carry = cpu.p & flag_c;
  unsigned result = (anded >> 1) | (carry << 7);
  unsigned p = cpu.p & ~unsigned{flag_n | flag_v | flag_z | flag_c};
  if ((cpu.p & flag_d) == 0) {
    p |= (result & flag_n) | (result == 0 ? flag_z : 0u) | ((result >> 6) & 1u) |
         (((result >> 6) ^ (result >> 5)) & 1u ? flag_v : 0u);
  } else {
    p |= (carry ? flag_n : 0u) | (result == 0 ? flag_z : 0u) | ((result ^ anded) & 0x40 ? flag_v : 0u);
    if ((anded & 0x0F) + (anded & 0x01) > 0x05) result = (result & 0xF0) | ((result + 0x06) & 0x0F);
    if ((anded & 0xF0) + (anded & 0x10) > 0x50) {
      result = (result & 0x0F) | ((result + 0x60) & 0xF0);
      p |= flag_c;
    }
  }
  cpu.p = cpu_lo(p);
  cpu.a = cpu_lo(result);
}

// SBX: X = (A & X) - value, flags as CMP sets them; no decimal mode.
inline void cpu_sbx(cpu6502& cpu, std::uint8_t value) {
  const std::uint8_t anded = cpu_lo(cpu.a & cpu.x);
  cpu_compare(cpu, anded, value);
  cpu.x = cpu_lo(anded - value);
}

template <class Bus>
inline void cpu_idle_read(Bus& bus, std::uint16_t address) {
  if constexpr (bus_with_idle_reads<Bus>) bus.idle_read(address);
}

template <class Bus>
inline std::uint8_t cpu_next(cpu6502& cpu, Bus& bus) {
  return bus.read(cpu.pc++);
}

template <class Bus>
inline std::uint16_t cpu_absolute(cpu6502& cpu, Bus& bus) {
  const unsigned low = cpu_next(cpu, bus);
  return cpu_word(low | unsigned{cpu_next(cpu, bus)} << 8);
}

// The chip reads the zero-page address before adding the index.
template <class Bus>
inline std::uint16_t cpu_zero_page_indexed(cpu6502& cpu, Bus& bus, std::uint8_t index) {
  const std::uint8_t base = cpu_next(cpu, bus);
  cpu_idle_read(bus, base);
  return cpu_lo(base + index);
}

// A 16-bit pointer in the zero page; its high byte wraps within the page.
template <class Bus>
inline std::uint16_t cpu_zero_page_pointer(Bus& bus, std::uint8_t at) {
  const unsigned low = bus.read(at);
  return cpu_word(low | unsigned{bus.read(cpu_lo(at + 1u))} << 8);
}

template <class Bus>
inline std::uint16_t cpu_indexed_indirect(cpu6502& cpu, Bus& bus) {
  const std::uint8_t base = cpu_next(cpu, bus);
  cpu_idle_read(bus, base);
  return cpu_zero_page_pointer(bus, cpu_lo(base + cpu.x));
}

// An indexed address, with the base it was indexed from: reads that cross a
// page take a cycle more, and the SH* stores use the base's high byte.
struct cpu_indexed {
  std::uint16_t address;
  std::uint16_t base;
};

inline unsigned cpu_crossed(cpu_indexed at) { return ((at.address ^ at.base) >> 8) != 0 ? 1u : 0u; }

// The address before the carry into the high byte, which the chip reads
// first.
inline std::uint16_t cpu_uncarried(cpu_indexed at) { return cpu_word((at.base & 0xFF00u) | (at.address & 0x00FFu)); }

// The address of a store or read-modify-write through an index: the chip
// always reads the address before the carry first.
template <class Bus>
inline std::uint16_t cpu_fixed(Bus& bus, cpu_indexed at) {
  cpu_idle_read(bus, cpu_uncarried(at));
  return at.address;
}

template <class Bus>
inline cpu_indexed cpu_absolute_indexed(cpu6502& cpu, Bus& bus, std::uint8_t index) {
  const std::uint16_t base = cpu_absolute(cpu, bus);
  return {cpu_word(base + index), base};
}

template <class Bus>
inline cpu_indexed cpu_indirect_indexed(cpu6502& cpu, Bus& bus) {
  const std::uint16_t base = cpu_zero_page_pointer(bus, cpu_next(cpu, bus));
  return {cpu_word(base + cpu.y), base};
}

// A read through an indexed address; counts the page-crossing cycle into
// `extra`.
template <class Bus>
inline std::uint8_t cpu_read_indexed(Bus& bus, cpu_indexed at, unsigned& extra) {
  const unsigned crossed = cpu_crossed(at);
  if (crossed) cpu_idle_read(bus, cpu_uncarried(at));
  extra += crossed;
  return bus.read(at.address);
}

// SHA, SHX, SHY and TAS store value & (high byte of the base + 1); when the
// indexing crossed a page, that stored value also becomes the high byte of
// the address written.
template <class Bus>
inline void cpu_store_high_and(Bus& bus, cpu_indexed at, std::uint8_t value) {
  cpu_idle_read(bus, cpu_uncarried(at));
  const std::uint8_t stored = cpu_lo(value & ((at.base >> 8) + 1u));
  std::uint16_t address = at.address;
  if (cpu_crossed(at)) address = cpu_word((unsigned{stored} << 8) | (address & 0xFFu));
  bus.write(address, stored);
}

template <class Bus>
inline void cpu_push(cpu6502& cpu, Bus& bus, std::uint8_t value) {
  if constexpr (bus_watching_stack<Bus>) {
    if (cpu.s == 0x00) bus.on_stack_wrap();
  }
  bus.write(cpu_word(0x0100u | cpu.s), value);
  --cpu.s;
}

template <class Bus>
inline std::uint8_t cpu_pull(cpu6502& cpu, Bus& bus) {
  if constexpr (bus_watching_stack<Bus>) {
    if (cpu.s == 0xFF) bus.on_stack_wrap();
  }
  ++cpu.s;
  return bus.read(cpu_word(0x0100u | cpu.s));
}

// The stack read a pull or JSR makes before it moves S.
template <class Bus>
inline void cpu_idle_stack_read(const cpu6502& cpu, Bus& bus) {
  cpu_idle_read(bus, cpu_word(0x0100u | cpu.s));
}

// The read-modify-write cycle: the chip writes the unchanged byte back before
// the new one, which I/O registers may notice.
template <std::uint8_t (*modify)(cpu6502&, std::uint8_t), class Bus>
inline std::uint8_t cpu_modify(cpu6502& cpu, Bus& bus, std::uint16_t address) {
  const std::uint8_t old = bus.read(address);
  bus.write(address, old);
  const std::uint8_t changed = modify(cpu, old);
  bus.write(address, changed);
  return changed;
}

// A taken branch reads the next opcode's address, and across a page the
// target's address in the old page too.
template <class Bus>
inline unsigned cpu_branch(cpu6502& cpu, Bus& bus, bool taken) {
  const unsigned offset = cpu_next(cpu, bus);
  if (!taken) return 2;
  cpu_idle_read(bus, cpu.pc);
  const std::uint16_t target = cpu_word(cpu.pc + offset - ((offset & 0x80u) << 1));
  const bool crossed = ((target ^ cpu.pc) >> 8) != 0;
  if (crossed) cpu_idle_read(bus, cpu_word((cpu.pc & 0xFF00u) | (target & 0x00FFu)));
  cpu.pc = target;
  return crossed ? 4u : 3u;
}

// Pushes the return address and P, sets I, and jumps through $FFFE.
template <class Bus>
inline void cpu_interrupt(cpu6502& cpu, Bus& bus, std::uint16_t return_to, std::uint8_t pushed_p) {
  cpu_push(cpu, bus, cpu_lo(return_to >> 8));
  cpu_push(cpu, bus, cpu_lo(return_to));
  cpu_push(cpu, bus, pushed_p);
  cpu.p = cpu_lo(cpu.p | flag_i);
  const unsigned low = bus.read(irq_vector);
  cpu.pc = cpu_word(low | unsigned{bus.read(irq_vector + 1)} << 8);
}

inline void cpu_set_p(cpu6502& cpu, std::uint8_t pulled) {
  cpu.p = cpu_lo((pulled | flag_u) & ~unsigned{flag_b});
}

inline std::uint8_t cpu_pushed_p(const cpu6502& cpu, bool brk) {
  return cpu_lo(brk ? cpu.p | flag_u | flag_b : (cpu.p | flag_u) & ~unsigned{flag_b});
}

// CLI, SEI, PLP: the poll after the next instruction sees the new I.
inline void cpu_delay_i(cpu6502& cpu, std::uint8_t i_before) {
  cpu.i_delayed = true;
  cpu.i_polled = i_before;
}

template <class Bus>
inline void cpu_step(cpu6502& cpu, Bus& bus) {
  if (cpu.jammed || cpu.irq_line) [[unlikely]] {
    if (cpu.jammed) {
      cpu_pass_cycles(cpu, bus, 1);
      return;
    }
    const unsigned masked = cpu.i_delayed ? cpu.i_polled : cpu.p & flag_i;
    if (masked == 0) {
      cpu.i_delayed = false;
      cpu_idle_read(bus, cpu.pc);
      cpu_idle_read(bus, cpu.pc);
      cpu_interrupt(cpu, bus, cpu.pc, cpu_pushed_p(cpu, false));
      cpu_pass_cycles(cpu, bus, 7);
      if constexpr (bus_watching_interrupts<Bus>) bus.on_interrupt();
      return;
    }
  }
  cpu.i_delayed = false;
  const std::uint8_t opcode = bus.fetch(cpu.pc++);
  cpu.opcode = opcode;
  cpu.used[opcode] = 1;
  // Every one-byte instruction reads the byte after its opcode (BRK skips it).
  if constexpr (bus_with_idle_reads<Bus>) {
    const address_mode mode = opcode_table[opcode].mode;
    if ((mode == address_mode::implied || mode == address_mode::accumulator) &&
        opcode_table[opcode].kind != opcode_kind::jam) {
      bus.idle_read(cpu.pc);
    }
  }
  unsigned n = 0;  // cycles
  switch (opcode) {
    // ORA, AND, EOR, ADC, LDA, CMP, SBC: the eight addressing modes of each.
    case 0x01: cpu_ora(cpu, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0x05: cpu_ora(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0x09: cpu_ora(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0x0D: cpu_ora(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0x11: cpu_ora(cpu, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0x15: cpu_ora(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0x19: cpu_ora(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0x1D: cpu_ora(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;

    case 0x21: cpu_and(cpu, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0x25: cpu_and(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0x29: cpu_and(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0x2D: cpu_and(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0x31: cpu_and(cpu, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0x35: cpu_and(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0x39: cpu_and(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0x3D: cpu_and(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;

    case 0x41: cpu_eor(cpu, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0x45: cpu_eor(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0x49: cpu_eor(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0x4D: cpu_eor(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0x51: cpu_eor(cpu, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0x55: cpu_eor(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0x59: cpu_eor(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0x5D: cpu_eor(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;

    case 0x61: cpu_adc(cpu, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0x65: cpu_adc(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0x69: cpu_adc(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0x6D: cpu_adc(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0x71: cpu_adc(cpu, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0x75: cpu_adc(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0x79: cpu_adc(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0x7D: cpu_adc(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;

    case 0xA1: cpu.a = cpu_load(cpu, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0xA5: cpu.a = cpu_load(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xA9: cpu.a = cpu_load(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0xAD: cpu.a = cpu_load(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0xB1: cpu.a = cpu_load(cpu, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0xB5: cpu.a = cpu_load(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0xB9: cpu.a = cpu_load(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0xBD: cpu.a = cpu_load(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;

    case 0xC1: cpu_compare(cpu, cpu.a, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0xC5: cpu_compare(cpu, cpu.a, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xC9: cpu_compare(cpu, cpu.a, cpu_next(cpu, bus)); n += 2; break;
    case 0xCD: cpu_compare(cpu, cpu.a, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0xD1: cpu_compare(cpu, cpu.a, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0xD5: cpu_compare(cpu, cpu.a, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0xD9: cpu_compare(cpu, cpu.a, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0xDD: cpu_compare(cpu, cpu.a, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;

    case 0xE1: cpu_sbc(cpu, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0xE5: cpu_sbc(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xE9: case 0xEB: cpu_sbc(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0xED: cpu_sbc(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0xF1: cpu_sbc(cpu, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0xF5: cpu_sbc(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0xF9: cpu_sbc(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0xFD: cpu_sbc(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;

    // STA.
    case 0x81: bus.write(cpu_indexed_indirect(cpu, bus), cpu.a); n += 6; break;
    case 0x85: bus.write(cpu_next(cpu, bus), cpu.a); n += 3; break;
    case 0x8D: bus.write(cpu_absolute(cpu, bus), cpu.a); n += 4; break;
    case 0x91: bus.write(cpu_fixed(bus, cpu_indirect_indexed(cpu, bus)), cpu.a); n += 6; break;
    case 0x95: bus.write(cpu_zero_page_indexed(cpu, bus, cpu.x), cpu.a); n += 4; break;
    case 0x99: bus.write(cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.y)), cpu.a); n += 5; break;
    case 0x9D: bus.write(cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x)), cpu.a); n += 5; break;

    // LDX, LDY, STX, STY, CPX, CPY, BIT.
    case 0xA2: cpu.x = cpu_load(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0xA6: cpu.x = cpu_load(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xAE: cpu.x = cpu_load(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0xB6: cpu.x = cpu_load(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.y))); n += 4; break;
    case 0xBE: cpu.x = cpu_load(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0xA0: cpu.y = cpu_load(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0xA4: cpu.y = cpu_load(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xAC: cpu.y = cpu_load(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0xB4: cpu.y = cpu_load(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 4; break;
    case 0xBC: cpu.y = cpu_load(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.x), n)); n += 4; break;
    case 0x86: bus.write(cpu_next(cpu, bus), cpu.x); n += 3; break;
    case 0x8E: bus.write(cpu_absolute(cpu, bus), cpu.x); n += 4; break;
    case 0x96: bus.write(cpu_zero_page_indexed(cpu, bus, cpu.y), cpu.x); n += 4; break;
    case 0x84: bus.write(cpu_next(cpu, bus), cpu.y); n += 3; break;
    case 0x8C: bus.write(cpu_absolute(cpu, bus), cpu.y); n += 4; break;
    case 0x94: bus.write(cpu_zero_page_indexed(cpu, bus, cpu.x), cpu.y); n += 4; break;
    case 0xE0: cpu_compare(cpu, cpu.x, cpu_next(cpu, bus)); n += 2; break;
    case 0xE4: cpu_compare(cpu, cpu.x, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xEC: cpu_compare(cpu, cpu.x, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0xC0: cpu_compare(cpu, cpu.y, cpu_next(cpu, bus)); n += 2; break;
    case 0xC4: cpu_compare(cpu, cpu.y, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xCC: cpu_compare(cpu, cpu.y, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0x24: cpu_bit(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0x2C: cpu_bit(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;

    // Shifts, rotates, INC, DEC; on memory they write twice.
    case 0x0A: cpu.a = cpu_asl(cpu, cpu.a); n += 2; break;
    case 0x06: cpu_modify<cpu_asl>(cpu, bus, cpu_next(cpu, bus)); n += 5; break;
    case 0x0E: cpu_modify<cpu_asl>(cpu, bus, cpu_absolute(cpu, bus)); n += 6; break;
    case 0x16: cpu_modify<cpu_asl>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x)); n += 6; break;
    case 0x1E: cpu_modify<cpu_asl>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x))); n += 7; break;
    case 0x2A: cpu.a = cpu_rol(cpu, cpu.a); n += 2; break;
    case 0x26: cpu_modify<cpu_rol>(cpu, bus, cpu_next(cpu, bus)); n += 5; break;
    case 0x2E: cpu_modify<cpu_rol>(cpu, bus, cpu_absolute(cpu, bus)); n += 6; break;
    case 0x36: cpu_modify<cpu_rol>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x)); n += 6; break;
    case 0x3E: cpu_modify<cpu_rol>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x))); n += 7; break;
    case 0x4A: cpu.a = cpu_lsr(cpu, cpu.a); n += 2; break;
    case 0x46: cpu_modify<cpu_lsr>(cpu, bus, cpu_next(cpu, bus)); n += 5; break;
    case 0x4E: cpu_modify<cpu_lsr>(cpu, bus, cpu_absolute(cpu, bus)); n += 6; break;
    case 0x56: cpu_modify<cpu_lsr>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x)); n += 6; break;
    case 0x5E: cpu_modify<cpu_lsr>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x))); n += 7; break;
    case 0x6A: cpu.a = cpu_ror(cpu, cpu.a); n += 2; break;
    case 0x66: cpu_modify<cpu_ror>(cpu, bus, cpu_next(cpu, bus)); n += 5; break;
    case 0x6E: cpu_modify<cpu_ror>(cpu, bus, cpu_absolute(cpu, bus)); n += 6; break;
    case 0x76: cpu_modify<cpu_ror>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x)); n += 6; break;
    case 0x7E: cpu_modify<cpu_ror>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x))); n += 7; break;
    case 0xE6: cpu_modify<cpu_inc>(cpu, bus, cpu_next(cpu, bus)); n += 5; break;
    case 0xEE: cpu_modify<cpu_inc>(cpu, bus, cpu_absolute(cpu, bus)); n += 6; break;
    case 0xF6: cpu_modify<cpu_inc>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x)); n += 6; break;
    case 0xFE: cpu_modify<cpu_inc>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x))); n += 7; break;
    case 0xC6: cpu_modify<cpu_dec>(cpu, bus, cpu_next(cpu, bus)); n += 5; break;
    case 0xCE: cpu_modify<cpu_dec>(cpu, bus, cpu_absolute(cpu, bus)); n += 6; break;
    case 0xD6: cpu_modify<cpu_dec>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x)); n += 6; break;
    case 0xDE: cpu_modify<cpu_dec>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x))); n += 7; break;

    // Register transfers, increments and flag instructions.
    case 0xAA: cpu.x = cpu_load(cpu, cpu.a); n += 2; break;
    case 0x8A: cpu.a = cpu_load(cpu, cpu.x); n += 2; break;
    case 0xA8: cpu.y = cpu_load(cpu, cpu.a); n += 2; break;
    case 0x98: cpu.a = cpu_load(cpu, cpu.y); n += 2; break;
    case 0xBA: cpu.x = cpu_load(cpu, cpu.s); n += 2; break;
    case 0x9A: cpu.s = cpu.x; n += 2; break;
    case 0xE8: cpu.x = cpu_inc(cpu, cpu.x); n += 2; break;
    case 0xCA: cpu.x = cpu_dec(cpu, cpu.x); n += 2; break;
    case 0xC8: cpu.y = cpu_inc(cpu, cpu.y); n += 2; break;
    case 0x88: cpu.y = cpu_dec(cpu, cpu.y); n += 2; break;
    case 0x18: cpu.p = cpu_lo(cpu.p & ~unsigned{flag_c}); n += 2; break;
    case 0x38: cpu.p = cpu_lo(cpu.p | flag_c); n += 2; break;
    case 0xD8: cpu.p = cpu_lo(cpu.p & ~unsigned{flag_d}); n += 2; break;
    case 0xF8: cpu.p = cpu_lo(cpu.p | flag_d); n += 2; break;
    case 0xB8: cpu.p = cpu_lo(cpu.p & ~unsigned{flag_v}); n += 2; break;
    case 0x58:
      cpu_delay_i(cpu, cpu.p & flag_i);
      cpu.p = cpu_lo(cpu.p & ~unsigned{flag_i});
      n += 2;
      break;
    case 0x78:
      cpu_delay_i(cpu, cpu.p & flag_i);
      cpu.p = cpu_lo(cpu.p | flag_i);
      n += 2;
      break;

    // Stack.
    case 0x48: cpu_push(cpu, bus, cpu.a); n += 3; break;
    case 0x08: cpu_push(cpu, bus, cpu_pushed_p(cpu, true)); n += 3; break;
    case 0x68:
      cpu_idle_stack_read(cpu, bus);
      cpu.a = cpu_load(cpu, cpu_pull(cpu, bus));
      n += 4;
      break;
    case 0x28:
      cpu_idle_stack_read(cpu, bus);
      cpu_delay_i(cpu, cpu.p & flag_i);
      cpu_set_p(cpu, cpu_pull(cpu, bus));
      n += 4;
      break;

    // Jumps, calls, returns, BRK.
    case 0x4C: cpu.pc = cpu_absolute(cpu, bus); n += 3; break;
    case 0x6C: {
      // The pointer's high byte comes from the start of the same page when
      // the low byte sits at $xxFF.
      const std::uint16_t pointer = cpu_absolute(cpu, bus);
      const unsigned low = bus.read(pointer);
      const unsigned high = bus.read(cpu_word((pointer & 0xFF00u) | ((pointer + 1u) & 0xFFu)));
      cpu.pc = cpu_word(low | high << 8);
      n += 5;
      break;
    }
    case 0x20: {
      // The chip reads the target's high byte only after pushing the return
      // address (the address of that byte).
      const unsigned low = cpu_next(cpu, bus);
      cpu_idle_stack_read(cpu, bus);
      cpu_push(cpu, bus, cpu_lo(cpu.pc >> 8));
      cpu_push(cpu, bus, cpu_lo(cpu.pc));
      cpu.pc = cpu_word(low | unsigned{bus.read(cpu.pc)} << 8);
      n += 6;
      break;
    }
    case 0x60: {
      // The chip reads the pulled address before it steps past it.
      cpu_idle_stack_read(cpu, bus);
      const unsigned low = cpu_pull(cpu, bus);
      const std::uint16_t pulled = cpu_word(low | unsigned{cpu_pull(cpu, bus)} << 8);
      cpu_idle_read(bus, pulled);
      cpu.pc = cpu_word(pulled + 1u);
      n += 6;
      if constexpr (bus_watching_returns<Bus>) bus.on_return();
      break;
    }
    case 0x40: {
      cpu_idle_stack_read(cpu, bus);
      cpu_set_p(cpu, cpu_pull(cpu, bus));
      const unsigned low = cpu_pull(cpu, bus);
      cpu.pc = cpu_word(low | unsigned{cpu_pull(cpu, bus)} << 8);
      n += 6;
      if constexpr (bus_watching_returns<Bus>) bus.on_return();
      break;
    }
    case 0x00:
      if constexpr (bus_watching_brk<Bus>) bus.on_brk(cpu_word(cpu.pc - 1u));
      cpu_interrupt(cpu, bus, cpu_word(cpu.pc + 1u), cpu_pushed_p(cpu, true));
      n += 7;
      break;

    // Branches.
    case 0x10: n += cpu_branch(cpu, bus, (cpu.p & flag_n) == 0); break;
    case 0x30: n += cpu_branch(cpu, bus, (cpu.p & flag_n) != 0); break;
    case 0x50: n += cpu_branch(cpu, bus, (cpu.p & flag_v) == 0); break;
    case 0x70: n += cpu_branch(cpu, bus, (cpu.p & flag_v) != 0); break;
    case 0x90: n += cpu_branch(cpu, bus, (cpu.p & flag_c) == 0); break;
    case 0xB0: n += cpu_branch(cpu, bus, (cpu.p & flag_c) != 0); break;
    case 0xD0: n += cpu_branch(cpu, bus, (cpu.p & flag_z) == 0); break;
    case 0xF0: n += cpu_branch(cpu, bus, (cpu.p & flag_z) != 0); break;

    // NOP in every form. The zero-page ones read their address, as a load
    // would. The absolute ones take a cycle less than a load, as the
    // single-step test data of the chip has them: NOP abs reads only its
    // operand (3 cycles), NOP abs,X reads the address before the carry into
    // its high byte and never pays for crossing a page (4 cycles).
    case 0xEA: case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: n += 2; break;
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: cpu_next(cpu, bus); n += 2; break;
    case 0x04: case 0x44: case 0x64: bus.read(cpu_next(cpu, bus)); n += 3; break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4:
      bus.read(cpu_zero_page_indexed(cpu, bus, cpu.x));
      n += 4;
      break;
    case 0x0C: cpu_absolute(cpu, bus); n += 3; break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: {
      const cpu_indexed at = cpu_absolute_indexed(cpu, bus, cpu.x);
      bus.read(cpu_word((at.base & 0xFF00u) | (at.address & 0x00FFu)));
      n += 4;
      break;
    }

    // SLO, RLA, SRE, RRA, DCP, ISC: a shift or step on memory, then an
    // operation on A with the new value.
    case 0x03: cpu_ora(cpu, cpu_modify<cpu_asl>(cpu, bus, cpu_indexed_indirect(cpu, bus))); n += 8; break;
    case 0x07: cpu_ora(cpu, cpu_modify<cpu_asl>(cpu, bus, cpu_next(cpu, bus))); n += 5; break;
    case 0x0F: cpu_ora(cpu, cpu_modify<cpu_asl>(cpu, bus, cpu_absolute(cpu, bus))); n += 6; break;
    case 0x13: cpu_ora(cpu, cpu_modify<cpu_asl>(cpu, bus, cpu_fixed(bus, cpu_indirect_indexed(cpu, bus)))); n += 8; break;
    case 0x17: cpu_ora(cpu, cpu_modify<cpu_asl>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 6; break;
    case 0x1B: cpu_ora(cpu, cpu_modify<cpu_asl>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.y)))); n += 7; break;
    case 0x1F: cpu_ora(cpu, cpu_modify<cpu_asl>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x)))); n += 7; break;

    case 0x23: cpu_and(cpu, cpu_modify<cpu_rol>(cpu, bus, cpu_indexed_indirect(cpu, bus))); n += 8; break;
    case 0x27: cpu_and(cpu, cpu_modify<cpu_rol>(cpu, bus, cpu_next(cpu, bus))); n += 5; break;
    case 0x2F: cpu_and(cpu, cpu_modify<cpu_rol>(cpu, bus, cpu_absolute(cpu, bus))); n += 6; break;
    case 0x33: cpu_and(cpu, cpu_modify<cpu_rol>(cpu, bus, cpu_fixed(bus, cpu_indirect_indexed(cpu, bus)))); n += 8; break;
    case 0x37: cpu_and(cpu, cpu_modify<cpu_rol>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 6; break;
    case 0x3B: cpu_and(cpu, cpu_modify<cpu_rol>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.y)))); n += 7; break;
    case 0x3F: cpu_and(cpu, cpu_modify<cpu_rol>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x)))); n += 7; break;

    case 0x43: cpu_eor(cpu, cpu_modify<cpu_lsr>(cpu, bus, cpu_indexed_indirect(cpu, bus))); n += 8; break;
    case 0x47: cpu_eor(cpu, cpu_modify<cpu_lsr>(cpu, bus, cpu_next(cpu, bus))); n += 5; break;
    case 0x4F: cpu_eor(cpu, cpu_modify<cpu_lsr>(cpu, bus, cpu_absolute(cpu, bus))); n += 6; break;
    case 0x53: cpu_eor(cpu, cpu_modify<cpu_lsr>(cpu, bus, cpu_fixed(bus, cpu_indirect_indexed(cpu, bus)))); n += 8; break;
    case 0x57: cpu_eor(cpu, cpu_modify<cpu_lsr>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 6; break;
    case 0x5B: cpu_eor(cpu, cpu_modify<cpu_lsr>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.y)))); n += 7; break;
    case 0x5F: cpu_eor(cpu, cpu_modify<cpu_lsr>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x)))); n += 7; break;

    case 0x63: cpu_adc(cpu, cpu_modify<cpu_ror>(cpu, bus, cpu_indexed_indirect(cpu, bus))); n += 8; break;
    case 0x67: cpu_adc(cpu, cpu_modify<cpu_ror>(cpu, bus, cpu_next(cpu, bus))); n += 5; break;
    case 0x6F: cpu_adc(cpu, cpu_modify<cpu_ror>(cpu, bus, cpu_absolute(cpu, bus))); n += 6; break;
    case 0x73: cpu_adc(cpu, cpu_modify<cpu_ror>(cpu, bus, cpu_fixed(bus, cpu_indirect_indexed(cpu, bus)))); n += 8; break;
    case 0x77: cpu_adc(cpu, cpu_modify<cpu_ror>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 6; break;
    case 0x7B: cpu_adc(cpu, cpu_modify<cpu_ror>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.y)))); n += 7; break;
    case 0x7F: cpu_adc(cpu, cpu_modify<cpu_ror>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x)))); n += 7; break;

    case 0xC3: cpu_compare(cpu, cpu.a, cpu_modify<cpu_dec>(cpu, bus, cpu_indexed_indirect(cpu, bus))); n += 8; break;
    case 0xC7: cpu_compare(cpu, cpu.a, cpu_modify<cpu_dec>(cpu, bus, cpu_next(cpu, bus))); n += 5; break;
    case 0xCF: cpu_compare(cpu, cpu.a, cpu_modify<cpu_dec>(cpu, bus, cpu_absolute(cpu, bus))); n += 6; break;
    case 0xD3: cpu_compare(cpu, cpu.a, cpu_modify<cpu_dec>(cpu, bus, cpu_fixed(bus, cpu_indirect_indexed(cpu, bus)))); n += 8; break;
    case 0xD7: cpu_compare(cpu, cpu.a, cpu_modify<cpu_dec>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 6; break;
    case 0xDB: cpu_compare(cpu, cpu.a, cpu_modify<cpu_dec>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.y)))); n += 7; break;
    case 0xDF: cpu_compare(cpu, cpu.a, cpu_modify<cpu_dec>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x)))); n += 7; break;

    case 0xE3: cpu_sbc(cpu, cpu_modify<cpu_inc>(cpu, bus, cpu_indexed_indirect(cpu, bus))); n += 8; break;
    case 0xE7: cpu_sbc(cpu, cpu_modify<cpu_inc>(cpu, bus, cpu_next(cpu, bus))); n += 5; break;
    case 0xEF: cpu_sbc(cpu, cpu_modify<cpu_inc>(cpu, bus, cpu_absolute(cpu, bus))); n += 6; break;
    case 0xF3: cpu_sbc(cpu, cpu_modify<cpu_inc>(cpu, bus, cpu_fixed(bus, cpu_indirect_indexed(cpu, bus)))); n += 8; break;
    case 0xF7: cpu_sbc(cpu, cpu_modify<cpu_inc>(cpu, bus, cpu_zero_page_indexed(cpu, bus, cpu.x))); n += 6; break;
    case 0xFB: cpu_sbc(cpu, cpu_modify<cpu_inc>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.y)))); n += 7; break;
    case 0xFF: cpu_sbc(cpu, cpu_modify<cpu_inc>(cpu, bus, cpu_fixed(bus, cpu_absolute_indexed(cpu, bus, cpu.x)))); n += 7; break;

    // SAX, LAX, LAS.
    case 0x83: bus.write(cpu_indexed_indirect(cpu, bus), cpu_lo(cpu.a & cpu.x)); n += 6; break;
    case 0x87: bus.write(cpu_next(cpu, bus), cpu_lo(cpu.a & cpu.x)); n += 3; break;
    case 0x8F: bus.write(cpu_absolute(cpu, bus), cpu_lo(cpu.a & cpu.x)); n += 4; break;
    case 0x97: bus.write(cpu_zero_page_indexed(cpu, bus, cpu.y), cpu_lo(cpu.a & cpu.x)); n += 4; break;
    case 0xA3: cpu.a = cpu.x = cpu_load(cpu, bus.read(cpu_indexed_indirect(cpu, bus))); n += 6; break;
    case 0xA7: cpu.a = cpu.x = cpu_load(cpu, bus.read(cpu_next(cpu, bus))); n += 3; break;
    case 0xAF: cpu.a = cpu.x = cpu_load(cpu, bus.read(cpu_absolute(cpu, bus))); n += 4; break;
    case 0xB3: cpu.a = cpu.x = cpu_load(cpu, cpu_read_indexed(bus, cpu_indirect_indexed(cpu, bus), n)); n += 5; break;
    case 0xB7: cpu.a = cpu.x = cpu_load(cpu, bus.read(cpu_zero_page_indexed(cpu, bus, cpu.y))); n += 4; break;
    case 0xBF: cpu.a = cpu.x = cpu_load(cpu, cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n)); n += 4; break;
    case 0xBB: {
      const std::uint8_t value = cpu_read_indexed(bus, cpu_absolute_indexed(cpu, bus, cpu.y), n);
      cpu.a = cpu.x = cpu.s = cpu_load(cpu, cpu_lo(value & cpu.s));
      n += 4;
      break;
    }

    // The immediate ones: ANC, ALR, ARR, SBX.
    case 0x0B: case 0x2B:
      cpu_and(cpu, cpu_next(cpu, bus));
      cpu.p = cpu_lo((cpu.p & ~unsigned{flag_c}) | (cpu.a >> 7));
      n += 2;
      break;
    case 0x4B: cpu.a = cpu_lsr(cpu, cpu_lo(cpu.a & cpu_next(cpu, bus))); n += 2; break;
    case 0x6B: cpu_arr(cpu, cpu_next(cpu, bus)); n += 2; break;
    case 0xCB: cpu_sbx(cpu, cpu_next(cpu, bus)); n += 2; break;

    // The unstable ones, with the magic constant $EE for ANE and LXA.
    case 0x8B: cpu.a = cpu_load(cpu, cpu_lo((cpu.a | 0xEEu) & cpu.x & cpu_next(cpu, bus))); n += 2; break;
    case 0xAB: cpu.a = cpu.x = cpu_load(cpu, cpu_lo((cpu.a | 0xEEu) & cpu_next(cpu, bus))); n += 2; break;
    case 0x93: cpu_store_high_and(bus, cpu_indirect_indexed(cpu, bus), cpu_lo(cpu.a & cpu.x)); n += 6; break;
    case 0x9F: cpu_store_high_and(bus, cpu_absolute_indexed(cpu, bus, cpu.y), cpu_lo(cpu.a & cpu.x)); n += 5; break;
    case 0x9E: cpu_store_high_and(bus, cpu_absolute_indexed(cpu, bus, cpu.y), cpu.x); n += 5; break;
    case 0x9C: cpu_store_high_and(bus, cpu_absolute_indexed(cpu, bus, cpu.x), cpu.y); n += 5; break;
    case 0x9B:
      cpu.s = cpu_lo(cpu.a & cpu.x);
      cpu_store_high_and(bus, cpu_absolute_indexed(cpu, bus, cpu.y), cpu.s);
      n += 5;
      break;

    // JAM: the CPU stops on the opcode.
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
    case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
      cpu.jammed = true;
      --cpu.pc;
      n += 2;
      break;
  }
  cpu_pass_cycles(cpu, bus, n);
}
