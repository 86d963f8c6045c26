#include "text/info_text.h"

#include "text/file_input.h"
#include "text/text_ops.h"

const char no_value[] = "";

void load_info_text(const std::string& path, info_text& text) {
  if (read_file(path, text) < 0) text.clear();
  text.resize(text_from(text).size());
}

std::size_t find_value(std::string_view text, std::string_view key) {
  // The first "key: " is the first occurrence of the key that ": " follows.
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (text.substr(after, 2) == ": ") return after + 2;
  }
  return std::string_view::npos;
}

std::size_t value_end(std::string_view text, std::size_t start) {
  std::size_t end = text.find('\n', start);
  return end == std::string_view::npos ? text.size() : end;
}

bool supplies_key(std::string_view text, std::string_view key) {
  std::size_t start = find_value(text, key);
  return start != std::string_view::npos && start < text.size() && text[start] != '\n';
}
