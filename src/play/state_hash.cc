#include "play/state_hash.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15;
constexpr unsigned stack_page = 1;

// The finalizer of splitmix64: every input bit reaches every output bit.
std::uint64_t mix64(std::uint64_t x) {
  // Each step can be undone, so different inputs never meet here; 0 stays 0.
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
  // Bytes beyond the last full 32 go in singly: of 40 bytes, one round takes 32 and this loop 8.
  for (; at < size; ++at) h = (h ^ bytes[at]) * hash_multiplier;
  return mix64(h ^ size);
}

// The order of calls matters, and the added constant keeps a zero value from leaving a zero hash
// at 0.
std::uint64_t combine(std::uint64_t h, std::uint64_t value) { return mix64(h ^ (value + hash_multiplier)); }

std::uint64_t page_hash_of(const ted_machine& m, unsigned page) {
  // The KERNAL's clock counts on and on, and its count of frames to the
  // next extra tick repeats only every 5: neither is the music's state.
  const unsigned clock_page = clock_address >> 8;
  const unsigned frames_page = clock_frames_address >> 8;
  if (page != clock_page && page != frames_page) return hash_bytes(m.ram.data() + page * 256, 256, page);
  std::array<std::uint8_t, 256> bytes;
  std::memcpy(bytes.data(), m.ram.data() + page * 256, bytes.size());
  if (page == clock_page) {
    for (unsigned i = 0; i < 3; ++i) bytes[(clock_address & 0xFF) + i] = 0;
  }
  if (page == frames_page) bytes[clock_frames_address & 0xFF] = 0;
  return hash_bytes(bytes.data(), bytes.size(), page);
}

}  // namespace

void start_state_hash(state_hasher& hasher) {
  hasher.page_hash.fill(0);
  hasher.ram_hash = 0;
}

std::uint64_t machine_state_hash(state_hasher& hasher, ted_machine& m, hash_pace pace) {
  machine_sync(m);
  // The pages' hashes add up, so that a page hashed anew replaces its term.
  // The stack page is hashed apart, as far as it is in use.
  m.dirty[0] &= ~(std::uint64_t{1} << stack_page);
  for (unsigned word = 0; word < m.dirty.size(); ++word) {
    for (std::uint64_t marks = m.dirty[word]; marks != 0; marks &= marks - 1) {
      const unsigned page = word * 64 + static_cast<unsigned>(std::countr_zero(marks));
      const std::uint64_t fresh = page_hash_of(m, page);
      hasher.ram_hash += fresh - hasher.page_hash[page];
      hasher.page_hash[page] = fresh;
    }
    m.dirty[word] = 0;
  }
  const cpu6502& cpu = m.cpu;
  const std::size_t live = 0x0100u + cpu.s + 1u;
  std::uint64_t h = combine(hasher.ram_hash, hash_bytes(m.ram.data() + live, 0x0200u - live, stack_page));
  const bool running = pace == hash_pace::running_frames;
  if (!running) {
    h = combine(h, std::uint64_t{cpu.a} | std::uint64_t{cpu.x} << 8 | std::uint64_t{cpu.y} << 16 |
                       std::uint64_t{cpu.s} << 24 | std::uint64_t{cpu.p} << 32 | std::uint64_t{cpu.pc} << 40 |
                       std::uint64_t{cpu.i_delayed} << 56 | std::uint64_t{cpu.i_polled} << 57);
  }
  h = combine(h, std::uint64_t{cpu.s} | std::uint64_t{m.rom_selected} << 62);
  // The compare, while it is the system's, moves between its two lines.
  std::array<std::uint8_t, ted_register::count> ted = m.ted;
  if (!m.raster_touched) ted[ted_register::raster_compare] = 0;
  h = combine(h, hash_bytes(ted.data(), ted.size(), 0x100));
  const std::uint64_t now = cpu.cycles;
  h = combine(h, std::uint64_t{m.key_select} | std::uint64_t{m.key_latch} << 8);
  if (m.key != 255 && now < m.key_up_at) h = combine(h, (m.key_up_at - now) | std::uint64_t{m.key} << 56);
  std::uint8_t flags = 0;
  const unsigned enabled = m.ted[ted_register::irq_enable];
  for (unsigned i = 0; i < m.timers.size(); ++i) {
    const ted_timer& timer = m.timers[i];
    if (!timer.touched) continue;
    flags = static_cast<std::uint8_t>(flags | (m.irq_flags & timer_irq_bits[i]));
    const bool paced = (pace == hash_pace::interrupts && (enabled & timer_irq_bits[i]) && timer.running) ||
                       (pace == hash_pace::sound_writes && timer.running);
    const std::uint64_t counter = paced ? 0 : timer_counter(m, static_cast<int>(i));
    h = combine(h, counter | std::uint64_t{timer.reload} << 16 | std::uint64_t{timer.running} << 32 |
                       std::uint64_t{i} << 40);
  }
  // The system's raster interrupt beside a tune's timer only counts the
  // KERNAL's clock: its place against the timer's drift is not the tune's.
  const bool systems = (pace == hash_pace::interrupts && raster_left_to_system(m)) ||
                       (pace == hash_pace::sound_writes && !m.raster_touched);
  if ((m.raster_touched || (enabled & irq_raster)) && !systems) {
    flags = static_cast<std::uint8_t>(flags | (m.irq_flags & irq_raster));
    const std::uint64_t phase = now % cycles_per_frame;
    if (pace == hash_pace::exact) h = combine(h, phase | std::uint64_t{1} << 40);
    if (pace == hash_pace::interrupts || pace == hash_pace::sound_writes) {
      h = combine(h, phase / cycles_per_line | std::uint64_t{2} << 40);
    }
  }
  return combine(h, flags);
}
