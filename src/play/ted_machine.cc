#include "play/ted_machine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint8_t rts_opcode = 0x60;
constexpr std::uint8_t nop_opcode = 0xEA;

// The first address past the image's reach.
constexpr std::uint32_t image_end = 0x10000;
constexpr std::uint16_t image_start = 0x1001;

constexpr unsigned timer_count = 3;
constexpr std::uint16_t system_timer1 = 0x39F1;
// The bits of $FF09 and $FF0A that always read as 1.
constexpr std::uint8_t irq_flags_read_ones = 0x25;
constexpr std::uint8_t irq_enable_read_ones = 0xA0;

// The keyboard latch of the 6529 beside the TED.
constexpr std::uint16_t key_select_address = 0xFD30;

// The zero page as the KERNAL and BASIC leave it after power-on and RUN.
constexpr std::array<std::uint8_t, 256> system_zero_page = {
    0x0F, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x22, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x16, 0x00, 0x05, 0xF9, 0xFC, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xF9, 0xFC, 0x44, 0xA4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03, 0x10, 0x03,
    0x10, 0x03, 0x10, 0x00, 0xFD, 0xFE, 0xFC, 0x00, 0xFD, 0x00, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xFF, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x00,
    0x00, 0x05, 0xF9, 0xFC, 0x19, 0x00, 0x20, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x07, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x80, 0x00, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEB, 0xF2, 0x00, 0x00, 0x72, 0x86, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x05, 0x05, 0x00, 0x40, 0x00, 0xC8, 0x0C, 0x00, 0x00, 0x00, 0x05, 0x0A, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x08, 0x00, 0x00, 0xFF, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20,
};

// Bytes the KERNAL leaves elsewhere in the RAM: the vectors, and the
// bank-switching helpers it copies down for programs to call.
struct system_bytes {
  std::uint16_t address;
  std::vector<std::uint8_t> values;
};

const std::array<system_bytes, 7> system_ram = {{
    {0x0300, {0x86, 0x86, 0x12, 0x87}},
    {frame_service_vector, {frame_service & 0xFF, frame_service >> 8}},
    {irq_ram_vector, {system_irq_handler & 0xFF, system_irq_handler >> 8}},
    {brk_ram_vector, {monitor_entry & 0xFF, monitor_entry >> 8}},
    // OPEN, CLOSE, CHKIN, CKOUT, CLRCH, BASIN, BSOUT, STOP, GETIN, CLALL,
    // $032C, LOAD, SAVE.
    {open_ram_vector, {0x53, 0xEF, 0x5D, 0xEE, 0x18, 0xED, 0x60, 0xED, 0x0C, 0xEF, 0xE8, 0xEB, 0x4B, 0xEC,
                       0x65, 0xF2, 0xD9, 0xEB, 0x08, 0xEF, 0x4C, 0xF4, 0x4A, 0xF0, 0xA4, 0xF1}},
    {0x0473, {0xE6, 0x3B, 0xD0, 0x02, 0xE6, 0x3C, 0x78, 0x8D, 0x3F, 0xFF, 0xA0, 0x00, 0xB1, 0x3B, 0x8D, 0x3E,
              0xFF, 0x58, 0xC9, 0x3A, 0xB0, 0x0A, 0xC9, 0x20, 0xF0, 0xE6, 0x38, 0xE9, 0x30, 0x38, 0xE9, 0xD0,
              0x60, 0x8D, 0x9C, 0x04, 0x78, 0x8D, 0x3F, 0xFF, 0xB1, 0x00, 0x8D, 0x3E, 0xFF, 0x58, 0x60}},
    {0x04A5, {0x78, 0x8D, 0x3F, 0xFF, 0xB1, 0x3B, 0x8D, 0x3E, 0xFF, 0x58, 0x60, 0x78, 0x8D, 0x3F, 0xFF, 0xB1,
              0x22, 0x8D, 0x3E, 0xFF, 0x58, 0x60, 0x78, 0x8D, 0x3F, 0xFF, 0xB1, 0x24, 0x8D, 0x3E, 0xFF, 0x58,
              0x60, 0x78, 0x8D, 0x3F, 0xFF, 0xB1, 0x6F, 0x8D, 0x3E, 0xFF, 0x58, 0x60, 0x78, 0x8D, 0x3F, 0xFF,
              0xB1, 0x5F, 0x8D, 0x3E, 0xFF, 0x58, 0x60, 0x78, 0x8D, 0x3F, 0xFF, 0xB1, 0x64, 0x8D, 0x3E, 0xFF,
              0x58, 0x60}},
}};

// The TED's registers after start: timer 1's reload $39F1, the raster
// interrupt on for the system's line 204 (the KERNAL's start sets $CC).
constexpr std::array<std::uint8_t, ted_register::count> system_ted_registers = {
    0xF1, 0x39, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x08, 0xFF, 0x00, 0x02, 0xCC, 0xFC, 0xC8, 0x00, 0x00,
    0xC0, 0x00, 0xC4, 0xD1, 0x08, 0xF1, 0xDB, 0xF5, 0xF7, 0xEE, 0xFD, 0xE8, 0xFF, 0x01, 0xC8, 0xD7,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
};

std::uint64_t timer_period(const ted_timer& timer, unsigned index) {
  // Timer 1 reloads at zero, and a reload of 0 counts the whole 65,536;
  // timers 2 and 3 run on from $FFFF.
  if (index == 0 && timer.reload != 0) return timer.reload;
  return 65536;
}

// Sets an interrupt flag, noting when it went up.
void raise_flag(ted_machine& m, std::uint8_t bit, std::uint64_t at) {
  if (!(m.irq_flags & bit)) m.flag_set_at[static_cast<unsigned>(std::countr_zero(bit))] = at;
  m.irq_flags = static_cast<std::uint8_t>(m.irq_flags | bit);
}

void catch_up_timer(ted_machine& m, unsigned index, std::uint64_t now) {
  ted_timer& timer = m.timers[index];
  if (!timer.running || now < timer.zero_at) return;
  const std::uint64_t period = timer_period(timer, index);
  raise_flag(m, timer_irq_bits[index], timer.zero_at);
  timer.zero_at += period * ((now - timer.zero_at) / period + 1);
}

unsigned raster_compare(const ted_machine& m) {
  return (m.ted[ted_register::irq_enable] & 1u) << 8 | m.ted[ted_register::raster_compare];
}

// The first start of the compare line after `now`; never for a line past the
// frame's last.
std::uint64_t next_raster_match(unsigned line, std::uint64_t now) {
  if (line >= lines_per_frame) return never;
  const std::uint64_t frame_start = now - now % cycles_per_frame;
  std::uint64_t at = frame_start + std::uint64_t{line} * cycles_per_line;
  if (at <= now) at += cycles_per_frame;
  return at;
}

void catch_up_raster(ted_machine& m, std::uint64_t now) {
  if (now < m.raster_at) return;
  raise_flag(m, irq_raster, m.raster_at);
  m.raster_at += cycles_per_frame * ((now - m.raster_at) / cycles_per_frame + 1);
}

void catch_up(ted_machine& m, std::uint64_t now) {
  for (unsigned i = 0; i < timer_count; ++i) catch_up_timer(m, i, now);
  catch_up_raster(m, now);
}

// No code to fetch the quick way: the I/O pages.
constexpr std::array<std::uint8_t, 256> no_code{};

