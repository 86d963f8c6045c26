// Shared pieces of the fuzz targets: cutting one input into its parts, and a
// check that stops the run with a message when an invariant does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Every target defines the libFuzzer entry point; the replay driver calls it
// once for every corpus file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant does not hold: %s\n", file, line, what);
  std::abort();
}

// Cuts `rest` at the first occurrence of `separator`: gives the part before
// it and leaves the part after it in `rest`. Without a separator the whole of
// `rest` is the part and `rest` becomes empty.
inline std::string_view take_until(std::string_view& rest, std::string_view separator) {
  std::size_t at = rest.find(separator);
  std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + separator.size());
  return part;
}

// A text as the loader gives it: cut at its first NUL byte.
inline std::string as_text(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// The value of the first occurrence of "key: " in the text, as the line format
// defines it: from the byte after the separator up to the line feed or the
// end. npos in `start` when there is no occurrence.
struct found_value {
  std::size_t start = std::string_view::npos;
  std::string_view value;
};

inline found_value first_value(std::string_view text, std::string_view key) {
  std::string pattern(key);
  pattern += ": ";
  found_value found;
  std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return found;
  found.start = at + pattern.size();
  std::size_t end = text.find('\n', found.start);
  found.value = text.substr(found.start, (end == std::string_view::npos ? text.size() : end) - found.start);
  return found;
}

// An edit text supplies a key when its first "key: " has a non-empty value.
inline bool supplies(std::string_view edit_text, std::string_view key) {
  return !first_value(edit_text, key).value.empty();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition); \
  } while (0)
