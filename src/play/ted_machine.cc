#include "play/ted_machine.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint8_t rts_opcode = 0x60;
constexpr std::uint8_t nop_opcode = 0xEA;

// The first address past the image's reach.
constexpr std::uint32_t image_end = 0x10000;
constexpr std::uint16_t image_start = 0x1001;

constexpr unsigned timer_count = 3;

std::uint64_t timer_period(const ted_timer& timer, unsigned index) {
  // Timer 1 reloads at zero, and a reload of 0 counts the whole 65,536;
  // timers 2 and 3 run on from $FFFF.
  if (index == 0 && timer.reload != 0) return timer.reload;
  return 65536;
}

void catch_up_timer(ted_machine& m, unsigned index, std::uint64_t now) {
  ted_timer& timer = m.timers[index];
  if (!timer.running || now < timer.zero_at) return;
  const std::uint64_t period = timer_period(timer, index);
  m.irq_flags = static_cast<std::uint8_t>(m.irq_flags | timer_irq_bits[index]);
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
  m.irq_flags = static_cast<std::uint8_t>(m.irq_flags | irq_raster);
  m.raster_at += cycles_per_frame * ((now - m.raster_at) / cycles_per_frame + 1);
}

void catch_up(ted_machine& m, std::uint64_t now) {
  for (unsigned i = 0; i < timer_count; ++i) catch_up_timer(m, i, now);
  catch_up_raster(m, now);
}

