/*
 * Formats printf-style messages and writes them to standard output through one shared helper,
 * print_arguments(). A reported problem takes the same path and also raises the count in the
 * caller's run_report, from which outcome_of() tells the run's outcome.
 */
#include "text/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

void print_arguments(const char* format, std::va_list args) {
  char small[256];
  std::va_list again;
  // The first vsnprintf() leaves `args` unusable, so the second pass over a long text needs this
  // copy, taken beforehand.
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // The length excludes the NUL: 255 bytes still fit, 256 go to the larger buffer.
  if (static_cast<std::size_t>(length) < sizeof small) {
    print_text(std::string_view(small, static_cast<std::size_t>(length)));
  } else {
    // Paths have no length limit of their own.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    large.pop_back();
    print_text(large);
  }
  va_end(again);
}

}  // namespace

void print_text(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_formatted(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  print_arguments(format, args);
  va_end(args);
}

void report_problem(run_report& report, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  print_arguments(format, args);
  va_end(args);
  ++report.problems;
}

run_outcome outcome_of(const run_report& report) {
  return report.problems > 0 ? run_outcome::problems : run_outcome::clean;
}
