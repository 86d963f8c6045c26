/*
 * Turns tune programs into images and moves headers and trailers between file bytes and records.
 * An image is built by rebase_program() and numbered by patch_first_line() once it has its full
 * length; header and trailer are then appended behind it. When reading, parse_header() comes
 * first, since parse_trailer() needs its subtune count and flags. Sizing and parsing share one
 * count of play-time words, so they agree on where the key data begins. The parsing functions
 * leave judging the values to their callers.
 */
#include "ted/ted_format.h"

#include <algorithm>

#include <cstring>

// The quotients are rounded down: for n = 3, 17734 / 3 is 5911.33, held as 0x17 and 0x17, which is
// 5911.
const std::array<std::uint8_t, 9> frame_speed_timer_high = {0x00, 0x45, 0x22, 0x17, 0x11,
                                                            0x0D, 0x0B, 0x09, 0x08};
const std::array<std::uint8_t, 9> frame_speed_timer_low = {0x00, 0x46, 0xA3, 0x17, 0x51,
                                                           0xDA, 0x8B, 0xE5, 0xA8};

// Each source line is one matrix row of eight keys, so "Z" in row 1, column 4 has index 12.
const std::array<const char*, 64> key_matrix_names = {
    "Del",  "Return", "Pound", "HELP",  "F1",  "F2", "F3", "@",
    "3",    "W",      "A",     "4",     "Z",   "S",  "E",  "Shift",
    "5",    "R",      "D",     "6",     "C",   "F",  "T",  "X",
    "7",    "Y",      "G",     "8",     "B",   "H",  "U",  "V",
    "9",    "I",      "J",     "0",     "M",   "K",  "O",  "N",
    "Down", "P",      "L",     "Up",    ".",   ":",  "-",  ",",
    "Left", "*",      ";",     "Right", "Esc", "=",  "+",  "/",
    "1",    "Home",   "Ctrl",  "2",     "Space", "C=", "Q", "STOP",
};

std::uint16_t frame_speed_timer(int n) {
  auto index = static_cast<std::size_t>(n);
  return static_cast<std::uint16_t>(frame_speed_timer_high[index] << 8 | frame_speed_timer_low[index]);
}

// The search starts at 2, so 17734, the value for one call per frame, gives 0 just like a value
// outside the table.
int frame_speed_of(std::uint16_t timer) {
  for (int n = 2; n <= max_frame_speed; ++n) {
    if (frame_speed_timer(n) == timer) return n;
  }
  return 0;
}

