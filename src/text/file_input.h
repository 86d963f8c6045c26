// Reading whole input files into reusable buffers.
#pragma once

#include <cstdint>
#include <string>

struct read_result {
  int error = 0;          // 0 when the file was read, else the errno of the failure
  std::int64_t size = 0;  // the file's whole length, when it was read
};

// Reads the file at `path` to its end. `bytes` receives at most `keep` of its
// leading bytes (its capacity is reused from call to call). A file that
// cannot be opened or read (a directory opens but cannot be read) gives its
// error and empty `bytes`.
read_result read_file(const std::string& path, std::string& bytes, std::size_t keep = SIZE_MAX);