void select_rom(ted_machine& m, bool rom) {
  m.rom_selected = rom;
  for (unsigned page = 0x80; page < 0xFD; ++page) m.ram_page[page] = rom ? 0 : 1;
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

const rom_layout& rom() {
  static const rom_layout layout = [] {
    rom_layout r;
    r.bytes.fill(rts_opcode);
    r.stub_code.fill(0);
    for (const rom_stub& stub : rom_stubs) {
      for (unsigned i = 0; i < stub.size; ++i) {
        r.bytes[stub.address - 0x8000u + i] = stub.bytes[i];
        r.stub_code[stub.address - 0x8000u + i] = stub.code ? 1 : 0;
      }
    }
    return r;
  }();
  return layout;
}

void note_rom_call(ted_machine& m, std::uint16_t address) {
  auto at = std::lower_bound(m.rom_calls.begin(), m.rom_calls.end(), address);
  if (at != m.rom_calls.end() && *at == address) return;
  if (m.rom_calls.size() < max_rom_calls) m.rom_calls.insert(at, address);
}

// A read of the IRQ vector by a BRK: the P it pushed has B set. BRK leaves
// its own address plus 2 on the stack.
void watch_for_brk(ted_machine& m) {
  if (!m.cpu.used[0x00]) return;
  const unsigned s = m.cpu.s;
  const std::uint8_t pushed_p = m.ram[0x0100 | ((s + 1) & 0xFF)];
  if (!(pushed_p & flag_b)) return;
  const unsigned low = m.ram[0x0100 | ((s + 2) & 0xFF)];
  const unsigned high = m.ram[0x0100 | ((s + 3) & 0xFF)];
  stop_for(m, machine_fault::brk, static_cast<std::uint16_t>((low | high << 8) - 2u));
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
    case ted_register::keyboard_latch:
      return 0xFF;  // no key pressed
    case ted_register::irq_flags: {
      catch_up(m, now);
      const bool pending = (m.irq_flags & m.ted[ted_register::irq_enable] & irq_sources) != 0;
      return static_cast<std::uint8_t>(m.irq_flags | (pending ? irq_any : 0));
    }
    case ted_register::bank_status:
      return static_cast<std::uint8_t>((m.ted[r] & 0xFE) | (m.rom_selected ? 1 : 0));
    case ted_register::raster_line_high:
      m.raster_touched = true;
      return static_cast<std::uint8_t>(0xFE | raster_line_at(now) >> 8);
    case ted_register::raster_line_low:
      m.raster_touched = true;
      return static_cast<std::uint8_t>(raster_line_at(now));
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
      // Stops timer 1 and sets the low byte of its reload.
      ted_timer& timer = m.timers[0];
      catch_up_timer(m, 0, now);
      timer.stopped = timer_counter(m, 0);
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
      // Timers 2 and 3 have no reload: a write replaces a byte of the live
      // counter, which runs on from there.
      const unsigned index = r / 2;
      ted_timer& timer = m.timers[index];
      catch_up_timer(m, index, now);
      unsigned counter = timer_counter(m, static_cast<int>(index));
      counter = r & 1 ? (counter & 0x00FF) | unsigned{value} << 8 : (counter & 0xFF00) | value;
      timer.running = true;
      timer.zero_at = now + (counter == 0 ? 65536 : counter);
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
    case ted_register::irq_enable: case ted_register::raster_compare:
      catch_up(m, now);
      m.ted[r] = value;
      m.raster_at = next_raster_match(raster_compare(m), now);
      if (r == ted_register::raster_compare || (value & irq_raster)) m.raster_touched = true;
      for (unsigned i = 0; i < timer_count; ++i) {
        if (r == ted_register::irq_enable && (value & timer_irq_bits[i])) m.timers[i].touched = true;
      }
      m.next_event = 0;
      return;
    case ted_register::voice1_low: case ted_register::voice2_low: case ted_register::voice2_high:
    case ted_register::sound_control: case ted_register::voice1_high:
      if (m.sound_log) m.sound_log->push_back({now, static_cast<std::uint8_t>(r), value});
      if (r == ted_register::sound_control && ((value ^ m.ted[r]) & sound_volume)) ++m.volume_changes;
      m.ted[r] = value;
      if (m.sounded_at == never && snapshot_heard(sound_state(m))) m.sounded_at = now;
      return;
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
const std::array<rom_stub, 3> rom_stubs = {{
    // The IRQ entry: saves A, X and Y on the stack and goes on through the
    // RAM vector at $0314.
    //   PHA; TXA; PHA; TYA; PHA; JMP ($0314)
    {irq_entry, 8, true, {0x48, 0x8A, 0x48, 0x98, 0x48, 0x6C, irq_ram_vector & 0xFF, irq_ram_vector >> 8}},
    // The system's handler, where tunes end their own: acknowledges every
    // pending interrupt, restores Y, X and A and returns from the interrupt.
    //   LDA $FF09; STA $FF09; PLA; TAY; PLA; TAX; PLA; RTI
    {system_irq_handler, 12, true,
     {0xAD, 0x09, 0xFF, 0x8D, 0x09, 0xFF, 0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40}},
    // The IRQ vector, pointing to the entry.
    {irq_vector, 2, false, {irq_entry & 0xFF, irq_entry >> 8}},
}};

std::uint8_t rom_byte(std::uint16_t address) {
  return address >= 0x8000 ? rom().bytes[address - 0x8000u] : rts_opcode;
}

std::uint8_t machine_read_slow(ted_machine& m, std::uint16_t address) {
  if (address >= 0xFF00 && address < 0xFF40) return ted_read(m, address & 0x3Fu);
  if (in_io(address)) return 0xFF;  // the other chips: nothing a tune needs
  if (address == irq_vector) watch_for_brk(m);
  return reads_rom(m, address) ? rom_byte(address) : m.ram[address];
}

std::uint8_t machine_fetch_slow(ted_machine& m, std::uint16_t address) {
  if (address == trap_address) {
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
    if (!rom().stub_code[address - 0x8000u]) note_rom_call(m, address);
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
  }
  // $FD00-$FEFF: the other chips; nothing a tune needs.
}

void machine_power_on(ted_machine& m, std::string_view image, power_on how) {
  m.cpu = cpu6502{};
  m.cpu.s = 0xFF;
  m.cpu.p = flag_u | flag_i;
  m.ram.fill(0);
  m.known.fill(0);
  const std::size_t size = std::min<std::size_t>(image.size(), image_end - image_start);
  std::copy_n(image.begin(), size, m.ram.begin() + image_start);
  std::fill_n(m.known.begin() + image_start, size, std::uint8_t{1});
  m.dirty.fill(~std::uint64_t{0});
  m.page_hash.fill(0);
  m.ram_hash = 0;
  m.ram[irq_ram_vector] = system_irq_handler & 0xFF;
  m.ram[irq_ram_vector + 1] = system_irq_handler >> 8;
  m.known[irq_ram_vector] = m.known[irq_ram_vector + 1] = 1;

  m.ted.fill(0);
  m.timers = {};
  m.irq_flags = 0;
  m.raster_touched = false;
  if (how.system_interrupt) {
    m.ted[ted_register::irq_enable] = irq_raster | system_raster_line >> 8;
    m.ted[ted_register::raster_compare] = system_raster_line & 0xFF;
  }
  m.raster_at = next_raster_match(raster_compare(m), 0);
  for (unsigned page = 0; page < 0x80; ++page) m.ram_page[page] = 1;
  for (unsigned page = 0xFD; page < 0x100; ++page) m.ram_page[page] = 0;
  select_rom(m, how.rom_selected);

  m.next_event = 0;
  m.limit = 0;
  m.at_trap = false;
  m.trap_cycle = 0;
  m.fault = machine_fault::none;
  m.fault_address = 0;
  m.rom_calls.clear();
  m.sounded_at = never;
  m.volume_changes = 0;
}

void machine_sync(ted_machine& m) {
  const std::uint64_t now = m.cpu.cycles;
  catch_up(m, now);
  const unsigned enabled = m.ted[ted_register::irq_enable] & irq_sources;
  m.cpu.irq_line = (m.irq_flags & enabled) != 0;
  std::uint64_t next = m.limit;
  for (unsigned i = 0; i < timer_count; ++i) {
    if ((enabled & timer_irq_bits[i]) && m.timers[i].running) next = std::min(next, m.timers[i].zero_at);
  }
  if (enabled & irq_raster) next = std::min(next, m.raster_at);
  m.next_event = next;
}

void run_machine(ted_machine& m) {
  while (m.cpu.cycles < m.next_event) cpu_step(m.cpu, m);
}

bool run_machine_watching_stack(ted_machine& m) {
  bool wrapped = false;
  while (m.cpu.cycles < m.next_event && !m.cpu.jammed) {
    const std::uint8_t before = m.cpu.s;
    const std::uint8_t opcode = peek(m, m.cpu.pc);
    cpu_step(m.cpu, m);
    // TXS, TAS and LAS set S as they please; every other change of S is a
    // push or a pull of at most three bytes, so a step the other way is a wrap.
    if (opcode == 0x9A || opcode == 0x9B || opcode == 0xBB) continue;
    const auto step = static_cast<std::int8_t>(static_cast<std::uint8_t>(m.cpu.s - before));
    if ((step < 0 && m.cpu.s > before) || (step > 0 && m.cpu.s < before)) wrapped = true;
  }
  return wrapped;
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
  if (m.ram_page[address >> 8]) return m.ram[address];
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

bool snapshot_heard(const sound_snapshot& s) {
  if (s.sampled) return true;
  if ((s.control & sound_volume) == 0 || (s.control & sound_dac_mode)) return false;
  const unsigned voice1 = s.voice1_low | unsigned{s.voice1_high} << 8;
  const unsigned voice2 = s.voice2_low | unsigned{s.voice2_high} << 8;
  return ((s.control & sound_voice1_on) && voice1 < inaudible_frequency) ||
         ((s.control & sound_voice2_on) && voice2 < inaudible_frequency) ||
         ((s.control & sound_voice2_noise) && voice2 != silent_frequency);
}

sound_snapshot sound_state(const ted_machine& m) {
  sound_snapshot s;
  const std::uint8_t control = m.ted[ted_register::sound_control];
  if ((control & sound_volume) == 0) return s;
  s.control = control;
  if (control & sound_voice1_on) {
    s.voice1_low = m.ted[ted_register::voice1_low];
    s.voice1_high = m.ted[ted_register::voice1_high] & 3;
  }
  if (control & (sound_voice2_on | sound_voice2_noise)) {
    s.voice2_low = m.ted[ted_register::voice2_low];
    s.voice2_high = m.ted[ted_register::voice2_high] & 3;
  }
  return s;
}

sound_snapshot take_sound_snapshot(ted_machine& m) {
  sound_snapshot s = sound_state(m);
  s.sampled = m.volume_changes >= 2 ? 1 : 0;
  m.volume_changes = 0;
  return s;
}

namespace {

constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15;

// The finalizer of splitmix64: every input bit reaches every output bit.
std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9;
  x ^= x >> 27;
  x *= 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

std::uint64_t hash_bytes(const std::uint8_t* bytes, std::size_t size, std::uint64_t seed) {
  // Four independent lanes of 8 bytes, so that their multiplications overlap.
  std::uint64_t lane[4] = {mix64(seed), mix64(seed + 1), mix64(seed + 2), mix64(seed + 3)};
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    for (unsigned i = 0; i < 4; ++i) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at + 8 * i, 8);
      lane[i] = (lane[i] ^ word) * hash_multiplier;
      lane[i] ^= lane[i] >> 29;
    }
  }
  std::uint64_t h = mix64(lane[0] + mix64(lane[1] + mix64(lane[2] + mix64(lane[3]))));
  for (; at < size; ++at) h = (h ^ bytes[at]) * hash_multiplier;
  return mix64(h ^ size);
}

std::uint64_t combine(std::uint64_t h, std::uint64_t value) { return mix64(h ^ (value + hash_multiplier)); }

constexpr unsigned stack_page = 1;

}  // namespace

