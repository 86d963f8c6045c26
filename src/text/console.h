// The console of the two modes: progress lines and problem messages, all on
// standard output, and the tally of problems that decides the exit status.
#pragma once

#include <string_view>

// How a run ended, for the command line to turn into the exit status.
enum class run_outcome {
  clean,        // finished, and no problem was reported
  problems,     // finished, but at least one tune or page printed a problem
  not_started,  // could not start (no html folder, no player folder)
};

// The problems a run has reported so far.
struct run_report {
  int problems = 0;
};

// Writes the bytes to standard output as they are.
void print_text(std::string_view text);

// printf to standard output.
[[gnu::format(printf, 1, 2)]] void print_formatted(const char* format, ...);

// Prints a problem message (printf) and counts it.
[[gnu::format(printf, 2, 3)]] void report_problem(run_report& report, const char* format, ...);

// clean or problems, by the report.
run_outcome outcome_of(const run_report& report);
