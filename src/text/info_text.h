// The "Key: value" texts through which the two modes exchange tune metadata:
// information texts (html/info/), edit texts (edits/) and missing-field lists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One whole text, held as bytes; it ends at its first NUL byte.
using info_text = std::string;

// The one empty string that lookups give when a key has no value. Callers
// compare by identity: a value that was found empty is another string.
extern const char no_value[];

// Loads the file at `path` whole into `text`, cut at its first NUL byte. A
// file that cannot be opened or read gives the empty text.
void load_info_text(const std::string& path, info_text& text);

// Where the value of the first occurrence of `key` followed by ": " begins,
// or npos. The occurrence counts wherever it stands, also inside another
// line's value or at the end of a longer key.
std::size_t find_value(std::string_view text, std::string_view key);

// Where the value that begins at `start` ends: its line feed or the end.
std::size_t value_end(std::string_view text, std::size_t start);

// True when the first occurrence of the key has a non-empty value: the rule
// by which an edit text answers for a key.
bool supplies_key(std::string_view text, std::string_view key);
