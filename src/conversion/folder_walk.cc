#include "conversion/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

struct folder_id {
  dev_t device;
  ino_t inode;
};

// The folders the walk is inside, from the top down. A link that leads back
// into one of them is not descended into, so link loops end at once.
using open_folders = std::vector<folder_id>;

bool is_open_folder(const open_folders& folders, const struct stat& info) {
  for (const folder_id& id : folders) {
    if (id.device == info.st_dev && id.inode == info.st_ino) return true;
  }
  return false;
}

bool enter(open_folders& folders, DIR* listing) {
  struct stat info {};
  if (::fstat(::dirfd(listing), &info) != 0 || is_open_folder(folders, info)) return false;
  folders.push_back({info.st_dev, info.st_ino});
  return true;
}

// Walks one open listing; `path` holds the listing's folder path and is
// extended in place for each entry, then cut back.
void walk_listing(conversion_run& run, DIR* listing, std::string& path, const char* only_name,
                  open_folders& folders) {
  const std::size_t folder_length = path.size();
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    path.resize(folder_length);
    path.push_back('/');
    path.append(name);

    if (is_selected_tune(name, only_name)) {
      convert_tune(run, path);
      continue;
    }
    make_mirror_directory(run, ted_prefix, path);
    make_mirror_directory(run, notes_prefix, path);
    // Plain files end here: they do not open as listings.
    DIR* inner = ::opendir(path.c_str());
    if (inner == nullptr) continue;
    if (enter(folders, inner)) {
      walk_listing(run, inner, path, only_name, folders);
      folders.pop_back();
    }
    ::closedir(inner);
  }
  path.resize(folder_length);
}

}  // namespace

bool is_selected_tune(std::string_view name, const char* only_name) {
  if (!ends_with_nocase(name, ".prg") || ends_with_nocase(name, ".ted.prg")) return false;
  return only_name == nullptr || name == only_name;
}

run_outcome walk_player_folder(conversion_run& run, const char* folder, const char* only_name) {
  DIR* listing = ::opendir(folder);
  if (listing == nullptr) {
    print_formatted("Couldn't find player folder %s\n", folder);
    return run_outcome::not_started;
  }
  std::string path(folder);
  open_folders folders;
  enter(folders, listing);
  walk_listing(run, listing, path, only_name, folders);
  ::closedir(listing);
  return outcome_of(run.report);
}
