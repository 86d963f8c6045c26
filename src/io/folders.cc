/*
 * Answers whether a file may exist from sorted folder listings held in memory, so that repeated
 * questions about one folder need no further system calls. may_be_listed() refills a listing when
 * the folder changes, and the depth variants keep one listing for each level of a walk. A name
 * created after its folder was listed is not seen until the folder is listed again.
 */
#include "io/folders.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "text/text_ops.h"

folder_id folder_id_of(const struct stat& info) { return {.device = info.st_dev, .inode = info.st_ino}; }

bool is_folder(int dir_fd, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat info {};
  // Flag 0 follows links, so a dangling link fails here and counts as no folder.
  return ::fstatat(dir_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

void list_folder(folder_names& listing, std::string_view folder) {
  listing.folder.assign(folder);
  listing.names.clear();
  DIR* dir = ::opendir(listing.folder.c_str());
  if (dir == nullptr) {
    // ENOENT leaves an empty but listed folder, which rules out every name; EACCES leaves `listed`
    // false, which rules out none.
    listing.listed = errno == ENOENT || errno == ENOTDIR;
    return;
  }
  while (const dirent* entry = ::readdir(dir)) listing.names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::sort(listing.names.begin(), listing.names.end());
  listing.listed = true;
}

bool may_be_listed(folder_names& listing, std::string_view path) {
  std::string_view folder = dir_part(path);
  if (listing.folder != folder || listing.folder.empty()) list_folder(listing, folder);
  return !listing.listed || std::binary_search(listing.names.begin(), listing.names.end(), last_component(path));
}

bool may_be_listed_at(depth_listings& listings, std::size_t depth, std::string_view path) {
  if (listings.levels.size() <= depth) listings.levels.resize(depth + 1);
  return may_be_listed(listings.levels[depth], path);
}

const folder_names* listing_at(const depth_listings& listings, std::size_t depth, std::string_view folder) {
  if (depth >= listings.levels.size()) return nullptr;
  const folder_names& names = listings.levels[depth];
  // The pointer goes stale when may_be_listed_at() grows `levels`, and its content changes when
  // this depth is listed anew.
  return names.listed && names.folder == folder ? &names : nullptr;
}
