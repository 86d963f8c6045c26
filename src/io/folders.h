// Folders: what tells one from another, whether an entry is one, and their
// listings, read once and asked many times.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A folder's identity: the device and inode it lives at, however a path
// reaches it.
struct folder_id {
  dev_t device;
  ino_t inode;
  auto operator<=>(const folder_id&) const = default;
};

// The identity of what fstat() or stat() described.
folder_id folder_id_of(const struct stat& info);

// True when the entry `name` of the folder open as `dir_fd` is a folder,
// links followed (with AT_FDCWD, `name` is a path). `type` is the listing's
// d_type: only DT_LNK and DT_UNKNOWN cost a look.
bool is_folder(int dir_fd, const char* name, unsigned char type);

// The names in one folder, as its listing gave them, sorted.
struct folder_names {
  std::string folder;
  bool listed = false;  // false: the folder could not be listed, so any name may be there
  std::vector<std::string> names;
};

// Lists the folder into `listing`. A folder that is not there holds no name;
// one that cannot be listed for another reason may hold any.
void list_folder(folder_names& listing, std::string_view folder);

// False when the file at `path` is certainly not there: the listing of its
// folder lacks its name. `listing` is listed anew when it is of another
// folder, so that the files of one folder asked one after the other cost
// one listing.
bool may_be_listed(folder_names& listing, std::string_view path);

// Per depth of a walk, the listing of one folder: the conversion and the
// collection check keep, for the tunes at each depth, the folder of edits/
// where they look for their edited copies and edit texts, so that a tune
// that has neither costs no failed opens and each folder is listed once.
struct depth_listings {
  std::vector<folder_names> levels;
};

// may_be_listed() with the listing kept for `depth`.
bool may_be_listed_at(depth_listings& listings, std::size_t depth, std::string_view path);

// The listing kept for `depth` when it is of `folder` and it could be
// listed, or nullptr.
const folder_names* listing_at(const depth_listings& listings, std::size_t depth, std::string_view folder);
