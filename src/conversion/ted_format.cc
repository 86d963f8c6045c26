/*
 * Turns a tune program into the image and header bytes of a TED music file. rebase_program() comes
 * first, since default_init_address() and patch_first_line() work on the image it builds. Those
 * two can run in either order: one writes offsets 4 and 5, the other searches from 6. The image
 * must have its final length before it is patched, as the number written is derived from that
 * length.
 */
#include "conversion/ted_format.h"

#include <cstring>

// High and low bytes pair up by index, and fractions are cut off: entry 2 is 0x22A3 = 8867, entry
// 8 is 0x08A8 = 2216 (from 2216.75).
const std::array<std::uint8_t, 9> frame_speed_timer_high = {0x00, 0x45, 0x22, 0x17, 0x11,
                                                            0x0D, 0x0B, 0x09, 0x08};
const std::array<std::uint8_t, 9> frame_speed_timer_low = {0x00, 0x46, 0xA3, 0x17, 0x51,
                                                           0xDA, 0x8B, 0xE5, 0xA8};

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
  return static_cast<std::uint16_t>(frame_speed_timer_high[n] << 8 | frame_speed_timer_low[n]);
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

std::uint16_t program_load_address(std::string_view program) {
  return get16le(reinterpret_cast<const std::uint8_t*>(program.data()));
}

// Signed 64-bit arithmetic lets a program that ends too low give a negative length instead of
// wrapping: 100 bytes at 0x0F00 give 100 + 3840 - 4097 = -157.
std::int64_t image_length(std::int64_t n, std::uint32_t load) {
  return n + static_cast<std::int64_t>(load) - static_cast<std::int64_t>(image_load_address);
}

// `program` must not be a view into `image`, which is overwritten while the program is still being
// read.
void rebase_program(std::string_view program, std::string& image) {
  std::uint32_t load = program_load_address(program);
  std::string_view data = program.substr(2);
  image.assign("\x01\x10", 2);
  if (load < image_load_address) {
    // image_length() >= 2 guarantees that data holds at least this many bytes. A load address of
    // 0x0FFF drops two; 0x1003 puts two zeros in front instead.
    data.remove_prefix(image_load_address - load);
  } else {
    image.append(load - image_load_address, '\0');
  }
  image.append(data);
}

std::uint16_t default_init_address(std::string_view image) {
  constexpr std::size_t search_start = 6;  // address 0x1005, after the first line's link and number
  constexpr unsigned char sys_token = 0x9E;
  if (image.size() <= search_start) return tune_data_address;
  std::size_t token = image.find(static_cast<char>(sys_token), search_start);
  if (token == std::string_view::npos) return tune_data_address;
  std::uint32_t value = 0;  // wraps like the 32-bit accumulator it is
  // Stops at the first byte that is no digit: "4109" gives 0x100D, while a space right after the
  // token leaves 0 and so the default.
  for (std::size_t at = token + 1; at < image.size() && image[at] >= '0' && image[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint32_t>(image[at] - '0');
  }
  return value == 0 ? tune_data_address : static_cast<std::uint16_t>(value);
}

void patch_first_line(std::string& image) {
  constexpr std::size_t line_number = 4;
  // An image of 0x0800 bytes gets the number 0x1801, stored as 01 18.
  std::uint16_t number = static_cast<std::uint16_t>(image.size() + image_load_address);
  if (image.size() > line_number) image[line_number] = static_cast<char>(number & 0xFF);
  if (image.size() > line_number + 1) image[line_number + 1] = static_cast<char>(number >> 8);
}

void serialise_header(const ted_header& header, std::string& out) {
  // Fields are placed one by one at their file offsets, so padding in the struct never reaches the
  // file.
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
