#include "ted/ted_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "text/info_text.h"
#include "text/latin2.h"

namespace {

// An image too short to hold the whole first-line number has its header
// within these first offsets.
constexpr std::size_t small_image_limit = first_line_number_offset + 2;

[[gnu::format(printf, 2, 3)]] void add_problem(std::vector<std::string>& problems, const char* format, ...) {
  char text[160];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  problems.emplace_back(text);
}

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
  return (number + address_space - image_load_address) % address_space;
}

bool holds_header_at(std::string_view bytes, std::size_t at) {
  return at >= load_address_size && at + ted_header_size <= bytes.size() &&
         std::memcmp(bytes.data() + at, ted_magic, ted_magic_length) == 0;
}

// True when the first-line number, as far as an image of `length` bytes
// holds it (a shorter image has no room for one or both of its bytes),
// names that length as the header's offset.
bool line_number_names(std::string_view bytes, std::size_t length) {
  std::uint16_t number = first_line_number(length);
  constexpr std::size_t low = first_line_number_offset;
  if (length > low && byte_at(bytes, low) != (number & 0xFF)) return false;
  if (length > low + 1 && byte_at(bytes, low + 1) != (number >> 8)) return false;
  return true;
}

bool length_fits(std::string_view bytes, std::size_t at) {
  return bytes.size() == expected_file_length(at, byte_at(bytes, at + ted_offset::subtune_count),
                                              byte_at(bytes, at + ted_offset::flags));
}

void append_field_line(std::string& block, const char* key, const char* field) {
  block.append(key).append(": ");
  block.append(decode_text_field(std::string_view(field, text_field_size)));
  block.push_back('\n');
}

void check_load_address(std::string_view bytes, std::vector<std::string>& problems) {
  if (bytes.size() < load_address_size) return;  // too short for anything; the header search says so
  std::uint16_t load = word_at(bytes, 0);
  if (load != image_load_address) add_problem(problems, "load address 0x%04X, not 0x%04X", load, image_load_address);
}

}  // namespace

