// Looking up a tune's metadata: the edit text first, the information text
// second, and the value either raw or converted from UTF-8 to ISO-8859-2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/info_text.h"

// The current tune's two texts and the buffer that holds the value found last.
struct tune_texts {
  info_text edit;    // edits/ + collection path with ".txt"
  info_text info;    // html/info/ + collection path with ".txt"
  std::string value; // the last value found; reused from lookup to lookup
};

// The most bytes a converted value gives: the width of a header text field.
constexpr std::size_t converted_value_limit = 32;

// The value of `key`: from the edit text when its first "key: " has a
// non-empty value, else from the information text's first "key: " even when
// that value is empty. `no_value` when neither answers. With `convert` off
// the value's bytes up to its line feed; with it on at most 32 ISO-8859-2
// bytes. The result stays valid until the next lookup.
const char* lookup_info(tune_texts& texts, std::string_view key, bool convert);

// Unicode code points of the ISO-8859-2 bytes 0xA0 to 0xFF.
extern const std::array<std::uint32_t, 96> latin2_table;

struct latin2_char {
  std::uint8_t byte;
  std::size_t length;  // bytes the sequence takes, 1 to 4
};

// Converts the UTF-8 sequence that starts at `position` of `value` to one
// ISO-8859-2 byte. Two-byte sequences are decoded (code points below 256 as
// themselves, the rest through latin2_table); three- and four-byte sequences,
// and code points that ISO-8859-2 lacks, give their lead byte. A sequence
// that would reach past the value's end gives its lead byte and a length that
// takes the rest of the value.
latin2_char utf8_to_latin2(std::string_view value, std::size_t position);
