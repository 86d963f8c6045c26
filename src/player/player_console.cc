/*
 * Keeps one status line on standard output and prints messages on standard error without the two
 * running into each other. One lock covers drawing, clearing and the remembered text, which a
 * message draws again after itself. Text is escaped before it is cut to the terminal's width, so
 * the cut counts the characters really printed.
 */
#include "player/player_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string_view>

#include "io/run_signals.h"
#include "text/text_ops.h"

namespace {

struct console {
  std::mutex lock;
  bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::string line;  // what the status line shows
};

console& the_console() {
  static console c;
  return c;
}

unsigned terminal_width() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

// The status line cut to fit the terminal, counting characters, not bytes.
std::string fitted(const std::string& line) {
  // One column stays free, so that the cursor does not wrap to a row where the carriage return no
  // longer reaches this line's start: 80 columns show 79 characters.
  const unsigned width = terminal_width() - 1;
  unsigned characters = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    // A byte of the form 10xxxxxx continues a UTF-8 character; it is not counted, so the cut falls
    // just before a character's first byte.
    if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
    if (++characters > width) return line.substr(0, at);
  }
  return line;
}

void draw_line_locked(console& c) {
  if (!c.terminal) return;
  std::string out(1, '\r');
  out.append(fitted(shown(c.line))).append("\033[K");
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void clear_line_locked(console& c) {
  if (c.terminal && !c.line.empty()) {
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  append_escaped(out, text, escape_set::message);
  return out;
}

// Needs no lock: the flag is set while the console is built and not changed after.
bool status_on_terminal() { return the_console().terminal; }

void show_status(const std::string& line) {
  console& c = the_console();
  std::lock_guard<std::mutex> guard(c.lock);
  if (line == c.line) return;
  c.line = line;
  draw_line_locked(c);
}

void close_status() {
  console& c = the_console();
  std::lock_guard<std::mutex> guard(c.lock);
  clear_line_locked(c);
  c.line.clear();
}

void report(const std::string& path, const std::string& what) {
  console& c = the_console();
  std::lock_guard<std::mutex> guard(c.lock);
  clear_line_locked(c);
  std::string message = "druxplay: " + shown(path + ": " + what);
  message.push_back('\n');
  std::fwrite(message.data(), 1, message.size(), stderr);
  if (!c.line.empty()) draw_line_locked(c);
}

std::string minutes_seconds(std::uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

void end_if_stopped() {
  const int signal = stop_signal();
  if (signal == 0) return;
  close_status();
  // Ending by a signal does not flush stdio's buffers.
  std::fflush(stdout);
  end_by_signal(signal);
}
