#include "play/play_run.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "play/state_hash.h"

namespace {

// The addresses at and above which a tune needs the RAM selected.
constexpr std::uint16_t upper_half = 0x8000;
// The monitor's wait for keys: a JMP to itself.
constexpr std::uint16_t monitor_loop = monitor_entry + 1;

enum class stop_reason { limit, trap, fault, monitor, interrupt, monitor_waits, sound_write };

// Runs the CPU until `until`, a call's return to the trap, a fault or JAM,
// the monitor's entry, an interrupt taken, a return into the monitor's
// wait, or (while the machine watches them) a write that changes a sound
// register.
stop_reason run_until(ted_machine& m, std::uint64_t until) {
  m.limit = until;
  for (;;) {
    machine_sync(m);
    if (m.cpu.cycles >= until) return stop_reason::limit;
    run_machine(m);
    if (m.at_trap) {
      // The trap's fetch ran a NOP; the return counts from the fetch.
      m.at_trap = false;
      m.cpu.pc = trap_address;
      m.cpu.cycles = m.trap_cycle;
      return stop_reason::trap;
    }
    if (m.fault != machine_fault::none || m.cpu.jammed) return stop_reason::fault;
    if (m.in_monitor) {
      m.in_monitor = false;
      return stop_reason::monitor;
    }
    if (m.interrupt_taken) {
      m.interrupt_taken = false;
      return stop_reason::interrupt;
    }
    if (m.sound_written) {
      m.sound_written = false;
      return stop_reason::sound_write;
    }
    if (m.cpu.pc == monitor_loop) return stop_reason::monitor_waits;
  }
}

void add_problem(subtune_driver& d, play_problem_kind kind, std::uint16_t address, std::uint64_t cycle) {
  d.problems.push_back({kind, address, cycle});
}

bool has_problem(const std::vector<play_problem>& problems, play_problem_kind kind) {
  return std::any_of(problems.begin(), problems.end(), [kind](const play_problem& p) { return p.kind == kind; });
}

driver_event end_run(subtune_driver& d) {
  d.phase = run_phase::ended;
  return driver_event::ended;
}

driver_event add_fault(subtune_driver& d) {
  const ted_machine& m = *d.machine;
  if (m.cpu.jammed) {
    add_problem(d, play_problem_kind::jam, m.cpu.pc, m.cpu.cycles);
  } else {
    add_problem(d, play_problem_kind::unknown_code, m.fault_address, m.cpu.cycles);
  }
  return end_run(d);
}

// Code in the ROM (while it is selected) or the I/O area is not the tune's.
bool tune_code(const ted_machine& m, std::uint16_t address) {
  if (address >= 0xFD00 && address < 0xFF40) return false;
  return !(m.rom_selected && address >= upper_half);
}

// Right after an IRQ was taken: whether its handler is the tune's.
bool interrupt_into_tune(const ted_machine& m) {
  std::uint16_t handler = m.cpu.pc;
  if (m.rom_selected && handler == irq_entry) handler = peek_word(m, irq_ram_vector);
  // The system's handler goes on into a hook of the tune's at ($0312) at the
  // interrupt of line 204 (the compare $CC).
  if (m.rom_selected && handler == system_irq_handler && (m.ted[ted_register::raster_compare] & 0x40) &&
      tune_code(m, peek_word(m, frame_service_vector))) {
    return true;
  }
  return tune_code(m, handler);
}

// Right after an IRQ into the tune's code was taken: whether one of the
// sources that set the tune's pace asked for it.
bool interrupt_at_pace(const ted_machine& m) {
  const unsigned pending = m.irq_flags & m.ted[ted_register::irq_enable] & irq_sources;
  return pending == 0 || (pending & pace_sources(m)) != 0;
}

// ---- The key press.

void start_key_schedule(key_schedule& k, ted_machine& m, const ted_tune& tune, int subtune) {
  k = key_schedule{};
  const std::size_t at = static_cast<std::size_t>(subtune - 1);
  if (!tune.has_key_data || at >= tune.key_press_count || tune.key_presses[at] >= 64) {
    k.stage = 2;
    return;
  }
  k.key = tune.key_presses[at];
  k.down_at = tune.key_delay == 0 ? zero_key_delay_cycles : std::uint64_t{tune.key_delay} * ted_clock_hz / 10;
  k.up_at = k.down_at + key_hold_cycles;
  m.key = k.key;
  m.key_down_at = k.down_at;
  m.key_up_at = k.up_at;
}

std::uint64_t next_key_event(const key_schedule& k) {
  return k.stage == 0 ? k.down_at : k.stage == 1 ? k.up_at : never;
}

// The character that the KERNAL's keyboard scan puts into the keyboard
// buffer for each key of the matrix, unshifted; 0 for the keys that give
// none there (Shift, Ctrl, C= and the function keys, whose texts GETIN
// takes from elsewhere).
constexpr std::array<std::uint8_t, 64> key_characters = {
    0x14, 0x0D, 0x5C, 0x00, 0x00, 0x00, 0x00, 0x40,  // Del Return Pound HELP F1 F2 F3 @
    0x33, 0x57, 0x41, 0x34, 0x5A, 0x53, 0x45, 0x00,  // 3 W A 4 Z S E Shift
    0x35, 0x52, 0x44, 0x36, 0x43, 0x46, 0x54, 0x58,  // 5 R D 6 C F T X
    0x37, 0x59, 0x47, 0x38, 0x42, 0x48, 0x55, 0x56,  // 7 Y G 8 B H U V
    0x39, 0x49, 0x4A, 0x30, 0x4D, 0x4B, 0x4F, 0x4E,  // 9 I J 0 M K O N
    0x11, 0x50, 0x4C, 0x91, 0x2E, 0x3A, 0x2D, 0x2C,  // Down P L Up . : - ,
    0x9D, 0x2A, 0x3B, 0x1D, 0x1B, 0x3D, 0x2B, 0x2F,  // Left * ; Right Esc = + /
    0x31, 0x13, 0x00, 0x32, 0x20, 0x00, 0x51, 0x03,  // 1 Home Ctrl 2 Space C= Q STOP
};
constexpr std::uint16_t key_buffer = 0x0527;
constexpr std::uint16_t key_buffer_count = 0x00EF;  // characters waiting
constexpr std::uint8_t key_buffer_size = 10;

// The player's part of a key press: the KERNAL's index of the key held,
// and its character in the keyboard buffer, where GETIN finds it.
void apply_key(key_schedule& k, ted_machine& m, std::uint64_t now) {
  if (k.stage == 0 && now >= k.down_at) {
    m.write(key_index_address, k.key);
    const std::uint8_t waiting = m.ram[key_buffer_count];
    if (key_characters[k.key] != 0 && waiting < key_buffer_size) {
      m.write(static_cast<std::uint16_t>(key_buffer + waiting), key_characters[k.key]);
      m.write(key_buffer_count, static_cast<std::uint8_t>(waiting + 1));
    }
    k.stage = 1;
  }
  if (k.stage == 1 && now >= k.up_at) {
    m.write(key_index_address, no_key_index);
    k.stage = 2;
  }
}

// ---- The pacing of snapshots.

void note_snapshot(snapshot_pacing& p, std::uint64_t now, snapshot_kind kind) {
  p.last = now;
  p.last_kind = kind;
  if (kind == snapshot_kind::interrupt || kind == snapshot_kind::write) p.paced_since_slot = true;
}

driver_event snapshot_event(subtune_driver& d, snapshot_kind kind) {
  note_snapshot(d.pace, d.machine->cpu.cycles, kind);
  return driver_event::snapshot;
}

// Interrupts at the tune's pace that come less often than once a frame, the
// next of which is not overdue by more than a frame: they alone give the
// snapshots. (Frame snapshots between them would fall at a phase that
// drifts against theirs, and repeat only long after the music does.)
bool paced_by_slow_interrupts(const snapshot_pacing& p, std::uint64_t now) {
  return p.paced_gap != never && p.paced_gap > cycles_per_frame && now - p.last_paced <= p.paced_gap + cycles_per_frame;
}

// A frame slot has come: a snapshot is due when none was taken at the
// tune's own pace since the slot before, and the tune's interrupts are not
// slower than the frame. (The slot's own snapshot, which a running program
// gives a few cycles after the slot, does not count.)
bool frame_slot_due(snapshot_pacing& p) {
  const bool quiet = !p.paced_since_slot && !paced_by_slow_interrupts(p, p.next_frame);
  p.paced_since_slot = false;
  p.next_frame += cycles_per_frame;
  return quiet;
}

// An interrupt at the tune's pace: a snapshot, or one between two.
driver_event paced_interrupt(subtune_driver& d) {
  const std::uint64_t now = d.machine->cpu.cycles;
  snapshot_pacing& p = d.pace;
  p.paced_gap = p.last_paced == never ? never : now - p.last_paced;
  p.last_paced = now;
  if (p.last == never || now - p.last >= min_snapshot_gap) return snapshot_event(d, snapshot_kind::interrupt);
  p.between_kind = snapshot_kind::interrupt;
  return driver_event::between;
}

// A frame slot of a program that plays from its init. Its snapshot is the
// first change of the sound registers after the slot, at a place in its own
// time however that runs against the frame (a loop that counts cycles, or
// waits for a timer's flag); the slot itself is the snapshot when a whole
// frame passed without one. Where the tune's interrupts give the snapshots,
// they do. (A write of the value a register holds is no place in the tune's
// time of its own: a program that writes its registers over and over would
// make every instruction one.)
bool program_slot_due(snapshot_pacing& p) {
  const bool quiet = frame_slot_due(p);
  if (!quiet) {
    p.write_armed = p.last_kind == snapshot_kind::write;
    return false;
  }
  if (p.write_armed) return true;
  p.write_armed = true;
  return false;
}

// A change of the sound registers by a program that plays from its init:
// the frame's snapshot, or a place at which its state is looked up.
driver_event program_sound_write(subtune_driver& d) {
  snapshot_pacing& p = d.pace;
  if (p.write_armed) {
    p.write_armed = false;
    return snapshot_event(d, snapshot_kind::write);
  }
  if (p.last_kind != snapshot_kind::write) return driver_event::reached;
  p.between_kind = snapshot_kind::write;
  return driver_event::between;
}

// ---- The play calls.

// A slot has come: a call is due. A call that waits for the one before to
// return is late; a slot that passes while a call is due already is lost.
void call_slot_passed(subtune_driver& d) {
  call_schedule& c = d.calls;
  if (d.phase == run_phase::in_call) c.overran = true;
  if (!c.due) c.due_at = c.next_slot;
  c.due = true;
  c.next_slot += c.period;
}

// The CPU waits and a call is due: the call starts, as a JSR from the trap
// with interrupts disabled.
void start_call(subtune_driver& d, std::uint64_t now) {
  ted_machine& m = *d.machine;
  call_schedule& c = d.calls;
  if (c.overran) {
    ++c.late_calls;
    c.latest = std::max(c.latest, now - c.due_at);
  }
  m.return_s = m.cpu.s;
  push_word(m, trap_address - 1);
  m.cpu.pc = d.tune.play_address;
  m.cpu.p = static_cast<std::uint8_t>(m.cpu.p | flag_i);
  d.phase = run_phase::in_call;
  c.due = c.announced = c.overran = false;
  d.busy_since = now;
  c.sound_writes = m.sound_writes;
}

// A call returned to the trap. A routine whose every call for a second took
// longer than a frame never keeps up: slower than any pace a tune can ask
// for, every call late.
void call_returned(subtune_driver& d, std::uint64_t now) {
  ted_machine& m = *d.machine;
  call_schedule& c = d.calls;
  if (now - d.busy_since > cycles_per_frame) {
    if (c.slow_since == never) c.slow_since = d.busy_since;
    if (now - c.slow_since >= call_limit && !has_problem(d.problems, play_problem_kind::play_overruns)) {
      add_problem(d, play_problem_kind::play_overruns, d.tune.play_address, now);
    }
  } else {
    c.slow_since = never;
  }
  m.cpu.p = static_cast<std::uint8_t>(m.cpu.p & ~flag_i);
  // A play routine that plays: its calls keep the tune's time.
  if (m.sound_writes != c.sound_writes) c.paced_by_interrupts = false;
}

// ---- The BRK into the monitor.

void note_brk_into_monitor(monitor_brk& b, const ted_machine& m) {
  if (b.entered) return;
  b.entered = true;
  b.address = m.last_brk_address;
  b.cycle = m.cpu.cycles;
}

// ---- Init and the main program.

// Init is over, one way or another: a wrap of the stack during it is a
// problem, reported before whatever ended it.
void end_init(subtune_driver& d) {
  ted_machine& m = *d.machine;
  if (m.stack_wrapped) add_problem(d, play_problem_kind::stack_wraps, d.tune.init_address, m.cpu.cycles);
  m.stack_wrapped = false;
}

// Init returned to the trap: the CPU waits for the first call, or for the
// tune's own interrupts.
driver_event init_returned(subtune_driver& d) {
  ted_machine& m = *d.machine;
  if (d.phase == run_phase::init) end_init(d);
  d.phase = run_phase::waiting;
  d.program.init_cycles = m.cpu.cycles;
  m.watch_sound_writes = false;
  m.cpu.p = static_cast<std::uint8_t>(m.cpu.p & ~flag_i);
  if (d.calls.calls) {
    d.calls.next_slot = m.cpu.cycles;
    // The tune's own interrupts keep its time as long as the play
    // routine leaves the sound alone (a play address that names a
    // routine that does nothing).
    d.calls.paced_by_interrupts =
        (m.ted[ted_register::irq_enable] & irq_sources) != 0 && tune_code(m, irq_handler(m));
  }
  return driver_event::init_returned;
}

// Init runs on at its deadline: a problem with a play address, the
// program that plays without one.
bool init_past_deadline(subtune_driver& d) {
  end_init(d);
  if (d.calls.calls) {
    add_problem(d, play_problem_kind::init_hangs, d.machine->cpu.pc, d.machine->cpu.cycles);
    return true;
  }
  d.phase = run_phase::main_program;
  d.program.plays_from_init = true;
  return false;
}

// Init or the main program runs.
driver_event advance_program(subtune_driver& d, std::uint64_t until) {
  ted_machine& m = *d.machine;
  const bool calls = d.calls.calls;
  for (;;) {
    const std::uint64_t now = m.cpu.cycles;
    apply_key(d.key, m, now);
    if (now >= until) return driver_event::reached;
    if (!calls && now >= d.pace.next_frame) {
      if (program_slot_due(d.pace)) return snapshot_event(d, snapshot_kind::frame);
      continue;
    }
    std::uint64_t stop = std::min({until, next_key_event(d.key), d.pace.next_frame});
    if (d.phase == run_phase::init) stop = std::min(stop, d.program.init_deadline);
    stop_reason why = stop_reason::limit;
    m.limit = stop;
    machine_sync(m);
    if (m.cpu.pc == monitor_loop && !(m.cpu.p & flag_i) && !m.cpu.irq_line) {
      // The monitor waits for keys: nothing runs before the next interrupt.
      skip_machine_to(m, m.next_event);
    } else {
      why = run_until(m, stop);
    }
    switch (why) {
      case stop_reason::trap:
        return init_returned(d);
      case stop_reason::fault:
        if (d.phase == run_phase::init) end_init(d);
        return add_fault(d);
      case stop_reason::monitor:
        if (calls) {
          // Init never returns from the monitor.
          end_init(d);
          add_problem(d, play_problem_kind::brk, m.last_brk_address, m.cpu.cycles);
          return end_run(d);
        }
        note_brk_into_monitor(d.brk, m);
        continue;
      case stop_reason::interrupt:
        if (!calls && interrupt_into_tune(m) && interrupt_at_pace(m)) return paced_interrupt(d);
        continue;
      case stop_reason::sound_write: {
        const driver_event event = program_sound_write(d);
        if (event != driver_event::reached) return event;
        continue;
      }
      case stop_reason::monitor_waits:
      case stop_reason::limit:
        if (d.phase == run_phase::init && m.cpu.cycles >= d.program.init_deadline && init_past_deadline(d)) {
          return end_run(d);
        }
        continue;
    }
  }
}

// Init has returned: the CPU waits at the trap, or runs a play call or an
// interrupt that left it.
driver_event advance_calls(subtune_driver& d, std::uint64_t until) {
  ted_machine& m = *d.machine;
  call_schedule& c = d.calls;
  for (;;) {
    const std::uint64_t now = m.cpu.cycles;
    apply_key(d.key, m, now);
    if (now >= until) return driver_event::reached;
    if (now >= d.pace.next_frame) {
      if (frame_slot_due(d.pace)) return snapshot_event(d, snapshot_kind::frame);
      continue;
    }
    if (now >= c.next_slot) {
      call_slot_passed(d);
      continue;
    }
    if (d.phase == run_phase::waiting && c.due) {
      // A call starts only once the last one has returned; the snapshot
      // comes first, with the state as the last call left it.
      if (!c.announced) {
        c.announced = true;
        const bool paced = c.paced_by_interrupts &&
                           (d.pace.paced_since_slot || paced_by_slow_interrupts(d.pace, now));
        d.pace.paced_since_slot = false;
        if (!paced) return snapshot_event(d, snapshot_kind::call);
      }
      start_call(d, now);
      continue;
    }
    if (d.phase != run_phase::waiting && now - d.busy_since >= call_limit) {
      add_problem(d, d.phase == run_phase::in_call ? play_problem_kind::play_hangs : play_problem_kind::interrupt_hangs,
                  m.cpu.pc, now);
      return end_run(d);
    }
    std::uint64_t stop = std::min({c.next_slot, d.pace.next_frame, until, next_key_event(d.key)});
    if (d.phase == run_phase::waiting) {
      m.limit = stop;
      machine_sync(m);
      if (!m.cpu.irq_line || (m.cpu.p & flag_i)) {
        // Nothing runs before the next interrupt source's event.
        skip_machine_to(m, (m.cpu.p & flag_i) ? stop : m.next_event);
        continue;
      }
      d.phase = run_phase::in_interrupt;
      d.busy_since = now;
    }
    stop = std::min(stop, d.busy_since + call_limit);
    switch (run_until(m, stop)) {
      case stop_reason::fault:
        return add_fault(d);
      case stop_reason::monitor:
        // The call or interrupt never returns from the monitor.
        add_problem(d, play_problem_kind::brk, m.last_brk_address, m.cpu.cycles);
        return end_run(d);
      case stop_reason::interrupt:
        if (interrupt_into_tune(m)) {
          ++d.tune_interrupts;
          if ((!c.calls || c.paced_by_interrupts) && interrupt_at_pace(m)) return paced_interrupt(d);
        }
        continue;
      case stop_reason::trap:
        d.longest_call = std::max(d.longest_call, m.cpu.cycles - d.busy_since);
        if (d.phase == run_phase::in_call) call_returned(d, m.cpu.cycles);
        d.phase = run_phase::waiting;
        continue;
      case stop_reason::monitor_waits:
      case stop_reason::limit:
      case stop_reason::sound_write:
        continue;
    }
  }
}

// How the state is hashed at the driver's snapshot event.
hash_pace pace_of(const subtune_driver& d) {
  const snapshot_kind kind = d.pace.last_kind;
  if (kind == snapshot_kind::interrupt) return hash_pace::interrupts;
  if (kind == snapshot_kind::write) return hash_pace::sound_writes;
  if (kind == snapshot_kind::frame && (d.phase == run_phase::init || d.phase == run_phase::main_program)) {
    return hash_pace::running_frames;
  }
  return hash_pace::exact;
}

}  // namespace

