// tedinfo --play --patch for one TED music file: the play times its run
// suggests, set in the edit text of its tune (found from the file's path
// below DRUX-ted/), as a unified diff of that edit text; or why the tune is
// left out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ted/ted_format.h"

// The tune's edit text and information text, by the path of its TED music
// file: DRUX-ted/X.ted gives edits/X.txt and html/info/X.txt ("./" and
// doubled '/' do not count), and so does any other path whose leading
// folders are the working directory's DRUX-ted/ (an absolute path, one
// through ".." or a link, DRUX-ted/../DRUX-ted/X.ted): the collection path
// is what follows the last of its leading folders that is DRUX-ted/. None
// for a path elsewhere, one with ".." below that folder (DRUX-ted/a/../X.ted
// where a is a link that leads elsewhere), or a name that does not end in
// ".ted".
struct tune_text_paths {
  std::string edit;
  std::string info;
};
std::optional<tune_text_paths> text_paths_of(std::string_view ted_path);

// What the patch of one file gives.
struct file_patch {
  std::string edit_path;  // the edit text patched, when there is a diff
  std::string diff;       // empty when the tune needs nothing or is left out
  std::string left_out;   // why the tune is left out, a phrase; empty when it is not
};

// The patch for the file at `ted_path` whose trailer is `trailer` and whose
// subtunes got `suggested` (seconds, 0 for none, subtune k at k - 1): every
// subtune whose file holds no play time gets the suggestion; with
// `replace_times` also one whose file holds another (but "Unlimited") that
// the suggestion differs from by more than `slack` seconds. The texts are
// read from the working directory.
void patch_file_times(std::string_view ted_path, const ted_trailer& trailer, std::span<const int> suggested,
                      bool replace_times, int slack, file_patch& out);
