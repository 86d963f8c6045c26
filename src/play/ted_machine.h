// The PAL Plus/4 around its 7501/8501 CPU, as far as music routines need it:
// 64 KiB of RAM with the ROM banked over its upper half, ROM code of our own
// in place of the system's ROM, and of the TED chip its three timers, the
// raster compare, the interrupt flags and the sound registers. The machine
// counts its time in single-clock cycles (cpu.cycles), on which the timers,
// the raster and the sound log run; the CPU gets one, two or no cycles in
// each of them as machine_clock says, by the screen ($FF06) and $FF13.
//
// The ROM code is the KERNAL's interrupt entry, dispatch, handler (the
// system's raster interrupt twice a frame, the once-a-frame service with the
// clock and BASIC's sound durations) and exit, a monitor that BRK leads to,
// and the routines that tunes call (BASIC's SOUND and VOL, the jump table's
// PRIMM, GETIN, the clock's, and the serial bus with no drive); the machine
// starts as the system leaves it after power-on (zero page, RAM vectors and
// routines, TED registers), and has the keyboard matrix with one key held at
// a time.
//
// The machine is the CPU's bus. The runner sets `limit`, calls
// machine_sync() and run_machine(), and looks at what ended the run: the CPU
// fetching from the trap address after a call's return, an interrupt taken,
// the monitor entered, a fault, a JAM, or the limit. Only the cycles that
// code runs are emulated: while the CPU waits at the trap the runner moves
// the clock forward with skip_machine_to(), and the timers and flags are
// brought up to date arithmetically.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "play/cpu6502.h"
#include "play/machine_clock.h"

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
constexpr unsigned screen_control = 0x06;  // bit 4: display enable; bits 0-2: vertical scroll
constexpr unsigned keyboard_latch = 0x08;
constexpr unsigned irq_flags = 0x09;
constexpr unsigned irq_enable = 0x0A;      // bit 0: bit 8 of the raster compare
constexpr unsigned raster_compare = 0x0B;  // bits 0-7
constexpr unsigned voice1_low = 0x0E;
constexpr unsigned voice2_low = 0x0F;
constexpr unsigned voice2_high = 0x10;     // bits 0-1
constexpr unsigned sound_control = 0x11;
constexpr unsigned voice1_high = 0x12;     // bits 0-1; the others belong to the graphics
constexpr unsigned bank_status = 0x13;     // bit 0: ROM selected; bit 1: the CPU on the single clock
constexpr unsigned raster_line_high = 0x1C;
constexpr unsigned raster_line_low = 0x1D;
constexpr unsigned raster_column = 0x1E;  // the horizontal position, 2 pixels a unit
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
// The bits that turn voices on: voice 1, voice 2 as a square, voice 2 as noise.
constexpr std::uint8_t sound_voices = sound_voice1_on | sound_voice2_on | sound_voice2_noise;

// Where the runner's calls return to: an address in the I/O area, where no
// tune has code. A call's RTS (or the RTI of an interrupt taken while the CPU
// waits) that lands there at the stack depth of the call is how the machine
// sees the call return; code that merely jumps there runs into the I/O area.
constexpr std::uint16_t trap_address = 0xFE00;

