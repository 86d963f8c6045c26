// druxplay's console: on a terminal, one line of status or progress on
// standard output, drawn over itself; and the messages about files on
// standard error, which clear the line before them and draw it again after.
// The threads of a collection's render share it. What a message or the line
// shows has its control bytes as \xHH (the line feed and the C1 controls in
// UTF-8 too), so that a title or a path can neither drive the terminal nor
// forge a line of a log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What reaches the terminal or a log of a name, a title or a word of the
// command line: its control bytes as \xHH, the line feed too, so that it
// stays on its line, and the C1 controls in UTF-8, as the other tools show
// them (a log may be read on a terminal later).
std::string shown(std::string_view text);

// True when standard output is a terminal, and so shows the status line.
bool status_on_terminal();

// Shows `line` (cut to the terminal's width) as the status line; nothing
// when standard output is no terminal.
void show_status(const std::string& line);

// Clears the status line for good.
void close_status();

// A message about a file on standard error: "druxplay: PATH: WHAT".
void report(const std::string& path, const std::string& what);

// Seconds as M:SS.
std::string minutes_seconds(std::uint64_t seconds);

// Where no output is half written: when a stop signal has come in, clears
// the status line and ends the process by that signal.
void end_if_stopped();
