// tedinfo FILE...: prints what each TED music file holds as a block of
// "Key: value" lines, and reports its structural problems on standard error.
// Exit status: 0 when no file has a problem, 1 when one has, 2 for a usage
// error.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ted/ted_reader.h"
#include "text/file_input.h"

namespace {

constexpr const char* usage_line = "Usage: tedinfo [-h] [--] FILE.ted...\n";

// Reads, checks and describes one file; true when it has no problem.
bool show_file(const char* path, ted_file& file) {
  file.path.assign(path);
  ted_reading reading;
  // A named pipe or device is never opened for good: reading it could hang.
  // No more is read of a file than shows that it is too long.
  read_result read = read_file(file.path, file.bytes, max_ted_file_size + 1);
  if (read.status == read_status::read) {
    reading = read_ted_file(file);
  } else if (read.status == read_status::not_regular) {
    reading.problems.emplace_back("not a regular file");
  } else {
    reading.problems.emplace_back(std::string("can't read: ") + std::strerror(read.error));
  }
  // The problems come right before the block they concern.
  std::fflush(stdout);
  for (const std::string& problem : reading.problems) std::fprintf(stderr, "tedinfo: %s: %s\n", path, problem.c_str());
  std::fwrite(reading.block.data(), 1, reading.block.size(), stdout);
  return reading.problems.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> paths;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (!options_ended && word[0] == '-' && word[1] != '\0') {
      if (std::strcmp(word, "--") == 0) {
        options_ended = true;
        continue;
      }
      if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
        std::fputs(usage_line, stdout);
        return 0;
      }
      std::fprintf(stderr, "tedinfo: unknown option %s\n", word);
      std::fputs(usage_line, stderr);
      return 2;
    }
    paths.push_back(word);
  }
  if (paths.empty()) {
    std::fputs(usage_line, stderr);
    return 2;
  }

  bool clean = true;
  ted_file file;  // its buffer is reused from file to file
  for (const char* path : paths) clean = show_file(path, file) && clean;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tedinfo: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return clean ? 0 : 1;
}