// The system's RAM vectors, and the ROM's addresses behind them.
constexpr std::uint16_t irq_ram_vector = 0x0314;
constexpr std::uint16_t brk_ram_vector = 0x0316;
// The first of the I/O vectors (OPEN); nothing on the machine raises an NMI.
constexpr std::uint16_t open_ram_vector = 0x0318;
// The once-a-frame service's vector (ITIME), entered from the system's
// handler at the interrupt of line 204.
constexpr std::uint16_t frame_service_vector = 0x0312;
// The KERNAL's interrupt entry, where the ROM's $FFFE vector leads: it saves
// A, X and Y, selects the system ROM bank and goes on at the dispatch, which
// sends BRK through ($0316) and IRQ through ($0314).
constexpr std::uint16_t irq_entry = 0xFCB3;
constexpr std::uint16_t irq_dispatch = 0xCE00;
// The system's IRQ handler: the cassette's time-out on timer 1, and the
// raster interrupt twice a frame, at line 161 (it only sets the compare to
// line 204) and at line 204, where it goes on through ($0312).
constexpr std::uint16_t system_irq_handler = 0xCE0E;
// The service behind ($0312): the clock, the sound durations and the
// keyboard, then at frame_service_end the compare back to line 161 and out.
constexpr std::uint16_t frame_service = 0xCE42;
constexpr std::uint16_t frame_service_end = 0xCE58;
constexpr std::uint16_t sound_count_down = 0xCECD;  // BASIC's SOUND durations, a frame on
constexpr std::uint16_t clock_tick = 0xCEF0;        // UDTIM: the clock one on, and RUN/STOP
constexpr std::uint16_t frame_clock = 0xCFBF;       // the clock's frame: 6 ticks in 5 on PAL
constexpr std::uint16_t keyboard_scan = 0xDB11;
// The interrupt exit: restores the ROM bank, pulls Y, X and A, RTI.
constexpr std::uint16_t irq_exit = 0xFCBE;
// Where the default BRK vector leads: the monitor, which waits for keys with
// interrupts enabled and never returns.
constexpr std::uint16_t monitor_entry = 0xF44C;
// The KERNAL's clock (high byte first) and its count of frames to the next
// extra tick, and the index of the key held ($40 for none).
constexpr std::uint16_t clock_address = 0x00A3;
constexpr std::uint16_t clock_frames_address = 0x07FD;
constexpr std::uint16_t key_index_address = 0x00C6;
constexpr std::uint8_t no_key_index = 0x40;
// The lines of the system's raster interrupt, twice a frame, as the compare
// values $A1 and $CC.
constexpr std::uint16_t system_raster_first = 161;
constexpr std::uint16_t system_raster_second = 204;

// A piece of the ROM as the machine has it: what stands at `address`.
struct rom_stub {
  std::uint16_t address;
  std::uint8_t size;
  bool code;  // executed; fetching from it is no call of an unknown ROM routine
  std::array<std::uint8_t, 96> bytes;
};

// The stubs; every other ROM address reads as RTS ($60).
extern const std::array<rom_stub, 33> rom_stubs;

// What the ROM holds at an address of $8000-$FFFF.
std::uint8_t rom_byte(std::uint16_t address);