struct rom_layout;
const rom_layout& rom();
const std::uint8_t* rom_bytes_at(std::size_t offset);
const std::uint8_t* rom_code_at(std::size_t offset);

void select_rom(ted_machine& m, bool selected) {
  m.rom_selected = selected;
  for (unsigned page = 0x80; page < 0xFD; ++page) {
    const std::size_t offset = (page - 0x80u) * 256;
    m.read_page[page] = selected ? rom_bytes_at(offset) : m.ram.data() + page * 256;
    m.code_page[page] = selected ? rom_code_at(offset) : m.known.data() + page * 256;
  }
}

// The machine stops the CPU after the instruction under way.
void stop_for(ted_machine& m, machine_fault fault, std::uint16_t address) {
  if (m.fault == machine_fault::none) {
    m.fault = fault;
    m.fault_address = address;
  }
  m.next_event = 0;
}

bool in_io(std::uint16_t address) { return address >= 0xFD00 && address < 0xFF40; }

bool reads_rom(const ted_machine& m, std::uint16_t address) {
  return m.rom_selected && address >= 0x8000 && !in_io(address);
}

// The ROM's upper half laid out from the stubs, once: the byte at each
// address, and whether it belongs to a stub that runs.
struct rom_layout {
  std::array<std::uint8_t, 0x8000> bytes;
  std::array<std::uint8_t, 0x8000> stub_code;
};

rom_layout make_rom_layout() {
  rom_layout r;
  r.bytes.fill(rts_opcode);
  r.stub_code.fill(0);
  for (const rom_stub& stub : rom_stubs) {
    for (unsigned i = 0; i < stub.size; ++i) {
      r.bytes[stub.address - 0x8000u + i] = stub.bytes[i];
      r.stub_code[stub.address - 0x8000u + i] = stub.code ? 1 : 0;
    }
  }
  // The monitor's entry is fetched the slow way, where the machine sees it.
  r.stub_code[monitor_entry - 0x8000u] = 0;
  return r;
}

// Laid out once, when the program starts (after the stubs, which are
// constants).
extern const rom_layout rom_table;

const rom_layout& rom() { return rom_table; }
const std::uint8_t* rom_bytes_at(std::size_t offset) { return rom_table.bytes.data() + offset; }
const std::uint8_t* rom_code_at(std::size_t offset) { return rom_table.stub_code.data() + offset; }

void note_rom_call(ted_machine& m, std::uint16_t address) {
  auto at = std::lower_bound(m.rom_calls.begin(), m.rom_calls.end(), address);
  if (at != m.rom_calls.end() && *at == address) return;
  if (m.rom_calls.size() < max_rom_calls) m.rom_calls.insert(at, address);
}

// The cycle of a write to the TED by the instruction under way: stores write
// in their last cycle, read-modify-write instructions in their last two.
struct write_timing {
  std::array<std::uint8_t, 256> last{};
  std::array<std::uint8_t, 256> twice{};
};

write_timing make_write_timing() {
  write_timing t;
  for (unsigned op = 0; op < 256; ++op) {
    const opcode_info& info = opcode_table[op];
    t.last[op] = static_cast<std::uint8_t>(info.cycles - 1);
    const std::string_view name = info.mnemonic;
    const bool modifies = name == "ASL" || name == "LSR" || name == "ROL" || name == "ROR" || name == "INC" ||
                          name == "DEC" || name == "SLO" || name == "RLA" || name == "SRE" || name == "RRA" ||
                          name == "DCP" || name == "ISC";
    t.twice[op] = modifies && info.mode != address_mode::accumulator ? 1 : 0;
  }
  return t;
}

extern const write_timing write_timing_table;

const write_timing& timing() { return write_timing_table; }

// The CPU cycle, counted from the instruction's start, of a write to the TED.
unsigned write_offset(ted_machine& m) {
  const std::uint64_t start = m.cpu.cycles;
  if (m.write_instruction != start) {
    m.write_instruction = start;
    m.write_index = 0;
  } else {
    ++m.write_index;
  }
  const write_timing& t = timing();
  const std::uint8_t op = m.cpu.opcode;
  const unsigned last = t.last[op];
  if (!t.twice[op]) return last;
  return last - (m.write_index == 0 ? 1u : 0u);
}

clock_position write_position(ted_machine& m, unsigned offset) {
  return advance_clock(m.clock, m.cpu_position(), offset);
}

// The single-clock cycle of a write to the TED.
std::uint64_t write_cycle(ted_machine& m) { return write_position(m, write_offset(m)).cycle; }

bool key_held(const ted_machine& m, std::uint64_t now) {
  return m.key != 255 && now >= m.key_down_at && now < m.key_up_at;
}

std::uint8_t ted_read(ted_machine& m, unsigned r) {
  const std::uint64_t now = m.cpu.cycles;
  switch (r) {
    case ted_register::timer1_low: case ted_register::timer1_low + 1:
    case ted_register::timer2_low: case ted_register::timer2_low + 1:
    case ted_register::timer3_low: case ted_register::timer3_low + 1: {
      const unsigned index = r / 2;
      catch_up_timer(m, index, now);
      m.timers[index].touched = true;
      const std::uint16_t counter = timer_counter(m, static_cast<int>(index));
      return static_cast<std::uint8_t>(r & 1 ? counter >> 8 : counter);
    }
    case ted_register::keyboard_latch: {
      // A held key of a group the latch selects reads as a 0 bit.
      if (!key_held(m, now) || (m.key_latch >> (m.key >> 3) & 1u)) return 0xFF;
      return static_cast<std::uint8_t>(~(1u << (m.key & 7u)));
    }
    case ted_register::irq_flags: {
      catch_up(m, now);
      const bool pending = (m.irq_flags & m.ted[ted_register::irq_enable] & irq_sources) != 0;
      return static_cast<std::uint8_t>(m.irq_flags | irq_flags_read_ones | (pending ? irq_any : 0));
    }
    case ted_register::irq_enable:
      return static_cast<std::uint8_t>(m.ted[r] | irq_enable_read_ones);
    case ted_register::bank_status:
      return static_cast<std::uint8_t>((m.ted[r] & 0xFE) | (m.rom_selected ? 1 : 0));
    case ted_register::raster_line_high:
      m.raster_touched = true;
      return static_cast<std::uint8_t>(0xFE | raster_line_at(now) >> 8);
    case ted_register::raster_line_low:
      m.raster_touched = true;
      return static_cast<std::uint8_t>(raster_line_at(now));
    case ted_register::raster_column:
      // 4 a single-clock cycle: 0 at cycle 7 of the line, $C8 at cycle 0.
      return static_cast<std::uint8_t>((now % cycles_per_line * 4 + 200) % (cycles_per_line * 4));
    case ted_register::select_rom: case ted_register::select_ram:
      return 0xFF;
    default:
      return m.ted[r];
  }
}

