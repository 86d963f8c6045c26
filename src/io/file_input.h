// Reading whole input files into reusable buffers. Inputs are opened without
// blocking and read only when they are regular files, so that a named pipe
// or a device standing where a file belongs can never hang a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The largest text or page that is read: every input is held whole in
// memory, and an endless file would exhaust it.
constexpr std::size_t max_text_size = std::size_t{256} << 20;

enum class read_status {
  read,         // the file was read
  missing,      // nothing there: no such file, a path through a plain file,
                // a path too long to open, a link loop
  directory,    // a directory stands at the path
  not_regular,  // a named pipe, socket or device
  failed,       // there, but it cannot be opened or read (no permission, a read error)
  too_large,    // larger than the limit
};

struct read_result {
  read_status status = read_status::failed;
  int error = 0;          // the errno of a failure, where there is one
  std::int64_t size = 0;  // the file's whole length, when it was read
};

// Reads the regular file at `path` into `bytes` (its capacity is reused
// from call to call): at most `keep` leading bytes, which is all that is
// ever read of it. The size is the file's own. A file larger than `limit`
// is not read (too_large). `bytes` is empty unless the file was read.
read_result read_file(const std::string& path, std::string& bytes, std::size_t keep = SIZE_MAX,
                      std::size_t limit = SIZE_MAX);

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
