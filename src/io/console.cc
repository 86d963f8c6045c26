/*
 * Gathers printed text in one process-wide buffer and writes it to standard output in batches.
 * Formatted text and problem messages pass through print_text(), which escapes them for a terminal
 * before they are buffered; flush_console() then empties the buffer. Nothing here flushes at exit,
 * so a run needs a last flush_console() call.
 */
#include "io/console.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "text/text_ops.h"

namespace {

// Written out once this much has gathered.
constexpr std::size_t flush_threshold = 64 * 1024;
// The most an impatient flush waits for room.
constexpr int impatient_wait_ms = 2000;

struct console_state {
  std::string buffer;
  bool terminal = ::isatty(STDOUT_FILENO) == 1;
  bool failed = false;
};

console_state& console() {
  static console_state state;
  return state;
}

void print_arguments(const char* format, std::va_list args) {
  char small[256];
  std::va_list again;
  // vsnprintf() uses up `args`, so the second pass for a long text needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  // The length leaves out the closing NUL: 255 bytes still fit in `small`, while 256 take the
  // second pass.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    print_text(std::string_view(small, static_cast<std::size_t>(length)));
  } else if (length >= 0) {
    // Paths have no length limit of their own.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    large.pop_back();
    print_text(large);
  }
  va_end(again);
}

}  // namespace

void print_text(std::string_view text) {
  console_state& state = console();
  if (state.terminal) {
    append_escaped(state.buffer, text, escape_set::terminal);
  } else {
    state.buffer.append(text);
  }
}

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

void console_checkpoint() {
  console_state& state = console();
  if (state.terminal ? !state.buffer.empty() : state.buffer.size() >= flush_threshold) flush_console();
}

bool flush_console(bool patient) {
  console_state& state = console();
  std::string_view rest = state.buffer;
  while (!rest.empty() && !state.failed) {
    std::size_t piece = rest.size();
    if (!patient) {
      // A piece that fits the pipe whole, once there is room for it.
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&ready, 1, impatient_wait_ms) <= 0) {
        // A timeout or a poll error ends output for good: `failed` is never reset, so later
        // flushes write nothing and return false.
        state.failed = true;
        break;
      }
      if (piece > PIPE_BUF) piece = PIPE_BUF;
    }
    ssize_t put = ::write(STDOUT_FILENO, rest.data(), piece);
    if (put < 0 && errno == EINTR && patient) continue;
    if (put <= 0) {
      state.failed = true;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  // Cleared even after a failure, so that text which cannot be written does not pile up; `rest`
  // points into the buffer and must not be used past here.
  state.buffer.clear();
  return !state.failed;
}