ted_tune tune_of(const ted_reading& reading, std::string_view bytes) {
  ted_tune tune;
  // The image lies between the load address and the header.
  const std::size_t end = std::min(reading.header_at, bytes.size());
  tune.image = end > load_address_size ? bytes.substr(load_address_size, end - load_address_size) : std::string_view();
  tune.init_address = reading.header.init_address;
  tune.play_address = reading.header.play_address;
  tune.timer_source = reading.header.timer_source;
  tune.timer_value = reading.header.timer_value;
  tune.subtune_count = std::max(1, int{reading.header.subtune_count});
  tune.has_key_data = reading.trailer.has_key_data;
  tune.key_delay = reading.trailer.key_delay;
  tune.key_press_count = std::min(reading.trailer.key_press_count, max_subtunes);
  tune.key_presses = reading.trailer.key_presses;
  return tune;
}

std::uint64_t play_period(const ted_tune& tune) {
  // A value outside the table is a structural problem already; taken as it
  // stands, a small one would call play nearly every cycle.
  if (tune.timer_source == timer_source_frame_multiple && frame_speed_of(tune.timer_value) != 0) {
    return tune.timer_value;
  }
  return cycles_per_frame;
}

std::uint64_t run_horizon(const play_options& options) {
  return std::max(std::uint64_t(options.seconds), std::uint64_t(options.max_minutes) * 60) * ted_clock_hz;
}

