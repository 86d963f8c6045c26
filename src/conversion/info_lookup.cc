#include "conversion/info_lookup.h"

#include <cstdio>
#include <string>

#include "text/latin2.h"

std::optional<std::string_view> lookup_raw(const tune_texts& texts, std::string_view key) {
  std::optional<std::string_view> value = edit_value(texts.edit, key);
  if (!value) value = first_value(texts.info, key);
  if (texts.log != nullptr) texts.log->push_back({.key = std::string(key), .value = value});
  return value;
}

std::optional<latin2_value> lookup_converted(const tune_texts& texts, std::string_view key) {
  std::optional<std::string_view> raw = lookup_raw(texts, key);
  if (!raw) return std::nullopt;
  latin2_value value;
  std::size_t at = 0;
  while (at < raw->size() && value.size < text_field_size) {
    latin2_char c = utf8_to_latin2(*raw, at);
    value.bytes[value.size++] = static_cast<char>(c.byte);
    at += c.length;
  }
  value.source_used = at;
  return value;
}

namespace {

// Reads numbers from the start of the value with sscanf, which needs a
// terminated string; values are short, so the copy seldom leaves the
// string's own small buffer. True when every number was read.
template <class... Numbers>
bool scan_value(std::string_view value, const char* format, Numbers*... numbers) {
  std::string text(value);
  return std::sscanf(text.c_str(), format, numbers...) == static_cast<int>(sizeof...(Numbers));
}

}  // namespace

std::optional<int> read_decimal(std::string_view value) {
  int number = 0;
  if (!scan_value(value, "%d", &number)) return std::nullopt;
  return number;
}

std::optional<unsigned> read_hexadecimal(std::string_view value) {
  unsigned number = 0;
  if (!scan_value(value, "%X", &number)) return std::nullopt;
  return number;
}

std::optional<int> read_frame_speed(std::string_view value) {
  int number = 0;
  if (!scan_value(value, "%dx", &number)) return std::nullopt;
  return number;
}

std::optional<play_time> read_play_time(std::string_view value) {
  play_time time{.minutes = 0, .seconds = 0};
  if (!scan_value(value, "%d:%d", &time.minutes, &time.seconds)) return std::nullopt;
  return time;
}
