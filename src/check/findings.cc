/*
 * Gathers findings and to-do lines during a run and prints them sorted at its end. add_finding()
 * drops the kinds that are not wanted and add_todo() skips that test; both pass through
 * add_entry(), which copies the texts into the list's blocks and stores their positions.
 * write_findings() sorts indices into the entries and turns the positions back into text. A kind's
 * enum value is its index in the table, the counts and the wanted flags alike.
 */
#include "check/findings.h"

#include <algorithm>
#include <cstdio>

#include "text/text_ops.h"

namespace {

// One row per kind, in the enum's order (checked below).
constexpr std::array<finding_kind_info, finding_kind_count> kind_table = {{
    {finding_kind::unknown_key, "unknown-key", "a key outside the vocabulary, with the nearest key"},
    {finding_kind::unused_key, "unused-key",
     "a key that is never consulted: PlayTime1, Notes1, Covers1, KeyPress without a number, a 0 or leading zeros, "
     "a subtune above the count"},
    {finding_kind::needs_key, "needs-key",
     "PlayAddress without InitAddress, FrameSpeed above 1x without both addresses, KeyDelay without a key press"},
    {finding_kind::later_line, "later-line", "a later line of a key that is read (only the first is seen)"},
    {finding_kind::key_inside, "key-inside", "a key read from inside another line"},
    {finding_kind::bad_value, "bad-value",
     "a value that does not read as the conversion reads it, or is stored as something else; a play time above "
     "59:59"},
    {finding_kind::long_field, "long-field", "a title, author, date or tool cut at 32 bytes"},
    {finding_kind::charset, "charset", "a character that ISO-8859-2 cannot show, no UTF-8, a control character"},
    {finding_kind::line_end, "line-end", "lines that end in CR LF"},
    {finding_kind::nul_byte, "nul-byte", "a NUL byte, after which nothing is read"},
    {finding_kind::no_key, "no-key", "a line without Key: value"},
    {finding_kind::too_many, "too-many", "more than 50 findings in one text, or play times in one page; the rest are not listed"},
    {finding_kind::unreadable, "unreadable",
     "a text, program or edited copy that cannot be read, or a folder where it belongs"},
    {finding_kind::refused, "refused",
     "a tune program or edited copy that the conversion refuses: no load address, longer than 65536 bytes, no data "
     "from 0x1001 on"},
    {finding_kind::no_text, "no-text", "a tune program with neither an information text nor an edit text"},
    {finding_kind::orphan, "orphan", "an information text, edit text or edited copy of no tune program"},
    {finding_kind::no_page, "no-page", "an information text that no page names, which no harvest renews"},
    {finding_kind::page_link, "page-link", "a page whose Link names no tune program"},
    {finding_kind::same_link, "same-link", "pages that name the same tune"},
    {finding_kind::skipped_page, "skipped-page",
     "a page the harvest skips, with what it lacks, or never reads (*.htm, a page in a folder below html/)"},
    {finding_kind::same_output, "same-output",
     "tune programs with the same outputs (a.prg, a.PRG), a tune whose files stand where a folder's mirror folders go"},
    {finding_kind::stale_output, "stale-output", "a file under DRUX-ted/ or DRUX-info/ that no tune writes"},
    {finding_kind::temp_file, "temp-file", "a temporary file of a run that was killed"},
    {finding_kind::tune_name, "tune-name",
     "a tune the walk never converts (d.prg, ted.prg), a folder named like a tune"},
    {finding_kind::folder, "folder", "a folder that cannot be listed"},
}};

// kind_name() and the closing counts index the table by enum value, so a row out of place would
// print the wrong name. A row left out is caught too: the array's last row is then zeroed, and its
// kind 0 does not match its index.
constexpr bool in_enum_order(const std::array<finding_kind_info, finding_kind_count>& table) {
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (static_cast<std::size_t>(table[k].kind) != k) return false;
  }
  return true;
}
static_assert(in_enum_order(kind_table), "one row per kind, in the order of finding_kind");

constexpr std::array<std::string_view, todo_item_count> todo_names = {
    "Title from the file name", "no Title", "Author from the folders", "no Author",
    "no Date",                  "no Tool",  "subtunes with no PlayTime",
};

// Quoted values are cut here: a finding names its line, where the rest is.
constexpr std::size_t quoted_bytes = 80;

// A block holds this much text; a longer finding gets a block of its own.
constexpr std::size_t block_size = 64 * 1024;

// The view points into the block itself. It stays good because keep() appends to a block only
// within the capacity it already has.
std::string_view view_of(const finding_list& list, kept_text text) {
  return std::string_view(list.blocks[text.block]).substr(text.at, text.size);
}