std::size_t max_snapshots(const play_options& options) {
  const std::uint64_t horizon = run_horizon(options);
  return static_cast<std::size_t>(horizon / min_snapshot_gap + horizon / cycles_per_frame + 2);
}

bool stops_the_run(play_problem_kind kind) {
  return kind != play_problem_kind::play_overruns && kind != play_problem_kind::stack_wraps &&
         kind != play_problem_kind::never_sounds && kind != play_problem_kind::nothing_runs &&
         kind != play_problem_kind::never_changes;
}

void start_subtune(subtune_driver& d, ted_machine& m, const ted_tune& tune, int subtune) {
  std::vector<play_problem> problems = std::move(d.problems);
  problems.clear();
  d = subtune_driver{};
  d.problems = std::move(problems);
  d.machine = &m;
  d.tune = tune;
  d.subtune = subtune;
  const bool calls = tune.play_address != 0;
  d.calls.calls = calls;
  d.calls.period = calls ? play_period(tune) : cycles_per_frame;
  d.pace.next_frame = calls ? never : cycles_per_frame;

  // Players select the RAM for a tune that lives in the upper half, and take
  // over the interrupts of one they call; a tune without a play address keeps
  // the system's own interrupt, as BASIC's SYS leaves it.
  power_on how;
  how.rom_selected = tune.init_address < upper_half && tune.play_address < upper_half;
  how.system_interrupt = !calls;
  machine_power_on(m, tune.image, how);
  m.watch_sound_writes = !calls;

  start_key_schedule(d.key, m, tune, subtune);
  if (d.key.key != no_key) d.program.init_deadline = d.key.down_at + init_limit;

  m.cpu.a = static_cast<std::uint8_t>(subtune - 1);
  // SYS from BASIC leaves interrupts enabled: a program that plays from its
  // init may wait on the KERNAL's clock without ever clearing I itself.
  if (!calls && how.rom_selected) m.cpu.p = static_cast<std::uint8_t>(m.cpu.p & ~flag_i);
  m.cpu.pc = tune.init_address;
  m.return_s = m.cpu.s;
  push_word(m, trap_address - 1);
}