void ted_write(ted_machine& m, unsigned r, std::uint8_t value) {
  const std::uint64_t now = m.cpu.cycles;
  switch (r) {
    case ted_register::timer1_low: {
      // Stops timer 1 and sets the low byte of its counter and its reload.
      ted_timer& timer = m.timers[0];
      catch_up_timer(m, 0, now);
      timer.stopped = static_cast<std::uint16_t>((timer_counter(m, 0) & 0xFF00) | value);
      timer.running = false;
      timer.reload = static_cast<std::uint16_t>((timer.reload & 0xFF00) | value);
      timer.touched = true;
      m.next_event = 0;
      return;
    }
    case ted_register::timer1_low + 1: {
      // Sets the high byte of the reload and starts timer 1 from it.
      ted_timer& timer = m.timers[0];
      catch_up_timer(m, 0, now);
      timer.reload = static_cast<std::uint16_t>((timer.reload & 0x00FF) | value << 8);
      timer.running = true;
      timer.zero_at = now + timer_period(timer, 0);
      timer.touched = true;
      m.next_event = 0;
      return;
    }
    case ted_register::timer2_low: case ted_register::timer2_low + 1:
    case ted_register::timer3_low: case ted_register::timer3_low + 1: {
      // Timers 2 and 3 have no reload: the low byte stops the counter and
      // sets its low byte, the high byte sets its high byte and starts it
      // from there.
      const unsigned index = r / 2;
      ted_timer& timer = m.timers[index];
      catch_up_timer(m, index, now);
      unsigned counter = timer_counter(m, static_cast<int>(index));
      counter = r & 1 ? (counter & 0x00FF) | unsigned{value} << 8 : (counter & 0xFF00) | value;
      timer.running = (r & 1) != 0;
      if (timer.running) {
        timer.zero_at = now + (counter == 0 ? 65536 : counter);
      } else {
        timer.stopped = static_cast<std::uint16_t>(counter);
      }
      timer.touched = true;
      m.next_event = 0;
      return;
    }
    case ted_register::irq_flags:
      // Writing 1s acknowledges.
      catch_up(m, now);
      m.irq_flags = static_cast<std::uint8_t>(m.irq_flags & ~(value & irq_sources));
      m.next_event = 0;
      return;
    case ted_register::irq_enable: case ted_register::raster_compare: {
      catch_up(m, now);
      const std::uint8_t old_value = m.ted[r];
      const unsigned old_compare = raster_compare(m);
      m.ted[r] = value;
      const unsigned compare = raster_compare(m);
      m.raster_at = next_raster_match(compare, now);
      // A compare made equal to the line in progress flags it at once.
      if (compare != old_compare && compare == raster_line_at(now)) raise_flag(m, irq_raster, now);
      if (r == ted_register::irq_enable) {
        for (unsigned bit = 0; bit < 8; ++bit) {
          if (value & ~old_value & (1u << bit)) m.enabled_at[bit] = now;
        }
      }
      // The system's handler moves the compare between its two lines itself.
      const bool systems = m.rom_selected && in_rom_stub(m.cpu.pc);
      if (!systems && (r == ted_register::raster_compare || (value & ~old_value & irq_raster))) {
        m.raster_touched = true;
      }
      for (unsigned i = 0; i < timer_count; ++i) {
        if (r == ted_register::irq_enable && (value & timer_irq_bits[i])) m.timers[i].touched = true;
      }
      m.next_event = 0;
      return;
    }
    case ted_register::keyboard_latch:
      m.key_latch = m.key_select;
      m.ted[r] = value;
      return;
    case ted_register::voice1_low: case ted_register::voice2_low: case ted_register::voice2_high:
    case ted_register::sound_control: case ted_register::voice1_high:
      ++m.sound_writes;
      if (m.watch_sound_writes && m.ted[r] != value) {
        m.sound_written = true;
        m.next_event = 0;
      }
      m.ted[r] = value;
      if (m.sound_log) m.sound_log->push_back({write_cycle(m), static_cast<std::uint8_t>(r), value});
      return;
    case ted_register::screen_control:
      clock_write_screen(m.clock, write_cycle(m), value);
      m.ted[r] = value;
      return;
    case ted_register::bank_status: {
      const bool single = (value & 0x02) != 0;
      if (single != m.clock.single) {
        // The CPU's clock changes from the write's cycle on.
        const unsigned offset = write_offset(m);
        m.rebase_from = write_position(m, offset);
        m.rebase_offset = offset;
        m.rebase_at = m.cpu.cycles;
        m.clock_rebased = true;
        clock_write_single(m.clock, single);
      }
      m.ted[r] = value;
      return;
    }
    case ted_register::select_rom:
      select_rom(m, true);
      return;
    case ted_register::select_ram:
      select_rom(m, false);
      return;
    default:
      m.ted[r] = value;
      return;
  }
}

}  // namespace

