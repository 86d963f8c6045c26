// Reading whole input files into reusable buffers.
#pragma once

#include <cstdint>
#include <string>

// Reads the file at `path` to its end. `bytes` receives at most `keep` of its
// leading bytes (its capacity is reused from call to call); the result is the
// file's whole length, or -1 when the file cannot be opened or read (a
// directory opens but cannot be read).
std::int64_t read_file(const std::string& path, std::string& bytes,
                       std::size_t keep = SIZE_MAX);
