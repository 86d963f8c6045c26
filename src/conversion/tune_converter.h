// Turning one tune program into its TED music file (DRUX-ted/) and notes
// text (DRUX-info/): the files and the tune's progress line on standard
// output. The bytes themselves are built by tune_builder.
#pragma once

#include <string>
#include <string_view>

#include "conversion/header_text.h"
#include "conversion/info_lookup.h"
#include "conversion/tune_builder.h"
#include "text/console.h"
#include "text/output_file.h"

// What a conversion run keeps from tune to tune: the counters, and buffers
// that are reused rather than allocated per tune.
struct conversion_run {
  int tune_count = 0;  // TED music files written so far
  run_report report;
  std::string program;
  std::string ted_bytes;  // the TED music file being written
  std::string copy_path;  // the edited copy under edits/
  std::string text_path;  // the information text's, then the edit text's path
  std::string mirror;     // a mirror directory being made
  std::string ted_path;
  std::string notes_path;
  tune_texts texts;
  tune_build build;
  notes_text notes;
  output_file ted_file;
  output_file notes_file;
};

// Makes the entry's mirror directory under one of the output folders: that
// one directory, not its parents. Failures are left to show later.
void make_mirror_directory(conversion_run& run, std::string_view prefix, std::string_view entry_path);

// Converts the tune program at `entry_path` (it holds a '/'). 1 when the TED
// music file was written, 0 otherwise. Problems are printed and counted.
int convert_tune(conversion_run& run, const std::string& entry_path);