// Keeps the text in the last block, or in a new one when it does not fit.
// Offsets past 4 GiB cannot occur: blocks are small, and no run holds four
// thousand million of them.
kept_text keep(finding_list& list, std::string_view text) {
  // Going past the capacity would reallocate the block and leave the views in `messages` dangling.
  // With 65530 bytes used of 65536, a text of 10 bytes opens a new block and the last 6 bytes stay
  // unused.
  if (list.blocks.empty() || list.blocks.back().size() + text.size() > list.blocks.back().capacity()) {
    list.blocks.emplace_back();
    // A reserve this large puts the characters on the heap, outside the string object, so they
    // stay in place when the vector grows and moves its strings. A text of 100000 bytes gets a
    // block reserved for that size.
    list.blocks.back().reserve(std::max(block_size, text.size()));
  }
  std::string& block = list.blocks.back();
  // Taken before the append, while the block's size is still the offset at which the text will
  // start.
  const kept_text kept{.block = static_cast<std::uint32_t>(list.blocks.size() - 1),
                       .at = static_cast<std::uint32_t>(block.size()),
                       .size = static_cast<std::uint32_t>(text.size())};
  block.append(text);
  return kept;
}

void add_entry(finding_list& list, finding_kind kind, std::string_view path, std::size_t line, std::string_view what,
               bool todo) {
  // The path is escaped before it is kept, so the escaped form is what gets sorted and printed.
  // Unlike a message, a path is stored again for each entry.
  std::string shown;
  append_escaped(shown, path);
  const kept_text kept_path = keep(list, shown);
  kept_text kept_what{};
  auto known = list.messages.find(what);
  if (known != list.messages.end()) {
    kept_what = known->second;
  } else {
    kept_what = keep(list, what);
    // The key has to view the kept copy: `what` may belong to a temporary string of the caller,
    // gone once the call returns.
    list.messages.emplace(view_of(list, kept_what), kept_what);
  }
  // A text holds at most 256 MiB, so fewer lines than 4 G.
  list.entries.push_back({.path = kept_path,
                          .what = kept_what,
                          .line = static_cast<std::uint32_t>(line),
                          .kind = kind,
                          .todo = todo});
}

std::string_view path_of(const finding_list& list, const finding_list::entry& e) { return view_of(list, e.path); }

std::string_view what_of(const finding_list& list, const finding_list::entry& e) { return view_of(list, e.what); }

// The number is right-aligned in seven columns, so 12 is written as five spaces, "12" and a space;
// a longer number widens its line instead of being cut.
void append_count(std::string& out, std::size_t count, std::string_view what) {
  char number[32];
  std::snprintf(number, sizeof number, "%7zu ", count);
  out.append(number).append(what).push_back('\n');
}

}  // namespace

const std::array<finding_kind_info, finding_kind_count> finding_kinds = kind_table;

std::string_view kind_name(finding_kind kind) { return finding_kinds[static_cast<std::size_t>(kind)].name; }

std::optional<finding_kind> kind_named(std::string_view name) {
  for (const finding_kind_info& info : finding_kinds) {
    if (info.name == name) return info.kind;
  }
  return std::nullopt;
}

// Takes one name per round and stops at the first unknown one, with the kinds before it already
// set in `wanted`. `unknown` is usually a view into `names`, so the caller must keep that text
// alive while using the result.
kind_choice kinds_named(std::string_view names) {
  kind_choice choice;
  for (;;) {
    const std::size_t comma = names.find(',');
    // Without a comma, find() gives npos and substr() takes all that is left, so the last name
    // needs no case of its own.
    const std::string_view name = names.substr(0, comma);
    const std::optional<finding_kind> kind = kind_named(name);
    if (!kind) {
      // An empty name comes from an empty list, a doubled comma or a comma at the end. It is given
      // as two quote characters because an empty `unknown` means that every name was found.
      choice.unknown = name.empty() ? std::string_view("\"\"") : name;
      return choice;
    }
    choice.wanted[static_cast<std::size_t>(*kind)] = true;
    if (comma == std::string_view::npos) return choice;
    names.remove_prefix(comma + 1);
  }
}

void add_finding(finding_list& list, finding_kind kind, std::string_view path, std::size_t line,
                 std::string_view what) {
  // Tested before anything is stored, so an unwanted finding takes no memory and is missing from
  // the counts and the total.
  if (!list.wanted[static_cast<std::size_t>(kind)]) return;
  add_entry(list, kind, path, line, what, false);
  ++list.counts[static_cast<std::size_t>(kind)];
}

void add_todo(finding_list& list, std::string_view path, std::string_view what) {
  // The kind is a mere filler here: a to-do line is printed without one, and the counts per kind
  // leave it out.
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
    line.append(what_of(list, e));
    if (!e.todo) line.append(" [").append(kind_name(e.kind)).append("]");
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::string counts;
  for (std::size_t k = 0; k < finding_kind_count; ++k) {
    // Kinds without findings get no line, while the total below is written even when it is 0.
    if (list.counts[k] > 0) append_count(counts, list.counts[k], finding_kinds[k].name);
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
  // The limit counts bytes before escaping, so the quoted text can come out longer. If a two-byte
  // character fills bytes 79 and 80, the cut starts at 80, finds a continuation byte and steps
  // back to 79, leaving the whole character out. A text of exactly 80 bytes is shown in full.
  std::size_t cut = std::min(text.size(), quoted_bytes);
  // Not inside a UTF-8 sequence.
  while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  append_escaped(out, text.substr(0, cut));
  if (cut < text.size()) out.append("...");
  out.push_back('"');
  return out;
}

// For paths put inside a message: add_entry() escapes the path of the finding but keeps `what` as
// it comes.
std::string shown_path(std::string_view path) {
  std::string out;
  append_escaped(out, path);
  return out;
}