// True for an address whose code is one of the ROM stubs.
bool in_rom_stub(std::uint16_t address);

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
  // and I/O that changes what is due sets it to 0, as do the events the
  // runner must see (a return to the trap, an interrupt, the monitor).
  std::uint64_t next_event = 0;
  std::uint64_t limit = 0;
  // Loops that can only wait are run a whole stretch of rounds at a time
  // (run_machine()); the same bytes come out either way.
  bool skip_idle = true;

  // Where the reads of each page go: the RAM ($0000-$7FFF always, $8000-$FCFF
  // while the RAM is selected) or the ROM's stubs; none for the I/O pages
  // $FD-$FF, which always go the slow way. And for each page the flags of
  // the code that may be fetched the quick way: the RAM's known bytes, the
  // ROM stubs' code, none in the I/O pages. They point into the machine
  // itself, which is therefore never copied.
  std::array<const std::uint8_t*, 256> read_page{};
  std::array<const std::uint8_t*, 256> code_page{};
  std::array<std::uint8_t, 65536> ram{};
  // 1 where the image loaded a byte, the system left one, or the tune wrote one.
  std::array<std::uint8_t, 65536> known{};
  // A bit for each page written since the state hash last looked at it
  // (page p is bit p % 64 of word p / 64).
  std::array<std::uint64_t, 4> dirty{};

  bool rom_selected = true;
  std::array<std::uint8_t, ted_register::count> ted{};  // as last written
  std::array<ted_timer, 3> timers{};
  std::uint8_t irq_flags = 0;
  // For each bit of $FF09/$FF0A: the cycle at which its flag was last set
  // and at which its interrupt was last enabled. The request reaches the
  // CPU 2 CPU cycles after both, and is taken after the instruction then
  // under way.
  std::array<std::uint64_t, 8> flag_set_at{};
  std::array<std::uint64_t, 8> enabled_at{};
  std::uint64_t raster_at = never;  // the next start of the compare line
  // The tune set the compare, turned the raster interrupt on, or read the
  // line; a raster interrupt left on as the system left it is not touched.
  bool raster_touched = false;

  // The keyboard: the groups selected at $FD30 (a 0 bit selects), the
  // selection latched by the last write of $FF08, and the key held (an index
  // of the matrix, or 255) from key_down_at until key_up_at.
  std::uint8_t key_select = 0xFF;
  std::uint8_t key_latch = 0xFF;
  std::uint8_t key = 255;
  std::uint64_t key_down_at = never;
  std::uint64_t key_up_at = never;

  // What the runner looks at after a run.
  bool at_trap = false;        // the CPU fetched from the trap after a call's return
  std::uint64_t trap_cycle = 0;
  std::uint8_t return_s = 0xFF;  // the stack pointer at which a call returns to the trap
  bool returned = false;         // the last RTS or RTI was that return
  machine_fault fault = machine_fault::none;
  std::uint16_t fault_address = 0;
  bool interrupt_taken = false;  // an IRQ was taken since the runner last cleared it
  bool stack_wrapped = false;    // a push or pull wrapped the stack around
  // BRKs: how many, the address and cycle of the first and the last; and
  // whether the CPU went on into the monitor since the runner last cleared it.
  std::uint32_t brk_count = 0;
  std::uint16_t first_brk_address = 0;
  std::uint16_t last_brk_address = 0;
  std::uint64_t first_brk_cycle = 0;
  bool in_monitor = false;

  // ROM addresses the tune called (each fetched from outside the stubs),
  // ascending, at most max_rom_calls of them.
  std::vector<std::uint16_t> rom_calls;
  std::vector<sound_write>* sound_log = nullptr;  // when set, every write to $FF0E-$FF12 is appended
  // When set, a write that changes a sound register stops the CPU after its
  // instruction, with sound_written set.
  bool watch_sound_writes = false;
  bool sound_written = false;
  std::uint64_t sound_writes = 0;  // writes to the sound registers since power-on
  // The instruction of the last write to the TED and the writes it made:
  // a read-modify-write instruction writes twice.
  std::uint64_t write_instruction = never;
  unsigned write_index = 0;

  // The CPU's clock: cpu.cycles is the single-clock cycle in which the
  // CPU's next cycle falls, and `half` says whether the first of the two
  // CPU cycles of a double-clocked one has gone (while cpu.cycles is
  // `half_at`; a clock moved on from outside starts a cycle afresh).
  machine_clock clock;
  std::uint64_t half_at = never;
  std::uint8_t half = 0;
  // A write to $FF13 that switched the clock: the rest of the instruction
  // counts from the write's cycle, `rebase_offset` CPU cycles into the
  // instruction that began at `rebase_at`.
  bool clock_rebased = false;
  std::uint64_t rebase_at = 0;
  clock_position rebase_from;
  unsigned rebase_offset = 0;

  clock_position cpu_position() const { return {cpu.cycles, static_cast<std::uint8_t>(cpu.cycles == half_at ? half : 0)}; }

  std::uint8_t read(std::uint16_t address) {
    if (const std::uint8_t* page = read_page[address >> 8]) [[likely]] return page[address & 0xFF];
    return machine_read_slow(*this, address);
  }
  std::uint8_t fetch(std::uint16_t address) {
    if (code_page[address >> 8][address & 0xFF]) [[likely]] return read_page[address >> 8][address & 0xFF];
    return machine_fetch_slow(*this, address);
  }

  ted_machine() = default;
  ted_machine(const ted_machine&) = delete;
  ted_machine& operator=(const ted_machine&) = delete;
  void write(std::uint16_t address, std::uint8_t value) {
    if (address < 0xFD00) [[likely]] {
      ram[address] = value;
      known[address] = 1;
      dirty[address >> 14] |= std::uint64_t{1} << (address >> 8 & 63);
      return;
    }
    machine_write_slow(*this, address, value);
  }

  // The CPU's hooks.
  void pass_cycles(unsigned n) {
    // The trap's NOP takes no time: the call returned at its fetch.
    if (at_trap) [[unlikely]] return;
    clock_position from = cpu_position();
    if (clock_rebased) [[unlikely]] {
      clock_rebased = false;
      if (rebase_at == cpu.cycles && n >= rebase_offset) {
        from = rebase_from;
        n -= rebase_offset;
      }
    }
    const clock_position to = advance_clock(clock, from, n);
    cpu.cycles = to.cycle;
    half = to.half;
    half_at = to.cycle;
  }
  void on_brk(std::uint16_t address) {
    if (brk_count++ == 0) {
      first_brk_address = address;
      first_brk_cycle = cpu.cycles;
    }
    last_brk_address = address;
  }
  void on_interrupt() {
    interrupt_taken = true;
    next_event = 0;
  }
  void on_return() {
    returned = cpu.pc == trap_address && cpu.s == return_s;
    // Back in the monitor's wait, where the runner moves the clock on.
    if (cpu.pc == monitor_entry + 1) next_event = 0;
  }
  void on_stack_wrap() { stack_wrapped = true; }
};

