// What the collection check finds, and how it is shown: one line per
// finding, "PATH[:LINE]: WHAT", sorted by path and line the way compilers
// report, then a count per kind; with the to-do list, a line per tune whose
// header takes defaults, and a count per field.
#pragma once

#include <array>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The kinds of finding, in the order of the closing count and of the
// manual's lists; finding_kinds gives each its name and its description.
enum class finding_kind : std::uint8_t {
  // What a text says that the conversion does not use, line by line.
  unknown_key,
  unused_key,
  needs_key,
  later_line,
  key_inside,
  bad_value,
  long_field,
  charset,
  line_end,
  nul_byte,
  no_key,
  too_many,
  // How the folders fit together.
  unreadable,
  refused,
  no_text,
  orphan,
  no_page,
  page_link,
  same_link,
  skipped_page,
  same_output,
  stale_output,
  temp_file,
  tune_name,
  folder,
};
constexpr std::size_t finding_kind_count = static_cast<std::size_t>(finding_kind::folder) + 1;

// A kind as the user meets it: its name in the closing count (and for
// choosing kinds by name), and what it finds in one line, as the README's
// table and the manual give it.
struct finding_kind_info {
  finding_kind kind;
  std::string_view name;
  std::string_view description;
};

// Every kind, in the order of finding_kind.
extern const std::array<finding_kind_info, finding_kind_count> finding_kinds;

// The kind's name, such as "unknown-key".
std::string_view kind_name(finding_kind kind);

// The kind of that name, if any.
std::optional<finding_kind> kind_named(std::string_view name);

// The kinds that a list of names separated by commas names ("unknown-key,
// bad-value"), or the first name that names none.
struct kind_choice {
  std::array<bool, finding_kind_count> wanted{};
  std::string_view unknown;  // empty when every name names a kind
};
kind_choice kinds_named(std::string_view names);

// What a tune's header will take from defaults, for the to-do list.
enum class todo_item : std::uint8_t {
  title_from_name,
  no_title,
  author_from_folders,
  no_author,
  no_date,
  no_tool,
  no_play_time,  // counted per subtune
};
constexpr std::size_t todo_item_count = static_cast<std::size_t>(todo_item::no_play_time) + 1;

// A piece of text kept in the blocks of a finding_list.
struct kept_text {
  std::uint32_t block;
  std::uint32_t at;
  std::uint32_t size;
};

// The findings and to-do lines of a run. Their texts are kept back to back
// in blocks that are filled and never moved, a message that many findings
// share once, and the entries in a deque, so that what a run holds grows by
// little more than its paths.
struct finding_list {
  struct entry {
    kept_text path;
    kept_text what;
    std::uint32_t line;  // 0: the file as a whole
    finding_kind kind;
    bool todo;           // a to-do line, not a finding
  };
  std::vector<std::string> blocks;
  std::deque<entry> entries;
  std::unordered_map<std::string_view, kept_text> messages;  // views into the blocks
  std::array<std::size_t, finding_kind_count> counts{};
  std::size_t todo_tunes = 0;
  std::array<std::size_t, todo_item_count> todo_counts{};
  // The kinds kept (druxcheck --only); a finding of another kind is not
  // added, and counts nowhere.
  std::array<bool, finding_kind_count> wanted = all_kinds();
  static constexpr std::array<bool, finding_kind_count> all_kinds() {
    std::array<bool, finding_kind_count> all{};
    all.fill(true);
    return all;
  }
};

// Adds a finding of a kind the list wants. `path` is shown with its control
// bytes escaped; `what` is shown as it is (quote_value() escapes what it
// quotes).
void add_finding(finding_list& list, finding_kind kind, std::string_view path, std::size_t line,
                 std::string_view what);

// Adds a tune's to-do line; the caller counts the tune and its items.
void add_todo(finding_list& list, std::string_view path, std::string_view what);

// The number of findings, to-do lines left out.
std::size_t finding_total(const finding_list& list);

// Writes the finding lines, "PATH[:LINE]: WHAT [KIND]", (and with `todo`
// the to-do lines) sorted by path, then line, then the order they were
// found in; then "%7zu KIND\n" per kind found and the total ("%7zu
// findings\n"); with `todo`, the to-do counts after that. The caller checks
// the stream for errors.
void write_findings(const finding_list& list, bool todo, std::FILE* out);

// `text` in double quotes, control bytes written as \xHH, cut after about
// 80 bytes (never inside a UTF-8 sequence) with "..." before the closing
// quote.
std::string quote_value(std::string_view text);

// A path with its control bytes written as \xHH, so that every finding
// stays one line.
std::string shown_path(std::string_view path);
