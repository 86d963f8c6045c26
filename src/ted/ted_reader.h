// Reading a TED music file back: where its header stands, whether its
// structure holds, and its contents as "Key: value" lines of the information
// text, so that a block can serve as the tune's edit text as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ted/ted_format.h"

// The name given for a key-press byte that names no key of the matrix: it
// matches none of the 64 names, so it reads back as that same byte 255.
constexpr const char* unknown_key_name = "none";

// The problem of a file without "TEDMUSIC" anywhere in it, whatever its
// length: a text, a tune program, an empty file.
constexpr const char* not_a_ted_music_file = "not a TED music file";

// One file as read from disk: the path as it was named, and its bytes (at
// most max_ted_file_size + 1 of them, enough to see that a file is too long).
struct ted_file {
  std::string path;
  std::string bytes;
};

// What reading a file gives: the block of lines ("InfoSource: ", "Title: ",
// ..., then an empty line), empty when no header was found; every
// structural problem as a short phrase without the file's name; and, when a
// header was found, where it stands and what it and the trailer hold.
struct ted_reading {
  std::string block;
  std::vector<std::string> problems;
  bool found = false;
  std::size_t header_at = 0;
  ted_header header{};
  ted_trailer trailer;
};

// Where the header was found, if anywhere.
struct header_location {
  bool found = false;
  std::size_t offset = 0;
};

// Finds the header: at the offset that the first BASIC line's number names
// (number - 0x1001, modulo 65536, so an image past 64 KiB is tried at every
// matching offset the file is long enough for, the one whose file length fits
// the layout first), or else at the first "TEDMUSIC" in the file, which is a
// problem. Appends the problems it sees. (A file without "TEDMUSIC"
// anywhere is not_a_ted_music_file; read_ted_bytes() says so without
// looking for a header.)
header_location locate_header(std::string_view bytes, std::vector<std::string>& problems);

// Appends the problems of a header found at `header_at` of a file of
// `file_size` bytes, and of its trailer: the zero byte after the magic, data
// offset and address, trailer offset, flags, timer, file length and key bytes.
void check_ted_structure(const ted_header& header, const ted_trailer& trailer, std::size_t header_at,
                         std::size_t file_size, std::vector<std::string>& problems);

// A 32-byte header text field as UTF-8: ISO-8859-2 decoded through
// latin2_table, trailing spaces removed, a field of spaces only given as one
// space. Control bytes (below 0x20, and 0x7F) and the colon of ": " are
// given in their two-byte form (0xC0 or 0xC1 and one more byte), which the
// header's conversion takes back to the same byte: a line feed or NUL as
// itself would end the value or the text, the others would reach a terminal
// as they are, and ": " would let the value answer for another key.
std::string decode_text_field(std::string_view field);

// A play-time word as minutes:seconds with two-digit seconds, or "Unlimited".
std::string play_time_text(std::uint16_t word);

// The key matrix name of a key-press byte, or unknown_key_name.
const char* key_press_name(std::uint8_t index);

// Appends the block's lines for the header and as much of the trailer as the
// file holds. The block names every key that the conversion reads for the
// header and trailer and that a harvest can write, so that as an edit text it
// wins over any information text beside it.
void describe_ted_file(std::string_view path, const ted_header& header, const ted_trailer& trailer,
                       std::string& block);

// The whole reading of one file's bytes: its length and load address, then
// locate and parse the header and trailer, check and describe them.
ted_reading read_ted_bytes(std::string_view path, std::string_view bytes);

// read_ted_bytes() of a file read from disk.
ted_reading read_ted_file(const ted_file& file);

// Why no tune can be taken from a reading that found no header, as the
// last of its problems says it: not_a_ted_music_file for bytes without
// "TEDMUSIC", else where the header should stand and why it cannot ("too
// short for the header at offset 17 (270 bytes)", "longer than ..."). The
// programs that play or check a file say this one phrase of a file that
// holds no tune.
const std::string& no_tune_problem(const ted_reading& reading);
