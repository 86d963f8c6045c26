#include "conversion/info_lookup.h"

#include <algorithm>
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
// string's own small buffer. The format ends in %n, which counts no number.
// True when every number was read; `used` then gets how many bytes they took.
template <class... Numbers>
bool scan_value(std::string_view value, const char* format, std::size_t* used, Numbers*... numbers) {
  std::string text(value);
  int count = 0;
  const int read = std::sscanf(text.c_str(), format, numbers..., &count);
  if (read != static_cast<int>(sizeof...(Numbers))) return false;
  if (used != nullptr) *used = static_cast<std::size_t>(count);
  return true;
}

}  // namespace

std::optional<int> read_decimal(std::string_view value, std::size_t* used) {
  int number = 0;
  if (!scan_value(value, "%d%n", used, &number)) return std::nullopt;
  return number;
}

std::optional<unsigned> read_hexadecimal(std::string_view value, std::size_t* used) {
  unsigned number = 0;
  if (!scan_value(value, "%X%n", used, &number)) return std::nullopt;
  // "0x" with no digit after it reads as 0: the number is the 0 alone.
  if (used != nullptr && *used > 0 && (value[*used - 1] == 'x' || value[*used - 1] == 'X')) --*used;
  return number;
}

std::optional<int> read_frame_speed(std::string_view value, std::size_t* used) {
  int number = 0;
  std::size_t taken = 0;
  if (!scan_value(value, "%d%n", &taken, &number)) return std::nullopt;
  // The x after the number may stand there or not.
  if (taken < value.size() && value[taken] == 'x') ++taken;
  if (used != nullptr) *used = taken;
  return number;
}

std::optional<play_time> read_play_time(std::string_view value, std::size_t* used) {
  play_time time{.minutes = 0, .seconds = 0};
  if (!scan_value(value, "%d:%d%n", used, &time.minutes, &time.seconds)) return std::nullopt;
  return time;
}

std::string_view unread_part(std::string_view value, std::size_t used) {
  std::string_view rest = value.substr(std::min(used, value.size()));
  for (char c : rest) {
    if (c != ' ' && c != '\t' && c != '\r') return rest;
  }
  return {};
}
