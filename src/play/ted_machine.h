// The PAL Plus/4 around its 7501/8501 CPU, as far as music routines need it:
// 64 KiB of RAM with the ROM banked over its upper half, small ROM stubs of
// our own in place of the system's ROM, and of the TED chip its three
// timers, the raster compare, the interrupt flags and the sound registers.
// The CPU runs at the single clock throughout (players call music routines
// with the screen blanked).
//
// The machine is the CPU's bus. The runner sets `limit`, calls
// machine_sync() and run_machine(), and looks at what ended the run: the CPU
// fetching from the trap address, a fault, a JAM, or the limit. Only the
// cycles that code runs are emulated: while the CPU waits at the trap the
// runner moves the clock forward with skip_machine_to(), and the timers and
// flags are brought up to date arithmetically.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "play/cpu6502.h"

// The single clock: the crystal's 17,734,470 Hz divided by 20.
constexpr std::uint32_t ted_clock_hz = 886'723;
constexpr std::uint32_t cycles_per_line = 57;
constexpr std::uint32_t lines_per_frame = 312;
constexpr std::uint32_t cycles_per_frame = cycles_per_line * lines_per_frame;  // 17,784
constexpr std::uint64_t never = UINT64_MAX;

// The TED's registers, as offsets from $FF00.
namespace ted_register {
constexpr unsigned timer1_low = 0x00;  // timers: low byte, then high byte
constexpr unsigned timer2_low = 0x02;
constexpr unsigned timer3_low = 0x04;
constexpr unsigned keyboard_latch = 0x08;
constexpr unsigned irq_flags = 0x09;
constexpr unsigned irq_enable = 0x0A;      // bit 0: bit 8 of the raster compare
constexpr unsigned raster_compare = 0x0B;  // bits 0-7
constexpr unsigned voice1_low = 0x0E;
constexpr unsigned voice2_low = 0x0F;
constexpr unsigned voice2_high = 0x10;     // bits 0-1
constexpr unsigned sound_control = 0x11;
constexpr unsigned voice1_high = 0x12;     // bits 0-1; the others belong to the graphics
constexpr unsigned bank_status = 0x13;     // bit 0: ROM selected
constexpr unsigned raster_line_high = 0x1C;
constexpr unsigned raster_line_low = 0x1D;
constexpr unsigned select_rom = 0x3E;
constexpr unsigned select_ram = 0x3F;
constexpr unsigned count = 0x40;
}  // namespace ted_register

// Interrupt sources, as bits of $FF09 (flags) and $FF0A (enables).
constexpr std::uint8_t irq_raster = 0x02;
constexpr std::uint8_t irq_timer1 = 0x08;
constexpr std::uint8_t irq_timer2 = 0x10;
constexpr std::uint8_t irq_timer3 = 0x40;
constexpr std::uint8_t irq_sources = irq_raster | irq_timer1 | irq_timer2 | irq_timer3;
constexpr std::uint8_t irq_any = 0x80;  // $FF09 bit 7: an enabled source is pending
constexpr std::array<std::uint8_t, 3> timer_irq_bits = {irq_timer1, irq_timer2, irq_timer3};

// $FF11.
constexpr std::uint8_t sound_volume = 0x0F;  // 0-8; 9-15 sound as 8
constexpr std::uint8_t sound_voice1_on = 0x10;
constexpr std::uint8_t sound_voice2_on = 0x20;
constexpr std::uint8_t sound_voice2_noise = 0x40;
constexpr std::uint8_t sound_dac_mode = 0x80;

// Where the runner's calls return to: an address in the I/O area, where no
// tune has code. The CPU fetching from it is how the machine sees a call
// return, and it is where the CPU waits between calls and interrupts.
constexpr std::uint16_t trap_address = 0xFE00;
// The system's RAM vector of the IRQ, and the handler it points to.
constexpr std::uint16_t irq_ram_vector = 0x0314;
constexpr std::uint16_t system_irq_handler = 0xCE0E;
// The IRQ entry the ROM's $FFFE vector leads to.
constexpr std::uint16_t irq_entry = 0xFCB3;
// The line of the system's own raster interrupt, once per frame.
constexpr std::uint16_t system_raster_line = 204;

