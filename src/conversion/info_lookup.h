// Looking up a tune's metadata: the edit text first, the information text
// second, and the value either raw or converted from UTF-8 to ISO-8859-2;
// and reading numbers from values the way the conversion reads them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ted/ted_format.h"
#include "text/info_text.h"

// One lookup as it happened: the key asked for and what it found.
struct consulted_key {
  std::string key;
  std::optional<std::string_view> value;
};
using lookup_log = std::vector<consulted_key>;

// The current tune's two texts.
struct tune_texts {
  info_text edit;  // edits/ + collection path with ".txt"
  info_text info;  // html/info/ + collection path with ".txt"
  // When set, every lookup is noted here in the order it is made, so that
  // the collection check learns what the conversion consults by running the
  // conversion's own code. A conversion leaves it unset.
  lookup_log* log = nullptr;
};

// The value of `key`: from the edit text when it supplies the key, else
// from the information text's first "key: " even when that value is empty.
// None when neither answers. The bytes up to the value's line feed, a view
// into the texts.
std::optional<std::string_view> lookup_raw(const tune_texts& texts, std::string_view key);

// A value converted to ISO-8859-2: at most a header text field's width.
struct latin2_value {
  char bytes[text_field_size];
  std::size_t size = 0;
  std::size_t source_used = 0;  // how many bytes of the raw value were converted
  std::string_view view() const { return {bytes, size}; }
};

// The value of `key` as lookup_raw() finds it, converted from UTF-8 to at
// most 32 ISO-8859-2 bytes.
std::optional<latin2_value> lookup_converted(const tune_texts& texts, std::string_view key);

// Numbers read from the start of a value as the C library's sscanf reads
// them: "%d", "%X" (an optional 0x), "%dx" (the x optional) and "%d:%d".
// None when the value does not parse. `used`, when given, gets how many
// bytes of the value the number took (blanks before it, a sign, a 0x
// prefix followed by a digit, and the frame speed's x included); what
// follows is never read.
std::optional<int> read_decimal(std::string_view value, std::size_t* used = nullptr);
std::optional<unsigned> read_hexadecimal(std::string_view value, std::size_t* used = nullptr);
std::optional<int> read_frame_speed(std::string_view value, std::size_t* used = nullptr);

struct play_time {
  int minutes;
  int seconds;
};
std::optional<play_time> read_play_time(std::string_view value, std::size_t* used = nullptr);

// The part of a value that a reader left unread, when it holds more than
// blanks and a carriage return: what a keeper meant that the conversion
// never sees. Empty otherwise.
std::string_view unread_part(std::string_view value, std::size_t used);
