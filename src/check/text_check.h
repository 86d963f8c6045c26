// Reading a tune's two texts as the conversion reads them, and finding what
// they say that it will not use or will not read as meant; and what the
// header will take from defaults, for the to-do list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "check/findings.h"
#include "conversion/info_lookup.h"
#include "conversion/header_text.h"
#include "conversion/tune_builder.h"
#include "io/file_input.h"

// One of a tune's texts as the check found it.
struct text_file {
  std::string path;  // html/info/... or edits/..., as findings name it
  read_result read;
  std::size_t nul_at = std::string::npos;  // where a NUL byte ended the text
  std::size_t cut_bytes = 0;               // the bytes from that NUL on, never read
};

// Loads the text at `file.path` into `text` as the conversion loads it (cut
// at its first NUL byte), noting in `file` how the reading went and what
// the NUL cut off.
void load_checked_text(text_file& file, info_text& text);

// The part of load_checked_text() after the reading: notes in `file` where
// a NUL byte ends the bytes in `text` and what it cuts off, and cuts `text`
// there.
void cut_checked_text(text_file& file, info_text& text);

// What a play-time value that reads as minutes:seconds (`key` is its key,
// "PlayTime2" say) stores other than meant, as a finding says it: a time
// above 59:59, which a player plays as long (a typo 300:00 is five hours),
// one that wraps at the 16-bit word's 65536 seconds, or seconds above 59;
// nothing for a time that is stored as written.
std::optional<std::string> play_time_problem(std::string_view key, std::string_view value);

// A tune whose texts the conversion would read, after fill_from_texts() and
// gather_notes() ran with `texts.log` set to `log`; the log is unset again,
// as the check looks values up once more.
struct checked_tune {
  std::string_view entry_path;
  std::string_view collection;
  const tune_texts& texts;
  const text_file& info;
  const text_file& edit;
  const lookup_log& log;
  const tune_build& build;
};

// At most this many findings are listed for one text (a text of a million
// broken lines would fill the screen and the memory); a last one says that
// the rest are not.
constexpr std::size_t max_findings_per_text = 50;

// Finds, in both texts, keys the conversion never reads (with the reason),
// later lines of a key, keys read from inside another line, values that do
// not read as meant, header texts that are cut or not ISO-8859-2, lines
// without "Key: value", CR line ends and NUL bytes; and header texts from
// defaults that are cut or not ISO-8859-2, at the tune program.
void check_tune_texts(finding_list& list, const checked_tune& tune);

// Adds the tune's to-do line, at its edit text's path, when its header
// takes a default: the title from the file name, the author from the
// folders, an empty field, a subtune without a play time.
void add_tune_todo(finding_list& list, const checked_tune& tune);

// A tune's two texts as they were loaded, and what checking them reuses
// from tune to tune.
struct text_check_run {
  tune_texts texts;
  text_file info;
  text_file edit;
  lookup_log log;
  tune_build build;
  notes_text notes;
};

// Checks the texts loaded into `run` for the tune at `entry_path` whose
// collection path is `collection`: makes the conversion's lookups
// (fill_from_texts() and gather_notes()) with the log set, then
// check_tune_texts(), and with `todo` add_tune_todo(). True when the tune
// has notes.
bool check_loaded_texts(finding_list& list, text_check_run& run, std::string_view entry_path,
                        std::string_view collection, bool todo);