// A piece of the ROM as the machine has it: what stands at `address`.
struct rom_stub {
  std::uint16_t address;
  std::uint8_t size;
  bool code;  // executed; fetching from it is no call of an unknown ROM routine
  std::array<std::uint8_t, 16> bytes;
};

// The stubs; every other ROM address reads as RTS ($60).
extern const std::array<rom_stub, 3> rom_stubs;

// What the ROM holds at an address of $8000-$FFFF.
std::uint8_t rom_byte(std::uint16_t address);

// A TED timer: a 16-bit down counter at the single-clock rate.
struct ted_timer {
  bool running = true;
  bool touched = false;         // the tune wrote or read it, or enabled its interrupt
  std::uint16_t reload = 0;     // timer 1: where it starts and what it reloads at zero
  std::uint16_t stopped = 0;    // the counter while it is stopped
  std::uint64_t zero_at = 65536;  // while running: the cycle at which it next reaches zero
};

// Why the machine stopped the CPU before the runner's limit.
enum class machine_fault : std::uint8_t {
  none,
  unknown_code,  // an opcode fetched from memory that was never loaded or written, or from I/O
  brk,           // a BRK reached the IRQ vector
};

// The sound registers as the tune left them, reduced to what is heard: a
// voice's frequency is zero while that voice is off, and everything is zero
// while the volume is 0. One per play call, or per frame for a tune driven
// by its own interrupts: the trace that play times are found in.
struct sound_snapshot {
  std::uint8_t voice1_low = 0;   // $FF0E
  std::uint8_t voice1_high = 0;  // $FF12 bits 0-1
  std::uint8_t voice2_low = 0;   // $FF0F
  std::uint8_t voice2_high = 0;  // $FF10 bits 0-1
  std::uint8_t control = 0;      // $FF11
  std::uint8_t sampled = 0;      // 1: the volume changed twice or more since the snapshot before
  std::uint8_t unused[2] = {};
  bool operator==(const sound_snapshot&) const = default;
};

// A write to one of the sound registers $FF0E-$FF12, at the CPU cycle it happened.
struct sound_write {
  std::uint64_t cycle;
  std::uint8_t reg;    // offset from $FF00
  std::uint8_t value;
};

struct ted_machine;
std::uint8_t machine_read_slow(ted_machine& m, std::uint16_t address);
std::uint8_t machine_fetch_slow(ted_machine& m, std::uint16_t address);
void machine_write_slow(ted_machine& m, std::uint16_t address, std::uint8_t value);

struct ted_machine {
  cpu6502 cpu;
  // run_machine() stops at the first instruction boundary at or past it;
  // machine_sync() sets it to the next interrupt source's event or `limit`,
  // and I/O that changes what is due sets it to 0.
  std::uint64_t next_event = 0;
  std::uint64_t limit = 0;

  // 1 for the pages whose reads see RAM: $0000-$7FFF always, $8000-$FCFF
  // while RAM is selected. The I/O pages $FD-$FF always go the slow way.
  std::array<std::uint8_t, 256> ram_page{};
  std::array<std::uint8_t, 65536> ram{};
  // 1 where the image loaded a byte or the tune wrote one.
  std::array<std::uint8_t, 65536> known{};
  // A bit for each page written since machine_state_hash() last hashed it
  // (page p is bit p % 64 of word p / 64); the hash of each page and their
  // sum, kept from call to call.
  std::array<std::uint64_t, 4> dirty{};
  std::array<std::uint64_t, 256> page_hash{};
  std::uint64_t ram_hash = 0;

  bool rom_selected = true;
  std::array<std::uint8_t, ted_register::count> ted{};  // as last written
  std::array<ted_timer, 3> timers{};
  std::uint8_t irq_flags = 0;
  std::uint64_t raster_at = never;  // the next start of the compare line
  bool raster_touched = false;      // the tune set the compare or read the line

  // What ended a run, for the runner.
  bool at_trap = false;
  std::uint64_t trap_cycle = 0;
  machine_fault fault = machine_fault::none;
  std::uint16_t fault_address = 0;

