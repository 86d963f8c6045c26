#include "text/file_input.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

read_result read_file(const std::string& path, std::string& bytes, std::size_t keep) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, 0};

  // A regular file is read in one call of its size plus one byte: a read
  // that returns less than asked for has met the end of the file. Anything
  // else is read in 64 KiB pieces to a read that returns nothing.
  std::size_t chunk = 64 * 1024;
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular && info.st_size > 0) chunk = static_cast<std::size_t>(info.st_size) + 1;

  std::int64_t total = 0;
  char discard[16 * 1024];  // takes the bytes past `keep`, which are only counted
  for (;;) {
    std::size_t kept = bytes.size();
    char* target = discard;
    std::size_t room = sizeof discard;
    if (kept < keep) {
      room = std::min(chunk, keep - kept);
      bytes.resize(kept + room);
      target = bytes.data() + kept;
    }
    ssize_t got = ::read(fd, target, room);
    if (target != discard) bytes.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      bytes.clear();
      return {error, 0};
    }
    if (got == 0) break;
    total += got;
    if (regular && static_cast<std::size_t>(got) < room) break;
    chunk = 64 * 1024;
  }
  ::close(fd);
  return {0, total};
}
