/*
 * Turns a program and the tune's texts into the bytes of a TED music file, by way of the header
 * and trailer kept in tune_build. Number and key values are looked up, parsed and stored, or a
 * default stands in for them; with a notes list set, those read in part or not at all are recorded
 * on the way. The header numbers must be filled before the trailer, which takes the subtune count
 * and the key-data flag from them. The default init address comes from the image before its first
 * line is patched; then image, header and trailer are appended in that order.
 */
#include "conversion/tune_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ted/ted_reader.h"
#include "text/text_ops.h"

namespace {

// Masking to 16 bits keeps the text at four digits and equal to what the header's 16-bit address
// fields store: 0x1100D gives "0x100D".
std::string hex_word(unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", number & 0xFFFFu);
  return text;
}

// Notes a value that the conversion read not at all (`used` none) or only
// in part, with what it uses.
void note_value(tune_build& build, std::string_view key, std::string_view value, std::optional<std::size_t> used,
                std::string_view unread_phrase, const std::string& outcome) {
  // An empty value says nothing that could be misread.
  if (build.notes == nullptr || value.find_first_not_of(" \t\r") == std::string_view::npos) return;
  std::string what = "\"";
  append_escaped(what, key);
  what.append(": ");
  append_escaped(what, value);
  what.append("\" ");
  if (!used) {
    what.append(unread_phrase);
  } else {
    // `used` counts characters from the start of the value. When unread_part() finds nothing left
    // after them, the value was read whole and the text begun in `what` is dropped.
    if (unread_part(value, *used).empty()) return;
    what.append("is read as far as \"");
    append_escaped(what, value.substr(0, *used));
    what.append("\" only");
  }
  what.append("; ").append(outcome).append(" is used");
  // The stored view must point into the tune's own texts, because print_value_notes() compares its
  // address with theirs to name the right file. The notes therefore have to be used before the
  // texts are loaded again for another tune.
  build.notes->push_back({.value = value, .what = std::move(what)});
}

// A decimal number of a byte field (SubTunes, KeyDelay), noted when it is
// read only in part or not at all.
std::optional<int> read_byte_number(tune_build& build, std::string_view key, std::string_view value,
                                    const std::string& fallback) {
  std::size_t used = 0;
  std::optional<int> number = read_decimal(value, &used);
  // The cast repeats the narrowing the callers do, so a note names the byte that is really stored:
  // a number read as 300 is noted as 44.
  std::string outcome = number ? std::to_string(static_cast<std::uint8_t>(*number)) : fallback;
  note_value(build, key, value, number ? std::optional(used) : std::nullopt, "is not a number", outcome);
  return number;
}

std::optional<unsigned> read_address(tune_build& build, std::string_view key, std::string_view value,
                                     const std::string& fallback) {
  std::size_t used = 0;
  std::optional<unsigned> address = read_hexadecimal(value, &used);
  note_value(build, key, value, address ? std::optional(used) : std::nullopt, "is not a hexadecimal number",
             address ? hex_word(*address) : fallback);
  return address;
}

void fill_header_numbers(tune_build& build, const tune_texts& texts, std::string_view image) {
  ted_header& h = build.header;
  std::memcpy(h.magic, ted_magic, sizeof h.magic);
  h.init_address = default_init_address(image);
  h.data_address = tune_data_address;
  h.data_offset = tune_data_offset;
  h.play_address = 0;
  h.subtune_count = 1;
  if (std::optional<std::string_view> value = lookup_raw(texts, "SubTunes")) {
    if (std::optional<int> number = read_byte_number(build, "SubTunes", *value, "1")) {
      // Only the low eight bits stay, so 256 gives a count of 0; the trailer and the notes text
      // then still cover subtune 1.
      h.subtune_count = static_cast<std::uint8_t>(*number);
    }
  }

  h.timer_source = timer_source_default;
  h.timer_value = default_timer_value;
  h.zero_byte = 0;
  h.flags = flag_play_times;
  h.trailer_offset = trailer_offset_for(image.size());

  // A KeyPress value counts by its mere presence, even when it names no key. The int counter can
  // step past a count of 255, where an 8-bit one would wrap and never end the loop. A count of 0
  // leaves the flag clear.
  for (int k = 1; k <= h.subtune_count; ++k) {
    if (lookup_raw(texts, subtune_key("KeyPress", k))) {
      h.flags |= flag_key_data;
      break;
    }
  }

  // The play address counts only with an init address, and the frame speed
  // only with both. A value that does not parse still opens the next lookup.
  std::optional<std::string_view> value = lookup_raw(texts, "InitAddress");
  if (!value) return;
  if (std::optional<unsigned> address =
          read_address(build, "InitAddress", *value, "the program's own init address " + hex_word(h.init_address))) {
    h.init_address = static_cast<std::uint16_t>(*address);
  }
  value = lookup_raw(texts, "PlayAddress");
  if (!value) return;
  if (std::optional<unsigned> address = read_address(build, "PlayAddress", *value, hex_word(0))) {
    h.play_address = static_cast<std::uint16_t>(*address);
  }
  value = lookup_raw(texts, "FrameSpeed");
  if (!value) return;
  std::size_t used = 0;
  std::optional<int> speed = read_frame_speed(*value, &used);
  // The outcome is clamped the same way as the timer below, so the note tells the speed in effect:
  // anything under 1 or unparsed shows as "1x", anything above max_frame_speed as that maximum.
  note_value(build, "FrameSpeed", *value, speed ? std::optional(used) : std::nullopt,
             "is not a number of calls per frame",
             std::to_string(speed ? std::clamp(*speed, 1, max_frame_speed) : 1) + "x");
  // A speed of 1 or less, or one that does not parse, keeps the default timer source and value set
  // above.
  if (speed && *speed > 1) {
    h.timer_source = timer_source_frame_multiple;
    h.timer_value = frame_speed_timer(std::min(*speed, max_frame_speed));
  }
}

void fill_header_texts(tune_build& build, const tune_texts& texts, std::string_view entry_path,
                       std::string_view collection) {
  title_fallback(build.fallback, entry_path);
  fill_text_field(texts, build.fallback, "Title", build.header.title);
  // This overwrites the fallback buffer shared with the title, so the title field has to be filled
  // before it.
  author_fallback(build.fallback, collection);
  fill_text_field(texts, build.fallback, "Author", build.header.author);
  fill_text_field(texts, "", "Date", build.header.date);
  fill_text_field(texts, "", "Tool", build.header.tool);
}

// The play-time word of a looked-up value, noted when it is read only in
// part or not at all.
std::uint16_t read_play_time_word(tune_build& build, std::string_view key, std::optional<std::string_view> value) {
  std::uint16_t word = play_time_word(value);
  // Neither a missing value nor the exact word "Unlimited" is a misreading, so both return before
  // a note can be made.
  if (!value || *value == "Unlimited") return word;
  std::size_t used = 0;
  std::optional<play_time> time = read_play_time(*value, &used);
  note_value(build, key, *value, time ? std::optional(used) : std::nullopt,
             "is not minutes:seconds or \"Unlimited\"", play_time_text(word));
  return word;
}

void fill_trailer(tune_build& build, const tune_texts& texts) {
  ted_trailer& trailer = build.trailer;
  const ted_header& header = build.header;
  std::size_t subtunes = header.subtune_count;
  // A play time for each subtune, and one for subtune 1 when the count is 0.
  trailer.play_time_count = std::max<std::size_t>(subtunes, 1);
  for (std::size_t k = 1; k <= trailer.play_time_count; ++k) {
    const std::string key = subtune_key("PlayTime", static_cast<int>(k));
    trailer.play_times[k - 1] = read_play_time_word(build, key, lookup_raw(texts, key));
  }
  trailer.has_key_data = (header.flags & flag_key_data) != 0;
  trailer.key_press_count = 0;
  // Unlike the header, the trailer is not reset between tunes. On this return key_delay and
  // key_presses still hold whatever an earlier tune left, and has_key_data and key_press_count are
  // what mark them as not in use.
  if (!trailer.has_key_data) return;

  trailer.key_delay = default_key_delay;
  if (std::optional<std::string_view> value = lookup_raw(texts, "KeyDelay")) {
    if (std::optional<int> number = read_byte_number(build, "KeyDelay", *value, std::to_string(default_key_delay))) {
      trailer.key_delay = static_cast<std::uint8_t>(*number);
    }
  }
  // The flag is set only when some subtune has a KeyPress value, so the count is at least 1 here.
  // Subtunes without one still get an entry, holding no_key.
  trailer.key_press_count = subtunes;
  for (std::size_t k = 1; k <= subtunes; ++k) {
    const std::string key = subtune_key("KeyPress", static_cast<int>(k));
    std::optional<std::string_view> value = lookup_raw(texts, key);
    trailer.key_presses[k - 1] = key_press_index(value);
    // "none" is what tedinfo's block gives a subtune without a key press.
    if (value && trailer.key_presses[k - 1] == no_key && !equals_nocase(*value, unknown_key_name)) {
      note_value(build, key, *value, std::nullopt, "names no key", "no key press");
    }
  }
}

}  // namespace