void note_between_as_snapshot(subtune_driver& d) {
  note_snapshot(d.pace, d.machine->cpu.cycles, d.pace.between_kind);
}

std::uint64_t play_start(const subtune_driver& d) {
  // Without a play address init may be the program that plays: it plays
  // from the start until it returns.
  const main_program_state& p = d.program;
  const bool returned = p.init_cycles != 0 && !p.plays_from_init;
  const std::uint64_t start = returned ? p.init_cycles : d.calls.calls ? p.init_deadline : 0;
  return d.key.key == no_key ? start : std::max(start, d.key.down_at);
}

driver_event advance_subtune(subtune_driver& d, std::uint64_t until) {
  for (;;) {
    switch (d.phase) {
      case run_phase::ended:
        return driver_event::ended;
      case run_phase::init:
      case run_phase::main_program:
        return advance_program(d, until);
      case run_phase::waiting:
      case run_phase::in_call:
      case run_phase::in_interrupt:
        return advance_calls(d, until);
    }
  }
}

void run_subtune(ted_machine& m, const ted_tune& tune, int subtune, const play_options& options, subtune_run& run) {
  run.subtune = subtune;
  run.problems.clear();
  run.trace.sounds.clear();
  run.trace.cycles.clear();
  run.undocumented.clear();
  run.rom_calls.clear();
  run.init_cycles = run.longest_call = run.cycles = 0;
  run.late_calls = run.latest_call = 0;
  run.init_returns = true;
  run.brk_notes = 0;
  run.brk_address = 0;
  run.length = {};
  const std::uint64_t seconds = std::uint64_t(options.seconds) * ted_clock_hz;
  const std::uint64_t horizon = run_horizon(options);
  run.horizon = horizon;

  // Kept from run to run on each thread, so that a run allocates nothing
  // once the first has grown the buffers.
  thread_local subtune_driver d;
  thread_local sound_follower follower;
  thread_local state_hasher hasher;
  thread_local length_search search;
  start_subtune(d, m, tune, subtune);
  run.own_interrupts = !d.calls.calls;
  run.period = d.calls.period;
  start_sound_follower(follower, m);
  start_state_hash(hasher);
  start_length_search(search);

  const auto heard_before = [&](std::uint64_t cycle) {
    follow_sound(follower);
    return follower.first_heard < cycle || (search.heard && run.trace.cycles[search.first_heard] < cycle);
  };
  bool settled = false;
  bool nothing_runs = false;
  // The tune must be heard within the seconds from where it starts to play;
  // the run goes on at least that long.
  std::uint64_t heard_by = seconds;
  for (;;) {
    const std::uint64_t now = m.cpu.cycles;
    heard_by = std::max(seconds, play_start(d) + seconds);
    if (now >= horizon) break;
    if (now >= heard_by) {
      if (!d.calls.calls && d.phase != run_phase::init && d.phase != run_phase::main_program && d.tune_interrupts == 0) {
        nothing_runs = true;
        break;
      }
      if (settled || !options.find_length || !heard_before(heard_by)) break;
    }
    // Back at least once a frame to take in the sound writes, so that the
    // log holds one frame's at most (an init that writes the sound
    // registers every few cycles and never returns would fill it for as
    // long as it runs).
    const std::uint64_t until = settled || now < heard_by ? heard_by : horizon;
    const driver_event event = advance_subtune(d, std::min(until, now + cycles_per_frame));
    if (event == driver_event::ended) break;
    if (event == driver_event::reached) {
      follow_sound(follower);
    } else if (event == driver_event::init_returned) {
      forget_volume_changes(follower);
    } else if (event == driver_event::between) {
      // Interrupts faster than snapshots: the state is looked up at each of
      // them, so that a loop whose length is no whole number of snapshots
      // is found where it closes, and taken as a snapshot there. (Before
      // anything is heard a repeat settles nothing, and the snapshots stay
      // as few as the pace gives them.)
      if (settled || !search.heard) continue;
      const bool write = d.pace.between_kind == snapshot_kind::write;
      const std::uint64_t hash = machine_state_hash(hasher, m, write ? hash_pace::sound_writes : hash_pace::interrupts);
      if (!state_seen(search, hash)) continue;
      note_between_as_snapshot(d);
      run.trace.sounds.push_back(take_sound_snapshot(follower));
      run.trace.cycles.push_back(m.cpu.cycles);
      settled = length_step(search, run.trace, hash);
    } else if (event == driver_event::snapshot) {
      // Once the length is settled, the snapshots only go on to the end of
      // the seconds asked.
      if (run.trace.sounds.empty()) run.first_snapshot_cycle = m.cpu.cycles;
      if (d.pace.last_kind == snapshot_kind::write) search.start_tolerance = write_start_tolerance;
      run.trace.sounds.push_back(take_sound_snapshot(follower));
      run.trace.cycles.push_back(m.cpu.cycles);
      if (!settled) settled = length_step(search, run.trace, machine_state_hash(hasher, m, pace_of(d)));
    }
  }
  m.sound_log = nullptr;

  run.cycles = m.cpu.cycles;
  run.problems = d.problems;
  run.init_cycles = d.program.init_cycles;
  // Without a play address, an init still running at the init limit is the
  // program that plays.
  run.init_returns = d.calls.calls || d.program.init_cycles != 0 || m.cpu.cycles < d.program.init_deadline;
  run.longest_call = d.longest_call;
  run.late_calls = d.calls.late_calls;
  run.latest_call = d.calls.latest;
  const bool stopped = std::any_of(run.problems.begin(), run.problems.end(),
                                   [](const play_problem& p) { return stops_the_run(p.kind); });
  const bool heard = heard_before(heard_by);
  run.heard = heard;
  if (nothing_runs) {
    run.problems.push_back({play_problem_kind::nothing_runs, tune.init_address, m.cpu.cycles});
    run.length = {length_end::nothing_runs, 0, 0};
  } else {
    // A tune stopped by another problem never had the time to sound.
    if (!stopped && !heard) run.problems.push_back({play_problem_kind::never_sounds, 0, m.cpu.cycles});
    run.length = finish_length_search(search, run.trace, m.cpu.cycles, stopped);
    // Heard only between snapshots, where the search cannot see it.
    if (heard && run.length.how == length_end::never_sounds) run.length = {length_end::no_end, m.cpu.cycles, 0};
    if (run.length.how == length_end::never_changes) {
      run.problems.push_back({play_problem_kind::never_changes, 0, m.cpu.cycles});
    }
  }
  if (d.brk.entered) {
    // Into the monitor from the main program: the tune's interrupts may play
    // on. With nothing heard after it, the BRK ended the music.
    const bool heard_after = search.heard && run.trace.cycles[search.last_heard] > d.brk.cycle;
    if (heard_after) {
      run.brk_notes = 1;
      run.brk_address = d.brk.address;
    } else {
      run.problems.push_back({play_problem_kind::brk, d.brk.address, d.brk.cycle});
    }
  }
  for (unsigned opcode = 0; opcode < 256; ++opcode) {
    const opcode_kind kind = opcode_table[opcode].kind;
    if (m.cpu.used[opcode] && (kind == opcode_kind::undocumented || kind == opcode_kind::unstable)) {
      run.undocumented.push_back(static_cast<std::uint8_t>(opcode));
    }
  }
  run.rom_calls = m.rom_calls;
}

