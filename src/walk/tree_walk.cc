#include "walk/tree_walk.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/folders.h"
#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

// What the walk knows of the folders around it.
struct walk_state {
  const char* only_name;
  const walk_calls& calls;
  std::size_t folder_length;  // the folder word's length, which the collection paths follow
  // The folders the walk is inside, from the top down. A link that leads
  // back into one of them is not descended into, so link loops end at once.
  std::vector<folder_id> open_folders = {};
  // The run's own output folders, which the walk never enters; asked for
  // once they exist.
  folder_id outputs[2] = {};
  bool outputs_known[2] = {false, false};
};

bool is_open_folder(const walk_state& walk, const struct stat& info) {
  return std::find(walk.open_folders.begin(), walk.open_folders.end(), folder_id_of(info)) != walk.open_folders.end();
}

bool is_output_folder(walk_state& walk, const struct stat& info) {
  static const char* const names[2] = {"DRUX-ted", "DRUX-info"};
  for (int i = 0; i < 2; ++i) {
    if (!walk.outputs_known[i]) {
      struct stat root {};
      if (::stat(names[i], &root) != 0) continue;
      walk.outputs[i] = folder_id_of(root);
      walk.outputs_known[i] = true;
    }
    if (walk.outputs[i] == folder_id_of(info)) return true;
  }
  return false;
}

// An entry that did not open as a listing: silent when it is no folder (a
// plain file, a dangling link) or a link back up the tree; told to the
// caller when it is a folder that cannot be listed.
void tell_unopened_folder(const walk_state& walk, DIR* listing, const walk_entry& entry, int error) {
  if (error == ENOTDIR || error == ENOENT) return;
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) == 0 && is_open_folder(walk, info)) return;
  // Asked of the entry itself, whatever the listing says its type is.
  if (!is_folder(::dirfd(listing), std::string(entry.name).c_str(), DT_UNKNOWN)) return;
  if (walk.calls.unlisted) walk.calls.unlisted(entry, error);
}

// Walks one open listing; `path` holds the listing's folder path and is
// extended in place for each entry, then cut back. False when a stop signal
// came in.
bool walk_listing(walk_state& walk, DIR* listing, std::string& path, std::size_t depth) {
  const walk_calls& calls = walk.calls;
  const std::size_t folder_length = path.size();
  bool going_on = true;
  while (const dirent* found = ::readdir(listing)) {
    if (calls.goes_on && !calls.goes_on()) {
      going_on = false;
      break;
    }
    const char* name = found->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    path.resize(folder_length);
    path.push_back('/');
    path.append(name);
    const walk_entry entry{.path = path,
                           .collection = collection_path(path, walk.folder_length),
                           .name = name,
                           .depth = depth,
                           .type = found->d_type};

    if (is_selected_tune(name, walk.only_name)) {
      if (calls.tune) calls.tune(entry);
      continue;
    }
    if (calls.other) calls.other(entry);
    // Plain files end here: they do not open as listings.
    DIR* inner = ::opendir(path.c_str());
    if (inner == nullptr) {
      tell_unopened_folder(walk, listing, entry, errno);
      continue;
    }
    struct stat info {};
    bool enter = ::fstat(::dirfd(inner), &info) == 0 && !is_open_folder(walk, info) && !is_output_folder(walk, info);
    if (enter) {
      walk.open_folders.push_back(folder_id_of(info));
      if (calls.entered) calls.entered(entry);
      going_on = walk_listing(walk, inner, path, depth + 1);
      // The path may have moved while the folder was walked.
      if (calls.left) {
        calls.left({.path = path,
                    .collection = collection_path(path, walk.folder_length),
                    .name = name,
                    .depth = depth,
                    .type = found->d_type});
      }
      walk.open_folders.pop_back();
    }
    ::closedir(inner);
    if (!going_on) break;
  }
  path.resize(folder_length);
  return going_on;
}

}  // namespace

bool is_selected_tune(std::string_view name, const char* only_name) {
  if (!ends_with_nocase(name, ".prg") || ends_with_nocase(name, ".ted.prg")) return false;
  return only_name == nullptr || name == only_name;
}

walk_result walk_folder_tree(const char* folder, const char* only_name, const walk_calls& calls) {
  // With ".." in the word, outputs would land outside DRUX-ted/ and DRUX-info/.
  if (climbs_out(folder)) return walk_result::climbs_out;
  DIR* listing = ::opendir(folder);
  if (listing == nullptr) return walk_result::not_folder;
  walk_state walk{.only_name = only_name, .calls = calls, .folder_length = std::strlen(folder)};
  std::string path(folder);
  struct stat info {};
  bool stopped = false;
  if (::fstat(::dirfd(listing), &info) == 0 && !is_output_folder(walk, info)) {
    walk.open_folders.push_back(folder_id_of(info));
    const walk_entry top{.path = path, .collection = {}, .name = folder, .depth = 0, .type = DT_DIR};
    if (calls.entered) calls.entered(top);
    stopped = !walk_listing(walk, listing, path, 0);
    if (calls.left) calls.left(top);
  }
  ::closedir(listing);
  return stopped ? walk_result::stopped : walk_result::done;
}