const char* tune_refusal(std::int64_t n, std::string_view program) {
  // This test comes first because the load address used further down is taken from the program's
  // opening bytes, which a shorter program does not have.
  if (n < static_cast<std::int64_t>(load_address_size)) return "no load address";
  if (n > static_cast<std::int64_t>(max_program_size)) return "longer than 65536 bytes";
  if (image_length(n, program_load_address(program)) < static_cast<std::int64_t>(load_address_size)) {
    return "no data from 0x1001 on";
  }
  return nullptr;
}

void fill_from_texts(tune_build& build, const tune_texts& texts, std::string_view image,
                     std::string_view entry_path, std::string_view collection) {
  build.header = ted_header{};
  // Notes of the previous tune would otherwise stay in the list, with views into texts that may
  // have been replaced since.
  if (build.notes != nullptr) build.notes->clear();
  fill_header_numbers(build, texts, image);
  fill_header_texts(build, texts, entry_path, collection);
  fill_trailer(build, texts);
}

void build_ted_file(tune_build& build, const tune_texts& texts, std::string_view program,
                    std::string_view entry_path, std::string_view collection, std::string& out) {
  rebase_program(program, build.image);
  fill_from_texts(build, texts, build.image, entry_path, collection);
  patch_first_line(build.image);
  // `out` is appended to and never cleared here, so a caller that reuses the buffer empties it
  // first, as convert_tune() does.
  out.append(build.image);
  serialise_header(build.header, out);
  serialise_trailer(build.trailer, out);
}

