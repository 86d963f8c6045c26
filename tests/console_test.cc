// The console on a terminal: control bytes are shown escaped, so that a page
// title or a file name cannot drive the terminal; a file or pipe gets the
// bytes exactly (the end-to-end cases hold those).

#include "io/console.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

// Runs the program with its standard output on a terminal; what the
// terminal received.
std::string run_on_terminal(const char* word) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execl(DRUXTED_BINARY, DRUXTED_BINARY, word, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has gone
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return seen;
}

TEST(Console, ATerminalGetsNoControlBytes) {
  scratch_directory dir;
  write_test_file("html/p.html",
                  "<title>DRUX - T\x1B[2J\x1B]0;x\x07 - Orvendale</title><!-- REQUEST_URI /drux/x -->"
                  "<td>Link</td><td>a\x1B[31m.prg</td>");
  std::string seen = run_on_terminal("html");
  // The terminal turns each line feed into a carriage return and a line feed.
  EXPECT_EQ(seen, "html/p.html\r\nTitle: T\\x1B[2J\\x1B]0;x\\x07\r\nLink: a\\x1B[31m.prg\r\n\r\n");
}

}  // namespace
