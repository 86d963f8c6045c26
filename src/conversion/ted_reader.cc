/*
 * Reads a TED music file back: finds its header, checks it against the layout the conversion
 * writes, and describes it as "Key: value" text. read_ted_file() drives the steps, and the header
 * offset found by locate_header() is what the checks and the description both build on. Problems
 * are collected in one list in the order they are met, and they don't stop the description as long
 * as a header was found. The byte readers check no bounds, so callers make sure of the room first.
 */
#include "conversion/ted_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "conversion/info_lookup.h"
#include "conversion/ted_format.h"

namespace {

constexpr std::size_t load_address_size = 2;
constexpr std::size_t line_number_at = 4;  // the first BASIC line's number, a word
constexpr std::size_t small_image_limit = line_number_at + 2;
constexpr std::size_t address_space = 65536;
constexpr char magic_letters[] = "TEDMUSIC";
// Leaves out the terminating zero, so a header is recognised by its letters alone and
// check_ted_structure() can report a wrong byte after them.
constexpr std::size_t magic_length = sizeof magic_letters - 1;

const std::uint8_t* byte_at(std::string_view bytes, std::size_t offset) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
}

std::uint8_t byte_value(std::string_view bytes, std::size_t offset) { return *byte_at(bytes, offset); }

std::uint16_t word_value(std::string_view bytes, std::size_t offset) { return get16le(byte_at(bytes, offset)); }

// A message longer than 159 characters is cut, not overrun.
[[gnu::format(printf, 2, 3)]] void add_problem(std::vector<std::string>& problems, const char* format, ...) {
  char text[160];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  problems.emplace_back(text);
}

// Meant for short lines of bounded numbers, as anything past 63 characters is cut; paths and
// decoded fields are appended to the block directly.
[[gnu::format(printf, 2, 3)]] void add_line(std::string& block, const char* format, ...) {
  char text[64];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  block.append(text);
}

// The header offset whose first-line number that is: number - 0x1001, modulo 65536.
std::size_t named_offset(std::uint16_t number) {
  // Adding 65536 first keeps the difference from going below zero: 0x1801 names offset 2048, and
  // 0x0005 names 61444.
  return (number + address_space - image_load_address) % address_space;
}

bool holds_header_at(std::string_view bytes, std::size_t at) {
  // The room for a whole header is tested before the letters are compared, so a true result also
  // lets callers read any header field.
  return at >= load_address_size && at + ted_header_size <= bytes.size() &&
         std::memcmp(bytes.data() + at, magic_letters, magic_length) == 0;
}

// True when the first-line number, as far as an image of `length` bytes
// holds it (a shorter image has no room for one or both of its bytes),
// names that length as the header's offset.
bool line_number_names(std::string_view bytes, std::size_t length) {
  std::uint16_t number = static_cast<std::uint16_t>(length + image_load_address);
  // With a length of 5 the number would be 0x1006, but only its low byte 0x06 lies in the image,
  // so only that is compared. Up to length 4 there is nothing to compare and any image passes.
  if (length > line_number_at && byte_value(bytes, line_number_at) != (number & 0xFF)) return false;
  if (length > line_number_at + 1 && byte_value(bytes, line_number_at + 1) != (number >> 8)) return false;
  return true;
}

// Reads the subtune count and flags from the header, so holds_header_at() must have been true for
// `at`.
bool length_fits(std::string_view bytes, std::size_t at) {
  return bytes.size() == expected_file_length(at, byte_value(bytes, at + ted_offset::subtune_count),
                                              byte_value(bytes, at + ted_offset::flags));
}

// The n from 2 to 8 whose frame-speed timer value this is, or 0.
int frame_speed_of(std::uint16_t timer) {
  // Starts at 2 because one call per frame is the default timer value, 17734, which therefore
  // gives 0 here.
  for (int n = 2; n <= max_frame_speed; ++n) {
    if (frame_speed_timer(n) == timer) return n;
  }
  return 0;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code_point >> 6));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    // Three bytes reach up to 0xFFFF; larger code points have no form here.
    out.push_back(static_cast<char>(0xE0 | code_point >> 12));
    out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void append_field_line(std::string& block, const char* key, std::string_view bytes, std::size_t at) {
  block.append(key).append(": ");
  block.append(decode_text_field(bytes.substr(at, text_field_size)));
  block.push_back('\n');
}

