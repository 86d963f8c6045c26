// The TED music file: a tune program rebased to load at 0x1001 (the image),
// the 257-byte "TEDMUSIC" header, and the trailer of play times and key
// presses. All words are unsigned 16 bits, low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where the image loads, and where the tune's data begins after the first
// BASIC line's link, line number and a short SYS line.
constexpr std::uint32_t image_load_address = 0x1001;
constexpr std::uint16_t tune_data_address = 0x100D;
// The file offset of tune_data_address inside the image.
constexpr std::uint16_t tune_data_offset = tune_data_address - (image_load_address - 2);

// The longest tune program taken: the machine's 64 KiB address space, the
// two load-address bytes counted in.
constexpr std::size_t max_program_size = 65536;

constexpr std::size_t ted_header_size = 257;
constexpr std::size_t text_field_size = 32;

// Header field offsets, counted from the header's first byte.
namespace ted_offset {
constexpr std::size_t magic = 0;            // "TEDMUSIC" and a zero byte
constexpr std::size_t data_offset = 9;      // word
constexpr std::size_t data_address = 11;    // word
constexpr std::size_t init_address = 13;    // word
constexpr std::size_t play_address = 15;    // word
constexpr std::size_t subtune_count = 17;   // byte
constexpr std::size_t timer_source = 18;    // byte
constexpr std::size_t timer_value = 19;     // word
constexpr std::size_t zero_byte = 21;       // byte
constexpr std::size_t flags = 22;           // byte
constexpr std::size_t trailer_offset = 23;  // word
constexpr std::size_t reserved = 25;        // 23 zero bytes
constexpr std::size_t title = 48;           // 32 bytes each
constexpr std::size_t author = 80;
constexpr std::size_t date = 112;
constexpr std::size_t tool = 144;
constexpr std::size_t tail = 176;           // 81 zero bytes to the end
}  // namespace ted_offset

static_assert(ted_offset::data_offset == ted_offset::magic + 9);
static_assert(ted_offset::zero_byte == ted_offset::timer_value + 2);
static_assert(ted_offset::flags == ted_offset::zero_byte + 1);
static_assert(ted_offset::trailer_offset == ted_offset::flags + 1);
static_assert(ted_offset::reserved == ted_offset::trailer_offset + 2);
static_assert(ted_offset::title == ted_offset::reserved + 23);
static_assert(ted_offset::author == ted_offset::title + text_field_size);
static_assert(ted_offset::date == ted_offset::author + text_field_size);
static_assert(ted_offset::tool == ted_offset::date + text_field_size);
static_assert(ted_offset::tail == ted_offset::tool + text_field_size);
static_assert(ted_offset::tail + 81 == ted_header_size);

// flags: the trailer holds play times (always set by this writer); the
// trailer holds the key delay and one key press per subtune.
constexpr std::uint8_t flag_play_times = 0x01;
constexpr std::uint8_t flag_key_data = 0x02;

constexpr std::uint8_t timer_source_default = 0;
constexpr std::uint8_t timer_source_frame_multiple = 2;

// The header as a plain record; serialise_header() lays it out.
struct ted_header {
  char magic[9];
  std::uint16_t data_offset;
  std::uint16_t data_address;
  std::uint16_t init_address;
  std::uint16_t play_address;
  std::uint8_t subtune_count;
  std::uint8_t timer_source;
  std::uint16_t timer_value;
  std::uint8_t zero_byte;
  std::uint8_t flags;
  std::uint16_t trailer_offset;
  std::uint8_t reserved[23];
  char title[text_field_size];
  char author[text_field_size];
  char date[text_field_size];
  char tool[text_field_size];
  std::uint8_t tail[81];
};

// The timer value of a tune called n times per frame is 17734 / n, held as
// tables of high and low bytes indexed by n from 1 to 8 (entry 0 unused).
extern const std::array<std::uint8_t, 9> frame_speed_timer_high;
extern const std::array<std::uint8_t, 9> frame_speed_timer_low;
constexpr std::uint16_t default_timer_value = 17734;
constexpr int max_frame_speed = 8;

// The timer value for n calls per frame, n from 1 to 8.
std::uint16_t frame_speed_timer(int n);

// The 64 keys of the TED keyboard matrix, indexed by row * 8 + column.
extern const std::array<const char*, 64> key_matrix_names;
constexpr std::uint8_t no_key = 255;
constexpr std::uint8_t default_key_delay = 10;
constexpr std::uint16_t unlimited_play_time = 3599;

void put16le(std::uint8_t* at, std::uint16_t value);
std::uint16_t get16le(const std::uint8_t* at);
void put16le(std::string& out, std::uint16_t value);

// The program's load address: its first two bytes, low byte first. The
// program holds at least two bytes.
std::uint16_t program_load_address(std::string_view program);

// The image length of a program of n bytes loading at `load`: n + load -
// 0x1001, the header's file offset. Negative or small results are for the
// caller to refuse (an image needs its two load-address bytes).
std::int64_t image_length(std::int64_t n, std::uint32_t load);

// Rebases the program (at least two bytes, with image_length() >= 2) into
// `image`: 0x01 0x10, then memory contents from 0x1001 upward. Bytes below
// 0x1001 are dropped; the gap from 0x1001 to a higher load address is filled
// with zero bytes.
void rebase_program(std::string_view program, std::string& image);

// The init address the image suggests: the decimal digits right after the
// first SYS token (0x9E) from file offset 6 on, or 0x100D when there is no
// token or the digits give 0.
std::uint16_t default_init_address(std::string_view image);

// Sets the first BASIC line's number (file offsets 4 and 5) to the image
// length plus 0x1001, modulo 65536; only the bytes inside the image.
void patch_first_line(std::string& image);

// Appends the header's 257 bytes to `out`.
void serialise_header(const ted_header& header, std::string& out);
