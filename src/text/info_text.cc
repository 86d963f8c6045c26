/*
 * Looks up values in "Key: value" texts and builds the keys to ask for. The lookups are stacked:
 * find_value() gives an offset, first_value() cuts the line there, and edit_value() turns an empty
 * value into none. The views returned point into the caller's text and last only as long as it
 * does.
 */
#include "text/info_text.h"

std::size_t find_value(std::string_view text, std::string_view key) {
  // The first "key: " is the first occurrence of the key that ": " follows.
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t after = at + key.size();
    // A key at the very end of the text leaves an empty piece here, which simply does not match.
    if (text.substr(after, 2) == ": ") return after + 2;
  }
  return std::string_view::npos;
}

std::optional<std::string_view> first_value(std::string_view text, std::string_view key) {
  std::size_t start = find_value(text, key);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::optional<std::string_view> edit_value(std::string_view text, std::string_view key) {
  std::optional<std::string_view> value = first_value(text, key);
  // Later occurrences are not tried: an empty first value hides a filled one further down.
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool supplies_key(std::string_view text, std::string_view key) { return edit_value(text, key).has_value(); }

std::string numbered_key(std::string_view key, int number) {
  std::string out(key);
  out.append(std::to_string(number));
  return out;
}

bool first_key_numbered(std::string_view word) { return word == "Title" || word == "KeyPress"; }

std::string subtune_key(std::string_view word, int subtune) {
  if (subtune == 1 && !first_key_numbered(word)) return std::string(word);
  return numbered_key(word, subtune);
}