void check_load_address(std::string_view bytes, std::vector<std::string>& problems) {
  if (bytes.size() < load_address_size) return;  // too short for anything; the header search says so
  std::uint16_t load = word_value(bytes, 0);
  if (load != image_load_address) add_problem(problems, "load address 0x%04X, not 0x%04X", load, image_load_address);
}

}  // namespace

std::size_t expected_file_length(std::size_t header_at, std::uint8_t subtunes, std::uint8_t flags) {
  std::size_t length = header_at + ted_header_size;
  // Without subtunes there is still one play time. A header at 2048 with 3 subtunes and both flags
  // gives 2048 + 257 + 6 + 4 = 2315, the 4 being the key delay and three key presses.
  if (flags & flag_play_times) length += 2 * std::max<std::size_t>(subtunes, 1);
  if (flags & flag_key_data) length += 1 + subtunes;
  return length;
}

// Picks the header among the offsets that agree with the first-line number, and falls back on a
// plain search for the letters, which is reported as a problem.
header_location locate_header(std::string_view bytes, std::vector<std::string>& problems) {
  // Candidates in increasing order: the images too short to hold the whole
  // line number, then every offset that the number names modulo 65536.
  header_location first;
  // The first candidate whose trailer also ends exactly at the end of the file. It wins over an
  // earlier one, since tune data may happen to hold the same letters.
  header_location fitting;
  auto consider = [&](std::size_t at) {
    if (!holds_header_at(bytes, at) || !line_number_names(bytes, at)) return;
    if (!first.found) first = {true, at};
    if (!fitting.found && length_fits(bytes, at)) fitting = {true, at};
  };
  // Offsets 2 to 5: here the header begins before the line number is complete, so the word at
  // offset 4 is partly or wholly header bytes and can't name an offset.
  for (std::size_t at = load_address_size; at < small_image_limit; ++at) consider(at);
  bool has_number = bytes.size() >= small_image_limit;
  // The 0 stands in only for files under 6 bytes. They end in the "too short to hold a header"
  // message, so it is never printed.
  std::size_t named = has_number ? named_offset(word_value(bytes, line_number_at)) : 0;
  if (has_number) {
    // The number fixes the offset only modulo 65536, so 0x1801 stands for 2048 and, in a long
    // enough file, for 67584 as well.
    for (std::size_t at = named; at + ted_header_size <= bytes.size(); at += address_space) {
      // Smaller offsets were tried by the loop above.
      if (at >= small_image_limit) consider(at);
    }
  }
  if (fitting.found) return fitting;
  if (first.found) return first;

  std::size_t elsewhere = bytes.find(magic_letters, load_address_size);
  if (elsewhere != std::string_view::npos && holds_header_at(bytes, elsewhere)) {
    add_problem(problems, "header at offset %zu, but the first-line number names offset %zu", elsewhere, named);
    return {true, elsewhere};
  }
  if (bytes.size() < load_address_size + ted_header_size) {
    add_problem(problems, "too short to hold a header (%zu bytes)", bytes.size());
  } else if (named + ted_header_size > bytes.size()) {
    add_problem(problems, "too short for the header at offset %zu (%zu bytes)", named, bytes.size());
  } else {
    add_problem(problems, "no TEDMUSIC header at offset %zu", named);
  }
  return {};
}