// Each stub does what music routines need of the system, and nothing else.
const std::array<rom_stub, 33> rom_stubs = {{
    // The interrupt entry: saves A, X and Y, selects the system ROM bank, and
    // goes on at the dispatch.
    //   PHA; TXA; PHA; TYA; PHA; STA $FDD0; JMP $CE00
    {irq_entry, 11, true, {0x48, 0x8A, 0x48, 0x98, 0x48, 0x8D, 0xD0, 0xFD, 0x4C, irq_dispatch & 0xFF, irq_dispatch >> 8}},
    // The dispatch: the B bit of the pushed status tells BRK from IRQ.
    //   TSX; LDA $0104,X; AND #$10; BEQ +3; JMP ($0316); JMP ($0314)
    {irq_dispatch, 14, true,
     {0xBA, 0xBD, 0x04, 0x01, 0x29, 0x10, 0xF0, 0x03, 0x6C, brk_ram_vector & 0xFF, brk_ram_vector >> 8, 0x6C,
      irq_ram_vector & 0xFF, irq_ram_vector >> 8}},
    // The system's handler, in the KERNAL's order: the cassette's time-out
    // where timer 1's flag and enable are both set (it acknowledges timer 1
    // and returns into the tape routine with the stack pointer from $07BF:
    // a crash for a tune that leaves it there); out through the exit
    // without the raster's flag; else acknowledges the raster and, for the
    // compare of line 161 ($A1, bit 6 clear), sets line 204 ($CC) and
    // leaves, or for line 204 goes on through ($0312).
    //   LDA $FF09; AND $FF0A; AND #$08; BEQ +; STA $FF09; SEI; LDX $07BF; TXS;
    //   SEC; RTS; +LDA $FF09; AND #$02; BNE raster; JMP $FCBE;
    //   raster STA $FF09; BIT $FF0B; BVS line204; LDA #$CC; STA $FF0B;
    //   JMP $FCBE; line204 JMP ($0312)
    {system_irq_handler, 49, true,
     {0xAD, 0x09, 0xFF, 0x2D, 0x0A, 0xFF, 0x29, 0x08, 0xF0, 0x0A, 0x8D, 0x09, 0xFF, 0x78, 0xAE, 0xBF, 0x07,
      0x9A, 0x38, 0x60, 0xAD, 0x09, 0xFF, 0x29, 0x02, 0xD0, 0x03, 0x4C, 0xBE, 0xFC, 0x8D, 0x09, 0xFF, 0x2C,
      0x0B, 0xFF, 0x70, 0x08, 0xA9, 0xCC, 0x8D, 0x0B, 0xFF, 0x4C, 0xBE, 0xFC, 0x6C, 0x12, 0x03}},
    // The once-a-frame service where ($0312) leads: the clock, the sound
    // durations, the keyboard scan with interrupts enabled and $FB at 0;
    // then, at $CE58 (where a hook that skips the service goes on), the
    // compare back to line 161 and out.
    //   JSR $CFBF; JSR $CECD; LDA $FB; PHA; LDA #0; STA $FB; CLI; JSR $DB11;
    //   PLA; STA $FB; NOP; NOP; $CE58: LDA #$A1; STA $FF0B; JMP $FCBE
    {frame_service, 30, true,
     {0x20, 0xBF, 0xCF, 0x20, 0xCD, 0xCE, 0xA5, 0xFB, 0x48, 0xA9, 0x00, 0x85, 0xFB, 0x58, 0x20, 0x11,
      0xDB, 0x68, 0x85, 0xFB, 0xEA, 0xEA, 0xA9, 0xA1, 0x8D, 0x0B, 0xFF, 0x4C, 0xBE, 0xFC}},
    // The sound durations: for voice 2, then voice 1, a counter at
    // $04FC/$04FE (voice 1) or $04FD/$04FF (voice 2) that is not zero counts
    // up; where it reaches zero the voice goes off in $FF11 (AND $EF for
    // voice 1, $9F for voice 2). Returns X = $FF.
    //   LDX #1; -LDA $04FC,X; ORA $04FE,X; BEQ +; INC $04FC,X; BNE +;
    //   INC $04FE,X; BNE +; LDA $FF11; AND masks,X; STA $FF11; +DEX; BPL -;
    //   RTS; masks !byte $EF, $9F
    {sound_count_down, 35, true,
     {0xA2, 0x01, 0xBD, 0xFC, 0x04, 0x1D, 0xFE, 0x04, 0xF0, 0x13, 0xFE, 0xFC, 0x04, 0xD0, 0x0E, 0xFE, 0xFE, 0x04,
      0xD0, 0x09, 0xAD, 0x11, 0xFF, 0x3D, 0xEE, 0xCE, 0x8D, 0x11, 0xFF, 0xCA, 0x10, 0xE2, 0x60, 0xEF, 0x9F}},
    // UDTIM: the clock at $A3-$A5 (high byte first) one on, back to 0 at 24
    // hours ($4F1A01); then the keyboard row of RUN/STOP, read until two
    // reads agree, into $91 with bits 0-6 set (returned in A).
    //   INC $A5; BNE +; INC $A4; BNE +; INC $A3; +LDA $A3; CMP #$4F; BNE stop;
    //   LDA $A4; CMP #$1A; BNE stop; LDA $A5; CMP #$01; BNE stop; LDA #0;
    //   STA $A3; STA $A4; STA $A5; stop LDA #$7F; STA $FD30; STA $FF08;
    //   -LDA $FF08; CMP $FF08; BNE -; ORA #$7F; STA $91; RTS
    {clock_tick, 57, true,
     {0xE6, 0xA5, 0xD0, 0x06, 0xE6, 0xA4, 0xD0, 0x02, 0xE6, 0xA3, 0xA5, 0xA3, 0xC9, 0x4F, 0xD0, 0x14, 0xA5, 0xA4,
      0xC9, 0x1A, 0xD0, 0x0E, 0xA5, 0xA5, 0xC9, 0x01, 0xD0, 0x08, 0xA9, 0x00, 0x85, 0xA3, 0x85, 0xA4, 0x85, 0xA5,
      0xA9, 0x7F, 0x8D, 0x30, 0xFD, 0x8D, 0x08, 0xFF, 0xAD, 0x08, 0xFF, 0xCD, 0x08, 0xFF, 0xD0, 0xF8, 0x09, 0x7F,
      0x85, 0x91, 0x60}},
    // The clock's frame on the PAL KERNAL: $07FD counts down, and each time
    // it passes below zero it starts again from 4 with a tick of its own:
    // 6 ticks in 5 frames.
    //   DEC $07FD; BPL +; LDA #4; STA $07FD; JSR $CEF0; +JMP $CEF0
    {frame_clock, 16, true,
     {0xCE, 0xFD, 0x07, 0x10, 0x08, 0xA9, 0x04, 0x8D, 0xFD, 0x07, 0x20, 0xF0, 0xCE, 0x4C, 0xF0, 0xCE}},
    // The keyboard scan: the player keeps the index of the key held in $C6.
    //   RTS
    {keyboard_scan, 1, true, {0x60}},
    // BASIC's SOUND: $80 the voice (0, 1: voice 1 or 2 square; 2: voice 2
    // noise), $7E/$7F the frequency, Y/A the duration in frames. A duration
    // that is not 0 first waits for the voice's last one to count out (which
    // needs the interrupt of line 204); 0 counts as 1. Then, with interrupts
    // off, minus the duration into the voice's counter, the frequency into its
    // registers (the high bits into bits 0-1 of $FF12 or $FF10) and the voice
    // on in $FF11; out with CLI, X = the voice, A = $FF11.
    //   pha; tya; pha; ldy $80; cpy #2; bcc +; ldy #1; + tsx; lda $0101,x; ora $0102,x; bne wait; inc
    //   $0101,x; bne set; wait lda $04fc,y; ora $04fe,y; bne wait; set sei; lda #0; sec; sbc $0101,x; sta
    //   $04fc,y; lda #0; sbc $0102,x; sta $04fe,y; pla; pla; lda $7e; sta $ff0e,y; ldx hireg,y; lda $7f; eor
    //   $ff00,x; and #3; eor $ff00,x; sta $ff00,x; ldx $80; lda $ff11; ora bits,x; sta $ff11; cli; rts;
    //   hireg !byte $12, $10; bits !byte $10, $20, $40
    {0xB861, 92, true,
     {0x48, 0x98, 0x48, 0xA4, 0x80, 0xC0, 0x02, 0x90, 0x02, 0xA0, 0x01, 0xBA, 0xBD, 0x01, 0x01, 0x1D, 0x02,
      0x01, 0xD0, 0x05, 0xFE, 0x01, 0x01, 0xD0, 0x08, 0xB9, 0xFC, 0x04, 0x19, 0xFE, 0x04, 0xD0, 0xF8, 0x78,
      0xA9, 0x00, 0x38, 0xFD, 0x01, 0x01, 0x99, 0xFC, 0x04, 0xA9, 0x00, 0xFD, 0x02, 0x01, 0x99, 0xFE, 0x04,
      0x68, 0x68, 0xA5, 0x7E, 0x99, 0x0E, 0xFF, 0xBE, 0xB8, 0xB8, 0xA5, 0x7F, 0x5D, 0x00, 0xFF, 0x29, 0x03,
      0x5D, 0x00, 0xFF, 0x9D, 0x00, 0xFF, 0xA6, 0x80, 0xAD, 0x11, 0xFF, 0x1D, 0xBA, 0xB8, 0x8D, 0x11, 0xFF,
      0x58, 0x60, 0x12, 0x10, 0x10, 0x20, 0x40}},
    // BASIC's VOL: X the volume, into $80 and $FF11's low bits (A = $FF11);
    // 9 or more is BASIC's ILLEGAL QUANTITY error, through ($0300).
    //   cpx #9; bcs +; stx $80; lda $ff11; and #$f0; ora $80; sta $ff11; rts; + ldx #$0e; jmp ($0300)
    {0xB8C0, 22, true,
     {0xE0, 0x09, 0xB0, 0x0D, 0x86, 0x80, 0xAD, 0x11, 0xFF, 0x29, 0xF0, 0x05, 0x80, 0x8D, 0x11, 0xFF, 0x60,
      0xA2, 0x0E, 0x6C, 0x00, 0x03}},
    // BASIC's READY: X = $80 and on through ($0300).
    //   ldx #$80; jmp ($0300)
    {0x867E, 5, true,
     {0xA2, 0x80, 0x6C, 0x00, 0x03}},
    // BASIC's error handler, where ($0300) leads: the message (not shown),
    // then the main loop through ($0302).
    //   jmp ($0302)
    {0x8686, 3, true,
     {0x6C, 0x02, 0x03}},
    // BASIC's main loop, where ($0302) leads: it waits for input with
    // interrupts on.
    //   cli; - jmp -
    {0x8712, 4, true,
     {0x58, 0x4C, 0x13, 0x87}},
    // BASIC's next statement: the program that called the machine code goes on
    // to its end, and READY.
    //   jmp $867e
    {0x8BDC, 3, true,
     {0x4C, 0x7E, 0x86}},
    // GETIN through ($0328): the next character of the keyboard buffer
    // ($EF waiting, from $0527), or A = 0; carry clear. The taking of a
    // character goes on past $EBE8, where BASIN's vector leads.
    //   lda $ef; bne +; clc; rts; + jmp $ebf0
    {0xEBD9, 9, true,
     {0xA5, 0xEF, 0xD0, 0x02, 0x18, 0x60, 0x4C, 0xF0, 0xEB}},
    //   sei; ldy $0527; ldx #0; - lda $0528,x; sta $0527,x; inx; cpx $ef; bne -; dec $ef; tya; cli; clc; rts
    {0xEBF0, 23, true,
     {0x78, 0xAC, 0x27, 0x05, 0xA2, 0x00, 0xBD, 0x28, 0x05, 0x9D, 0x27, 0x05, 0xE8, 0xE4, 0xEF, 0xD0, 0xF5,
      0xC6, 0xEF, 0x98, 0x58, 0x18, 0x60}},
    // BSOUT through ($0324): the character goes to the screen.
    //   clc; rts
    {0xEC4B, 2, true,
     {0x18, 0x60}},
    // CHKIN through ($031C): no drive answers: device not present.
    //   lda #5; sec; rts
    {0xED18, 4, true,
     {0xA9, 0x05, 0x38, 0x60}},
    // CKOUT through ($031E): device not present.
    //   lda #5; sec; rts
    {0xED60, 4, true,
     {0xA9, 0x05, 0x38, 0x60}},
    // CLOSE through ($031A).
    //   clc; rts
    {0xEE5D, 2, true,
     {0x18, 0x60}},
    // CLALL through ($032A), and CLRCH through ($0320): nothing is open.
    //   rts; nop; nop; nop; rts
    {0xEF08, 5, true,
     {0x60, 0xEA, 0xEA, 0xEA, 0x60}},
    // OPEN through ($0318): the file opens, serial devices included.
    //   clc; rts
    {0xEF53, 2, true,
     {0x18, 0x60}},
    // LOAD through ($032E): device not present.
    //   lda #5; sec; rts
    {0xF04A, 4, true,
     {0xA9, 0x05, 0x38, 0x60}},
    // STOP through ($0326): Z set while RUN/STOP is held, as UDTIM last read
    // it into $91.
    //   lda $91; cmp #$7f; rts
    {0xF265, 5, true,
     {0xA5, 0x91, 0xC9, 0x7F, 0x60}},
    // PRIMM: prints the zero-terminated text after the JSR through BSOUT and
    // returns past its 0, A, X and Y kept, $BC/$BD the pointer.
    //   pha; txa; pha; tya; pha; tsx; lda $0104,x; sta $bc; lda $0105,x; sta $bd; - inc $bc; bne +; inc $bd;
    //   + ldy #0; lda ($bc),y; beq +; jsr $ffd2; jmp -; + tsx; lda $bc; sta $0104,x; lda $bd; sta $0105,x;
    //   pla; tay; pla; tax; pla; rts
    {0xFBD8, 51, true,
     {0x48, 0x8A, 0x48, 0x98, 0x48, 0xBA, 0xBD, 0x04, 0x01, 0x85, 0xBC, 0xBD, 0x05, 0x01, 0x85, 0xBD, 0xE6,
      0xBC, 0xD0, 0x02, 0xE6, 0xBD, 0xA0, 0x00, 0xB1, 0xBC, 0xF0, 0x06, 0x20, 0xD2, 0xFF, 0x4C, 0xE8, 0xFB,
      0xBA, 0xA5, 0xBC, 0x9D, 0x04, 0x01, 0xA5, 0xBD, 0x9D, 0x05, 0x01, 0x68, 0xA8, 0x68, 0xAA, 0x68, 0x60}},
    // The serial bus with no drive attached: every routine sets bit 7 of the
    // status $90 (device not present) and returns A = 0 (ACPTR's byte).
    // Then SETTIM (A, X, Y into the clock, low byte first) and RDTIM (the
    // clock into A, X, Y), interrupts enabled after both.
    //   lda $90; ora #$80; sta $90; lda #0; rts; sei; sta $a5; stx $a4; sty $a3; cli; rts; sei; lda $a5; ldx
    //   $a4; ldy $a3; cli; rts
    {0xFC10, 27, true,
     {0xA5, 0x90, 0x09, 0x80, 0x85, 0x90, 0xA9, 0x00, 0x60, 0x78, 0x85, 0xA5, 0x86, 0xA4, 0x84, 0xA3, 0x58,
      0x60, 0x78, 0xA5, 0xA5, 0xA6, 0xA4, 0xA4, 0xA3, 0x58, 0x60}},
    // The KERNAL's jump table: PRIMM.
    //   jmp $fbd8
    {0xFF4F, 3, true,
     {0x4C, 0xD8, 0xFB}},
    // SECOND and TKSA: the serial bus.
    //   jmp $fc10; jmp $fc10
    {0xFF93, 6, true,
     {0x4C, 0x10, 0xFC, 0x4C, 0x10, 0xFC}},
    // ACPTR, CIOUT, UNTLK, UNLSN, LISTEN, TALK: the serial bus; READST.
    //   jmp $fc10; jmp $fc10; jmp $fc10; jmp $fc10; jmp $fc10; jmp $fc10; lda $90; rts
    {0xFFA5, 21, true,
     {0x4C, 0x10, 0xFC, 0x4C, 0x10, 0xFC, 0x4C, 0x10, 0xFC, 0x4C, 0x10, 0xFC, 0x4C, 0x10, 0xFC, 0x4C, 0x10,
      0xFC, 0xA5, 0x90, 0x60}},
    // OPEN, CLOSE, CHKIN, CKOUT, CLRCH, BASIN, BSOUT, LOAD, SAVE through their
    // vectors; SETTIM, RDTIM; STOP, GETIN, CLALL through theirs; UDTIM.
    //   jmp ($0318); jmp ($031a); jmp ($031c); jmp ($031e); jmp ($0320); jmp ($0322); jmp ($0324); jmp
    //   ($032e); jmp ($0330); jmp $fc19; jmp $fc22; jmp ($0326); jmp ($0328); jmp ($032a); jmp $cef0
    {0xFFC0, 45, true,
     {0x6C, 0x18, 0x03, 0x6C, 0x1A, 0x03, 0x6C, 0x1C, 0x03, 0x6C, 0x1E, 0x03, 0x6C, 0x20, 0x03, 0x6C, 0x22,
      0x03, 0x6C, 0x24, 0x03, 0x6C, 0x2E, 0x03, 0x6C, 0x30, 0x03, 0x4C, 0x19, 0xFC, 0x4C, 0x22, 0xFC, 0x6C,
      0x26, 0x03, 0x6C, 0x28, 0x03, 0x6C, 0x2A, 0x03, 0x4C, 0xF0, 0xCE}},
    // The exit: the ROM bank from before the interrupt (kept in $FB), then
    // Y, X and A, then RTI (which is also where the NMI vector leads).
    //   LDX $FB; STA $FDD0,X; PLA; TAY; PLA; TAX; PLA; RTI
    {irq_exit, 11, true, {0xA6, 0xFB, 0x9D, 0xD0, 0xFD, 0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40}},
    // The monitor: waits for keys with interrupts enabled.
    //   CLI; JMP *
    {monitor_entry, 4, true, {0x58, 0x4C, (monitor_entry + 1) & 0xFF, (monitor_entry + 1) >> 8}},
    // The IRQ vector, pointing to the entry.
    {irq_vector, 2, false, {irq_entry & 0xFF, irq_entry >> 8}},
}};

