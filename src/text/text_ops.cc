/*
 * Compares, cuts and escapes byte strings and '/'-separated paths without touching the disk. A
 * returned view points into the caller's text or at a string literal, so treat it as living no
 * longer than that text. Both case-blind comparisons go through one byte folding, and the escaping
 * writes each replaced byte through one hexadecimal helper.
 */
#include "text/text_ops.h"

#include <cstring>

namespace {

unsigned char fold(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

}  // namespace

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
  std::size_t i = text.size();
  std::size_t j = suffix.size();
  while (i > 0 && j > 0) {
    --i;
    --j;
    if (fold(text[i]) != fold(suffix[j])) return false;
  }
  return true;
}

std::size_t extension_start(std::string_view path) {
  std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path.size() : dot;
}

void strip_extension(std::string& path) { path.resize(extension_start(path)); }

void replace_extension(std::string& path, std::string_view extension) {
  strip_extension(path);
  path.append(extension);
}

bool equals_nocase(std::string_view a, std::string_view b) {
  // Positions past a text's end read as its terminating NUL.
  for (std::size_t p = 0; p < 1000; ++p) {
    unsigned char x = p < a.size() ? fold(a[p]) : 0;
    unsigned char y = p < b.size() ? fold(b[p]) : 0;
    if (x != y) return false;
    // Equal zeros mean that both texts have ended or hold a NUL at the same place, so nothing
    // after a shared NUL is compared.
    if (x == 0) return true;
  }
  return true;
}

std::string_view dir_part(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // trailing slashes
  while (end > 0 && path[end - 1] != '/') --end;  // the last component
  // No slash is left to cut at, as for "a", "a/" and the empty path. For "a/b/" `end` goes 4, 3, 2
  // and then 1, giving "a".
  if (end == 0) return ".";
  while (end > 1 && path[end - 1] == '/') --end;  // slashes before it
  return path.substr(0, end);
}

std::string_view last_component(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 0) return ".";
  if (end == 1 && path[0] == '/') return "/";
  std::size_t begin = end;
  while (begin > 0 && path[begin - 1] != '/') --begin;
  // With trailing slashes the result is no suffix of the path: "a/b/" gives "b". commit_output()
  // tests for this before it uses the name as a C string.
  return path.substr(begin, end - begin);
}

void append_byte_escape(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  out.append("\\x");
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

void append_escaped(std::string& out, std::string_view text, escape_set set) {
  const bool line_feed = set == escape_set::terminal;  // left as it is
  const bool c1 = set != escape_set::controls;
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto c = static_cast<unsigned char>(text[at]);
    if ((c < 0x20 && !(line_feed && c == '\n')) || c == 0x7F) {
      append_byte_escape(out, c);
    } else if (c1 && c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      append_byte_escape(out, c);
      // The second byte is consumed here, or the loop would meet it alone and copy it raw. 0xC2
      // 0x85 is escaped as a pair, while 0xC2 0xA9 passes unchanged.
      append_byte_escape(out, static_cast<unsigned char>(text[++at]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

std::string_view text_from(std::string_view text, std::size_t from) {
  if (from >= text.size()) return {};
  std::string_view rest = text.substr(from);
  const void* nul = std::memchr(rest.data(), '\0', rest.size());
  if (nul != nullptr) rest = rest.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - rest.data()));
  return rest;
}

bool climbs_out(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view component = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // Whole components are compared: "a..b/c" does not count, "a/../b" does.
    if (component == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}
