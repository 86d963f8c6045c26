// Reading whole input files, and the "Key: value" texts among them, into
// reusable buffers. Inputs are opened without blocking and read only when
// they are regular files, so that a named pipe or a device standing where a
// file belongs can never hang a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/info_text.h"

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

// Loads the file at `path` whole into `text`, cut at its first NUL byte. A
// file that is absent (no such file, a directory at its path, a path through
// a plain file or too long to open, a link loop) is the empty text. False
// when a file is there but cannot be read (no permission, a read error, not
// a regular file, larger than 256 MiB): that is a problem, never an empty
// text.
bool load_info_text(const std::string& path, info_text& text);

// Reads the file at `path` as load_info_text() does, but keeps its bytes
// whole, also those after a NUL byte; the text that lookups see is
// text_from() of them.
read_result read_info_file(const std::string& path, std::string& bytes);

// True for the statuses load_info_text() accepts: a file read, or one that
// is absent (then the text is empty).
bool is_loadable(read_status status);
