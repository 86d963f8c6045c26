#include "play/play_run.h"

#include <algorithm>
#include <cstdio>

namespace {

// Init must return within 10 seconds, a play call or an interrupt within one.
constexpr std::uint64_t init_limit = 10 * std::uint64_t{ted_clock_hz};
constexpr std::uint64_t call_limit = ted_clock_hz;
// The addresses at and above which a tune needs the RAM selected.
constexpr std::uint16_t upper_half = 0x8000;

enum class stop_reason { limit, trap, fault };

// Runs the CPU until `until`, its return to the trap, or a fault or JAM.
stop_reason run_until(ted_machine& m, std::uint64_t until, bool watch_stack, bool& wrapped) {
  m.limit = until;
  for (;;) {
    machine_sync(m);
    if (m.cpu.cycles >= until) return stop_reason::limit;
    if (watch_stack) {
      wrapped = run_machine_watching_stack(m) || wrapped;
    } else {
      run_machine(m);
    }
    if (m.at_trap) {
      // The trap's fetch ran a NOP; the return counts from the fetch.
      m.at_trap = false;
      m.cpu.pc = trap_address;
      m.cpu.cycles = m.trap_cycle;
      return stop_reason::trap;
    }
    if (m.fault != machine_fault::none || m.cpu.jammed) return stop_reason::fault;
  }
}

void add_problem(subtune_run& run, play_problem_kind kind, std::uint16_t address, std::uint64_t cycle) {
  run.problems.push_back({kind, address, cycle});
}

bool has_problem(const subtune_run& run, play_problem_kind kind) {
  return std::any_of(run.problems.begin(), run.problems.end(), [kind](const play_problem& p) { return p.kind == kind; });
}

void add_fault(subtune_run& run, const ted_machine& m) {
  if (m.cpu.jammed) {
    add_problem(run, play_problem_kind::jam, m.cpu.pc, m.cpu.cycles);
  } else if (m.fault == machine_fault::brk) {
    add_problem(run, play_problem_kind::brk, m.fault_address, m.cpu.cycles);
  } else {
    add_problem(run, play_problem_kind::unknown_code, m.fault_address, m.cpu.cycles);
  }
}

// Ends the run: the last problem, the length, the notes.
void finish_run(const ted_machine& m, const length_search& search, std::uint64_t heard_by, subtune_run& run) {
  run.cycles = m.cpu.cycles;
  const bool stopped = std::any_of(run.problems.begin(), run.problems.end(),
                                   [](const play_problem& p) { return stops_the_run(p.kind); });
  const bool heard = std::min(m.sounded_at, search.first_heard) < heard_by;
  // A tune stopped by another problem never had the time to sound.
  if (!stopped && !heard) add_problem(run, play_problem_kind::never_sounds, 0, m.cpu.cycles);
  run.length = finish_length_search(search, m.cpu.cycles, stopped, heard || stopped);
  // Heard only between snapshots, where the search cannot see it.
  if (heard && run.length.how == length_end::never_sounds) run.length = {length_end::no_end, m.cpu.cycles, 0};
  for (unsigned opcode = 0; opcode < 256; ++opcode) {
    const opcode_kind kind = opcode_table[opcode].kind;
    if (m.cpu.used[opcode] && (kind == opcode_kind::undocumented || kind == opcode_kind::unstable)) {
      run.undocumented.push_back(static_cast<std::uint8_t>(opcode));
    }
  }
  run.rom_calls = m.rom_calls;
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

bool stops_the_run(play_problem_kind kind) {
  return kind != play_problem_kind::play_overruns && kind != play_problem_kind::stack_wraps &&
         kind != play_problem_kind::never_sounds;
}

void run_subtune(ted_machine& m, const ted_tune& tune, int subtune, const play_options& options, subtune_run& run) {
  run.subtune = subtune;
  run.problems.clear();
  run.trace.clear();
  run.undocumented.clear();
  run.rom_calls.clear();
  run.init_cycles = run.longest_call = run.cycles = 0;
  run.length = {};
  const std::uint64_t heard_by = std::uint64_t(options.seconds) * ted_clock_hz;
  // The search starts with the first snapshot; until then it finds nothing.
  length_search search;
  start_length_search(search, 0, cycles_per_frame);
  const bool calls = tune.play_address != 0;
  run.own_interrupts = !calls;
  run.period = calls ? play_period(tune) : cycles_per_frame;

  // Players select the RAM for a tune that lives in the upper half, and take
  // over the interrupts of one they call; a tune without a play address keeps
  // the system's own interrupt, as BASIC's SYS leaves it.
  power_on how;
  how.rom_selected = tune.init_address < upper_half && tune.play_address < upper_half;
  how.system_interrupt = !calls;
  machine_power_on(m, tune.image, how);
  m.cpu.a = static_cast<std::uint8_t>(subtune - 1);
  m.cpu.pc = tune.init_address;
  push_word(m, trap_address - 1);

  bool wrapped = false;
  stop_reason stop = run_until(m, init_limit, true, wrapped);
  if (wrapped) add_problem(run, play_problem_kind::stack_wraps, tune.init_address, m.cpu.cycles);
  if (stop != stop_reason::trap) {
    if (stop == stop_reason::limit) {
      add_problem(run, play_problem_kind::init_hangs, m.cpu.pc, m.cpu.cycles);
    } else {
      add_fault(run, m);
    }
    finish_run(m, search, heard_by, run);
    return;
  }
  run.init_cycles = m.cpu.cycles;
  // Setting the volume up in init is no sample played through it.
  m.volume_changes = 0;

  // From here the CPU either waits at the trap (idle) or runs a play call or
  // an interrupt that left it. Between calls the player's own code runs with
  // interrupts enabled, and so does the wait after init. The run goes on
  // for the seconds asked, and then until the length is found or the cap.
  const std::uint64_t end = std::max(heard_by, std::uint64_t(options.max_minutes) * 60 * ted_clock_hz);
  std::uint64_t next_slot = m.cpu.cycles;  // the next call due, or the next frame
  run.first_snapshot_cycle = next_slot;
  start_length_search(search, next_slot, run.period);
  bool found = false;
  // A snapshot, and the state it was taken in, for the length.
  auto snapshot = [&] {
    run.trace.push_back(take_sound_snapshot(m));
    found = length_step(search, run.trace, machine_state_hash(m));
  };
  bool idle = true;
  bool in_call = false;
  bool call_due = false;
  bool call_overran = false;
  int overrun_streak = 0;  // calls in a row that overran; reported once, at the second
  std::uint64_t busy_since = 0;
  m.cpu.p = static_cast<std::uint8_t>(m.cpu.p & ~flag_i);
  for (;;) {
    const std::uint64_t now = m.cpu.cycles;
    if (now >= end) break;
    if (now >= heard_by && (found || std::min(m.sounded_at, search.first_heard) >= heard_by)) break;
    if (now >= next_slot) {
      if (!calls) {
        snapshot();
      } else {
        if (in_call && !call_overran) {
          call_overran = true;
          if (++overrun_streak == 2 && !has_problem(run, play_problem_kind::play_overruns)) {
            add_problem(run, play_problem_kind::play_overruns, tune.play_address, now);
          }
        }
        call_due = true;
      }
      next_slot += run.period;
      continue;
    }
    if (idle && call_due) {
      // A call starts only once the last one has returned.
      snapshot();
      push_word(m, trap_address - 1);
      m.cpu.pc = tune.play_address;
      m.cpu.p = static_cast<std::uint8_t>(m.cpu.p | flag_i);
      idle = false;
      in_call = true;
      call_due = false;
      call_overran = false;
      busy_since = now;
      continue;
    }
    if (!idle && now - busy_since >= call_limit) {
      add_problem(run, in_call ? play_problem_kind::play_hangs : play_problem_kind::interrupt_hangs, m.cpu.pc, now);
      break;
    }
    std::uint64_t until = std::min(next_slot, end);
    if (now < heard_by) until = std::min(until, heard_by);
    if (idle) {
      m.limit = until;
      machine_sync(m);
      if (!m.cpu.irq_line || (m.cpu.p & flag_i)) {
        // Nothing runs before the next interrupt source's event.
        skip_machine_to(m, (m.cpu.p & flag_i) ? until : m.next_event);
        continue;
      }
      idle = false;
      busy_since = now;
    }
    until = std::min(until, busy_since + call_limit);
    stop = run_until(m, until, false, wrapped);
    if (stop == stop_reason::fault) {
      add_fault(run, m);
      break;
    }
    if (stop == stop_reason::trap) {
      idle = true;
      run.longest_call = std::max(run.longest_call, m.cpu.cycles - busy_since);
      if (in_call) {
        in_call = false;
        if (!call_overran) overrun_streak = 0;
        m.cpu.p = static_cast<std::uint8_t>(m.cpu.p & ~flag_i);
      }
    }
  }
  finish_run(m, search, heard_by, run);
}

std::string problem_text(const play_problem& problem, const ted_tune& tune, const play_options& options) {
  char text[160];
  switch (problem.kind) {
    case play_problem_kind::init_hangs:
      std::snprintf(text, sizeof text, "init at $%04X does not return within 10 seconds (running at $%04X)",
                    tune.init_address, problem.address);
      break;
    case play_problem_kind::play_overruns:
      std::snprintf(text, sizeof text, "play at $%04X is still running when the next call is due, twice in a row",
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
  }
  return text;
}
