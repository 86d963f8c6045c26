// The "Key: value" texts through which the two modes exchange tune metadata:
// information texts (html/info/), edit texts (edits/) and missing-field lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/file_input.h"

// One whole text, held as bytes; it ends at its first NUL byte.
using info_text = std::string;

// Loads the file at `path` whole into `text`, cut at its first NUL byte. A
// file that is absent (no such file, a directory at its path, a path through
// a plain file or too long to open, a link loop) is the empty text. False
// when a file is there but cannot be read (no permission, a read error, not
// a regular file, larger than 256 MiB): that is a problem, never an empty
// text.
bool load_info_text(const std::string& path, info_text& text);

// Reads the file at `path` as load_info_text() does, but keeps its bytes
// whole, also those after a NUL byte; the text that lookups see is
// text_from() of them.
read_result read_info_file(const std::string& path, std::string& bytes);

// True for the statuses load_info_text() accepts: a file read, or one that
// is absent (then the text is empty).
bool is_loadable(read_status status);

// Where the value of the first occurrence of `key` followed by ": " begins,
// or npos. The occurrence counts wherever it stands, also inside another
// line's value or at the end of a longer key.
std::size_t find_value(std::string_view text, std::string_view key);

// The value of the first occurrence of "key: ", up to its line feed or the
// end of the text; possibly empty. None when the text has no such occurrence.
std::optional<std::string_view> first_value(std::string_view text, std::string_view key);

// The value an edit text supplies for `key`: its first occurrence's value,
// unless that is empty (an empty value in an edit text means "not given").
std::optional<std::string_view> edit_value(std::string_view text, std::string_view key);

// True when the edit text supplies the key.
bool supplies_key(std::string_view text, std::string_view key);

// A per-subtune or per-song key: the key with the number appended in
// decimal, as "PlayTime3" or "Covers12".
std::string numbered_key(std::string_view key, int number);
