#include "io/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text_ops.h"

namespace {

// Temporary names are short, so that neither a long final name nor a long
// directory path makes them fail where the final file could be written.
// Outputs may be written on several threads at once.
std::atomic<unsigned> temp_serial{0};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The permission bits a new file gets: 0666 less the file-creation mask,
// read once (the mask can only be read by setting it).
mode_t new_file_mode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// An unnamed temporary file gets its name through /proc/self/fd; without
// that, temporary files are named from the start.
bool can_name_unnamed_files() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The owner a new file gets: the process's user and, but in a folder that
// hands its own group down, its group. Read once.
uid_t process_user() {
  static const uid_t user = ::geteuid();
  return user;
}

gid_t process_group() {
  static const gid_t group = ::getegid();
  return group;
}

// True when a new file in the path's directory would belong to this group:
// the process's own, or the directory's where the directory hands its group
// down. Asked only for a file of another group than the process's.
bool group_of_new_file(std::string_view path, gid_t group) {
  if (group == process_group()) return true;
  std::string dir(dir_part(path));
  struct stat info {};
  return ::stat(dir.c_str(), &info) == 0 && (info.st_mode & S_ISGID) && info.st_gid == group;
}

enum class final_state { same, differs, missing, refused, present };

// What stands at the final path, before a comparison: missing; refused (no
// file can ever be created there, because the name is too long or a
// directory stands at it: the temporary file could still be made, and only
// its renaming would fail; errno tells which); differs, when it cannot be
// opened to compare; or present, open as `fd`, with its status in `old`.
final_state open_final(const output_file& file, int& fd, struct stat& old) {
  fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return final_state::missing;
    return errno == ENAMETOOLONG ? final_state::refused : final_state::differs;
  }
  if (::fstat(fd, &old) == 0 && S_ISDIR(old.st_mode)) {
    close_fd(fd);
    errno = EISDIR;
    return final_state::refused;
  }
  return final_state::present;
}

// True when the final file, of status `old`, is what replacing it would
// make but for its bytes: a regular file with no other link, the permission
// bits and owner of a new file, and `size` bytes.
bool like_new_file(const output_file& file, const struct stat& old, std::uint64_t size) {
  return S_ISREG(old.st_mode) && old.st_nlink == 1 && (old.st_mode & 07777) == new_file_mode() &&
         old.st_uid == process_user() && static_cast<std::uint64_t>(old.st_size) == size &&
         group_of_new_file(file.path, old.st_gid);
}

