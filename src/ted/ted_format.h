// The TED music file: a tune program rebased to load at 0x1001 (the image),
// the 257-byte "TEDMUSIC" header, and the trailer of play times and key
// presses. All words are unsigned 16 bits, low byte first. This file owns the
// layout: every offset, size and limit of the format is named here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A tune program: a load address, low byte first, then its data.
constexpr std::size_t load_address_size = 2;
// The machine's address space; the longest tune program fills it, the two
// load-address bytes counted in.
constexpr std::size_t address_space = 65536;
constexpr std::size_t max_program_size = address_space;

// Where the image loads, and where the tune's data begins after the first
// BASIC line's link, line number and a short SYS line.
constexpr std::uint32_t image_load_address = 0x1001;
constexpr std::uint16_t tune_data_address = 0x100D;
// The file offset at which an address lies inside the image.
constexpr std::size_t image_offset_of(std::uint32_t address) {
  return address - image_load_address + load_address_size;
}
constexpr std::uint16_t tune_data_offset = image_offset_of(tune_data_address);
// The file offset of the first BASIC line's number (address 0x1003), which
// the writer sets to the header's offset plus 0x1001.
constexpr std::size_t first_line_number_offset = image_offset_of(0x1003);
// The default init address is sought from the byte after that number on.
constexpr std::size_t sys_search_offset = first_line_number_offset + 2;
constexpr std::uint8_t sys_token = 0x9E;

// The longest image: a longest program that loads at 0xFFFF, its data kept
// at their addresses behind filler from 0x1001 on.
constexpr std::size_t max_image_size = max_program_size + 0xFFFF - image_load_address;

constexpr std::size_t ted_header_size = 257;
constexpr std::size_t text_field_size = 32;
constexpr char ted_magic[] = "TEDMUSIC";
constexpr std::size_t ted_magic_length = sizeof ted_magic - 1;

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

constexpr std::size_t reserved_size = 23;
constexpr std::size_t tail_size = 81;

static_assert(ted_offset::data_offset == ted_offset::magic + ted_magic_length + 1);
static_assert(ted_offset::data_address == ted_offset::data_offset + 2);
static_assert(ted_offset::init_address == ted_offset::data_address + 2);
static_assert(ted_offset::play_address == ted_offset::init_address + 2);
static_assert(ted_offset::subtune_count == ted_offset::play_address + 2);
static_assert(ted_offset::timer_source == ted_offset::subtune_count + 1);
static_assert(ted_offset::timer_value == ted_offset::timer_source + 1);
static_assert(ted_offset::zero_byte == ted_offset::timer_value + 2);
static_assert(ted_offset::flags == ted_offset::zero_byte + 1);
static_assert(ted_offset::trailer_offset == ted_offset::flags + 1);
static_assert(ted_offset::reserved == ted_offset::trailer_offset + 2);
static_assert(ted_offset::title == ted_offset::reserved + reserved_size);
static_assert(ted_offset::author == ted_offset::title + text_field_size);
static_assert(ted_offset::date == ted_offset::author + text_field_size);
static_assert(ted_offset::tool == ted_offset::date + text_field_size);
static_assert(ted_offset::tail == ted_offset::tool + text_field_size);
static_assert(ted_offset::tail + tail_size == ted_header_size);

// flags: the trailer holds play times (always set by this writer); the
// trailer holds the key delay and one key press per subtune.
constexpr std::uint8_t flag_play_times = 0x01;
constexpr std::uint8_t flag_key_data = 0x02;
constexpr std::uint8_t known_flags = flag_play_times | flag_key_data;

constexpr std::uint8_t timer_source_default = 0;
constexpr std::uint8_t timer_source_frame_multiple = 2;

// The header as a plain record; serialise_header() lays it out and
// parse_header() reads it back.
struct ted_header {
  char magic[ted_magic_length + 1];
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
  std::uint8_t reserved[reserved_size];
  char title[text_field_size];
  char author[text_field_size];
  char date[text_field_size];
  char tool[text_field_size];
  std::uint8_t tail[tail_size];
};

// The subtune count is a byte.
constexpr std::size_t max_subtunes = 255;

// The trailer: one play-time word per subtune (one for subtune 1 even when
// the count is 0), then, with key data, the key delay and a key press per
// subtune. The counts say how much of it there is.
struct ted_trailer {
  std::size_t play_time_count = 0;
  std::array<std::uint16_t, max_subtunes> play_times{};
  bool has_key_data = false;
  std::uint8_t key_delay = 0;
  std::size_t key_press_count = 0;
  std::array<std::uint8_t, max_subtunes> key_presses{};
};

constexpr std::size_t max_trailer_size = 2 * max_subtunes + 1 + max_subtunes;
// The longest file the format allows.
constexpr std::size_t max_ted_file_size = max_image_size + ted_header_size + max_trailer_size;

// The timer value of a tune called n times per frame is 17734 / n, held as
// tables of high and low bytes indexed by n from 1 to 8 (entry 0 unused).
extern const std::array<std::uint8_t, 9> frame_speed_timer_high;
extern const std::array<std::uint8_t, 9> frame_speed_timer_low;
constexpr std::uint16_t default_timer_value = 17734;
constexpr int max_frame_speed = 8;

// The timer value for n calls per frame, n from 1 to 8.
std::uint16_t frame_speed_timer(int n);

// The n from 2 to 8 whose frame-speed timer value this is, or 0.
int frame_speed_of(std::uint16_t timer);

// The 64 keys of the TED keyboard matrix, indexed by row * 8 + column.
extern const std::array<const char*, 64> key_matrix_names;
constexpr std::uint8_t no_key = 255;
constexpr std::uint8_t default_key_delay = 10;
constexpr std::uint16_t unlimited_play_time = 3599;

void put16le(std::uint8_t* at, std::uint16_t value);
std::uint16_t get16le(const std::uint8_t* at);
void put16le(std::string& out, std::uint16_t value);
// The word at `offset` of `bytes`, which holds its two bytes.
std::uint16_t word_at(std::string_view bytes, std::size_t offset);
std::uint8_t byte_at(std::string_view bytes, std::size_t offset);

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

// The first BASIC line's number of an image of `length` bytes: the header's
// file offset plus 0x1001, modulo 65536.
std::uint16_t first_line_number(std::size_t length);

// Sets the first BASIC line's number; only the bytes inside the image.
void patch_first_line(std::string& image);

// The trailer offset for a header at `header_at`: what follows the header,
// modulo 65536.
std::uint16_t trailer_offset_for(std::size_t header_at);

// Appends the header's 257 bytes to `out`.
void serialise_header(const ted_header& header, std::string& out);

// The header whose 257 bytes are `bytes`.
ted_header parse_header(std::string_view bytes);

// The trailer's size for this subtune count and these flags.
std::size_t trailer_size(std::uint8_t subtunes, std::uint8_t flags);

// The file length that the layout gives for a header at `header_at` with
// these subtune count and flags.
std::size_t expected_file_length(std::size_t header_at, std::uint8_t subtunes, std::uint8_t flags);

// Appends the trailer's words and bytes, as far as its counts say.
void serialise_trailer(const ted_trailer& trailer, std::string& out);

// The trailer that the header's subtune count and flags call for, as far as
// `bytes` (what follows the header) holds it.
ted_trailer parse_trailer(std::string_view bytes, const ted_header& header);
