#include "conversion/header_text.h"

#include <cstring>

#include "conversion/ted_format.h"

void fill_text_field(tune_texts& texts, const char* fallback, std::string_view key, char* field) {
  const char* value = lookup_info(texts, key, true);
  bool is_fallback = value == no_value;
  const char* source = is_fallback ? fallback : value;

  std::size_t at = 0;
  for (; at < text_field_size && source[at] != '\0'; ++at) {
    char c = source[at];
    if (is_fallback && (at == 0 || field[at - 1] == ' ') && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '_') c = ' ';
    field[at] = c;
  }
  std::memset(field + at, ' ', text_field_size - at);
}

void append_note(tune_texts& texts, std::string_view key, notes_text& notes) {
  const char* value = lookup_info(texts, key, false);
  if (value == no_value) return;
  notes.append(key);
  notes.append(": ");
  notes.append(texts.value);
  notes.push_back('\n');
}
