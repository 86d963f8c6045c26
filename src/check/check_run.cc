#include "check/check_run.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::uint64_t path_hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : text) {
    // Where char is signed, a byte from 0x80 up would be sign-extended without the cast and change
    // the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty()) out.push_back('/');
  return out.append(name);
}

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With three items, i = 1 puts ", " and i = 2, the last, puts " and ".
    if (i > 0) out.append(i + 1 == items.size() ? " and " : ", ");
    out.append(items[i]);
  }
  return out;
}

std::string reading_problem(const read_result& read) {
  switch (read.status) {
    case read_status::not_regular: return "not a regular file";
    case read_status::too_large: return "larger than 256 MiB";
    case read_status::directory: return "a folder";
    default: return std::string("can't be read (") + std::strerror(read.error) + ")";
  }
}

std::optional<std::string> program_problem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::string("can't be opened (") + std::strerror(errno) + ")";
  if (!S_ISREG(info.st_mode)) return std::string("not a regular file");
  // AT_EACCESS asks for the effective user and group, which open() goes by; without it the real
  // ones would count.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    return std::string("can't be read (") + std::strerror(errno) + ")";
  }
  return std::nullopt;
}

bool means_absent(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

void report_unreadable(finding_list& list, std::string_view path, std::string_view problem,
                       std::string_view consequence) {
  add_finding(list, finding_kind::unreadable, path, 0, std::string(problem).append("; ").append(consequence));
}

void report_unlisted_folder(finding_list& list, std::string_view path, int error, std::string_view consequence) {
  add_finding(list, finding_kind::folder, path, 0,
              std::string("folder can't be listed (") + std::strerror(error) + "); " + std::string(consequence));
}
