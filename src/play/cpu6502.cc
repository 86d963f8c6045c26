/*
 * Describes the 256 opcodes and derives an instruction's length from its addressing mode alone.
 * The table is indexed by the opcode byte, so an entry's position is its only key and a row moved
 * or dropped shifts the meaning of those after it. cpu_step() counts cycles in its own switch and
 * looks here only for mode and kind, on a bus with idle_read, so a change of timing has to be made
 * in both places. The header's extern declaration also gives the const table external linkage,
 * which a const at namespace scope lacks by default.
 */
#include "play/cpu6502.h"

namespace {
// These aliases are constants, so the table is filled by constant initialization and can be read
// even from another file's static initializers.
constexpr address_mode imp = address_mode::implied;
// Shifts and rotates of A take no operand byte, so cpu_step() gives them the same discarded read
// as implied instructions.
constexpr address_mode acc = address_mode::accumulator;
constexpr address_mode imm = address_mode::immediate;
constexpr address_mode zpg = address_mode::zero_page;
// The index wraps within page zero: base $F0 with X = $20 gives $10, so no page-crossing cycle is
// ever added to the table's count.
constexpr address_mode zpx = address_mode::zero_page_x;
constexpr address_mode zpy = address_mode::zero_page_y;
// The underscore keeps this apart from the C library's abs(). JSR and JMP use this mode too, with
// the operand as the jump target rather than the address of data.
constexpr address_mode abs_ = address_mode::absolute;
// Loads here can take one cycle more than the table says, while stores and read-modify-writes have
// it built in: LDA is listed with 4, STA with 5.
constexpr address_mode abx = address_mode::absolute_x;
constexpr address_mode aby = address_mode::absolute_y;
constexpr address_mode ind = address_mode::indirect;
// X is added before the pointer is fetched, within page zero: operand $FE with X = 3 takes the
// pointer from $01 and $02.
constexpr address_mode izx = address_mode::indexed_indirect;
// Y is added after the pointer is fetched, so the sum can cross a page: LDA then takes 6 cycles
// instead of the listed 5.
constexpr address_mode izy = address_mode::indirect_indexed;
// The operand is a signed offset from the address after the branch: at $1000, offset $FE counts as
// -2 from $1002 and branches to itself.
constexpr address_mode rel = address_mode::relative;

constexpr opcode_kind doc = opcode_kind::documented;
// The kind belongs to the opcode, not the mnemonic: SBC is documented at $E9 but undocumented at
// $EB, though cpu_step() runs both through one case.
constexpr opcode_kind und = opcode_kind::undocumented;
constexpr opcode_kind uns = opcode_kind::unstable;
// JAM entries are marked implied, so cpu_step() has to test this kind to leave out the discarded
// read other implied opcodes make.
constexpr opcode_kind jam = opcode_kind::jam;
}  // namespace

