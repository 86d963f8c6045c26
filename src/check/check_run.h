// What the collection check holds while it runs, shared by its parts: the
// driver that walks the player folder and checks each tune, the page checks
// and the mirror-folder checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "check/text_check.h"
#include "io/file_input.h"
#include "io/folders.h"

// Paths that are only looked up are kept as 64-bit hashes, so that what the
// check holds for the whole run stays small however large the collection.
// Two paths with the same hash would hide a finding, never make one up; for
// a million pages the odds of that are below one in ten million.
std::uint64_t path_hash(std::string_view text);

// A saved page whose link the harvest takes, by the hash of its text path
// and its place in the listing.
struct page_record {
  std::uint64_t text_hash;
  std::uint32_t index;
  bool names_tune = false;
};

struct folder_tune {
  std::string name;
  bool has_notes;
};

// A folder the walk is inside, and what it has met there so far.
struct folder_state {
  std::string path;             // as the walk names it
  std::size_t entry_depth = 0;  // the depth of its entries in the walk
  std::string collection;       // its collection path, empty for the player folder
  std::vector<folder_tune> tunes;
  std::vector<std::string> subfolders;  // entries checked as folders of their own
  bool has_entries = false;             // the walk met an entry in it, so it has mirror folders
  std::vector<std::string> mirrored;    // its subfolders that have mirror folders
};

// The folders of the working directory that are held against the tunes.
enum class tree { edits, info, ted, notes, missing };

struct unwalked_folder {
  tree kind;
  std::string path;
};

struct check_run {
  finding_list& list;
  bool todo = false;
  std::vector<page_record> pages{};  // sorted by text hash, then index
  std::vector<folder_state> folders{};
  std::size_t open = 0;  // the folders of `folders` the walk is inside
  // The mirror folders of the walked folders, by identity: reached through
  // other paths too, they are checked only under their own.
  std::deque<folder_id> mirrors{};
  // Folders of the other trees that no walked folder mirrors, checked once
  // the walk is done.
  std::vector<unwalked_folder> unwalked{};
  // The folders of edits/ that the tunes look in, as the conversion lists
  // them: an edit text or edited copy missing from the listing is not there.
  depth_listings edits{};
  // Reused from tune to tune.
  text_check_run tune{};
  std::string scratch{};
  std::string scratch_program{};  // the first bytes of a tune program
};

// `folder` + '/' + `name`, or `name` alone for an empty folder.
std::string joined(std::string_view folder, std::string_view name);

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

// Why a file could not be read, as a finding says it: "not a regular file",
// "larger than 256 MiB", "a folder" or "can't be read (REASON)".
std::string reading_problem(const read_result& read);

// Why the conversion could not read a tune program or edited copy at
// `path`, or nothing.
std::optional<std::string> program_problem(const std::string& path);

// An error that says nothing is there to list, rather than that something
// there cannot be listed: the readers take such a path as absent too.
bool means_absent(int error);

// unreadable: a file that is there but cannot be used, `problem` and what
// follows from it ("PROBLEM; CONSEQUENCE").
void report_unreadable(finding_list& list, std::string_view path, std::string_view problem,
                       std::string_view consequence);

// folder: a folder that cannot be listed, with the errno of the attempt and
// what follows from it.
void report_unlisted_folder(finding_list& list, std::string_view path, int error, std::string_view consequence);
