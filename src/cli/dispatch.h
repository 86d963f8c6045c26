// The command line: the usage line, or one of the two modes.
#pragma once

// Runs the command line and gives the process's exit status: 0 for a clean
// run, 1 when a tune or page printed a problem, 255 when the run could not
// start (no html folder, or a player folder that cannot be opened).
int run_command_line(int argc, const char* const* argv);
