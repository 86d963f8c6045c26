// Building a tune's TED music file and notes text in memory, from its
// program, its two texts and its path: the header numbers, the text fields
// and their defaults, the trailer and the notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/header_text.h"
#include "conversion/info_lookup.h"
#include "ted/ted_format.h"

// A number or key name that the conversion read only in part or not at
// all, and what it used instead: `value` is the value as the lookup found it
// (a view into the tune's texts, which tells which text it stands in), and
// `what` says it, as "\"InitAddress: $100D\" is not a hexadecimal number;
// the program's own init address 0x100D is used".
struct value_note {
  std::string_view value;
  std::string what;
};

// What building a file keeps from tune to tune: buffers that are reused
// rather than allocated per tune, and the header and trailer of the tune
// built last. With `notes` set, every value read only in part or not at all
// is noted there.
struct tune_build {
  std::string image;
  std::string fallback;  // a text field's default
  ted_header header{};
  ted_trailer trailer;
  std::vector<value_note>* notes = nullptr;
};

// Why a program of n bytes (its first bytes in `program`) cannot become an
// image: "no load address", "longer than 65536 bytes" or "no data from 0x1001
// on"; nullptr when it can.
const char* tune_refusal(std::int64_t n, std::string_view program);

// Fills the header and the trailer in `build` from the tune's texts, its
// unpatched image (which only the default init address and the trailer
// offset depend on) and its paths, making the lookups in the order the
// conversion makes them. build_ted_file() does this; the collection check
// does it alone, with an empty image, to learn what the texts give.
void fill_from_texts(tune_build& build, const tune_texts& texts, std::string_view image,
                     std::string_view entry_path, std::string_view collection);

// Builds the whole TED music file into `out` from a program that
// tune_refusal() accepts and the tune's texts, for the tune at `entry_path`
// whose collection path is `collection`; leaves its header and trailer in
// `build`.
void build_ted_file(tune_build& build, const tune_texts& texts, std::string_view program,
                    std::string_view entry_path, std::string_view collection, std::string& out);

// Gathers the tune's notes text (empty when there are none) for
// `subtune_count` subtunes.
void gather_notes(const tune_texts& texts, int subtune_count, notes_text& notes);

// The title default: the entry's file name without ".prg" (and ".ted").
void title_fallback(std::string& fallback, std::string_view entry_path);

// The author default: the folders between the player folder (or its
// "musicians" folder) and the tune, or empty when there are none.
void author_fallback(std::string& fallback, std::string_view collection);

// The play-time word of a looked-up value: minutes * 60 + seconds from
// "m:s", 3599 for "Unlimited", 0 for no value or a value that does not parse.
std::uint16_t play_time_word(std::optional<std::string_view> value);

// The key-matrix index of a named key, or 255.
std::uint8_t key_press_index(std::optional<std::string_view> value);
