// The header's four text fields (title, author, date, tool) and the notes
// text of per-subtune titles, notes and covers.
#pragma once

#include <string>
#include <string_view>

#include "conversion/info_lookup.h"

// The notes gathered for the current tune, in the "Key: value" line format.
using notes_text = std::string;

// Fills the 32-byte field from the converted value of `key` or, when the key
// has no value, from `fallback`. A fallback has its word starts upper-cased
// (a-z only); every underscore is written as a space; a NUL byte ends the
// source; the rest of the field is filled with spaces.
void fill_text_field(const tune_texts& texts, std::string_view fallback, std::string_view key, char* field);

// Appends "key: value\n" with the raw value, when the key has one.
void append_note(const tune_texts& texts, std::string_view key, notes_text& notes);
