/*
 * Starts a subtune in the source's machine and runs it forward in steps, gathering sound register
 * writes in the caller's vector. start_tune() has to come first, as run_tune_to() goes on from the
 * driver state it sets up, and tune_problem() reads what the driver noted on the way.
 */
#include "sound/tune_source.h"

#include "play/play_length.h"

namespace {

constexpr unsigned first_sound_register = ted_register::voice1_low;
constexpr unsigned last_sound_register = ted_register::voice1_high;

}  // namespace

void start_tune(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                std::vector<sound_write>& writes) {
  source.tune = tune_of(reading, bytes);
  ted_machine& m = *source.machine;
  // Nothing is logged during the start; the loop below appends the register values it leaves
  // behind instead.
  m.sound_log = nullptr;
  start_subtune(source.driver, m, source.tune, subtune);
  for (unsigned r = first_sound_register; r <= last_sound_register; ++r) {
    writes.push_back({0, static_cast<std::uint8_t>(r), m.ted[r]});
  }
}

void run_tune_to(tune_source& source, std::uint64_t cycle, std::vector<sound_write>& writes) {
  ted_machine& m = *source.machine;
  // The machine holds the caller's vector only during this call, as a pointer kept longer could
  // outlive it.
  m.sound_log = &writes;
  // The driver stops at events that a judge looks at; a player only goes on.
  for (;;) {
    const driver_event event = advance_subtune(source.driver, cycle);
    if (event == driver_event::reached || event == driver_event::ended) break;
  }
  m.sound_log = nullptr;
}

std::uint64_t tune_cycle(const tune_source& source) { return source.machine->cpu.cycles; }

std::string tune_problem(const tune_source& source) {
  if (source.driver.phase != run_phase::ended) return {};
  for (const play_problem& problem : source.driver.problems) {
    if (stops_the_run(problem.kind)) return problem_text(problem, source.tune, play_options{});
  }
  return {};
}

// The run takes over the machine that run_tune_to() advances, so playing on needs a new
// start_tune().
int suggested_play_time(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune) {
  subtune_run run;
  run_subtune(*source.machine, tune_of(reading, bytes), subtune, play_options{}, run);
  return suggested_seconds(run.length);
}