// Cycles are those without the page-crossing cycle of indexed reads and the
// one or two cycles of a taken branch. A JAM counts the two cycles before the
// CPU stops.
const std::array<opcode_info, 256> opcode_table = {{
    {"BRK", imp, 7, doc}, {"ORA", izx, 6, doc}, {"JAM", imp, 2, jam}, {"SLO", izx, 8, und},  // 00
    {"NOP", zpg, 3, und}, {"ORA", zpg, 3, doc}, {"ASL", zpg, 5, doc}, {"SLO", zpg, 5, und},
    {"PHP", imp, 3, doc}, {"ORA", imm, 2, doc}, {"ASL", acc, 2, doc}, {"ANC", imm, 2, und},
    {"NOP", abs_, 3, und}, {"ORA", abs_, 4, doc}, {"ASL", abs_, 6, doc}, {"SLO", abs_, 6, und},
    {"BPL", rel, 2, doc}, {"ORA", izy, 5, doc}, {"JAM", imp, 2, jam}, {"SLO", izy, 8, und},  // 10
    {"NOP", zpx, 4, und}, {"ORA", zpx, 4, doc}, {"ASL", zpx, 6, doc}, {"SLO", zpx, 6, und},
    {"CLC", imp, 2, doc}, {"ORA", aby, 4, doc}, {"NOP", imp, 2, und}, {"SLO", aby, 7, und},
    {"NOP", abx, 4, und}, {"ORA", abx, 4, doc}, {"ASL", abx, 7, doc}, {"SLO", abx, 7, und},
    {"JSR", abs_, 6, doc}, {"AND", izx, 6, doc}, {"JAM", imp, 2, jam}, {"RLA", izx, 8, und},  // 20
    {"BIT", zpg, 3, doc}, {"AND", zpg, 3, doc}, {"ROL", zpg, 5, doc}, {"RLA", zpg, 5, und},
    {"PLP", imp, 4, doc}, {"AND", imm, 2, doc}, {"ROL", acc, 2, doc}, {"ANC", imm, 2, und},
    {"BIT", abs_, 4, doc}, {"AND", abs_, 4, doc}, {"ROL", abs_, 6, doc}, {"RLA", abs_, 6, und},
    {"BMI", rel, 2, doc}, {"AND", izy, 5, doc}, {"JAM", imp, 2, jam}, {"RLA", izy, 8, und},  // 30
    {"NOP", zpx, 4, und}, {"AND", zpx, 4, doc}, {"ROL", zpx, 6, doc}, {"RLA", zpx, 6, und},
    {"SEC", imp, 2, doc}, {"AND", aby, 4, doc}, {"NOP", imp, 2, und}, {"RLA", aby, 7, und},
    {"NOP", abx, 4, und}, {"AND", abx, 4, doc}, {"ROL", abx, 7, doc}, {"RLA", abx, 7, und},
    {"RTI", imp, 6, doc}, {"EOR", izx, 6, doc}, {"JAM", imp, 2, jam}, {"SRE", izx, 8, und},  // 40
    {"NOP", zpg, 3, und}, {"EOR", zpg, 3, doc}, {"LSR", zpg, 5, doc}, {"SRE", zpg, 5, und},
    {"PHA", imp, 3, doc}, {"EOR", imm, 2, doc}, {"LSR", acc, 2, doc}, {"ALR", imm, 2, und},
    {"JMP", abs_, 3, doc}, {"EOR", abs_, 4, doc}, {"LSR", abs_, 6, doc}, {"SRE", abs_, 6, und},
    {"BVC", rel, 2, doc}, {"EOR", izy, 5, doc}, {"JAM", imp, 2, jam}, {"SRE", izy, 8, und},  // 50
    {"NOP", zpx, 4, und}, {"EOR", zpx, 4, doc}, {"LSR", zpx, 6, doc}, {"SRE", zpx, 6, und},
    {"CLI", imp, 2, doc}, {"EOR", aby, 4, doc}, {"NOP", imp, 2, und}, {"SRE", aby, 7, und},
    {"NOP", abx, 4, und}, {"EOR", abx, 4, doc}, {"LSR", abx, 7, doc}, {"SRE", abx, 7, und},
    {"RTS", imp, 6, doc}, {"ADC", izx, 6, doc}, {"JAM", imp, 2, jam}, {"RRA", izx, 8, und},  // 60
    {"NOP", zpg, 3, und}, {"ADC", zpg, 3, doc}, {"ROR", zpg, 5, doc}, {"RRA", zpg, 5, und},
    {"PLA", imp, 4, doc}, {"ADC", imm, 2, doc}, {"ROR", acc, 2, doc}, {"ARR", imm, 2, und},
    {"JMP", ind, 5, doc}, {"ADC", abs_, 4, doc}, {"ROR", abs_, 6, doc}, {"RRA", abs_, 6, und},
    {"BVS", rel, 2, doc}, {"ADC", izy, 5, doc}, {"JAM", imp, 2, jam}, {"RRA", izy, 8, und},  // 70
    {"NOP", zpx, 4, und}, {"ADC", zpx, 4, doc}, {"ROR", zpx, 6, doc}, {"RRA", zpx, 6, und},
    {"SEI", imp, 2, doc}, {"ADC", aby, 4, doc}, {"NOP", imp, 2, und}, {"RRA", aby, 7, und},
    {"NOP", abx, 4, und}, {"ADC", abx, 4, doc}, {"ROR", abx, 7, doc}, {"RRA", abx, 7, und},
    {"NOP", imm, 2, und}, {"STA", izx, 6, doc}, {"NOP", imm, 2, und}, {"SAX", izx, 6, und},  // 80
    {"STY", zpg, 3, doc}, {"STA", zpg, 3, doc}, {"STX", zpg, 3, doc}, {"SAX", zpg, 3, und},
    {"DEY", imp, 2, doc}, {"NOP", imm, 2, und}, {"TXA", imp, 2, doc}, {"ANE", imm, 2, uns},
    {"STY", abs_, 4, doc}, {"STA", abs_, 4, doc}, {"STX", abs_, 4, doc}, {"SAX", abs_, 4, und},
    {"BCC", rel, 2, doc}, {"STA", izy, 6, doc}, {"JAM", imp, 2, jam}, {"SHA", izy, 6, uns},  // 90
    {"STY", zpx, 4, doc}, {"STA", zpx, 4, doc}, {"STX", zpy, 4, doc}, {"SAX", zpy, 4, und},
    {"TYA", imp, 2, doc}, {"STA", aby, 5, doc}, {"TXS", imp, 2, doc}, {"TAS", aby, 5, uns},
    {"SHY", abx, 5, uns}, {"STA", abx, 5, doc}, {"SHX", aby, 5, uns}, {"SHA", aby, 5, uns},
    {"LDY", imm, 2, doc}, {"LDA", izx, 6, doc}, {"LDX", imm, 2, doc}, {"LAX", izx, 6, und},  // A0
    {"LDY", zpg, 3, doc}, {"LDA", zpg, 3, doc}, {"LDX", zpg, 3, doc}, {"LAX", zpg, 3, und},
    {"TAY", imp, 2, doc}, {"LDA", imm, 2, doc}, {"TAX", imp, 2, doc}, {"LXA", imm, 2, uns},
    {"LDY", abs_, 4, doc}, {"LDA", abs_, 4, doc}, {"LDX", abs_, 4, doc}, {"LAX", abs_, 4, und},
    {"BCS", rel, 2, doc}, {"LDA", izy, 5, doc}, {"JAM", imp, 2, jam}, {"LAX", izy, 5, und},  // B0
    {"LDY", zpx, 4, doc}, {"LDA", zpx, 4, doc}, {"LDX", zpy, 4, doc}, {"LAX", zpy, 4, und},
    {"CLV", imp, 2, doc}, {"LDA", aby, 4, doc}, {"TSX", imp, 2, doc}, {"LAS", aby, 4, und},
    {"LDY", abx, 4, doc}, {"LDA", abx, 4, doc}, {"LDX", aby, 4, doc}, {"LAX", aby, 4, und},
    {"CPY", imm, 2, doc}, {"CMP", izx, 6, doc}, {"NOP", imm, 2, und}, {"DCP", izx, 8, und},  // C0
    {"CPY", zpg, 3, doc}, {"CMP", zpg, 3, doc}, {"DEC", zpg, 5, doc}, {"DCP", zpg, 5, und},
    {"INY", imp, 2, doc}, {"CMP", imm, 2, doc}, {"DEX", imp, 2, doc}, {"SBX", imm, 2, und},
    {"CPY", abs_, 4, doc}, {"CMP", abs_, 4, doc}, {"DEC", abs_, 6, doc}, {"DCP", abs_, 6, und},
    {"BNE", rel, 2, doc}, {"CMP", izy, 5, doc}, {"JAM", imp, 2, jam}, {"DCP", izy, 8, und},  // D0
    {"NOP", zpx, 4, und}, {"CMP", zpx, 4, doc}, {"DEC", zpx, 6, doc}, {"DCP", zpx, 6, und},
    {"CLD", imp, 2, doc}, {"CMP", aby, 4, doc}, {"NOP", imp, 2, und}, {"DCP", aby, 7, und},
    {"NOP", abx, 4, und}, {"CMP", abx, 4, doc}, {"DEC", abx, 7, doc}, {"DCP", abx, 7, und},
    {"CPX", imm, 2, doc}, {"SBC", izx, 6, doc}, {"NOP", imm, 2, und}, {"ISC", izx, 8, und},  // E0
    {"CPX", zpg, 3, doc}, {"SBC", zpg, 3, doc}, {"INC", zpg, 5, doc}, {"ISC", zpg, 5, und},
    {"INX", imp, 2, doc}, {"SBC", imm, 2, doc}, {"NOP", imp, 2, doc}, {"SBC", imm, 2, und},
    {"CPX", abs_, 4, doc}, {"SBC", abs_, 4, doc}, {"INC", abs_, 6, doc}, {"ISC", abs_, 6, und},
    {"BEQ", rel, 2, doc}, {"SBC", izy, 5, doc}, {"JAM", imp, 2, jam}, {"ISC", izy, 8, und},  // F0
    {"NOP", zpx, 4, und}, {"SBC", zpx, 4, doc}, {"INC", zpx, 6, doc}, {"ISC", zpx, 6, und},
    {"SED", imp, 2, doc}, {"SBC", aby, 4, doc}, {"NOP", imp, 2, und}, {"ISC", aby, 7, und},
    {"NOP", abx, 4, und}, {"SBC", abx, 4, doc}, {"INC", abx, 7, doc}, {"ISC", abx, 7, und},
}};

// Needs only the mode, so a caller with an opcode byte looks that up first: $6C is indirect in
// opcode_table, which gives 3.
int instruction_length(address_mode mode) {
  switch (mode) {
    case address_mode::implied:
    case address_mode::accumulator:
      return 1;
    case address_mode::absolute:
    case address_mode::absolute_x:
    case address_mode::absolute_y:
    case address_mode::indirect:
      // The opcode and a 16-bit operand, low byte first.
      return 3;
    // Covers immediate, the zero-page and (zp) modes, and relative, whose operands are one byte. A
    // mode added to the enum also lands here and silently counts as two bytes unless it gets its
    // own case.
    default:
      return 2;
  }
}