  // ROM addresses the tune called (each fetched from outside the stubs),
  // ascending, at most max_rom_calls of them.
  std::vector<std::uint16_t> rom_calls;
  // The first cycle at which a sound register write left the sound heard
  // (snapshot_heard()), or never.
  std::uint64_t sounded_at = never;
  // Writes to $FF11 that changed the volume since the last snapshot.
  std::uint32_t volume_changes = 0;
  std::vector<sound_write>* sound_log = nullptr;  // when set, every write to $FF0E-$FF12 is appended

  std::uint8_t read(std::uint16_t address) {
    if (ram_page[address >> 8]) [[likely]] return ram[address];
    return machine_read_slow(*this, address);
  }
  std::uint8_t fetch(std::uint16_t address) {
    if (ram_page[address >> 8] & known[address]) [[likely]] return ram[address];
    return machine_fetch_slow(*this, address);
  }
  void write(std::uint16_t address, std::uint8_t value) {
    if (address < 0xFD00) [[likely]] {
      ram[address] = value;
      known[address] = 1;
      dirty[address >> 14] |= std::uint64_t{1} << (address >> 8 & 63);
      return;
    }
    machine_write_slow(*this, address, value);
  }
};

constexpr std::size_t max_rom_calls = 16;

// How a subtune starts: the ROM or the RAM selected, and whether the system's
// raster interrupt (line 204, through $0314 to $CE0E) is enabled.
struct power_on {
  bool rom_selected = true;
  bool system_interrupt = true;
};

// Clears the machine and loads `image` (the memory contents from $1001 on;
// whatever would pass $FFFF is left out): RAM and the TED's registers zero,
// $0314 pointing to $CE0E, all three timers running from 0, the CPU at
// cycle 0 with SP = $FF and I set.
void machine_power_on(ted_machine& m, std::string_view image, power_on how);

// Brings the timers, the raster flag and the IRQ line up to cpu.cycles, and
// sets next_event to the next event of an enabled interrupt source, or to
// `limit` when that comes first.
void machine_sync(ted_machine& m);

// Runs instructions until cpu.cycles reaches next_event.
void run_machine(ted_machine& m);

// run_machine(), also watching the stack pointer: true when a push or pull
// wrapped it around ($00 to $FF or back).
bool run_machine_watching_stack(ted_machine& m);

// Moves the clock of a CPU that waits at the trap forward to `cycle` and
// syncs the machine there.
void skip_machine_to(ted_machine& m, std::uint64_t cycle);

// A timer's counter (0 to 2) at cpu.cycles, as a read of its registers
// shows it; the timer must be up to date (machine_sync()).
std::uint16_t timer_counter(const ted_machine& m, int timer);

// The raster line at a cycle: line 0 starts at cycle 0.
unsigned raster_line_at(std::uint64_t cycle);

// The byte at an address as the CPU would read it, without any of the
// reads' effects on the TED.
std::uint8_t peek(const ted_machine& m, std::uint16_t address);

// Pushes a word as JSR does (high byte first).
void push_word(ted_machine& m, std::uint16_t word);

// Frequency registers at or above this value sound above hearing (20 kHz and
// more: 110,840.47 / (1024 - ((R + 1) & 1023)) Hz), and 1023 gives no tone.
constexpr unsigned inaudible_frequency = 1018;
constexpr unsigned silent_frequency = 1023;

// True when a snapshot is heard: samples played through the volume, or a
// volume above 0 outside D/A mode (where the voices only hold their level)
// with a voice on at an audible frequency; voice 2 as noise is heard at
// every frequency but 1023.
bool snapshot_heard(const sound_snapshot& snapshot);

// The sound registers now, as a snapshot without the count of volume changes.
sound_snapshot sound_state(const ted_machine& m);

// The sound registers now, as a snapshot; starts the count of volume
// changes afresh.
sound_snapshot take_sound_snapshot(ted_machine& m);

// A 64-bit hash of the whole machine state that decides what the tune does
// next: the RAM (the stack page only above the stack pointer: below it lie
// only what earlier calls left behind), the CPU's registers, the banking,
// the TED's registers as written, and of the timers and the raster only
// those the tune has touched (written, read, or enabled the interrupt of),
// with their flags: an untouched timer runs freely and would keep any two
// states apart. Only the pages written since the last call are hashed anew.
std::uint64_t machine_state_hash(ted_machine& m);
