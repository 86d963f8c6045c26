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
  output_file file;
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

// The play-time word of a looked-up value: minutes * 60 + seconds from
// "m:s", 3599 for "Unlimited", 0 for no value or a value that does not parse.
std::uint16_t play_time_word(const char* value);

// The key-matrix index of a named key, or 255.
std::uint8_t key_press_index(const char* value);
