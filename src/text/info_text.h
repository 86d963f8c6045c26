// The "Key: value" texts through which the two modes exchange tune metadata:
// information texts (html/info/), edit texts (edits/) and missing-field lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One whole text, held as bytes; it ends at its first NUL byte.
using info_text = std::string;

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

// The key with the number appended in decimal, as "PlayTime3" or
// "Covers12".
std::string numbered_key(std::string_view key, int number);

// True for the words whose key for subtune 1 carries the number too:
// "Title" ("Title1"; a plain "Title" is the header's) and "KeyPress"
// ("KeyPress1").
bool first_key_numbered(std::string_view word);

// The key of a per-subtune or per-song word for subtune (or song) `subtune`,
// counted from 1: the word alone for 1 ("PlayTime", "Covers", "CallCycles"),
// numbered_key() for the others ("PlayTime2"), and "Title1" and "KeyPress1"
// for 1 as first_key_numbered() says.
std::string subtune_key(std::string_view word, int subtune);