namespace {
const rom_layout rom_table = make_rom_layout();
const write_timing write_timing_table = make_write_timing();
}  // namespace

bool in_rom_stub(std::uint16_t address) {
  return address >= 0x8000 && (address == monitor_entry || rom().stub_code[address - 0x8000u]);
}

std::uint8_t rom_byte(std::uint16_t address) {
  return address >= 0x8000 ? rom().bytes[address - 0x8000u] : rts_opcode;
}

std::uint8_t machine_read_slow(ted_machine& m, std::uint16_t address) {
  if (address >= 0xFF00 && address < 0xFF40) return ted_read(m, address & 0x3Fu);
  if (address == key_select_address) return m.key_select;
  if (in_io(address)) return 0xFF;  // the other chips: nothing a tune needs
  return reads_rom(m, address) ? rom_byte(address) : m.ram[address];
}

std::uint8_t machine_fetch_slow(ted_machine& m, std::uint16_t address) {
  if (address == trap_address && m.returned) {
    m.returned = false;
    m.at_trap = true;
    m.trap_cycle = m.cpu.cycles;
    m.next_event = 0;
    return nop_opcode;
  }
  if (in_io(address)) {
    stop_for(m, machine_fault::unknown_code, address);
    return nop_opcode;
  }
  if (reads_rom(m, address)) {
    if (address == monitor_entry) {
      m.in_monitor = true;
      m.next_event = 0;
    } else if (!in_rom_stub(address)) {
      note_rom_call(m, address);
    }
    return rom_byte(address);
  }
  if (!m.known[address]) {
    stop_for(m, machine_fault::unknown_code, address);
    return nop_opcode;
  }
  return m.ram[address];
}

