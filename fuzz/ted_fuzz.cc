// Fuzz target: reading a TED music file back, as tedinfo does.
//
// Input layout: the file's bytes, all of them.
//
// The reading must never fault or look past the file's end (the bytes are
// read from a copy of exactly their size). A file without a header gives no
// block and at least one problem. A file that gives no problem has its
// header where the first BASIC line's number says, a length that matches its
// subtune count and flags, and a block that, read as an edit text the way
// the conversion reads it, gives the same header and trailer values again:
// every number, every play time and key press, and every text field that a
// conversion can write (one without a zero byte or an underscore).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/header_text.h"
#include "conversion/info_lookup.h"
#include "conversion/tune_builder.h"
#include "fuzz_support.h"
#include "ted/ted_reader.h"

namespace {

void check_field(const tune_texts& texts, const char* key, const char* field) {
  const std::string_view original(field, text_field_size);
  if (original.find('\0') != std::string_view::npos || original.find('_') != std::string_view::npos) return;
  char again[text_field_size];
  fill_text_field(texts, "", key, again);
  FUZZ_CHECK(std::memcmp(again, field, text_field_size) == 0);
}

std::optional<std::string_view> value_of(const tune_texts& texts, const std::string& key) {
  return lookup_raw(texts, key);
}

void check_block(const ted_reading& reading) {
  const ted_header& h = reading.header;
  const ted_trailer& t = reading.trailer;
  tune_texts texts;
  texts.edit = reading.block;

  check_field(texts, "Title", h.title);
  check_field(texts, "Author", h.author);
  check_field(texts, "Date", h.date);
  check_field(texts, "Tool", h.tool);

  std::optional<std::string_view> value = value_of(texts, "SubTunes");
  FUZZ_CHECK(value && read_decimal(*value) == static_cast<int>(h.subtune_count));
  value = value_of(texts, "InitAddress");
  FUZZ_CHECK(value && read_hexadecimal(*value) == h.init_address);
  value = value_of(texts, "PlayAddress");
  FUZZ_CHECK(value && read_hexadecimal(*value) == h.play_address);
  value = value_of(texts, "FrameSpeed");
  FUZZ_CHECK(value);
  std::optional<int> speed = read_frame_speed(*value);
  FUZZ_CHECK(speed);
  if (h.timer_source == timer_source_default) {
    FUZZ_CHECK(*speed <= 1);
  } else {
    FUZZ_CHECK(*speed > 1 && frame_speed_timer(std::min(*speed, max_frame_speed)) == h.timer_value);
  }

  for (std::size_t k = 1; k <= t.play_time_count; ++k) {
    const std::string key = subtune_key("PlayTime", static_cast<int>(k));
    value = value_of(texts, key);
    FUZZ_CHECK(value && !value->empty());
    FUZZ_CHECK(play_time_word(value) == t.play_times[k - 1]);
  }
  FUZZ_CHECK(t.has_key_data == ((h.flags & flag_key_data) != 0));
  if (!t.has_key_data) return;
  value = value_of(texts, "KeyDelay");
  FUZZ_CHECK(value && read_decimal(*value) == static_cast<int>(t.key_delay));
  for (std::size_t k = 1; k <= t.key_press_count; ++k) {
    FUZZ_CHECK(key_press_index(value_of(texts, subtune_key("KeyPress", static_cast<int>(k)))) == t.key_presses[k - 1]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> exact(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(exact.get(), data, size);
  const std::string_view bytes(exact.get(), size);

  const ted_reading reading = read_ted_bytes("fuzz.ted", bytes);
  FUZZ_CHECK(reading.found != reading.block.empty());
  if (!reading.found) {
    FUZZ_CHECK(!reading.problems.empty());
    return 0;
  }
  FUZZ_CHECK(reading.header_at + ted_header_size <= size);
  FUZZ_CHECK(std::memcmp(bytes.data() + reading.header_at, ted_magic, ted_magic_length) == 0);
  if (!reading.problems.empty()) return 0;

  // Accepted: the header where the first line's number says, and the layout's length.
  FUZZ_CHECK(word_at(bytes, 0) == image_load_address);
  if (size >= first_line_number_offset + 2) {
    const std::size_t named = (word_at(bytes, first_line_number_offset) + address_space - image_load_address) % address_space;
    FUZZ_CHECK(reading.header_at % address_space == named || reading.header_at < first_line_number_offset + 2);
  }
  FUZZ_CHECK(size == expected_file_length(reading.header_at, reading.header.subtune_count, reading.header.flags));
  FUZZ_CHECK(size <= max_ted_file_size);
  check_block(reading);
  return 0;
}
