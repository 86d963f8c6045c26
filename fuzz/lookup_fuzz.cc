// Fuzz target: looking a key up in an edit text and an information text, raw
// and converted to ISO-8859-2.
//
// Input layout:
//   1 byte     k, the key's length (cut to what is there)
//   k bytes    the key
//   bytes      the edit text, up to a NUL byte
//   bytes      the information text, up to the next NUL byte
//
// The raw value must be the one the line format defines (the edit text's
// first "key: " when its value is not empty, else the information text's
// first one), and must hold no line feed. The converted value must exist
// exactly when the raw one does, hold at most 32 bytes, equal the raw value
// where that is plain ASCII, and never come from bytes past the value's end:
// each sequence is converted again from a copy of the value of exactly its
// size, where a read past the end is caught.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/info_lookup.h"
#include "text/latin2.h"
#include "fuzz_support.h"

namespace {

void check_conversion(std::string_view raw, std::string_view converted) {
  // A copy of exactly the value's size: the conversion of a sequence cut
  // short by the value's end must not look past it.
  std::unique_ptr<char[]> exact(new char[raw.size() + 1]);
  std::memcpy(exact.get(), raw.data(), raw.size());
  const std::string_view value(exact.get(), raw.size());

  std::string again;
  std::size_t at = 0;
  while (at < value.size() && again.size() < text_field_size) {
    latin2_char c = utf8_to_latin2(value, at);
    const auto lead = static_cast<std::uint8_t>(value[at]);
    const std::size_t rest = value.size() - at;
    const std::size_t nominal = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (nominal > rest) {
      // Cut short by the value's end: the lead byte, and the value ends.
      FUZZ_CHECK(c.byte == lead && c.length == rest);
    } else if (nominal != 2) {
      FUZZ_CHECK(c.byte == lead && c.length == nominal);
    } else {
      FUZZ_CHECK(c.length == 2);
      const std::uint32_t code = static_cast<std::uint32_t>(lead & 0x1F) << 6 |
                                 (static_cast<std::uint8_t>(value[at + 1]) & 0x3F);
      bool in_table = false;
      for (std::uint32_t point : latin2_table) in_table = in_table || point == code;
      if (code < 0x100) {
        FUZZ_CHECK(c.byte == code);
      } else if (in_table) {
        FUZZ_CHECK(c.byte >= 0xA0 && latin2_table[c.byte - 0xA0] == code);
      } else {
        FUZZ_CHECK(c.byte == lead);
      }
    }
    again.push_back(static_cast<char>(c.byte));
    at += c.length;
  }
  FUZZ_CHECK(converted == again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  if (rest.empty()) return 0;
  const std::size_t key_length = static_cast<std::uint8_t>(rest[0]);
  rest.remove_prefix(1);
  const std::string key(rest.substr(0, key_length));
  rest.remove_prefix(key.size());

  // Texts reused from input to input, as from tune to tune, and fresh ones
  // whose storage ends right after each text, where a read past it is caught.
  static tune_texts reused;
  tune_texts texts;
  texts.edit = fuzz::as_text(fuzz::take_until(rest, std::string_view("\0", 1)));
  texts.info = fuzz::as_text(rest);
  reused.edit = texts.edit;
  reused.info = texts.info;

  // What the line format says the lookup gives.
  fuzz::found_value want = fuzz::first_value(texts.edit, key);
  if (want.value.empty()) want = fuzz::first_value(texts.info, key);
  const bool given = want.start != std::string_view::npos;

  std::optional<std::string_view> raw = lookup_raw(texts, key);
  FUZZ_CHECK(raw.has_value() == given);
  if (!given) {
    FUZZ_CHECK(!lookup_raw(reused, key) && !lookup_converted(texts, key));
    return 0;
  }
  const std::string raw_copy(*raw);
  FUZZ_CHECK(raw_copy == want.value);
  FUZZ_CHECK(raw_copy.find('\n') == std::string::npos);
  FUZZ_CHECK(raw_copy.find('\0') == std::string::npos);

  std::optional<std::string_view> again = lookup_raw(reused, key);
  FUZZ_CHECK(again && raw_copy == *again);

  std::optional<latin2_value> converted = lookup_converted(texts, key);
  FUZZ_CHECK(converted.has_value());
  const std::string_view converted_view = converted->view();
  std::optional<latin2_value> converted_again = lookup_converted(reused, key);
  FUZZ_CHECK(converted_again && converted_view == converted_again->view());
  FUZZ_CHECK(converted_view.size() <= text_field_size);
  FUZZ_CHECK(converted_view.size() <= raw_copy.size());
  bool ascii = true;
  for (char c : raw_copy) ascii = ascii && static_cast<std::uint8_t>(c) < 0x80;
  if (ascii) FUZZ_CHECK(converted_view == std::string_view(raw_copy).substr(0, text_field_size));
  check_conversion(raw_copy, converted_view);
  return 0;
}