void machine_write_slow(ted_machine& m, std::uint16_t address, std::uint8_t value) {
  if (address >= 0xFF40) {
    // RAM, whichever is selected: writes never reach the ROM.
    m.ram[address] = value;
    m.known[address] = 1;
    m.dirty[address >> 14] |= std::uint64_t{1} << (address >> 8 & 63);
  } else if (address >= 0xFF00) {
    ted_write(m, address & 0x3Fu, value);
  } else if (address == key_select_address) {
    m.key_select = value;
  }
  // The rest of $FD00-$FEFF: the other chips; nothing a tune needs.
}

void machine_power_on(ted_machine& m, std::string_view image, power_on how) {
  m.cpu = cpu6502{};
  m.cpu.s = 0xFF;
  m.cpu.p = flag_u | flag_i;
  m.ram.fill(0);
  m.known.fill(0);
  std::copy(system_zero_page.begin(), system_zero_page.end(), m.ram.begin());
  std::fill_n(m.known.begin(), system_zero_page.size(), std::uint8_t{1});
  for (const system_bytes& bytes : system_ram) {
    for (std::size_t i = 0; i < bytes.values.size(); ++i) {
      m.ram[bytes.address + i] = bytes.values[i];
      m.known[bytes.address + i] = 1;
    }
  }
  const std::size_t size = std::min<std::size_t>(image.size(), image_end - image_start);
  std::copy_n(image.begin(), size, m.ram.begin() + image_start);
  std::fill_n(m.known.begin() + image_start, size, std::uint8_t{1});
  m.dirty.fill(~std::uint64_t{0});

  m.ted = system_ted_registers;
  reset_clock(m.clock);
  m.clock.screen = m.ted[ted_register::screen_control];
  m.clock.single = (m.ted[ted_register::bank_status] & 0x02) != 0;
  m.half_at = never;
  m.half = 0;
  m.clock_rebased = false;
  // The KERNAL's reset left timer 1 running from $39F1 and all three
  // timers' flags latched, their interrupts off.
  m.timers = {};
  m.timers[0].reload = system_timer1;
  m.timers[0].zero_at = system_timer1;
  m.irq_flags = irq_timer1 | irq_timer2 | irq_timer3;
  m.flag_set_at = {};
  m.enabled_at = {};
  m.raster_touched = false;
  if (!how.system_interrupt) m.ted[ted_register::irq_enable] &= static_cast<std::uint8_t>(~irq_raster);
  m.raster_at = next_raster_match(raster_compare(m), 0);
  for (unsigned page = 0; page < 0x80; ++page) {
    m.read_page[page] = m.ram.data() + page * 256;
    m.code_page[page] = m.known.data() + page * 256;
  }
  for (unsigned page = 0xFD; page < 0x100; ++page) {
    m.read_page[page] = nullptr;
    m.code_page[page] = no_code.data();
  }
  select_rom(m, how.rom_selected);
  m.key_select = m.key_latch = 0xFF;
  m.key = 255;
  m.key_down_at = m.key_up_at = never;

  m.next_event = 0;
  m.limit = 0;
  m.at_trap = false;
  m.trap_cycle = 0;
  m.return_s = 0xFF;
  m.returned = false;
  m.fault = machine_fault::none;
  m.fault_address = 0;
  m.interrupt_taken = false;
  m.stack_wrapped = false;
  m.brk_count = 0;
  m.first_brk_address = m.last_brk_address = 0;
  m.first_brk_cycle = 0;
  m.in_monitor = false;
  m.rom_calls.clear();
  m.watch_sound_writes = m.sound_written = false;
  m.sound_writes = 0;
  m.write_instruction = never;
  m.write_index = 0;
}

void machine_sync(ted_machine& m) {
  const std::uint64_t now = m.cpu.cycles;
  catch_up(m, now);
  const unsigned enabled = m.ted[ted_register::irq_enable] & irq_sources;
  const unsigned pending = m.irq_flags & enabled;
  std::uint64_t next = m.limit;
  m.cpu.irq_line = false;
  if (pending != 0) {
    // The request reaches the CPU 2 CPU cycles after it was raised; every
    // instruction takes 2 at least, so the next boundary is late enough.
    std::uint64_t since = never;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (pending & (1u << bit)) since = std::min(since, std::max(m.flag_set_at[bit], m.enabled_at[bit]));
    }
    m.cpu.irq_line = since + 2 <= now || cpu_cycles_between(m.clock, since, now) + m.cpu_position().half >= 2;
    if (!m.cpu.irq_line) next = std::min(next, now + 1);
  }
  for (unsigned i = 0; i < timer_count; ++i) {
    if ((enabled & timer_irq_bits[i]) && m.timers[i].running) next = std::min(next, m.timers[i].zero_at);
  }
  if (enabled & irq_raster) next = std::min(next, m.raster_at);
  m.next_event = next;
}

