#include "sound/tune_source.h"

#include <algorithm>

#include "play/play_length.h"

namespace {

// As the play check: init must return within 10 seconds, a play call or an
// interrupt within one.
constexpr std::uint64_t init_limit = 10 * std::uint64_t{ted_clock_hz};
constexpr std::uint64_t call_limit = ted_clock_hz;
constexpr std::uint16_t upper_half = 0x8000;
constexpr unsigned first_sound_register = ted_register::voice1_low;
constexpr unsigned last_sound_register = ted_register::voice1_high;

enum class stop_reason { limit, trap, fault };

// Runs the CPU until `until`, its return to the trap, or a fault or JAM.
stop_reason run_until(ted_machine& m, std::uint64_t until) {
  m.limit = until;
  for (;;) {
    machine_sync(m);
    if (m.cpu.cycles >= until) return stop_reason::limit;
    run_machine(m);
    if (m.at_trap) {
      m.at_trap = false;
      m.cpu.pc = trap_address;
      m.cpu.cycles = m.trap_cycle;
      return stop_reason::trap;
    }
    if (m.fault != machine_fault::none || m.cpu.jammed) return stop_reason::fault;
  }
}

void stop(tune_source& source, play_problem_kind kind, std::uint16_t address) {
  source.stopped = true;
  source.problem = {kind, address, source.machine->cpu.cycles};
}

void stop_for_fault(tune_source& source) {
  const ted_machine& m = *source.machine;
  if (m.cpu.jammed) {
    stop(source, play_problem_kind::jam, m.cpu.pc);
  } else if (m.fault == machine_fault::brk) {
    stop(source, play_problem_kind::brk, m.fault_address);
  } else {
    stop(source, play_problem_kind::unknown_code, m.fault_address);
  }
}

void run_init(tune_source& source, std::uint64_t cycle) {
  ted_machine& m = *source.machine;
  const stop_reason why = run_until(m, std::min(cycle, init_limit));
  if (why == stop_reason::fault) return stop_for_fault(source);
  if (why == stop_reason::limit) {
    if (m.cpu.cycles >= init_limit) stop(source, play_problem_kind::init_hangs, m.cpu.pc);
    return;
  }
  source.in_init = false;
  source.idle = true;
  source.next_slot = m.cpu.cycles;
  m.cpu.p = static_cast<std::uint8_t>(m.cpu.p & ~flag_i);
}

// One step of the player's loop after init: a call made due, a call
// started, the CPU run to the next event or left waiting.
void run_player(tune_source& source, std::uint64_t cycle) {
  ted_machine& m = *source.machine;
  const std::uint64_t now = m.cpu.cycles;
  if (source.calls && now >= source.next_slot) {
    source.call_due = true;
    source.next_slot += source.period;
    return;
  }
  if (source.idle && source.call_due) {
    // A call starts only once the last one has returned.
    push_word(m, trap_address - 1);
    m.cpu.pc = source.tune.play_address;
    m.cpu.p = static_cast<std::uint8_t>(m.cpu.p | flag_i);
    source.idle = false;
    source.in_call = true;
    source.call_due = false;
    source.busy_since = now;
    return;
  }
  if (!source.idle && now - source.busy_since >= call_limit) {
    return stop(source, source.in_call ? play_problem_kind::play_hangs : play_problem_kind::interrupt_hangs, m.cpu.pc);
  }
  std::uint64_t until = source.calls ? std::min(source.next_slot, cycle) : cycle;
  if (source.idle) {
    m.limit = until;
    machine_sync(m);
    if (!m.cpu.irq_line || (m.cpu.p & flag_i)) {
      skip_machine_to(m, (m.cpu.p & flag_i) ? until : std::min(m.next_event, until));
      return;
    }
    source.idle = false;
    source.busy_since = now;
  }
  until = std::min(until, source.busy_since + call_limit);
  const stop_reason why = run_until(m, until);
  if (why == stop_reason::fault) return stop_for_fault(source);
  if (why == stop_reason::trap) {
    source.idle = true;
    if (source.in_call) {
      source.in_call = false;
      m.cpu.p = static_cast<std::uint8_t>(m.cpu.p & ~flag_i);
    }
  }
}

}  // namespace

void start_tune(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                std::vector<sound_write>& writes) {
  source.tune = tune_of(reading, bytes);
  source.subtune = subtune;
  source.calls = source.tune.play_address != 0;
  source.period = source.calls ? play_period(source.tune) : cycles_per_frame;
  source.in_init = true;
  source.idle = source.in_call = source.call_due = false;
  source.next_slot = source.busy_since = 0;
  source.stopped = false;
  source.problem = {};

  ted_machine& m = *source.machine;
  power_on how;
  how.rom_selected = source.tune.init_address < upper_half && source.tune.play_address < upper_half;
  how.system_interrupt = !source.calls;
  m.sound_log = nullptr;
  machine_power_on(m, source.tune.image, how);
  m.cpu.a = static_cast<std::uint8_t>(subtune - 1);
  m.cpu.pc = source.tune.init_address;
  push_word(m, trap_address - 1);
  for (unsigned r = first_sound_register; r <= last_sound_register; ++r) {
    writes.push_back({0, static_cast<std::uint8_t>(r), m.ted[r]});
  }
}

void run_tune_to(tune_source& source, std::uint64_t cycle, std::vector<sound_write>& writes) {
  ted_machine& m = *source.machine;
  m.sound_log = &writes;
  while (!source.stopped && m.cpu.cycles < cycle) {
    if (source.in_init) {
      run_init(source, cycle);
    } else {
      run_player(source, cycle);
    }
  }
  m.sound_log = nullptr;
}

std::uint64_t tune_cycle(const tune_source& source) { return source.machine->cpu.cycles; }

std::string tune_problem(const tune_source& source) {
  if (!source.stopped) return {};
  return problem_text(source.problem, source.tune, play_options{});
}

int suggested_play_time(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune) {
  subtune_run run;
  run_subtune(*source.machine, tune_of(reading, bytes), subtune, play_options{}, run);
  return suggested_seconds(run.length);
}
