// The console of the two modes: progress lines and problem messages, all on
// standard output, and the tally of problems that decides the exit status.
// Output is gathered in a buffer and written out between tunes and pages.
// On a terminal, control bytes other than the line feed are shown escaped
// (\xHH), so that a page title or file name cannot drive the terminal; a
// file or pipe gets the bytes exactly.
#pragma once

#include <string>
#include <string_view>

// How a run ended, for the command line to turn into the exit status.
enum class run_outcome {
  clean,        // finished, and no problem was reported
  problems,     // finished, but at least one tune or page printed a problem
  not_started,  // could not start (no html folder, no player folder, an unsafe folder word)
  stopped,      // a stop signal came in; the run ended at its next tune or page
};

// The problems a run has reported so far.
struct run_report {
  int problems = 0;
};

// Prints the bytes.
void print_text(std::string_view text);

// printf to the console.
[[gnu::format(printf, 1, 2)]] void print_formatted(const char* format, ...);

// Prints a problem message (printf) and counts it.
[[gnu::format(printf, 2, 3)]] void report_problem(run_report& report, const char* format, ...);

// clean or problems, by the report.
run_outcome outcome_of(const run_report& report);

// Between two tunes or pages: writes out what has been printed when the
// buffer has grown large, or at once on a terminal.
void console_checkpoint();

// Writes out everything printed so far. False when it could not all be
// written, now or before. An impatient flush gives up rather than wait long
// for a reader that takes nothing (the run is being stopped).
bool flush_console(bool patient = true);
