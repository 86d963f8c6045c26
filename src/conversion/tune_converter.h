// Turning one tune program into its TED music file (DRUX-ted/) and notes
// text (DRUX-info/): the files and the tune's progress line on standard
// output. The bytes themselves are built by tune_builder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conversion/header_text.h"
#include "conversion/info_lookup.h"
#include "conversion/tune_builder.h"
#include "io/console.h"
#include "io/file_input.h"
#include "io/folders.h"
#include "io/output_file.h"

// What a conversion run keeps from tune to tune: the counters, and buffers
// that are reused rather than allocated per tune.
struct conversion_run {
  int tune_count = 0;  // TED music files written so far
  int tunes_selected = 0;  // tune programs the walk handed over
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
  std::vector<value_note> value_notes;  // of the tune being converted
  std::string note_path;                // the text a value note names
  notes_text notes;
  output_file ted_file;
  output_file notes_file;
  // The walk's depth, and per depth the mirror directory (under DRUX-ted/)
  // that the run has made or found there, with its twin under DRUX-info/:
  // each is made once per run.
  std::size_t depth = 0;
  std::vector<std::string> mirrors_made;
  // The folders of edits/ where the tunes look for their edited copies and
  // edit texts, listed once per folder.
  depth_listings edits;
  // Per depth of the walk, the output stems (names without ".prg") of the
  // tunes of the folder being walked there whose TED music files were
  // written, with the name of the tune that wrote each last.
  std::vector<std::unordered_map<std::string, std::string>> written_stems;
};

// Makes the mirror directories of a tune or folder of the given collection
// path under DRUX-ted/ and DRUX-info/: each that one directory, not its
// parents, and only once per run. Failures are left to show later.
void make_mirror_directories(conversion_run& run, std::string_view collection);

// Converts the tune program at `entry_path`, whose collection path is
// `collection`. 1 when the TED music file was written, 0 otherwise. Problems
// are printed and counted. A value that the conversion reads only in part
// or not at all gets a line on standard error, "DRUXted: TEXT: WHAT", which
// changes neither the output nor the status.
int convert_tune(conversion_run& run, const std::string& entry_path, std::string_view collection);