namespace {

constexpr std::uint8_t jmp_absolute = 0x4C;
constexpr std::uint8_t lda_absolute = 0xAD;
constexpr std::uint8_t lda_zero_page = 0xA5;
constexpr std::uint8_t cmp_immediate = 0xC9;
constexpr std::uint8_t cmp_absolute = 0xCD;
constexpr std::uint8_t cmp_zero_page = 0xC5;

bool is_branch(std::uint8_t opcode) { return (opcode & 0x1F) == 0x10; }

// Whether a conditional branch is taken with the flags in p.
bool branch_taken(std::uint8_t opcode, std::uint8_t p) {
  static constexpr std::uint8_t flags[4] = {flag_n, flag_v, flag_c, flag_z};
  const bool set = (p & flags[opcode >> 6]) != 0;
  return set == ((opcode & 0x20) != 0);
}

// The flags that LDA of the value, and CMP #compare after it where there is
// one, leave.
std::uint8_t poll_flags(std::uint8_t p, std::uint8_t value, bool compares, std::uint8_t compare) {
  unsigned result = value;
  p = static_cast<std::uint8_t>(p & ~(flag_n | flag_z | (compares ? flag_c : 0)));
  if (compares) {
    result = (value - compare) & 0xFFu;
    if (value >= compare) p |= flag_c;
  }
  if (result == 0) p |= flag_z;
  return static_cast<std::uint8_t>(p | (result & flag_n));
}

// The byte at an address of code that may be fetched the quick way, or -1.
int code_byte(const ted_machine& m, std::uint16_t address) {
  if (!m.code_page[address >> 8][address & 0xFF]) return -1;
  return m.read_page[address >> 8][address & 0xFF];
}

// The CPU cycles of a round of the loop from `start` to its branch back at
// `end` where each round reads the same and leaves A and the flags alike: a
// load of A, then loads and compares, all of memory that only an interrupt
// can change (as BASIC's SOUND waits for a voice's duration); else 0. `a`
// and `p` are what the next round leaves, from the memory as it is now (the
// round just run may have read some of it before an interrupt changed it).
unsigned constant_round(const ted_machine& m, std::uint16_t start, std::uint16_t end, std::uint8_t& a,
                        std::uint8_t& p) {
  const cpu6502& cpu = m.cpu;
  a = cpu.a;
  p = cpu.p;
  unsigned cycles = 0;
  bool first = true;
  for (std::uint16_t at = start; at != end;) {
    const int op = code_byte(m, at);
    if (op < 0) return 0;
    const opcode_info& info = opcode_table[static_cast<std::size_t>(op)];
    const std::string_view name = info.mnemonic;
    if (info.kind != opcode_kind::documented) return 0;
    const bool reads = name == "LDA" || name == "ORA" || name == "AND" || name == "EOR" || name == "CMP" ||
                       name == "BIT" || name == "CPX" || name == "CPY";
    if (!reads || (first && name != "LDA")) return 0;
    first = false;
    const unsigned length = static_cast<unsigned>(instruction_length(info.mode));
    if (length > static_cast<std::uint16_t>(end - at)) return 0;
    const int low = length > 1 ? code_byte(m, static_cast<std::uint16_t>(at + 1)) : 0;
    const int high = length > 2 ? code_byte(m, static_cast<std::uint16_t>(at + 2)) : 0;
    if (low < 0 || high < 0) return 0;
    const auto base = static_cast<std::uint16_t>(low | high << 8);
    unsigned address = 0;
    unsigned penalty = 0;
    switch (info.mode) {
      case address_mode::immediate:
        break;
      case address_mode::zero_page:
      case address_mode::absolute:
        address = base;
        break;
      case address_mode::zero_page_x:
        address = (base + cpu.x) & 0xFFu;
        break;
      case address_mode::absolute_x:
      case address_mode::absolute_y: {
        address = (base + (info.mode == address_mode::absolute_x ? cpu.x : cpu.y)) & 0xFFFFu;
        penalty = ((address ^ base) >> 8) != 0 ? 1 : 0;
        break;
      }
      default:
        return 0;
    }
    std::uint8_t value = static_cast<std::uint8_t>(low);
    if (info.mode != address_mode::immediate) {
      const std::uint8_t* page = m.read_page[address >> 8];
      if (!page) return 0;
      value = page[address & 0xFF];
    }
    // What the instruction makes of A and the flags.
    unsigned result = 0;
    if (name == "BIT") {
      p = static_cast<std::uint8_t>((p & ~(flag_n | flag_v | flag_z)) | (value & (flag_n | flag_v)) |
                                    ((a & value) == 0 ? flag_z : 0));
    } else {
      if (name == "LDA") {
        a = value;
        result = a;
      } else if (name == "ORA") {
        a = static_cast<std::uint8_t>(a | value);
        result = a;
      } else if (name == "AND") {
        a = static_cast<std::uint8_t>(a & value);
        result = a;
      } else if (name == "EOR") {
        a = static_cast<std::uint8_t>(a ^ value);
        result = a;
      } else {
        const std::uint8_t reg = name == "CMP" ? a : name == "CPX" ? cpu.x : cpu.y;
        result = (reg - value) & 0xFFu;
        p = static_cast<std::uint8_t>((p & ~flag_c) | (reg >= value ? flag_c : 0));
      }
      p = static_cast<std::uint8_t>((p & ~(flag_n | flag_z)) | (result & flag_n) | (result == 0 ? flag_z : 0));
    }
    cycles += info.cycles + penalty;
    at = static_cast<std::uint16_t>(at + length);
  }
  const std::uint16_t after = static_cast<std::uint16_t>(end + 2);
  return first ? 0 : cycles + (((after ^ start) >> 8) != 0 ? 4 : 3);
}

// The CPU has just gone round a loop that starts at cpu.pc and ended with
// the instruction at `end`. Where the loop can only wait (a JMP to itself; a
// load of memory that nothing but an interrupt can change, or of the raster
// line, a compare and a branch back), the whole rounds that the CPU would run
// before the next event, or before the raster line it waits for, are done at
// once: the clock moves on by their cycles, and the registers are as the
// last of them leaves them.
[[gnu::noinline]] void skip_idle_rounds(ted_machine& m, std::uint16_t end) {
  cpu6502& cpu = m.cpu;
  // Back to itself, or 2 to 9 bytes back: the loops that may only wait.
  const unsigned back = static_cast<std::uint16_t>(end - cpu.pc);
  if ((back != 0 && back - 2 > 7) || !m.skip_idle) return;
  if (cpu.i_delayed || cpu.jammed || m.fault != machine_fault::none || m.at_trap) return;
  if (cpu.irq_line && !(cpu.p & flag_i)) return;
  if (m.next_event <= cpu.cycles || m.next_event == never) return;
  const std::uint16_t start = cpu.pc;
  unsigned cycles = 0;  // CPU cycles a round
  bool raster = false;
  bool compares = false;
  std::uint8_t compare = 0;
  std::uint8_t branch = 0;
  bool constant = false;  // a loop of constant_round()'s
  std::uint8_t next_a = 0;
  std::uint8_t next_p = 0;
  if (cpu.opcode == jmp_absolute) {
    if (start != end) return;
    cycles = 3;
  } else {
    if (!is_branch(cpu.opcode)) return;
    if (code_byte(m, static_cast<std::uint16_t>(end + 1)) < 0) return;
    cycles = constant_round(m, start, end, next_a, next_p);
    if (cycles != 0) {
      if (!branch_taken(cpu.opcode, next_p)) return;  // the next round leaves the loop
      constant = true;
    }
  }
  if (cycles == 0) {
    std::uint16_t at = start;
    const int load = code_byte(m, at);
    std::uint16_t address = 0;
    if (load == lda_absolute) {
      const int low = code_byte(m, static_cast<std::uint16_t>(at + 1));
      const int high = code_byte(m, static_cast<std::uint16_t>(at + 2));
      if (low < 0 || high < 0) return;
      address = static_cast<std::uint16_t>(low | high << 8);
      at = static_cast<std::uint16_t>(at + 3);
      cycles = 4;
    } else if (load == lda_zero_page) {
      const int low = code_byte(m, static_cast<std::uint16_t>(at + 1));
      if (low < 0) return;
      address = static_cast<std::uint16_t>(low);
      at = static_cast<std::uint16_t>(at + 2);
      cycles = 3;
    } else {
      return;
    }
    // A compare with a value, or with memory that only an interrupt can change.
    const int compare_op = code_byte(m, at);
    if (compare_op == cmp_immediate || compare_op == cmp_zero_page) {
      const int operand = code_byte(m, static_cast<std::uint16_t>(at + 1));
      if (operand < 0) return;
      compares = true;
      compare = compare_op == cmp_immediate ? static_cast<std::uint8_t>(operand) : m.ram[static_cast<std::size_t>(operand)];
      at = static_cast<std::uint16_t>(at + 2);
      cycles += compare_op == cmp_immediate ? 2 : 3;
    } else if (compare_op == cmp_absolute) {
      const int low = code_byte(m, static_cast<std::uint16_t>(at + 1));
      const int high = code_byte(m, static_cast<std::uint16_t>(at + 2));
      if (low < 0 || high < 0) return;
      const auto operand = static_cast<std::uint16_t>(low | high << 8);
      const std::uint8_t* page = m.read_page[operand >> 8];
      if (!page) return;
      compares = true;
      compare = page[operand & 0xFF];
      at = static_cast<std::uint16_t>(at + 3);
      cycles += 4;
    }
    if (at != end || code_byte(m, static_cast<std::uint16_t>(at + 1)) < 0) return;
    branch = cpu.opcode;
    const std::uint16_t after = static_cast<std::uint16_t>(end + 2);
    cycles += ((after ^ start) >> 8) != 0 ? 4 : 3;
    if (address != 0xFF00 + ted_register::raster_line_low) return;
    raster = true;
  }

  const clock_position from = m.cpu_position();
  const std::uint64_t to_event = cpu_cycles_between(m.clock, from.cycle, m.next_event) - from.half;
  if (to_event == 0) return;
  std::uint64_t rounds = (to_event - 1) / cycles;
  if (raster) {
    // The first line whose number leaves the loop: the rounds that start
    // before it go round.
    const std::uint64_t line = from.cycle / cycles_per_line;
    std::uint64_t leave = never;
    for (std::uint64_t l = line; l <= line + lines_per_frame; ++l) {
      const auto value = static_cast<std::uint8_t>(raster_line_at(l * cycles_per_line));
      if (!branch_taken(branch, poll_flags(cpu.p, value, compares, compare))) {
        leave = l * cycles_per_line;
        break;
      }
    }
    if (leave <= from.cycle) return;
    if (leave != never) {
      const std::uint64_t to_leave = cpu_cycles_between(m.clock, from.cycle, leave) - from.half;
      if (to_leave == 0) return;
      rounds = std::min(rounds, (to_leave - 1) / cycles + 1);
    }
  }
  if (rounds == 0) return;
  if (constant) {
    cpu.a = next_a;
    cpu.p = next_p;
  }
  if (raster) {
    const clock_position last = advance_clock(m.clock, from, static_cast<unsigned>((rounds - 1) * cycles));
    const auto value = static_cast<std::uint8_t>(raster_line_at(last.cycle));
    cpu.a = value;
    cpu.p = poll_flags(cpu.p, value, compares, compare);
  }
  // Whole rounds at a time, a line's worth at most, so that the count fits.
  std::uint64_t left = rounds * cycles;
  clock_position at = from;
  while (left != 0) {
    const unsigned step = static_cast<unsigned>(std::min<std::uint64_t>(left, 60000));
    at = advance_clock(m.clock, at, step);
    left -= step;
  }
  cpu.cycles = at.cycle;
  m.half = at.half;
  m.half_at = at.cycle;
}

}  // namespace

