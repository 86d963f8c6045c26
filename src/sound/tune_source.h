// A subtune of a TED music file running in the emulated machine, as the
// player sees it: started, then run on to a cycle, with every write to the
// sound registers handed over with the cycle it happened at. Everything the
// player needs of the machine goes through here. The tune is driven by the
// play check's own subtune driver: the same machine, start state, key
// presses, interrupt path and call schedule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "play/play_run.h"
#include "play/ted_machine.h"
#include "ted/ted_reader.h"

// What the player keeps between runs; only tune_source.cc looks inside.
struct tune_source {
  std::unique_ptr<ted_machine> machine = std::make_unique<ted_machine>();
  ted_tune tune;
  subtune_driver driver;
};

// Starts subtune `subtune` (from 1) of the file whose reading (with a
// header) and bytes are given, at cycle 0, and appends the sound registers'
// values at the start as writes at cycle 0. `bytes` stays valid while the
// subtune runs.
void start_tune(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                std::vector<sound_write>& writes);

// Runs the subtune on to `cycle` (or a few cycles past it, to the end of an
// instruction), appending every sound register write in cycle order. A
// subtune that a problem stopped stays silent as it was.
void run_tune_to(tune_source& source, std::uint64_t cycle, std::vector<sound_write>& writes);

// The cycle the subtune has been run to.
std::uint64_t tune_cycle(const tune_source& source);

// The problem that stopped the subtune (at a cycle before `before`), in the
// play check's words, or an empty string while it plays.
std::string tune_problem(const tune_source& source, std::uint64_t before = never);

// What the play check finds of a subtune before it is played or rendered.
struct tune_verdict {
  int suggested = 0;   // the play time it suggests, in seconds; 0 for none (or not asked for)
  // Why nothing of the subtune is heard, in the play check's words: "never
  // sounds in 10 seconds", or the problem that stopped it before anything
  // was heard. Empty when it is heard, and for a tune of which nothing runs
  // after init (which holds the sound init left, heard or not).
  std::string unheard;
};

// Runs the play check on the subtune with the source's machine: to find its
// length when `find_length`, else only as long as it takes to tell whether
// it is heard (its first seconds of play).
void check_tune(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                bool find_length, tune_verdict& verdict);

// Runs the subtune from its start to `cycle` without keeping its sound,
// and gives the problem that stops it before then, in the play check's
// words, or an empty string. `writes` is working storage.
std::string problem_before(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune,
                           std::uint64_t cycle, std::vector<sound_write>& writes);

// The play time that the play check suggests for the subtune, in seconds,
// or 0 when it has none. Uses the source's machine and starts nothing.
int suggested_play_time(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune);
