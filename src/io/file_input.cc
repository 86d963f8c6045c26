#include "io/file_input.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "text/text_ops.h"

namespace {

read_status status_of_open_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return read_status::missing;
    default:
      return read_status::failed;
  }
}

read_result failure(int fd, std::string& bytes, read_status status, int error) {
  if (fd >= 0) ::close(fd);
  bytes.clear();
  return {.status = status, .error = error, .size = 0};
}

}  // namespace

read_result read_file(const std::string& path, std::string& bytes, std::size_t keep, std::size_t limit) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(fd, bytes, status_of_open_error(errno), errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(fd, bytes, read_status::failed, errno);
  if (S_ISDIR(info.st_mode)) return failure(fd, bytes, read_status::directory, EISDIR);
  if (!S_ISREG(info.st_mode)) return failure(fd, bytes, read_status::not_regular, 0);
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  if (file_size > limit) return failure(fd, bytes, read_status::too_large, 0);

  // One read of the file's size and one byte more: a read that returns less
  // than asked for has met the end. A file that grows while it is read (or
  // that tells no size, as some system files do) is read on, up to `keep`
  // bytes, or to the limit.
  const std::size_t wanted = std::min<std::uint64_t>(keep, std::max<std::uint64_t>(file_size, 1) + 1);
  std::size_t room = wanted;
  for (;;) {
    std::size_t kept = bytes.size();
    bytes.resize(kept + room);
    ssize_t got = ::read(fd, bytes.data() + kept, room);
    if (got < 0 && errno == EINTR) {
      bytes.resize(kept);
      continue;
    }
    if (got < 0) return failure(fd, bytes, read_status::failed, errno);
    bytes.resize(kept + static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < room || bytes.size() >= keep) break;
    if (bytes.size() > limit) return failure(fd, bytes, read_status::too_large, 0);
    room = std::min<std::size_t>(keep - bytes.size(), 64 * 1024);
  }
  ::close(fd);
  // Whatever lies past `keep` is counted, not read.
  std::uint64_t size = bytes.size() >= keep ? std::max<std::uint64_t>(file_size, bytes.size()) : bytes.size();
  return {.status = read_status::read, .error = 0, .size = static_cast<std::int64_t>(size)};
}

bool load_info_text(const std::string& path, info_text& text) {
  read_result result = read_info_file(path, text);
  text.resize(text_from(text).size());
  return is_loadable(result.status);
}

read_result read_info_file(const std::string& path, std::string& bytes) {
  return read_file(path, bytes, SIZE_MAX, max_text_size);
}

bool is_loadable(read_status status) {
  return status == read_status::read || status == read_status::missing || status == read_status::directory;
}
