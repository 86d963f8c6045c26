// Fuzz target: the play check of a TED music file, as tedinfo --play makes
// it, with each subtune run for 1 emulated second at least and its length
// sought for 1 minute at most.
//
// Input layout: the file's bytes, all of them. Files of more than 3
// subtunes are passed over: each subtune may run 10 emulated seconds in
// init alone, and more of them show nothing new.
//
// The machine must never fault, whatever the image holds. The check keeps
// the reading's structural problems first and gives a block exactly when
// the reading found a header. Read as an edit text the way the conversion
// reads it, the block answers every key as the reading's own block does,
// except that a play time of 0 gives way to the suggestion: the notes never
// stand in for a key, and the suggestions go into the next conversion.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/info_lookup.h"
#include "fuzz_support.h"
#include "play/play_check.h"
#include "ted/ted_reader.h"

namespace {

constexpr int max_subtunes_run = 3;

void check_same_answer(const tune_texts& played, const tune_texts& read, const std::string& key) {
  const std::optional<std::string_view> a = lookup_raw(played, key);
  const std::optional<std::string_view> b = lookup_raw(read, key);
  FUZZ_CHECK(a.has_value() == b.has_value());
  if (a) FUZZ_CHECK(*a == *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ted_reading reading = read_ted_bytes("x.ted", bytes);
  if (reading.found && reading.header.subtune_count > max_subtunes_run) return 0;
  static auto machine = std::make_unique<ted_machine>();
  play_options options;
  options.seconds = 1;
  options.max_minutes = 1;
  file_check check;
  check_ted_file(*machine, "x.ted", bytes, options, check);

  FUZZ_CHECK(check.problems.size() >= reading.problems.size());
  for (std::size_t i = 0; i < reading.problems.size(); ++i) FUZZ_CHECK(check.problems[i] == reading.problems[i]);
  FUZZ_CHECK(check.block.empty() == !reading.found);
  if (!reading.found) return 0;
  FUZZ_CHECK(check.block.size() >= 2 && check.block.substr(check.block.size() - 2) == "\n\n");

  tune_texts played;
  played.edit = check.block;
  tune_texts read;
  read.edit = reading.block;
  const int count = reading.header.subtune_count;
  for (const char* key : {"Title", "Author", "Date", "Tool", "SubTunes", "InitAddress", "PlayAddress", "FrameSpeed",
                          "KeyDelay", "Covers", "Notes", "Channels", "Looping"}) {
    check_same_answer(played, read, key);
  }
  for (int k = 1; k <= count + 1; ++k) {
    for (const char* key : {"Title", "Covers", "Notes", "Channels", "FrameSpeed", "Looping", "KeyPress"}) {
      check_same_answer(played, read, numbered_key(key, k));
    }
  }
  FUZZ_CHECK(check.runs.size() == static_cast<std::size_t>(std::max(count, 1)));
  for (std::size_t k = 1; k <= reading.trailer.play_time_count; ++k) {
    const std::string key = k == 1 ? std::string("PlayTime") : numbered_key("PlayTime", static_cast<int>(k));
    const std::optional<std::string_view> value = lookup_raw(played, key);
    FUZZ_CHECK(value.has_value());
    const std::uint16_t word = reading.trailer.play_times[k - 1];
    const int suggested = k <= check.runs.size() ? suggested_seconds(check.runs[k - 1].length) : 0;
    const std::string expected = word == 0 && suggested > 0 ? minutes_seconds(suggested) : play_time_text(word);
    FUZZ_CHECK(*value == expected);
  }
  return 0;
}