void run_machine(ted_machine& m) {
  while (m.cpu.cycles < m.next_event) {
    const std::uint16_t at = m.cpu.pc;
    cpu_step(m.cpu, m);
    if (m.cpu.pc <= at) [[unlikely]] skip_idle_rounds(m, at);
  }
}

void skip_machine_to(ted_machine& m, std::uint64_t cycle) {
  m.cpu.cycles = std::max(m.cpu.cycles, cycle);
  machine_sync(m);
}

std::uint16_t timer_counter(const ted_machine& m, int timer) {
  const ted_timer& t = m.timers[static_cast<std::size_t>(timer)];
  if (!t.running) return t.stopped;
  // A full 65,536 to go reads as 0.
  return static_cast<std::uint16_t>(t.zero_at - m.cpu.cycles);
}

unsigned raster_line_at(std::uint64_t cycle) {
  return static_cast<unsigned>(cycle % cycles_per_frame / cycles_per_line);
}

std::uint8_t peek(const ted_machine& m, std::uint16_t address) {
  if (const std::uint8_t* page = m.read_page[address >> 8]) return page[address & 0xFF];
  if (address >= 0xFF00 && address < 0xFF40) return m.ted[address & 0x3Fu];
  if (in_io(address)) return 0xFF;
  return reads_rom(m, address) ? rom_byte(address) : m.ram[address];
}

void push_word(ted_machine& m, std::uint16_t word) {
  m.write(static_cast<std::uint16_t>(0x0100 | m.cpu.s), static_cast<std::uint8_t>(word >> 8));
  --m.cpu.s;
  m.write(static_cast<std::uint16_t>(0x0100 | m.cpu.s), static_cast<std::uint8_t>(word));
  --m.cpu.s;
}

std::uint16_t peek_word(const ted_machine& m, std::uint16_t address) {
  return static_cast<std::uint16_t>(peek(m, address) | peek(m, static_cast<std::uint16_t>(address + 1)) << 8);
}

std::uint16_t irq_handler(const ted_machine& m) {
  const std::uint16_t vector = peek_word(m, irq_vector);
  if (m.rom_selected && vector == irq_entry) return peek_word(m, irq_ram_vector);
  return vector;
}

std::uint8_t pace_sources(const ted_machine& m) {
  const unsigned enabled = m.ted[ted_register::irq_enable];
  std::uint8_t timers = 0;
  for (unsigned i = 0; i < timer_count; ++i) {
    if ((enabled & timer_irq_bits[i]) && m.timers[i].running) timers = static_cast<std::uint8_t>(timers | timer_irq_bits[i]);
  }
  return timers != 0 ? timers : irq_raster;
}

bool raster_left_to_system(const ted_machine& m) {
  return !m.raster_touched && !(pace_sources(m) & irq_raster);
}
