// The signals that stop a run early: INT, TERM, HUP and PIPE. A signal only
// marks the run as stopping; the run looks at the mark between tunes and
// pages, where no output is half made, writes out the progress printed so
// far and then ends by that same signal.
#pragma once

// Catches the stop signals (without restarting interrupted calls, so that a
// write blocked on a full pipe gives way).
void catch_stop_signals();

// The stop signal that came in, or 0.
int stop_signal();

// Between two tunes or pages, where nothing is half written: writes out the
// progress printed so far when that is due; false when a stop signal came
// in and the run is to stop here.
bool run_goes_on();

// Ends the process by `signal`, as its default action would.
[[noreturn]] void end_by_signal(int signal);
