// Writing the change from one text to another as a unified diff, in the
// form `diff -u` gives it: "--- OLD" and "+++ NEW" lines, then hunks with
// three lines of context and "@@ -a,b +c,d @@" counts, and "\ No newline at
// end of file" after a last line without a line feed; such a patch applies
// with `patch -p0` and `git apply -p0`.
#pragma once

#include <string>
#include <string_view>

// The lines of context around each change.
constexpr std::size_t diff_context_lines = 3;

// A path as a diff header names it: as it is, but followed by a tab when it
// holds a space (so that neither patch nor git apply cuts it there), and in
// double quotes with C escapes when it holds a control byte, a double quote
// or a backslash.
std::string diff_header_path(std::string_view path);

// Appends the diff that turns `old_text` into `new_text` under the paths
// `old_path` and `new_path` (diff_header_path() is applied; "/dev/null" for
// a file that is not there yet, whose `old_text` is empty), with the lines
// matched as diff -u matches them, so that where equal lines leave a choice
// the hunks are the ones it writes. Nothing is appended when the texts are
// equal.
void append_unified_diff(std::string& out, std::string_view old_path, std::string_view new_path,
                         std::string_view old_text, std::string_view new_text);
