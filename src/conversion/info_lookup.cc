#include "conversion/info_lookup.h"

#include <cstdio>
#include <string>

#include "text/latin2.h"

std::optional<std::string_view> lookup_raw(const tune_texts& texts, std::string_view key) {
  if (std::optional<std::string_view> value = edit_value(texts.edit, key)) return value;
  return first_value(texts.info, key);
}

std::optional<latin2_value> lookup_converted(const tune_texts& texts, std::string_view key) {
  std::optional<std::string_view> raw = lookup_raw(texts, key);
  if (!raw) return std::nullopt;
  latin2_value value;
  for (std::size_t at = 0; at < raw->size() && value.size < text_field_size;) {
    latin2_char c = utf8_to_latin2(*raw, at);
    value.bytes[value.size++] = static_cast<char>(c.byte);
    at += c.length;
  }
  return value;
}

// sscanf needs a terminated string; values are short, so the copy seldom
// leaves the string's own small buffer.
std::optional<int> read_decimal(std::string_view value) {
  std::string text(value);
  int number = 0;
  if (std::sscanf(text.c_str(), "%d", &number) != 1) return std::nullopt;
  return number;
}

std::optional<unsigned> read_hexadecimal(std::string_view value) {
  std::string text(value);
  unsigned number = 0;
  if (std::sscanf(text.c_str(), "%X", &number) != 1) return std::nullopt;
  return number;
}

std::optional<int> read_frame_speed(std::string_view value) {
  std::string text(value);
  int number = 0;
  if (std::sscanf(text.c_str(), "%dx", &number) != 1) return std::nullopt;
  return number;
}

std::optional<play_time> read_play_time(std::string_view value) {
  std::string text(value);
  play_time time{0, 0};
  if (std::sscanf(text.c_str(), "%d:%d", &time.minutes, &time.seconds) != 2) return std::nullopt;
  return time;
}