// Reads up to `wanted` bytes from `fd` into `into`; how many it got.
std::size_t read_up_to(int fd, char* into, std::size_t wanted) {
  std::size_t got = 0;
  while (got < wanted) {
    ssize_t n = ::read(fd, into + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// What stands at the final path, compared with what replacing it with the
// data would make.
final_state compare_final(output_file& file) {
  int fd = -1;
  struct stat old {};
  final_state state = open_final(file, fd, old);
  if (state != final_state::present) return state;
  bool same = like_new_file(file, old, file.data.size());
  if (same) {
    // A read of one byte more than expected that comes back short shows
    // that the file ends there.
    const std::size_t wanted = file.data.size() + 1;
    file.old_bytes.resize(wanted);
    std::size_t got = 0;
    while (got < wanted) {
      ssize_t n = ::read(fd, file.old_bytes.data() + got, wanted - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bool short_read = static_cast<std::size_t>(n) < wanted - got;
      got += static_cast<std::size_t>(n);
      if (short_read) break;
    }
    same = got == file.data.size() && std::memcmp(file.old_bytes.data(), file.data.data(), got) == 0;
  }
  ::close(fd);
  return same ? final_state::same : final_state::differs;
}

// The piece of a streamed output compared with the final file at a time.
constexpr std::size_t compare_piece = 64 * 1024;

// What stands at the final path, compared with the temporary file of a
// streamed output, which is read back from its start.
final_state compare_final_with_temp(output_file& file) {
  struct stat temp {};
  if (::fstat(file.fd, &temp) != 0) return final_state::differs;
  int fd = -1;
  struct stat old {};
  final_state state = open_final(file, fd, old);
  if (state != final_state::present) return state;
  const auto size = static_cast<std::uint64_t>(temp.st_size);
  bool same = like_new_file(file, old, size);
  file.old_bytes.resize(2 * compare_piece);
  char* const old_piece = file.old_bytes.data();
  char* const new_piece = old_piece + compare_piece;
  for (std::uint64_t at = 0; same && at < size; at += compare_piece) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(compare_piece, size - at));
    std::size_t got = 0;
    while (got < wanted) {
      ssize_t n = ::pread(file.fd, new_piece + got, wanted - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    same = got == wanted && read_up_to(fd, old_piece, wanted) == wanted &&
           std::memcmp(old_piece, new_piece, wanted) == 0;
  }
  // And the final file ends there.
  same = same && read_up_to(fd, old_piece, 1) == 0;
  ::close(fd);
  return same ? final_state::same : final_state::differs;
}

// Opens the directory of the final path, or keeps the one already open.
bool open_directory(output_file& file) {
  std::string_view dir = dir_part(file.path);
  if (file.dir_fd >= 0 && file.dir == dir) return true;
  close_fd(file.dir_fd);
  file.dir.assign(dir);
  file.dir_fd = ::open(file.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return file.dir_fd >= 0;
}

// Makes a named temporary file in the final path's directory, opened with
// `access` (O_WRONLY or O_RDWR).
bool open_named_temp(output_file& file, int access) {
  if (!open_directory(file)) return false;
  static const long pid = static_cast<long>(::getpid());
  char name[32];
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(name, sizeof name, ".drux%ld-%u.tmp", pid, temp_serial++);
    // Mode 0666 less the file-creation mask, as a plain create would give.
    file.fd = ::openat(file.dir_fd, name, access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) {
      file.temp_name = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return false;
}

// Gives the unnamed temporary file a temporary name in its directory.
bool name_temp(output_file& file, const char* self) {
  if (!open_directory(file)) return false;
  static const long pid = static_cast<long>(::getpid());
  char name[32];
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(name, sizeof name, ".drux%ld-%u.tmp", pid, temp_serial++);
    if (::linkat(AT_FDCWD, self, file.dir_fd, name, AT_SYMLINK_FOLLOW) == 0) {
      file.temp_name = name;
      file.unnamed = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return false;
}

// Makes the temporary file, unnamed where the file system allows it,
// opened with `access` (O_WRONLY or O_RDWR).
bool open_temp(output_file& file, int access) {
  if (can_name_unnamed_files()) {
    std::string dir(dir_part(file.path));
    file.fd = ::open(dir.c_str(), O_TMPFILE | access | O_CLOEXEC, 0666);
    if (file.fd >= 0) {
      file.unnamed = true;
      return true;
    }
    // Only a file system without unnamed files is worth another way.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  return open_named_temp(file, access);
}

// Removes the temporary file after a failure, keeping the failure's errno.
commit_result give_up(output_file& file, commit_result result) {
  const int error = errno;
  abandon_output(file);
  errno = error;
  return result;
}

// Closes the written temporary file and gives it the final name.
commit_result name_output(output_file& file) {
  // The final name is the path's last component, a suffix of the path as long
  // as the path does not end in '/' (which no file can be created at).
  std::string_view name = last_component(file.path);
  bool is_suffix = name.data() + name.size() == file.path.data() + file.path.size();
  if (!is_suffix) {
    errno = EISDIR;
    return give_up(file, commit_result::cannot_create);
  }

  if (file.unnamed) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.fd);
    // Nothing to replace: the written file takes the final name at once.
    if (file.final_missing && ::linkat(AT_FDCWD, self, AT_FDCWD, file.path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.unnamed = false;
      int closed = ::close(file.fd);
      file.fd = -1;
      if (closed == 0) return commit_result::written;
      const int error = errno;
      ::unlink(file.path.c_str());  // it was not there before this run made it
      errno = error;
      return commit_result::cannot_write;
    }
    if (!name_temp(file, self)) return give_up(file, commit_result::cannot_create);
  }

  int closed = ::close(file.fd);
  file.fd = -1;
  if (closed != 0) return give_up(file, commit_result::cannot_write);
  if (::renameat(file.dir_fd, file.temp_name.c_str(), file.dir_fd, name.data()) != 0) {
    return give_up(file, commit_result::cannot_create);
  }
  file.temp_name.clear();
  return commit_result::written;
}

}  // namespace

output_file::~output_file() {
  abandon_output(*this);
  close_fd(dir_fd);
}

bool open_output(output_file& file, std::string_view path, std::string_view data) {
  abandon_output(file);
  file.path.assign(path);
  file.data = data;
  file.unchanged = false;
  file.final_missing = false;
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }

  // Compare first: an unchanged output costs a read, and no file is made.
  final_state state = compare_final(file);
  if (state == final_state::refused) return false;
  if (state == final_state::same) {
    file.unchanged = true;
    return true;
  }
  file.final_missing = state == final_state::missing;
  return open_temp(file, O_WRONLY);
}

commit_result commit_output(output_file& file) {
  if (file.unchanged) {
    file.unchanged = false;
    return commit_result::written;
  }
  if (!write_all(file.fd, file.data)) return give_up(file, commit_result::cannot_write);
  return name_output(file);
}

bool open_streamed_output(output_file& file, std::string_view path) {
  abandon_output(file);
  file.path.assign(path);
  file.data = {};
  file.unchanged = false;
  file.final_missing = false;
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = -1;
  struct stat old {};
  final_state state = open_final(file, fd, old);
  if (state == final_state::present) close_fd(fd);
  if (state == final_state::refused) return false;
  return open_temp(file, O_RDWR);
}

commit_result commit_streamed_output(output_file& file) {
  if (file.fd < 0) {
    errno = EBADF;
    return commit_result::cannot_write;
  }
  // Compared once it is written, as the bytes are known only then.
  final_state state = compare_final_with_temp(file);
  if (state == final_state::same) {
    abandon_output(file);
    return commit_result::written;
  }
  file.final_missing = state == final_state::missing;
  return name_output(file);
}

void abandon_output(output_file& file) {
  close_fd(file.fd);
  if (file.dir_fd >= 0 && !file.temp_name.empty()) ::unlinkat(file.dir_fd, file.temp_name.c_str(), 0);
  file.temp_name.clear();
  file.unnamed = false;
  file.unchanged = false;
}

void make_directories(std::string_view path) {
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder == "." || folder == "/") return;
  // The deepest folder first: one that is there costs this one call. Else
  // up to the deepest folder that is there or can be made, noting the
  // length of each path on the way; a path too long to make counts as
  // missing, so that the folders above it are made all the same.
  std::vector<std::size_t> missing;  // deepest first
  std::size_t too_long = 0;          // how many of the deepest are too long for a path
  std::string current = folder;
  for (;;) {
    if (::mkdir(current.c_str(), 0777) == 0) break;
    if (errno != ENOENT && errno != ENAMETOOLONG) break;  // there already, or not to be made here
    if (errno == ENAMETOOLONG && too_long == missing.size()) ++too_long;
    missing.push_back(current.size());
    std::string_view parent = dir_part(current);
    if (parent == "." || parent == "/" || parent.size() >= current.size()) break;
    current.resize(parent.size());  // the directory part is a prefix of the path
  }
  // Then from the top down, as a recursive make-directory does, but for the
  // paths too long to make.
  for (std::size_t k = missing.size(); k > too_long; --k) {
    current.assign(folder, 0, missing[k - 1]);
    ::mkdir(current.c_str(), 0777);
  }
}
