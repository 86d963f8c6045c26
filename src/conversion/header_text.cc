/*
 * Fills fixed-width header fields and gathers note lines from the looked-up metadata.
 */
#include "conversion/header_text.h"

#include <cstring>

void fill_text_field(const tune_texts& texts, std::string_view fallback, std::string_view key, char* field) {
  std::optional<latin2_value> value = lookup_converted(texts, key);
  bool is_fallback = !value;
  std::string_view source = is_fallback ? fallback : value->view();

  std::size_t at = 0;
  for (; at < text_field_size && at < source.size() && source[at] != '\0'; ++at) {
    char c = source[at];
    // Tests field[at - 1], which is already written, so a word after an underscore counts as a
    // word start too: the fallback "my_tune" becomes "My Tune".
    if (is_fallback && (at == 0 || field[at - 1] == ' ') && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '_') c = ' ';
    field[at] = c;
  }
  std::memset(field + at, ' ', text_field_size - at);
}

void append_note(const tune_texts& texts, std::string_view key, notes_text& notes) {
  std::optional<std::string_view> value = lookup_raw(texts, key);
  if (!value) return;
  notes.append(key).append(": ").append(*value).push_back('\n');
}
