// The walk of a player folder: depth-first, in the order the listings give,
// handing every selected tune program to its caller and trying every other
// entry as a folder to walk in turn. The conversion converts the tunes and
// mirrors the other entries' folders under DRUX-ted/ and DRUX-info/; the
// collection check reads the same tunes by the same walk, writing nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// True for a name that the walk hands to its caller as a tune program: it
// ends with ".prg" but not with ".ted.prg" (without regard to case), and
// equals `only_name` exactly when one is given.
bool is_selected_tune(std::string_view name, const char* only_name);

// One entry as the walk meets it, or a folder it enters or leaves.
struct walk_entry {
  const std::string& path;      // the entry path: the folder word, '/', the folders, the name
  std::string_view collection;  // its collection path (empty for the player folder itself)
  std::string_view name;        // its name in the listing (the folder word for the player folder)
  std::size_t depth;            // 0 for the entries of the player folder; a folder's own depth
  unsigned char type;           // the listing's d_type (DT_UNKNOWN where it tells none)
};

// What the walk tells its caller. Every call is optional.
struct walk_calls {
  // A selected tune program; it is never tried as a folder.
  std::function<void(const walk_entry&)> tune;
  // Any other entry, before the walk tries to list it as a folder.
  std::function<void(const walk_entry&)> other;
  // A folder that exists but cannot be listed, with the errno of the attempt.
  std::function<void(const walk_entry&, int error)> unlisted;
  // A folder the walk lists (the player folder first), before its first
  // entry, and after its last.
  std::function<void(const walk_entry&)> entered;
  std::function<void(const walk_entry&)> left;
  // Asked before each entry, where nothing is half done: false stops the
  // walk there. Without it the walk never stops early.
  std::function<bool()> goes_on;
};

enum class walk_result {
  done,
  stopped,      // goes_on() said no between two entries
  climbs_out,   // the folder word has ".." as a component
  not_folder,   // the folder word names no folder that can be listed
};

// Walks the folder named by `folder`, with an optional single-tune name.
// Links back into a folder the walk is inside, and the working directory's
// DRUX-ted/ and DRUX-info/, are met as entries but never entered; a folder
// that cannot be listed (but for "not a folder" and "no such file", and a
// link back up the tree) is told to `unlisted`.
walk_result walk_folder_tree(const char* folder, const char* only_name, const walk_calls& calls);
