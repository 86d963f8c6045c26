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

void add_entry(finding_list& list, finding_kind kind, std::string_view path, std::size_t line, std::string_view what,
               bool todo) {
  finding_list::entry e{};
  e.path_at = list.text.size();
  append_escaped(list.text, path);
  e.path_size = list.text.size() - e.path_at;
  e.what_at = list.text.size();
  list.text.append(what);
  e.what_size = what.size();
  e.line = line;
  e.kind = kind;
  e.todo = todo;
  list.entries.push_back(e);
}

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

std::string format_findings(const finding_list& list, bool todo) {
  std::vector<const finding_list::entry*> order;
  order.reserve(list.entries.size());
  for (const finding_list::entry& e : list.entries) {
    if (todo || !e.todo) order.push_back(&e);
  }
  auto path_of = [&list](const finding_list::entry* e) {
    return std::string_view(list.text).substr(e->path_at, e->path_size);
  };
  std::stable_sort(order.begin(), order.end(), [&](const finding_list::entry* a, const finding_list::entry* b) {
    int by_path = path_of(a).compare(path_of(b));
    if (by_path != 0) return by_path < 0;
    if (a->line != b->line) return a->line < b->line;
    return !a->todo && b->todo;
  });

  std::string out;
  for (const finding_list::entry* e : order) {
    out.append(path_of(e));
    if (e->line > 0) out.append(":").append(std::to_string(e->line));
    out.append(": ");
    if (e->todo) out.append("to do: ");
    out.append(std::string_view(list.text).substr(e->what_at, e->what_size)).push_back('\n');
  }
  for (std::size_t k = 0; k < finding_kind_count; ++k) {
    if (list.counts[k] > 0) append_count(out, list.counts[k], kind_names[k]);
  }
  std::size_t total = finding_total(list);
  append_count(out, total, total == 1 ? "finding" : "findings");
  if (todo) {
    append_count(out, list.todo_tunes, list.todo_tunes == 1 ? "tune to do" : "tunes to do");
    for (std::size_t k = 0; k < todo_item_count; ++k) {
      if (list.todo_counts[k] > 0) append_count(out, list.todo_counts[k], todo_names[k]);
    }
  }
  return out;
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