void gather_notes(const tune_texts& texts, int subtune_count, notes_text& notes) {
  notes.clear();
  // Subtune 1's notes are gathered also when the count is 0.
  for (int k = 1; k <= std::max(subtune_count, 1); ++k) {
    append_note(texts, subtune_key("Title", k), notes);
    append_note(texts, subtune_key("Notes", k), notes);
    append_note(texts, subtune_key("Covers", k), notes);
  }
}

void title_fallback(std::string& fallback, std::string_view entry_path) {
  fallback.assign(entry_path);
  strip_extension(fallback);
  // A second extension goes only when it is ".ted": "a/Tune.ted.prg" becomes "a/Tune.ted", then
  // "a/Tune" and at last "Tune", while "a/Part.2.prg" ends as "Part.2".
  if (ends_with_nocase(fallback, ".ted")) strip_extension(fallback);
  // The entry path never ends in '/', so its last component follows the last '/'.
  std::size_t slash = fallback.rfind('/');
  if (slash != std::string::npos) fallback.erase(0, slash + 1);
}

void author_fallback(std::string& fallback, std::string_view collection) {
  std::string_view rest = collection;
  // "musicians/A/B/x.prg" is cut to "A/B/x.prg" here and gives "A/B" below; "games/x.prg" skips
  // this step and gives "games". With no folder left before the tune, as in "musicians/x.prg", the
  // result is empty.
  if (rest.substr(0, 9) == "musicians") {
    std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  std::size_t last = rest.rfind('/');
  fallback.assign(last == std::string_view::npos ? std::string_view() : rest.substr(0, last));
}

std::uint16_t play_time_word(std::optional<std::string_view> value) {
  if (!value) return 0;
  // The match is exact in letter case; other spellings go on to the parser. A parsed "3:25" gives
  // 3 * 60 + 25 = 205.
  if (*value == "Unlimited") return unlimited_play_time;
  std::optional<play_time> time = read_play_time(*value);
  if (!time) return 0;
  // Wraps like the 16-bit word it becomes.
  return static_cast<std::uint16_t>(static_cast<unsigned>(time->minutes) * 60u + static_cast<unsigned>(time->seconds));
}

std::uint8_t key_press_index(std::optional<std::string_view> value) {
  if (!value) return no_key;
  // The position in key_matrix_names is itself the stored index, so reordering that table changes
  // the files written. The first name that matches wins, whatever its letter case.
  for (std::size_t i = 0; i < key_matrix_names.size(); ++i) {
    if (equals_nocase(*value, key_matrix_names[i])) return static_cast<std::uint8_t>(i);
  }
  return no_key;
}
