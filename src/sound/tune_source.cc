/*
 * Plays one subtune on an emulated machine in steps and collects its sound register writes, or
 * runs it to judge it. start_tune must come first: it loads the tune and sets up the driver that
 * run_tune_to advances and tune_problem inspects. check_tune and suggested_play_time use a run of
 * their own but the same machine, so playback has to be started again after them.
 */
#include "sound/tune_source.h"

#include <algorithm>

#include "play/play_length.h"

namespace {

constexpr unsigned first_sound_register = ted_register::voice1_low;
constexpr unsigned last_sound_register = ted_register::voice1_high;

// The problem that stopped the subtune, or none while it plays.
const play_problem* stopping_problem(const tune_source& source) {
  // Problems can be listed without having ended the run, so the list counts only once the phase is
  // ended.
  if (source.driver.phase != run_phase::ended) return nullptr;
  for (const play_problem& problem : source.driver.problems) {
    if (stops_the_run(problem.kind)) return &problem;
  }
  return nullptr;
}

}  // namespace

void start_tune(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                std::vector<sound_write>& writes) {
  source.tune = tune_of(reading, bytes);
  ted_machine& m = *source.machine;
  m.sound_log = nullptr;
  start_subtune(source.driver, m, source.tune, subtune);
  // These register values stand in for writes made during the start, while no log was attached.
  for (unsigned r = first_sound_register; r <= last_sound_register; ++r) {
    writes.push_back({0, static_cast<std::uint8_t>(r), m.ted[r]});
  }
}

void run_tune_to(tune_source& source, std::uint64_t cycle, std::vector<sound_write>& writes) {
  ted_machine& m = *source.machine;
  m.sound_log = &writes;
  // The driver stops at events that a judge looks at; a player only goes on.
  for (;;) {
    const driver_event event = advance_subtune(source.driver, cycle);
    if (event == driver_event::reached || event == driver_event::ended) break;
  }
  // The log points at the caller's vector, so it is detached before returning.
  m.sound_log = nullptr;
}

std::uint64_t tune_cycle(const tune_source& source) { return source.machine->cpu.cycles; }

std::string tune_problem(const tune_source& source, std::uint64_t before) {
  const play_problem* problem = stopping_problem(source);
  // The bound is exclusive: with `before` 1000, a problem at cycle 999 is reported and one at 1000
  // is not.
  return problem && problem->cycle < before ? problem_text(*problem, source.tune, play_options{}) : std::string();
}

void check_tune(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                bool find_length, tune_verdict& verdict) {
  play_options options;
  options.find_length = find_length;
  const ted_tune tune = tune_of(reading, bytes);
  subtune_run run;
  run_subtune(*source.machine, tune, subtune, options, run);
  verdict.suggested = find_length ? suggested_seconds(run.length) : 0;
  verdict.unheard.clear();
  if (run.heard) return;
  for (const play_problem& problem : run.problems) {
    // The first match in list order supplies the text.
    if (stops_the_run(problem.kind) || problem.kind == play_problem_kind::never_sounds) {
      verdict.unheard = problem_text(problem, tune, options);
      return;
    }
  }
}

std::string problem_before(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                           std::uint64_t cycle, std::vector<sound_write>& writes) {
  writes.clear();
  start_tune(source, reading, bytes, subtune, writes);
  // A frame at a time, so that the writes never pile up.
  for (std::uint64_t at = 0; at < cycle && source.driver.phase != run_phase::ended;) {
    // Steps count from the previous target, not the cycle reached, and the last is cut short: 2.5
    // frames run as 1, 2, 2.5.
    at = std::min(cycle, at + cycles_per_frame);
    writes.clear();
    run_tune_to(source, at, writes);
  }
  writes.clear();
  return tune_problem(source, cycle);
}

int suggested_play_time(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune) {
  subtune_run run;
  run_subtune(*source.machine, tune_of(reading, bytes), subtune, play_options{}, run);
  return suggested_seconds(run.length);
}
