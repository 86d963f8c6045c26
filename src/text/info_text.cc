#include "text/info_text.h"

#include "io/file_input.h"
#include "text/text_ops.h"

bool load_info_text(const std::string& path, info_text& text) {
  read_result result = read_info_file(path, text);
  text.resize(text_from(text).size());
  return is_loadable(result.status);
}

read_result read_info_file(const std::string& path, std::string& bytes) {
  return read_file(path, bytes, SIZE_MAX, max_text_size);
}

bool is_loadable(read_status status) {
  return status == read_status::read || status == read_status::missing || status == read_status::directory;
}

std::size_t find_value(std::string_view text, std::string_view key) {
  // The first "key: " is the first occurrence of the key that ": " follows.
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t after = at + key.size();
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
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool supplies_key(std::string_view text, std::string_view key) { return edit_value(text, key).has_value(); }

std::string numbered_key(std::string_view key, int number) {
  std::string out(key);
  out.append(std::to_string(number));
  return out;
}