void put16le(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t get16le(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

void put16le(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

std::uint16_t word_at(std::string_view bytes, std::size_t offset) {
  return get16le(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
}

// The cast keeps bytes from 0x80 up positive where char is signed.
std::uint8_t byte_at(std::string_view bytes, std::size_t offset) { return static_cast<std::uint8_t>(bytes[offset]); }

std::uint16_t program_load_address(std::string_view program) {
  return get16le(reinterpret_cast<const std::uint8_t*>(program.data()));
}

// The two load-address bytes count in both lengths and cancel out. Signed arithmetic lets a
// program that ends below 0x1001 show up as negative: 10 bytes loading at 0x0FF0 give 10 + 4080 -
// 4097 = -7.
std::int64_t image_length(std::int64_t n, std::uint32_t load) {
  return n + static_cast<std::int64_t>(load) - static_cast<std::int64_t>(image_load_address);
}

void rebase_program(std::string_view program, std::string& image) {
  std::uint32_t load = program_load_address(program);
  std::string_view data = program.substr(2);
  // This replaces the old contents before the data is copied, so `program` must not be a view of
  // `image`.
  image.assign("\x01\x10", 2);
  if (load < image_load_address) {
    // An image_length() of at least 2 means the data holds at least this many bytes, which
    // remove_prefix() requires.
    data.remove_prefix(image_load_address - load);
  } else {
    image.append(load - image_load_address, '\0');
  }
  image.append(data);
}

std::uint16_t default_init_address(std::string_view image) {
  if (image.size() <= sys_search_offset) return tune_data_address;
  // The token is cast to char so that it compares equal to the image's bytes where char is signed.
  std::size_t token = image.find(static_cast<char>(sys_token), sys_search_offset);
  if (token == std::string_view::npos) return tune_data_address;
  std::uint32_t value = 0;  // wraps like the 32-bit accumulator it is
  // The digits must follow the token directly; a space there ends the loop at once and leaves 0,
  // which selects the default.
  for (std::size_t at = token + 1; at < image.size() && image[at] >= '0' && image[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint32_t>(image[at] - '0');
  }
  // Zero is tested before the cut to 16 bits: the digits 69632 give 69632 - 65536 = 0x1000.
  return value == 0 ? tune_data_address : static_cast<std::uint16_t>(value);
}

std::uint16_t first_line_number(std::size_t length) {
  return static_cast<std::uint16_t>(length + image_load_address);
}

// The number comes from the image's size, so any later change of length makes it wrong. An image
// of 5 bytes has room for the low byte only, at offset 4.
void patch_first_line(std::string& image) {
  std::uint16_t number = first_line_number(image.size());
  constexpr std::size_t low = first_line_number_offset;
  if (image.size() > low) image[low] = static_cast<char>(number & 0xFF);
  if (image.size() > low + 1) image[low + 1] = static_cast<char>(number >> 8);
}

// The result wraps for a header far into the file: at 65400 it is 65657 - 65536 = 121.
std::uint16_t trailer_offset_for(std::size_t header_at) {
  return static_cast<std::uint16_t>(header_at + ted_header_size);
}

// Fields are placed one by one because the record in memory is not the file layout: the compiler
// may pad after the 9-byte magic to align the word that follows.
void serialise_header(const ted_header& header, std::string& out) {
  std::uint8_t bytes[ted_header_size] = {};
  std::memcpy(bytes + ted_offset::magic, header.magic, sizeof header.magic);
  put16le(bytes + ted_offset::data_offset, header.data_offset);
  put16le(bytes + ted_offset::data_address, header.data_address);
  put16le(bytes + ted_offset::init_address, header.init_address);
  put16le(bytes + ted_offset::play_address, header.play_address);
  bytes[ted_offset::subtune_count] = header.subtune_count;
  bytes[ted_offset::timer_source] = header.timer_source;
  put16le(bytes + ted_offset::timer_value, header.timer_value);
  bytes[ted_offset::zero_byte] = header.zero_byte;
  bytes[ted_offset::flags] = header.flags;
  put16le(bytes + ted_offset::trailer_offset, header.trailer_offset);
  std::memcpy(bytes + ted_offset::reserved, header.reserved, sizeof header.reserved);
  std::memcpy(bytes + ted_offset::title, header.title, text_field_size);
  std::memcpy(bytes + ted_offset::author, header.author, text_field_size);
  std::memcpy(bytes + ted_offset::date, header.date, text_field_size);
  std::memcpy(bytes + ted_offset::tool, header.tool, text_field_size);
  std::memcpy(bytes + ted_offset::tail, header.tail, sizeof header.tail);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The reads are not checked against the size, so `bytes` must hold all 257 bytes. Text fields are
// copied at full width and need not end in a zero byte.
ted_header parse_header(std::string_view bytes) {
  ted_header header{};
  std::memcpy(header.magic, bytes.data() + ted_offset::magic, sizeof header.magic);
  header.data_offset = word_at(bytes, ted_offset::data_offset);
  header.data_address = word_at(bytes, ted_offset::data_address);
  header.init_address = word_at(bytes, ted_offset::init_address);
  header.play_address = word_at(bytes, ted_offset::play_address);
  header.subtune_count = byte_at(bytes, ted_offset::subtune_count);
  header.timer_source = byte_at(bytes, ted_offset::timer_source);
  header.timer_value = word_at(bytes, ted_offset::timer_value);
  header.zero_byte = byte_at(bytes, ted_offset::zero_byte);
  header.flags = byte_at(bytes, ted_offset::flags);
  header.trailer_offset = word_at(bytes, ted_offset::trailer_offset);
  std::memcpy(header.reserved, bytes.data() + ted_offset::reserved, sizeof header.reserved);
  std::memcpy(header.title, bytes.data() + ted_offset::title, text_field_size);
  std::memcpy(header.author, bytes.data() + ted_offset::author, text_field_size);
  std::memcpy(header.date, bytes.data() + ted_offset::date, text_field_size);
  std::memcpy(header.tool, bytes.data() + ted_offset::tool, text_field_size);
  std::memcpy(header.tail, bytes.data() + ted_offset::tail, sizeof header.tail);
  return header;
}

namespace {

// A subtune count of 0 still has one play-time word, while trailer_size() adds no key press for
// it.
std::size_t play_time_words(std::uint8_t subtunes, std::uint8_t flags) {
  return (flags & flag_play_times) ? std::max<std::size_t>(subtunes, 1) : 0;
}

}  // namespace

// With 3 subtunes and both flags this is 2 * 3 + 1 + 3 = 10 bytes; with a count of 0 and both
// flags it is 2 + 1 = 3.
std::size_t trailer_size(std::uint8_t subtunes, std::uint8_t flags) {
  std::size_t size = 2 * play_time_words(subtunes, flags);
  if (flags & flag_key_data) size += 1 + std::size_t{subtunes};
  return size;
}

std::size_t expected_file_length(std::size_t header_at, std::uint8_t subtunes, std::uint8_t flags) {
  return header_at + ted_header_size + trailer_size(subtunes, flags);
}

// The trailer's own counts decide what is written, not the header's flags, so the two must agree
// for the file to get its expected length.
void serialise_trailer(const ted_trailer& trailer, std::string& out) {
  for (std::size_t k = 0; k < trailer.play_time_count; ++k) put16le(out, trailer.play_times[k]);
  if (!trailer.has_key_data) return;
  out.push_back(static_cast<char>(trailer.key_delay));
  for (std::size_t k = 0; k < trailer.key_press_count; ++k) out.push_back(static_cast<char>(trailer.key_presses[k]));
}

ted_trailer parse_trailer(std::string_view bytes, const ted_header& header) {
  ted_trailer trailer;
  std::size_t at = 0;
  std::size_t words = play_time_words(header.subtune_count, header.flags);
  // A word cut off after its first byte is not taken, and the count then tells how many were read.
  for (; trailer.play_time_count < words && at + 2 <= bytes.size(); at += 2) {
    trailer.play_times[trailer.play_time_count++] = word_at(bytes, at);
  }
  // Key data is sought where the full set of words would end, not where the loop stopped. With 3
  // words due and 5 bytes left, two words are read and `at` becomes 6, so the odd byte is not
  // mistaken for the key delay.
  at = 2 * words;
  if (!(header.flags & flag_key_data) || at >= bytes.size()) return trailer;
  trailer.has_key_data = true;
  trailer.key_delay = byte_at(bytes, at++);
  // Missing key presses leave the count short, down to 0 when only the delay is there.
  for (; trailer.key_press_count < header.subtune_count && at < bytes.size(); ++at) {
    trailer.key_presses[trailer.key_press_count++] = byte_at(bytes, at);
  }
  return trailer;
}