header_location locate_header(std::string_view bytes, std::vector<std::string>& problems) {
  // Candidates in increasing order: the images too short to hold the whole
  // line number, then every offset that the number names modulo 65536.
  header_location first;
  header_location fitting;
  auto consider = [&](std::size_t at) {
    if (!holds_header_at(bytes, at) || !line_number_names(bytes, at)) return;
    if (!first.found) first = {.found = true, .offset = at};
    if (!fitting.found && length_fits(bytes, at)) fitting = {.found = true, .offset = at};
  };
  for (std::size_t at = load_address_size; at < small_image_limit; ++at) consider(at);
  bool has_number = bytes.size() >= small_image_limit;
  std::size_t named = has_number ? named_offset(word_at(bytes, first_line_number_offset)) : 0;
  if (has_number) {
    for (std::size_t at = named; at + ted_header_size <= bytes.size(); at += address_space) {
      if (at >= small_image_limit) consider(at);
    }
  }
  if (fitting.found) return fitting;
  if (first.found) return first;

  std::size_t elsewhere = bytes.find(ted_magic, load_address_size);
  if (elsewhere != std::string_view::npos && holds_header_at(bytes, elsewhere)) {
    add_problem(problems, "header at offset %zu, but the first-line number names offset %zu", elsewhere, named);
    return {.found = true, .offset = elsewhere};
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

void check_ted_structure(const ted_header& header, const ted_trailer& trailer, std::size_t header_at,
                         std::size_t file_size, std::vector<std::string>& problems) {
  if (header.magic[ted_magic_length] != '\0') add_problem(problems, "no zero byte after TEDMUSIC");
  if (header.data_offset != tune_data_offset) {
    add_problem(problems, "data offset %u, not %u", header.data_offset, tune_data_offset);
  }
  if (header.data_address != tune_data_address) {
    add_problem(problems, "data address 0x%04X, not 0x%04X", header.data_address, tune_data_address);
  }
  std::uint16_t trailer_offset = trailer_offset_for(header_at);
  if (header.trailer_offset != trailer_offset) {
    add_problem(problems, "trailer offset %u, not %u", header.trailer_offset, trailer_offset);
  }

  std::uint8_t flags = header.flags;
  if (!(flags & flag_play_times)) add_problem(problems, "flags 0x%02X: no play times", flags);
  if (flags & ~known_flags) add_problem(problems, "flags 0x%02X: unknown bits set", flags);

  if (header.timer_source == timer_source_default) {
    if (header.timer_value != default_timer_value) {
      add_problem(problems, "timer value %u, not %u", header.timer_value, default_timer_value);
    }
  } else if (header.timer_source == timer_source_frame_multiple) {
    if (frame_speed_of(header.timer_value) == 0) {
      add_problem(problems, "timer value %u is no frame speed of the table", header.timer_value);
    }
  } else {
    add_problem(problems, "timer source %u, not %u or %u", header.timer_source, timer_source_default,
                timer_source_frame_multiple);
  }

  std::size_t expected = expected_file_length(header_at, header.subtune_count, flags);
  if (file_size != expected) add_problem(problems, "length %zu, expected %zu", file_size, expected);

  if (!(flags & flag_key_data)) return;
  if (header.subtune_count == 0) add_problem(problems, "key data but no subtunes");
  for (std::size_t k = 0; k < trailer.key_press_count; ++k) {
    std::uint8_t key = trailer.key_presses[k];
    if (key >= key_matrix_names.size() && key != no_key) {
      add_problem(problems, "key press %zu: byte %u names no key", k + 1, key);
    }
  }
}

namespace {

// A byte in the two-byte form (0xC0 or 0xC1 and one more byte) that the
// header's conversion takes back to the same byte.
void append_two_byte_form(std::string& out, std::uint8_t b) {
  out.push_back(static_cast<char>(0xC0 | b >> 6));
  out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
}

}  // namespace

std::string decode_text_field(std::string_view field) {
  std::size_t end = field.find_last_not_of(' ');
  if (end == std::string_view::npos) return " ";
  std::string out;
  for (std::size_t at = 0; at <= end; ++at) {
    std::uint8_t b = static_cast<std::uint8_t>(field[at]);
    bool separator = b == ':' && at < end && field[at + 1] == ' ';
    if (b < 0x20 || b == 0x7F || separator) {
      // A line feed, carriage return or NUL as itself would end the value
      // or the text, other control bytes would reach a terminal as they are,
      // and ": " would let the value stand in for a key of its own.
      append_two_byte_form(out, b);
    } else {
      append_utf8(out, latin2_code_point(b));
    }
  }
  return out;
}

std::string play_time_text(std::uint16_t word) {
  if (word == unlimited_play_time) return "Unlimited";
  char text[16];
  std::snprintf(text, sizeof text, "%u:%02u", word / 60u, word % 60u);
  return text;
}

const char* key_press_name(std::uint8_t index) {
  return index < key_matrix_names.size() ? key_matrix_names[index] : unknown_key_name;
}

void describe_ted_file(std::string_view path, const ted_header& header, const ted_trailer& trailer,
                       std::string& block) {
  // The path's control bytes and the colon of ": " take the two-byte form,
  // as in the text fields: a line feed or carriage return would start a
  // line of its own, an escape would drive the terminal the block is shown
  // on (a name with ESC ]2; retitles it), and ": " would let the path stand
  // in for a key. Every other byte, UTF-8 included, stays as it is.
  block.append("InfoSource: ");
  for (std::size_t at = 0; at < path.size(); ++at) {
    auto b = static_cast<std::uint8_t>(path[at]);
    if (b < 0x20 || b == 0x7F || (b == ':' && at + 1 < path.size() && path[at + 1] == ' ')) {
      append_two_byte_form(block, b);
    } else {
      block.push_back(static_cast<char>(b));
    }
  }
  block.push_back('\n');
  append_field_line(block, "Title", header.title);
  append_field_line(block, "Author", header.author);
  append_field_line(block, "Date", header.date);
  append_field_line(block, "Tool", header.tool);

  add_line(block, "SubTunes: %u\n", header.subtune_count);
  add_line(block, "InitAddress: 0x%04X\n", header.init_address);
  add_line(block, "PlayAddress: 0x%04X\n", header.play_address);
  // Named for every tune, so that no information text beside the block
  // can make the tune called more often than its file says.
  if (header.timer_source == timer_source_default) {
    block.append("FrameSpeed: 1x\n");
  } else if (header.timer_source == timer_source_frame_multiple) {
    int speed = frame_speed_of(header.timer_value);
    if (speed != 0) add_line(block, "FrameSpeed: %dx\n", speed);
  }

  for (std::size_t k = 0; k < trailer.play_time_count; ++k) {
    block.append(subtune_key("PlayTime", static_cast<int>(k + 1))).append(": ");
    block.append(play_time_text(trailer.play_times[k])).push_back('\n');
  }
  if (trailer.has_key_data) {
    add_line(block, "KeyDelay: %u\n", trailer.key_delay);
    for (std::size_t k = 0; k < trailer.key_press_count; ++k) {
      block.append(subtune_key("KeyPress", static_cast<int>(k + 1))).append(": ");
      block.append(key_press_name(trailer.key_presses[k])).push_back('\n');
    }
  }
  block.push_back('\n');
}

ted_reading read_ted_file(const ted_file& file) { return read_ted_bytes(file.path, file.bytes); }

const std::string& no_tune_problem(const ted_reading& reading) {
  static const std::string none = not_a_ted_music_file;
  return reading.problems.empty() ? none : reading.problems.back();
}

ted_reading read_ted_bytes(std::string_view path, std::string_view bytes) {
  ted_reading reading;
  if (bytes.size() > max_ted_file_size) {
    add_problem(reading.problems, "longer than %zu bytes, the most a TED music file holds", max_ted_file_size);
    return reading;
  }
  if (bytes.find(ted_magic) == std::string_view::npos) {
    // Nothing else about such a file, such as its "load address" or its
    // length, says more: a text or a tune program is no TED music file,
    // however short.
    reading.problems.emplace_back(not_a_ted_music_file);
    return reading;
  }
  check_load_address(bytes, reading.problems);
  header_location location = locate_header(bytes, reading.problems);
  if (!location.found) return reading;
  reading.found = true;
  reading.header_at = location.offset;
  reading.header = parse_header(bytes.substr(location.offset, ted_header_size));
  reading.trailer = parse_trailer(bytes.substr(location.offset + ted_header_size), reading.header);
  check_ted_structure(reading.header, reading.trailer, location.offset, bytes.size(), reading.problems);
  describe_ted_file(path, reading.header, reading.trailer, reading.block);
  return reading;
}
