// ISO-8859-2, the character set of the TED music file's text fields, and the
// conversions between it and the UTF-8 of the texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The Unicode code point of an ISO-8859-2 byte.
std::uint32_t latin2_code_point(std::uint8_t byte);

// Appends the code point (below 0x10000) in UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);