std::string problem_text(const play_problem& problem, const ted_tune& tune, const play_options& options) {
  char text[160];
  switch (problem.kind) {
    case play_problem_kind::init_hangs:
      std::snprintf(text, sizeof text, "init at $%04X does not return within 10 seconds (running at $%04X)",
                    tune.init_address, problem.address);
      break;
    case play_problem_kind::play_overruns:
      std::snprintf(text, sizeof text, "play at $%04X never keeps up: every call for a second takes longer than a frame",
                    tune.play_address);
      break;
    case play_problem_kind::play_hangs:
      std::snprintf(text, sizeof text, "play at $%04X does not return within 1 second (running at $%04X)",
                    tune.play_address, problem.address);
      break;
    case play_problem_kind::interrupt_hangs:
      std::snprintf(text, sizeof text, "an interrupt does not return within 1 second (running at $%04X)",
                    problem.address);
      break;
    case play_problem_kind::jam:
      std::snprintf(text, sizeof text, "JAM at $%04X", problem.address);
      break;
    case play_problem_kind::brk:
      std::snprintf(text, sizeof text, "BRK at $%04X", problem.address);
      break;
    case play_problem_kind::unknown_code:
      std::snprintf(text, sizeof text, "runs code at $%04X, which the image did not load and the tune did not write",
                    problem.address);
      break;
    case play_problem_kind::stack_wraps:
      std::snprintf(text, sizeof text, "the stack wraps around during init");
      break;
    case play_problem_kind::never_sounds:
      std::snprintf(text, sizeof text, "never sounds in %d seconds", options.seconds);
      break;
    case play_problem_kind::nothing_runs:
      std::snprintf(text, sizeof text,
                    "nothing of the tune runs after init (no play address and no interrupt of its own: is "
                    "PlayAddress missing?)");
      break;
    case play_problem_kind::never_changes:
      std::snprintf(text, sizeof text, "the sound never changes (one held tone from the start)");
      break;
  }
  return text;
}
