#include "check/findings.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::array<std::string_view, finding_kind_count> kind_names = {
    "unknown-key", "unused-key",  "needs-key",  "later-line",   "key-inside",   "bad-value",
    "long-field",  "charset",     "line-end",   "nul-byte",     "no-key",       "too-many",
    "unreadable",  "no-text",     "orphan",     "no-page",      "page-link",    "same-link",
    "skipped-page", "same-output", "stale-output", "temp-file", "tune-name",    "folder",
};

constexpr std::array<std::string_view, todo_item_count> todo_names = {
    "Title from the file name", "no Title", "Author from the folders", "no Author",
    "no Date",                  "no Tool",  "subtunes with no PlayTime",
};

// Quoted values are cut here: a finding names its line, where the rest is.
constexpr std::size_t quoted_bytes = 80;

void append_escaped(std::string& out, std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out.append("\\x");
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
}

// A block holds this much text; a longer finding gets a block of its own.
constexpr std::size_t block_size = 64 * 1024;

std::string_view view_of(const finding_list& list, kept_text text) {
  return std::string_view(list.blocks[text.block]).substr(text.at, text.size);
}

// Keeps the text in the last block, or in a new one when it does not fit.
// Offsets past 4 GiB cannot occur: blocks are small, and no run holds four
// thousand million of them.
kept_text keep(finding_list& list, std::string_view text) {
  if (list.blocks.empty() || list.blocks.back().size() + text.size() > list.blocks.back().capacity()) {
    list.blocks.emplace_back();
    list.blocks.back().reserve(std::max(block_size, text.size()));
  }
  std::string& block = list.blocks.back();
  kept_text kept{static_cast<std::uint32_t>(list.blocks.size() - 1), static_cast<std::uint32_t>(block.size()),
                 static_cast<std::uint32_t>(text.size())};
  block.append(text);
  return kept;
}

void add_entry(finding_list& list, finding_kind kind, std::string_view path, std::size_t line, std::string_view what,
               bool todo) {
  std::string shown;
  append_escaped(shown, path);
  finding_list::entry e{};
  e.path = keep(list, shown);
  auto known = list.messages.find(what);
  if (known != list.messages.end()) {
    e.what = known->second;
  } else {
    e.what = keep(list, what);
    list.messages.emplace(view_of(list, e.what), e.what);
  }
  // A text holds at most 256 MiB, so fewer lines than 4 G.
  e.line = static_cast<std::uint32_t>(line);
  e.kind = kind;
  e.todo = todo;
  list.entries.push_back(e);
}

std::string_view path_of(const finding_list& list, const finding_list::entry& e) { return view_of(list, e.path); }

std::string_view what_of(const finding_list& list, const finding_list::entry& e) { return view_of(list, e.what); }

void append_count(std::string& out, std::size_t count, std::string_view what) {
  char number[32];
  std::snprintf(number, sizeof number, "%7zu ", count);
  out.append(number).append(what).push_back('\n');
}

}  // namespace

std::string_view kind_name(finding_kind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

void add_finding(finding_list& list, finding_kind kind, std::string_view path, std::size_t line,
                 std::string_view what) {
  add_entry(list, kind, path, line, what, false);
  ++list.counts[static_cast<std::size_t>(kind)];
}

void add_todo(finding_list& list, std::string_view path, std::string_view what) {
  add_entry(list, finding_kind::unknown_key, path, 0, what, true);
}

std::size_t finding_total(const finding_list& list) {
  std::size_t total = 0;
  for (std::size_t count : list.counts) total += count;
  return total;
}

void write_findings(const finding_list& list, bool todo, std::FILE* out) {
  std::vector<std::uint32_t> order;
  order.reserve(list.entries.size());
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (todo || !list.entries[i].todo) order.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(order.begin(), order.end(), [&list](std::uint32_t x, std::uint32_t y) {
    const finding_list::entry& a = list.entries[x];
    const finding_list::entry& b = list.entries[y];
    int by_path = path_of(list, a).compare(path_of(list, b));
    if (by_path != 0) return by_path < 0;
    if (a.line != b.line) return a.line < b.line;
    return !a.todo && b.todo;
  });

  // Line by line, through the stream's buffer: the report is never held
  // whole beside the findings.
  std::string line;
  for (std::uint32_t i : order) {
    const finding_list::entry& e = list.entries[i];
    line.assign(path_of(list, e));
    if (e.line > 0) line.append(":").append(std::to_string(e.line));
    line.append(": ");
    if (e.todo) line.append("to do: ");
    line.append(what_of(list, e)).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::string counts;
  for (std::size_t k = 0; k < finding_kind_count; ++k) {
    if (list.counts[k] > 0) append_count(counts, list.counts[k], kind_names[k]);
  }
  std::size_t total = finding_total(list);
  append_count(counts, total, total == 1 ? "finding" : "findings");
  if (todo) {
    append_count(counts, list.todo_tunes, list.todo_tunes == 1 ? "tune to do" : "tunes to do");
    for (std::size_t k = 0; k < todo_item_count; ++k) {
      if (list.todo_counts[k] > 0) append_count(counts, list.todo_counts[k], todo_names[k]);
    }
  }
  std::fwrite(counts.data(), 1, counts.size(), out);
}

std::string quote_value(std::string_view text) {
  std::string out = "\"";
  std::size_t cut = std::min(text.size(), quoted_bytes);
  // Not inside a UTF-8 sequence.
  while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  append_escaped(out, text.substr(0, cut));
  if (cut < text.size()) out.append("...");
  out.push_back('"');
  return out;
}

std::string shown_path(std::string_view path) {
  std::string out;
  append_escaped(out, path);
  return out;
}