constexpr std::size_t max_rom_calls = 16;

// How a subtune starts: the ROM or the RAM selected, and whether the system's
// raster interrupt (lines 161 and 204, through $0314 to $CE0E) is enabled.
struct power_on {
  bool rom_selected = true;
  bool system_interrupt = true;
};

// Clears the machine to the state a tune finds after power-on and RUN (the
// system's zero page, RAM vectors and RAM routines, the TED's registers; the
// rest of the RAM zero) and loads `image` (the memory contents from $1001
// on; whatever would pass $FFFF is left out): all three timers running from
// 0, no key held, the CPU at cycle 0 with SP = $FF and I set. The sound log
// is left as it is.
void machine_power_on(ted_machine& m, std::string_view image, power_on how);

// Brings the timers, the raster flag and the IRQ line up to cpu.cycles, and
// sets next_event to the next event of an enabled interrupt source, or to
// `limit` when that comes first.
void machine_sync(ted_machine& m);

// Runs instructions until cpu.cycles reaches next_event. A loop that can
// only wait until then (a JMP to itself; a load of memory that only an
// interrupt can change, or of the raster line, with a compare and a branch
// back) goes round a whole stretch of rounds at once, to the same cycle and
// registers as one at a time.
void run_machine(ted_machine& m);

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

// A word as the CPU would read it (low byte first).
std::uint16_t peek_word(const ted_machine& m, std::uint16_t address);

// Pushes a word as JSR does (high byte first).
void push_word(ted_machine& m, std::uint16_t word);

// Where the IRQ now leads: through $FFFE, and from the KERNAL's entry on
// through ($0314) while the ROM is selected.
std::uint16_t irq_handler(const ted_machine& m);

// The interrupt sources that set a tune's pace: the timers whose interrupt
// is enabled and that run, or else the raster. A tune that runs from a timer
// of its own and leaves the system's raster interrupt on (to chain to the
// KERNAL's handler) plays at its timer's pace.
std::uint8_t pace_sources(const ted_machine& m);

// True when the raster interrupt is on only as the system left it, while
// timers set the pace: the KERNAL's business, not the tune's.
bool raster_left_to_system(const ted_machine& m);

