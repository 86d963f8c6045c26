// The command line: the usage line, or one of the two modes.
#pragma once

#include "text/console.h"

// The process's exit status.
enum exit_status : int {
  exit_clean = 0,         // the run finished and reported no problem
  exit_problems = 1,      // the run finished, but a tune or page printed a problem
  exit_not_started = 255  // no html folder, or a player folder that cannot be opened
};

// The exit status of a run that ended this way.
exit_status status_of(run_outcome outcome);

// Runs the command line and gives the process's exit status. Progress that
// could not be written to standard output makes a clean run one with problems.
exit_status run_command_line(int argc, const char* const* argv);