// `header_at` must come from a successful locate_header(), which guarantees 257 bytes there; the
// trailer may still be cut short.
void check_ted_structure(std::string_view bytes, std::size_t header_at, std::vector<std::string>& problems) {
  std::string_view header = bytes.substr(header_at, ted_header_size);
  if (header[magic_length] != '\0') add_problem(problems, "no zero byte after TEDMUSIC");

  std::uint16_t data_offset = word_value(header, ted_offset::data_offset);
  if (data_offset != tune_data_offset) add_problem(problems, "data offset %u, not %u", data_offset, tune_data_offset);
  std::uint16_t data_address = word_value(header, ted_offset::data_address);
  if (data_address != tune_data_address) {
    add_problem(problems, "data address 0x%04X, not 0x%04X", data_address, tune_data_address);
  }
  std::uint16_t trailer_offset = word_value(header, ted_offset::trailer_offset);
  std::size_t trailer_at = header_at + ted_header_size;
  // The field is a 16-bit word, so it is compared modulo 65536: a header at 65400 puts the trailer
  // at 65657, stored as 121.
  if (trailer_offset != trailer_at % address_space) {
    add_problem(problems, "trailer offset %u, not %zu", trailer_offset, trailer_at % address_space);
  }

  std::uint8_t flags = byte_value(header, ted_offset::flags);
  if (!(flags & flag_play_times)) add_problem(problems, "flags 0x%02X: no play times", flags);
  if (flags & ~(flag_play_times | flag_key_data)) add_problem(problems, "flags 0x%02X: unknown bits set", flags);

  std::uint8_t source = byte_value(header, ted_offset::timer_source);
  std::uint16_t timer = word_value(header, ted_offset::timer_value);
  if (source == timer_source_default) {
    if (timer != default_timer_value) add_problem(problems, "timer value %u, not %u", timer, default_timer_value);
  } else if (source == timer_source_frame_multiple) {
    if (frame_speed_of(timer) == 0) add_problem(problems, "timer value %u is no frame speed of the table", timer);
  } else {
    add_problem(problems, "timer source %u, not %u or %u", source, timer_source_default, timer_source_frame_multiple);
  }

  std::uint8_t subtunes = byte_value(header, ted_offset::subtune_count);
  std::size_t expected = expected_file_length(header_at, subtunes, flags);
  if (bytes.size() != expected) add_problem(problems, "length %zu, expected %zu", bytes.size(), expected);

  if (!(flags & flag_key_data)) return;
  if (subtunes == 0) add_problem(problems, "key data but no subtunes");
  // The last 1 steps over the key delay. With the header at 2048, 3 subtunes and play times, the
  // key presses start at 2305 + 6 + 1 = 2312.
  std::size_t key_at = trailer_at + ((flags & flag_play_times) ? 2 * std::max<std::size_t>(subtunes, 1) : 0) + 1;
  // Stops quietly at the end of a short file, whose length has been reported above.
  for (int k = 1; k <= subtunes && key_at < bytes.size(); ++k, ++key_at) {
    std::uint8_t key = byte_value(bytes, key_at);
    // 0 to 63 are keys and 255 means no key, which leaves 64 to 254 to report.
    if (key >= key_matrix_names.size() && key != no_key) add_problem(problems, "key press %d: byte %u names no key", k, key);
  }
}

// Drops the padding spaces at the end and turns the rest from ISO-8859-2 into UTF-8. An all-blank
// field gives one space, so its value is never empty.
std::string decode_text_field(std::string_view field) {
  std::size_t end = field.find_last_not_of(' ');
  if (end == std::string_view::npos) return " ";
  std::string out;
  for (std::size_t at = 0; at <= end; ++at) {
    std::uint8_t b = static_cast<std::uint8_t>(field[at]);
    // Such a byte takes two bytes: 0x0A becomes C0 8A and 0x7F becomes C1 BF.
    if (b < 0x20 || b == 0x7F) {
      // A control byte in the form that the header's conversion takes back
      // to the same byte: a line feed, carriage return or NUL as itself
      // would end the value or the text.
      out.push_back(static_cast<char>(0xC0 | b >> 6));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    } else if (b < 0xA0) {
      // Up to 0x9F the byte and its code point are equal; the table starts at 0xA0.
      append_utf8(out, b);
    } else {
      append_utf8(out, latin2_table[b - 0xA0]);
    }
  }
  return out;
}

