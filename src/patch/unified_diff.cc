#include "patch/unified_diff.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The lines of a text, each with its line feed; the last one without, when
// the text does not end in one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A run of lines that differ: old lines [old_at, old_end) become new lines
// [new_at, new_end).
struct change {
  std::size_t old_at, old_end, new_at, new_end;
};

// The changes, lines compared in place: the texts differ only in lines that
// take one another's place and in lines added at the end.
std::vector<change> changes_of(const std::vector<std::string_view>& old_lines,
                               const std::vector<std::string_view>& new_lines) {
  std::vector<change> out;
  const std::size_t common = std::min(old_lines.size(), new_lines.size());
  std::size_t i = 0;
  while (i < common) {
    if (old_lines[i] == new_lines[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < common && old_lines[end] != new_lines[end]) ++end;
    if (end == common) {
      out.push_back({i, old_lines.size(), i, new_lines.size()});
      return out;
    }
    out.push_back({i, end, i, end});
    i = end;
  }
  if (old_lines.size() != new_lines.size()) out.push_back({common, old_lines.size(), common, new_lines.size()});
  return out;
}

void append_line(std::string& out, char mark, std::string_view line) {
  out.push_back(mark);
  out.append(line);
  if (line.empty() || line.back() != '\n') out.append("\n\\ No newline at end of file\n");
}

// "a,b" as a hunk header gives a range: the first line and the count, the
// count left out when it is 1, and the line before the range when it is 0.
std::string range_text(std::size_t at, std::size_t count) {
  char text[48];
  if (count == 1) {
    std::snprintf(text, sizeof text, "%zu", at + 1);
  } else {
    std::snprintf(text, sizeof text, "%zu,%zu", count == 0 ? at : at + 1, count);
  }
  return text;
}

void append_hunk(std::string& out, const std::vector<std::string_view>& old_lines,
                 const std::vector<std::string_view>& new_lines, const change* first, const change* last) {
  const std::size_t old_at = first->old_at - std::min(first->old_at, diff_context_lines);
  const std::size_t old_end = std::min(old_lines.size(), last->old_end + diff_context_lines);
  // Lines before and after the changes are the same in both texts.
  const std::size_t new_at = old_at + first->new_at - first->old_at;
  const std::size_t new_end = old_end + last->new_end - last->old_end;
  out.append("@@ -").append(range_text(old_at, old_end - old_at));
  out.append(" +").append(range_text(new_at, new_end - new_at)).append(" @@\n");
  std::size_t at = old_at;
  for (const change* c = first; c <= last; ++c) {
    for (; at < c->old_at; ++at) append_line(out, ' ', old_lines[at]);
    for (std::size_t k = c->old_at; k < c->old_end; ++k) append_line(out, '-', old_lines[k]);
    for (std::size_t k = c->new_at; k < c->new_end; ++k) append_line(out, '+', new_lines[k]);
    at = c->old_end;
  }
  for (; at < old_end; ++at) append_line(out, ' ', old_lines[at]);
}

void append_octal(std::string& out, unsigned char c) {
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + (c >> 6)));
  out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (c & 7)));
}

}  // namespace

std::string diff_header_path(std::string_view path) {
  const bool quoted = std::any_of(path.begin(), path.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '"' || c == '\\';
  });
  if (!quoted) {
    std::string out(path);
    if (path.find(' ') != std::string_view::npos) out.push_back('\t');
    return out;
  }
  std::string out = "\"";
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      default:
        if (b < 0x20 || b == 0x7F) {
          append_octal(out, b);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

void append_unified_diff(std::string& out, std::string_view old_path, std::string_view new_path,
                         std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string_view> old_lines = lines_of(old_text);
  const std::vector<std::string_view> new_lines = lines_of(new_text);
  const std::vector<change> changes = changes_of(old_lines, new_lines);
  if (changes.empty()) return;
  out.append("--- ").append(old_path == "/dev/null" ? std::string(old_path) : diff_header_path(old_path)).push_back('\n');
  out.append("+++ ").append(diff_header_path(new_path)).push_back('\n');
  // Changes whose contexts meet or overlap share a hunk.
  std::size_t first = 0;
  for (std::size_t k = 1; k <= changes.size(); ++k) {
    if (k < changes.size() && changes[k].old_at - changes[k - 1].old_end <= 2 * diff_context_lines) continue;
    append_hunk(out, old_lines, new_lines, &changes[first], &changes[k - 1]);
    first = k;
  }
}