std::uint64_t machine_state_hash(ted_machine& m) {
  catch_up(m, m.cpu.cycles);
  // The pages' hashes add up, so that a page hashed anew replaces its term.
  // The stack page is hashed apart, as far as it is in use.
  m.dirty[0] &= ~(std::uint64_t{1} << stack_page);
  for (unsigned word = 0; word < m.dirty.size(); ++word) {
    for (std::uint64_t marks = m.dirty[word]; marks != 0; marks &= marks - 1) {
      const unsigned page = word * 64 + static_cast<unsigned>(std::countr_zero(marks));
      const std::uint64_t fresh = hash_bytes(m.ram.data() + page * 256, 256, page);
      m.ram_hash += fresh - m.page_hash[page];
      m.page_hash[page] = fresh;
    }
    m.dirty[word] = 0;
  }
  const cpu6502& cpu = m.cpu;
  const std::size_t live = 0x0100u + cpu.s + 1u;
  std::uint64_t h = combine(m.ram_hash, hash_bytes(m.ram.data() + live, 0x0200u - live, stack_page));
  h = combine(h, std::uint64_t{cpu.a} | std::uint64_t{cpu.x} << 8 | std::uint64_t{cpu.y} << 16 |
                     std::uint64_t{cpu.s} << 24 | std::uint64_t{cpu.p} << 32 | std::uint64_t{cpu.pc} << 40 |
                     std::uint64_t{cpu.i_delayed} << 56 | std::uint64_t{cpu.i_polled} << 57 |
                     std::uint64_t{m.rom_selected} << 62);
  h = combine(h, hash_bytes(m.ted.data(), m.ted.size(), 0x100));
  std::uint8_t flags = 0;
  const std::uint64_t now = cpu.cycles;
  for (unsigned i = 0; i < timer_count; ++i) {
    const ted_timer& timer = m.timers[i];
    if (!timer.touched) continue;
    flags = static_cast<std::uint8_t>(flags | (m.irq_flags & timer_irq_bits[i]));
    h = combine(h, std::uint64_t{timer_counter(m, static_cast<int>(i))} | std::uint64_t{timer.reload} << 16 |
                       std::uint64_t{timer.running} << 32 | std::uint64_t{i} << 40);
  }
  if (m.raster_touched || (m.ted[ted_register::irq_enable] & irq_raster)) {
    flags = static_cast<std::uint8_t>(flags | (m.irq_flags & irq_raster));
    h = combine(h, now % cycles_per_frame | std::uint64_t{1} << 40);
  }
  return combine(h, flags);
}