std::string play_time_text(std::uint16_t word) {
  // 3599 is the mark for no limit, so it never shows as 59:59. Other words read as minutes and
  // seconds: 125 gives "2:05".
  if (word == unlimited_play_time) return "Unlimited";
  char text[16];
  std::snprintf(text, sizeof text, "%u:%02u", word / 60u, word % 60u);
  return text;
}

const char* key_press_name(std::uint8_t index) {
  // The 255 for no key lies past the table and gets unknown_key_name, just like 64 to 254.
  return index < key_matrix_names.size() ? key_matrix_names[index] : unknown_key_name;
}

// Appends one entry to `block`, closed by an empty line, and needs a header offset that
// locate_header() found. Trailer values beyond the end of the file are left out.
void describe_ted_file(std::string_view path, std::string_view bytes, std::size_t header_at, std::string& block) {
  std::string_view header = bytes.substr(header_at, ted_header_size);
  // A line feed or carriage return in the path would start a line of its own.
  block.append("InfoSource: ");
  for (char c : path) block.push_back(c == '\n' || c == '\r' ? ' ' : c);
  block.push_back('\n');
  append_field_line(block, "Title", header, ted_offset::title);
  append_field_line(block, "Author", header, ted_offset::author);
  append_field_line(block, "Date", header, ted_offset::date);
  append_field_line(block, "Tool", header, ted_offset::tool);

  std::uint8_t subtunes = byte_value(header, ted_offset::subtune_count);
  std::uint8_t flags = byte_value(header, ted_offset::flags);
  add_line(block, "SubTunes: %u\n", subtunes);
  add_line(block, "InitAddress: 0x%04X\n", word_value(header, ted_offset::init_address));
  add_line(block, "PlayAddress: 0x%04X\n", word_value(header, ted_offset::play_address));
  if (byte_value(header, ted_offset::timer_source) == timer_source_frame_multiple) {
    int speed = frame_speed_of(word_value(header, ted_offset::timer_value));
    if (speed != 0) add_line(block, "FrameSpeed: %dx\n", speed);
  }

  // One position runs through the whole trailer, so the key data is found only if the play times
  // move it on by their full length.
  std::size_t at = header_at + ted_header_size;
  if (flags & flag_play_times) {
    int words = std::max<int>(subtunes, 1);
    for (int k = 1; k <= words; ++k, at += 2) {
      // Goes on counting instead of leaving the loop, so that `at` still passes the missing words.
      // With 3 subtunes and 3 trailer bytes, leaving at the second time would make the odd third
      // byte show up as the key delay.
      if (at + 2 > bytes.size()) continue;
      if (k == 1) {
        block.append("PlayTime");
      } else {
        add_line(block, "PlayTime%d", k);
      }
      block.append(": ").append(play_time_text(word_value(bytes, at))).push_back('\n');
    }
  }
  if (flags & flag_key_data) {
    if (at < bytes.size()) add_line(block, "KeyDelay: %u\n", byte_value(bytes, at));
    ++at;
    for (int k = 1; k <= subtunes && at < bytes.size(); ++k, ++at) {
      add_line(block, "KeyPress%d: ", k);
      block.append(key_press_name(byte_value(bytes, at))).push_back('\n');
    }
  }
  block.push_back('\n');
}

ted_reading read_ted_file(const ted_file& file) {
  ted_reading reading;
  std::string_view bytes = file.bytes;
  // Checked before anything else, so an overlong file gets this one problem and an empty block.
  if (bytes.size() > max_ted_file_size) {
    add_problem(reading.problems, "longer than %zu bytes, the most a TED music file holds", max_ted_file_size);
    return reading;
  }
  check_load_address(bytes, reading.problems);
  header_location header = locate_header(bytes, reading.problems);
  if (!header.found) return reading;
  check_ted_structure(bytes, header.offset, reading.problems);
  describe_ted_file(file.path, bytes, header.offset, reading.block);
  return reading;
}
