// Giving a tune's edit text the play times that the play check suggests,
// in memory and safely: every other byte stays as it is (the other lines,
// their order, CR LF line ends, a missing final line feed), and the patched
// text is read back with the conversion's own lookups and readers before it
// counts, so that the next conversion reads exactly the times set, and
// nothing else differently.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A play time to set for subtune `subtune` (from 1) of a tune: the
// conversion's key for it ("PlayTime", "PlayTime2", ...), found and set as
// the conversion reads it, and whole seconds (1 to 3598, the longest
// suggestion: 59:59 stands for Unlimited).
struct time_to_set {
  int subtune;
  int seconds;
  // True to put it in place of a play time the edit text gives: the time
  // the file holds differs from the suggestion.
  bool replaces = false;
};

// The tune's texts as they are on disk.
struct tune_text_files {
  std::string edit_path;                // edits/X.txt
  std::optional<std::string> edit;      // its bytes, or none when there is no such file
  std::string info;                     // html/info/X.txt as the conversion loads it, empty when absent
};

// What patching gives: the new edit text, or why the tune is left out.
struct edit_patch {
  bool left_out = false;
  std::string reason;  // why it is left out, a phrase
  std::string text;    // the patched edit text (the old one when nothing needs changing)
  bool changed = false;
};

// Sets each time of `times` in the edit text: in place of the key's own
// line when its value is empty (or blank), or of its value when the time
// replaces one the text gives; in a new last line when the edit text does
// not answer for the key. A new line ends as the text's first line does
// (CR LF or a line feed); in a text without a final line feed the new last
// line gets none, and the line before it a line feed alone (a CR would
// join its value). A time that the edit text already gives needs
// nothing, and one that it gives since the file was made stands (but for
// a time to replace, which takes its place); the other subtunes' times are
// set all the same. The tune is left out when the key stands first inside
// another line (the conversion would read it there), when its line gives a
// value that reads as no play time, when the text holds a NUL byte, or when
// the patched text, read as the conversion reads it with the information
// text beside it, does not give every time set and everything else exactly
// as before.
edit_patch patch_play_times(const tune_text_files& files, std::span<const time_to_set> times);

// The play time in the form a text gives it: minutes:seconds with
// two-digit seconds.
std::string play_time_value(int seconds);
