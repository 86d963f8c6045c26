// A subtune of a TED music file running in the emulated machine, as the
// player sees it: started, then run on to a cycle, with every write to the
// sound registers handed over with the cycle it happened at. Everything the
// player needs of the machine goes through here; how the tune is driven
// (init like a JSR, then play once per period, or the tune's own
// interrupts) stays inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "play/play_run.h"
#include "play/ted_machine.h"
#include "ted/ted_reader.h"

// What the driver keeps between runs; only tune_source.cc looks inside.
struct tune_source {
  std::unique_ptr<ted_machine> machine = std::make_unique<ted_machine>();
  ted_tune tune;
  int subtune = 1;
  bool calls = false;           // a play address: play is called every period
  bool in_init = true;
  bool idle = false;            // the CPU waits at the trap
  bool in_call = false;
  bool call_due = false;
  std::uint64_t period = cycles_per_frame;
  std::uint64_t next_slot = 0;  // the next call due
  std::uint64_t busy_since = 0;
  bool stopped = false;         // a problem ended the run: the sound stays as it was left
  play_problem problem{};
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

// The problem that stopped the subtune, in the play check's words, or an
// empty string while it plays.
std::string tune_problem(const tune_source& source);

// The play time that the play check suggests for the subtune, in seconds,
// or 0 when it has none. Uses the source's machine and starts nothing.
int suggested_play_time(tune_source& source, const ted_reading& reading, std::string_view bytes, int subtune);
