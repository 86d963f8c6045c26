// Small operations on byte strings and '/'-separated paths, shared by both
// modes. Case folding touches only 'A' to 'Z'; every other byte stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True when the tail of `text` matches `suffix` without regard to case, over
// as many bytes as the shorter of the two has: "prg" ends with ".prg", "d.prg"
// ends with ".ted.prg", and the empty text ends with every suffix.
bool ends_with_nocase(std::string_view text, std::string_view suffix);

// Position of the last '.' anywhere in the path (directory names included),
// or the path's length when it holds none.
std::size_t extension_start(std::string_view path);

// Cuts the path at extension_start().
void strip_extension(std::string& path);

// strip_extension(), then appends `extension` (which carries its dot).
void replace_extension(std::string& path, std::string_view extension);

// Whole-text comparison without regard to case that never looks past
// position 999: two texts that agree on their first 1000 bytes are equal.
bool equals_nocase(std::string_view a, std::string_view b);

// The directory part of a path as POSIX dirname() gives it: "." for a path
// without '/', "/" for the root.
std::string_view dir_part(std::string_view path);

// The last component of a path as POSIX basename() gives it.
std::string_view last_component(std::string_view path);

// True when ".." is one of the path's '/'-separated components: a path that
// can climb out of the folder it is taken in.
bool climbs_out(std::string_view path);

// Which bytes append_escaped() writes as \xHH.
enum class escape_set {
  controls,  // the control bytes: below 0x20, and 0x7F
  terminal,  // the control bytes but the line feed, and the C1 controls in
             // UTF-8 (0xC2 0x80 to 0xC2 0x9F), both bytes of each
  message,   // the control bytes and the C1 controls in UTF-8: a tool's
             // message keeps to its line, on a terminal or in a log read on
             // one later
};

// Appends the byte as \xHH, in upper-case hexadecimal.
void append_byte_escape(std::string& out, unsigned char byte);

// Appends `text` with the bytes of `set` written as \xHH, so that a path or
// value can neither break the line it is shown in nor drive a terminal.
void append_escaped(std::string& out, std::string_view text, escape_set set = escape_set::controls);

// The part of a C string that starts at `from` and ends before the first NUL
// byte at or after it: texts and pages end at their first NUL.
std::string_view text_from(std::string_view text, std::size_t from = 0);
