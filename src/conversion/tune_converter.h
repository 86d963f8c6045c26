// Turning one tune program into its TED music file (DRUX-ted/) and notes
// text (DRUX-info/), with the tune's progress line on standard output.
#pragma once

#include <string>
#include <string_view>

#include "conversion/header_text.h"
#include "conversion/info_lookup.h"
#include "conversion/ted_format.h"
#include "text/output_file.h"

// What a conversion run keeps from tune to tune: the counters, and buffers
// that are reused rather than allocated per tune.
struct conversion_run {
  int tune_count = 0;  // TED music files written so far
  int problems = 0;    // tunes that printed a problem message
  std::string program;
  std::string image;
  std::string path;      // scratch: copies, texts, mirror directories
  std::string ted_path;
  std::string notes_path;
  std::string fallback;  // a text field's default
  tune_texts texts;
  ted_header header;
  notes_text notes;
  output_file ted_file;
  output_file notes_file;
};

// The collection path of an entry path: what follows its first '/', less any
// further '/' right after it, so that "players/" and "players" name the same
// files.
std::string_view collection_path(std::string_view entry_path);

// Makes the directory part of `root` + "/" + collection path of the entry:
// that one directory, not its parents. Failures are left to show later.
void make_mirror_directory(conversion_run& run, std::string_view root, std::string_view entry_path);

// Converts the tune program at `entry_path` (it holds a '/'). 1 when the TED
// music file was written, 0 otherwise. Problems are printed and counted.
int convert_tune(conversion_run& run, const std::string& entry_path);

// Why a program of n bytes (its first bytes in `program`) cannot become an
// image: "no load address", "longer than 65536 bytes" or "no data from 0x1001
// on"; nullptr when it can.
const char* tune_refusal(std::int64_t n, std::string_view program);

// Builds the whole TED music file into `out` from run.program (a program that
// tune_refusal() accepts) and run.texts, for the tune at `entry_path`; leaves
// the filled header in run.header.
void build_ted_file(conversion_run& run, std::string_view entry_path, std::string& out);

// Gathers the tune's notes text into run.notes (empty when there are none),
// for the subtune count in run.header.
void gather_notes(conversion_run& run);

// The play-time word of a looked-up value: minutes * 60 + seconds from
// "m:s", 3599 for "Unlimited", 0 for no value or a value that does not parse.
std::uint16_t play_time_word(const char* value);

// The key-matrix index of a named key, or 255.
std::uint8_t key_press_index(const char* value);
