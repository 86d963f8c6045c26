// The collection as the site shows it: every TED music file below DRUX-ted/,
// read with its header, checked by the play check (on worker threads, as
// tedinfo --play runs it) and given each subtune's play time, and the notes
// text beside it in DRUX-info/. Nothing is written here.
#pragma once

#include <string>
#include <vector>

#include "play/play_run.h"

// How long a subtune plays on the page, and where that comes from.
enum class time_source : char {
  file = 'f',       // the file's play time
  suggested = 's',  // the play check's suggestion (the file holds none)
  unlimited = 'u',  // the file says Unlimited: it plays until stopped
  none = 'n',       // neither: the page plays the player's default
};

struct subtune_time {
  int seconds = 0;
  time_source source = time_source::none;
};

// One tune of the page.
struct site_tune {
  std::string path;  // below DRUX-ted/, with its .ted
  std::string title, author, date, tool;
  int subtunes = 1;
  std::vector<subtune_time> times;    // one per subtune
  std::vector<std::string> problems;  // the file's and its subtunes' (as "subtune K: WHAT")
  std::string block;                  // the play check's block: the header fields and the notes
  bool has_notes = false;             // DRUX-info/ holds its notes text
};

// A file that could not go on the page, with the reason.
struct left_out_file {
  std::string path;  // as found, DRUX-ted/ in front
  std::string reason;
};

struct site_catalog {
  std::vector<site_tune> tunes;  // in sorted path order
  std::vector<left_out_file> left_out;
};

// Reads every .ted file below `ted_folder` (DRUX-ted) and checks it on up
// to `jobs` threads; the notes texts are looked for below `info_folder`
// (DRUX-info). A file that cannot be read or holds no TED music header is
// left out, with the reason.
void read_catalog(const std::string& ted_folder, const std::string& info_folder, const play_options& options,
                  int jobs, site_catalog& catalog);
