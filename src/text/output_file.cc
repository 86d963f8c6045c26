#include "text/output_file.h"

#include <cerrno>
#include <cstdio>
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

}  // namespace

output_file::~output_file() {
  abandon_output(*this);
  close_fd(dir_fd);
}

bool open_output(output_file& file, std::string_view path) {
  abandon_output(file);
  file.path.assign(path);
  file.data.clear();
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
  bool written = write_all(file.fd, file.data);
  if (::close(file.fd) != 0) written = false;
  file.fd = -1;
  if (!written) {
    abandon_output(file);
    return commit_result::cannot_write;
  }
  // The final name is the path's last component, a suffix of the path as long
  // as the path does not end in '/' (which no file can be created at).
  std::string_view name = last_component(file.path);
  bool is_suffix = name.data() + name.size() == file.path.data() + file.path.size();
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
