// The command line: the usage line, or one of the two modes.
#pragma once

#include "io/console.h"

// The process's exit status.
enum exit_status : int {
  exit_clean = 0,         // the run finished and reported no problem
  exit_problems = 1,      // the run finished, but a tune or page printed a problem
  exit_not_started = 255  // no html folder, a player folder that cannot be opened or
                          // climbs out with "..", or the run ran out of memory
};

// The exit status of a run that finished this way.
exit_status status_of(run_outcome outcome);

// Runs the command line and gives the process's exit status. Progress that
// could not be written to standard output makes a clean run one with
// problems. A run stopped by a signal writes out its progress and ends by
// that signal; one that runs out of memory prints "Out of memory" and gives
// exit_not_started. No exception leaves it.
exit_status run_command_line(int argc, const char* const* argv);
