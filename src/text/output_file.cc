#include "text/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text_ops.h"

namespace {

// Temporary names are short, so that neither a long final name nor a long
// directory path makes them fail where the final file could be written.
unsigned temp_serial = 0;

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

// Opens the directory of the final path, or keeps the one already open.
bool open_directory(output_file& file) {
  std::string_view dir = dir_part(file.path);
  if (file.dir_fd >= 0 && file.dir == dir) return true;
  close_fd(file.dir_fd);
  file.dir.assign(dir);
  file.dir_fd = ::open(file.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return file.dir_fd >= 0;
}

// True when the final file already is exactly what replacing it would make:
// a regular file with no other link, the bytes of `data`, and the permission
// bits and owner of the temporary file, which are what a new file gets. Such
// a file is left in place; a re-run over an unchanged collection then only
// reads and compares.
bool already_written(const output_file& file, const char* name) {
  struct stat old {};
  struct stat fresh {};
  if (::fstatat(file.dir_fd, name, &old, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(file.fd, &fresh) != 0) return false;
  if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || (old.st_mode & 07777) != (fresh.st_mode & 07777) ||
      old.st_uid != fresh.st_uid || old.st_gid != fresh.st_gid ||
      static_cast<std::uint64_t>(old.st_size) != file.data.size()) {
    return false;
  }
  int fd = ::openat(file.dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[16 * 1024];
  std::string_view rest = file.data;
  bool same = true;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = got == 0 && rest.empty();
      break;
    }
    std::size_t n = static_cast<std::size_t>(got);
    if (n > rest.size() || std::memcmp(buffer, rest.data(), n) != 0) {
      same = false;
      break;
    }
    rest.remove_prefix(n);
  }
  ::close(fd);
  return same;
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
  // A file that no other program could open by its name is not written.
  if (path.size() >= PATH_MAX) return false;
  if (!open_directory(file)) return false;

  static const long pid = static_cast<long>(::getpid());
  char name[32];
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(name, sizeof name, ".drux%ld-%u.tmp", pid, temp_serial++);
    // Mode 0666 less the file-creation mask, as a plain create would give.
    file.fd = ::openat(file.dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) {
      file.temp_name = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  close_fd(file.dir_fd);
  return false;
}

commit_result commit_output(output_file& file) {
  // The final name is the path's last component, a suffix of the path as long
  // as the path does not end in '/' (which no file can be created at).
  std::string_view name = last_component(file.path);
  bool is_suffix = name.data() + name.size() == file.path.data() + file.path.size();
  if (is_suffix && already_written(file, name.data())) {
    abandon_output(file);
    return commit_result::written;
  }

  bool written = write_all(file.fd, file.data);
  if (::close(file.fd) != 0) written = false;
  file.fd = -1;
  if (!written) {
    abandon_output(file);
    return commit_result::cannot_write;
  }
  if (!is_suffix || ::renameat(file.dir_fd, file.temp_name.c_str(), file.dir_fd, name.data()) != 0) {
    abandon_output(file);
    return commit_result::cannot_create;
  }
  file.temp_name.clear();
  return commit_result::written;
}

void abandon_output(output_file& file) {
  close_fd(file.fd);
  if (file.dir_fd >= 0 && !file.temp_name.empty()) ::unlinkat(file.dir_fd, file.temp_name.c_str(), 0);
  file.temp_name.clear();
}

void make_directories(std::string_view path) {
  std::string prefix;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at + 1);
    if (slash == std::string_view::npos) slash = path.size();
    prefix.assign(path.substr(0, slash));
    ::mkdir(prefix.c_str(), 0777);
    at = slash;
  }
}
