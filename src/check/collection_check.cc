#include "check/collection_check.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "check/text_check.h"
#include "check/vocabulary.h"
#include "conversion/tune_builder.h"
#include "harvest/page_outputs.h"
#include "io/file_input.h"
#include "text/info_text.h"
#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

// Paths that are only looked up are kept as 64-bit hashes, so that what the
// check holds for the whole run stays small however large the collection.
// Two paths with the same hash would hide a finding, never make one up; for
// a million pages the odds of that are below one in ten million.
std::uint64_t path_hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

struct folder_id {
  dev_t device;
  ino_t inode;
  bool operator<(const folder_id& other) const { return std::tie(device, inode) < std::tie(other.device, other.inode); }
  bool operator==(const folder_id& other) const { return device == other.device && inode == other.inode; }
};

// A saved page whose link the harvest takes, by the hash of its text path
// and its place in the listing.
struct page_record {
  std::uint64_t text_hash;
  std::uint32_t index;
  bool names_tune = false;
};

struct folder_tune {
  std::string name;
  bool has_notes;
};

// A folder the walk is inside, and what it has met there so far.
struct folder_state {
  std::string path;             // as the walk names it
  std::size_t entry_depth = 0;  // the depth of its entries in the walk
  std::string collection;       // its collection path, empty for the player folder
  std::vector<folder_tune> tunes;
  std::vector<std::string> subfolders;  // entries checked as folders of their own
};

// The folders of the working directory that are held against the tunes.
enum class tree { edits, info, ted, notes, missing };

struct unwalked_folder {
  tree kind;
  std::string path;
};

struct check_run {
  finding_list& list;
  bool todo;
  std::vector<page_record> pages;  // sorted by text hash, then index
  std::vector<folder_state> folders;
  std::size_t open = 0;  // the folders of `folders` the walk is inside
  // The mirror folders of the walked folders, by identity: reached through
  // other paths too, they are checked only under their own.
  std::deque<folder_id> mirrors;
  // Folders of the other trees that no walked folder mirrors, checked once
  // the walk is done.
  std::vector<unwalked_folder> unwalked;
  // Per depth of the walk, the folder of edits/ that its tunes look in, as
  // the conversion lists it: an edit text or edited copy missing from the
  // listing is not there.
  std::vector<folder_names> edits_folders;
  // Reused from tune to tune.
  tune_texts texts;
  text_file info;
  text_file edit;
  lookup_log log;
  tune_build build;
  notes_text notes;
  std::string scratch;
};

std::string reading_problem(const read_result& read) {
  switch (read.status) {
    case read_status::not_regular: return "not a regular file";
    case read_status::too_large: return "larger than 256 MiB";
    case read_status::directory: return "a folder";
    default: return std::string("can't be read (") + std::strerror(read.error) + ")";
  }
}

bool is_temporary_name(std::string_view name) {
  return name.size() >= 9 && name.substr(0, 5) == ".drux" && name.substr(name.size() - 4) == ".tmp";
}

// An error that says nothing is there to list, rather than that something
// there cannot be listed: the readers take such a path as absent too.
bool means_absent(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty()) out.push_back('/');
  return out.append(name);
}

bool is_folder_entry(DIR* listing, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(::dirfd(listing), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(i + 1 == items.size() ? " and " : ", ");
    out.append(items[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Pages

// The head of a page (marker, title, Link cell) usually stands in its first
// kilobytes, while the whole page is tens of them.
constexpr std::size_t page_start_size = 16 * 1024;

// Reads the head of the page at `path` as the harvest does. A head found
// whole in the page's start is the one the whole page gives (every search
// takes the first occurrence, and one that lies in the start comes first in
// the whole page too), so only a page whose start does not show it is read
// to its end.
read_result read_head(const std::string& path, std::string& page, page_head& head) {
  read_result read = read_file(path, page, page_start_size, max_text_size);
  if (read.status != read_status::read) return read;
  head = read_page_head(text_from(page));
  if (head.status == page_head_status::found || static_cast<std::int64_t>(page.size()) >= read.size) return read;
  read = read_file(path, page, SIZE_MAX, max_text_size);
  if (read.status == read_status::read) head = read_page_head(text_from(page));
  return read;
}

// A page whose head the harvest takes: the record of its link's text path.
// One it skips: why, for its finding.
struct page_outcome {
  bool taken = false;
  std::uint64_t text_hash = 0;
  std::string why;
};

page_outcome read_page(const std::string& path, std::string& page, std::string& text_path) {
  page_outcome out;
  page_head head;
  read_result read = read_head(path, page, head);
  if (read.status != read_status::read) {
    out.why = reading_problem(read) + "; the harvest skips it";
    return out;
  }
  const char* skipped = head.status == page_head_status::no_marker ? "no marker"
                        : head.status == page_head_status::no_title ? "no title"
                        : head.status == page_head_status::no_link  ? "no link"
                        : is_unsafe_link(head.link)                 ? "an unsafe link"
                                                                    : nullptr;
  if (skipped != nullptr) {
    out.why = std::string("the harvest skips it: ") + skipped;
    return out;
  }
  tune_file_path(text_path, "", head.link, text_extension);
  out.taken = true;
  out.text_hash = path_hash(text_path);
  return out;
}

// The most threads that read pages at once. Reading pages is the check's
// one job that needs nothing of the rest: each page is read on its own,
// and a few threads take the file system's time for it in parallel.
constexpr unsigned max_page_threads = 4;

// What a thread that reads pages works in. It is made, and its room taken,
// before the thread starts, so that the threads allocate next to nothing
// (each would take an allocation arena of its own, which stays).
struct page_buffers {
  std::string page;
  std::string path;
  std::string text_path;
  page_buffers() {
    page.reserve(4 * page_start_size);
    path.reserve(4096);
    text_path.reserve(4096);
  }
};

// Reads the head of every page the harvest would take, on a few threads
// that take the listing's entries in turn, while this thread does
// `beside` and then joins them; `run.pages` gets a record per page it
// takes, and the pages it skips become findings.
template <class Job>
void read_pages(check_run& run, Job beside) {
  DIR* listing = ::opendir(html_folder);
  if (listing == nullptr) {
    beside();
    return;
  }
  // Counted first, so that the records take no more room than they need.
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(listing)) count += ends_with_nocase(entry->d_name, ".html") ? 1 : 0;
  ::rewinddir(listing);
  run.pages.reserve(count);

  std::mutex lock;  // over the listing, the next index, the records and `skipped`
  std::uint32_t next_index = 0;
  struct skipped_page {
    std::string path;
    std::string why;
  };
  std::vector<skipped_page> skipped;  // few
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, max_page_threads);
  if (count < 64) threads = 1;
  std::vector<std::exception_ptr> failures(threads);
  std::vector<page_buffers> buffers(threads);
  auto share = [&](unsigned t) {
    try {
      std::string& page = buffers[t].page;
      std::string& path = buffers[t].path;
      std::string& text_path = buffers[t].text_path;
      for (;;) {
        std::uint32_t index = 0;
        {
          std::lock_guard<std::mutex> hold(lock);
          const dirent* entry = nullptr;
          while ((entry = ::readdir(listing)) != nullptr && !ends_with_nocase(entry->d_name, ".html")) {
          }
          if (entry == nullptr) return;
          path.assign(pages_prefix).append(entry->d_name);
          index = next_index++;
        }
        page_outcome out = read_page(path, page, text_path);
        std::lock_guard<std::mutex> hold(lock);
        if (out.taken) {
          run.pages.push_back({out.text_hash, index});
        } else {
          skipped.push_back({path, std::move(out.why)});
        }
      }
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned t = 1; t < threads; ++t) {
    // A thread that cannot be made leaves its share to the others.
    try {
      workers.emplace_back(share, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  std::exception_ptr beside_failure;
  try {
    beside();
  } catch (...) {
    beside_failure = std::current_exception();
  }
  share(0);
  for (std::thread& worker : workers) worker.join();
  ::closedir(listing);
  if (beside_failure) std::rethrow_exception(beside_failure);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  for (const skipped_page& page : skipped) add_finding(run.list, finding_kind::skipped_page, page.path, 0, page.why);
  std::sort(run.pages.begin(), run.pages.end(), [](const page_record& a, const page_record& b) {
    return std::tie(a.text_hash, a.index) < std::tie(b.text_hash, b.index);
  });
}

auto pages_of(check_run& run, std::uint64_t hash) {
  return std::equal_range(run.pages.begin(), run.pages.end(), page_record{hash, 0},
                          [](const page_record& a, const page_record& b) { return a.text_hash < b.text_hash; });
}

// The pages that need their names shown: those whose link names no tune,
// and those that share a link. They are read again for it, as the first
// pass keeps no names.
void report_pages(check_run& run) {
  std::vector<std::uint32_t> wanted;
  for (auto at = run.pages.begin(); at != run.pages.end();) {
    auto group_end = std::find_if(at, run.pages.end(), [&](const page_record& p) { return p.text_hash != at->text_hash; });
    for (auto p = at; p != group_end; ++p) {
      if (!p->names_tune || group_end - at > 1) wanted.push_back(p->index);
    }
    at = group_end;
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());

  struct named_page {
    std::uint32_t index;
    std::string path;
    std::string link;
    std::string text_path;
  };
  std::vector<named_page> named;
  DIR* listing = ::opendir(html_folder);
  if (listing == nullptr) return;
  std::string page;
  std::uint32_t index = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!ends_with_nocase(entry->d_name, ".html")) continue;
    std::uint32_t at = index++;
    if (!std::binary_search(wanted.begin(), wanted.end(), at)) continue;
    named_page p{at, std::string(pages_prefix).append(entry->d_name), {}, {}};
    page_head head;
    if (read_head(p.path, page, head).status != read_status::read || head.status != page_head_status::found) continue;
    p.link.assign(head.link);
    tune_file_path(p.text_path, "", head.link, text_extension);
    named.push_back(std::move(p));
  }
  ::closedir(listing);

  for (const named_page& p : named) {
    std::uint64_t hash = path_hash(p.text_path);
    auto [first, last] = pages_of(run, hash);
    if (first != last && !first->names_tune) {
      add_finding(run.list, finding_kind::page_link, p.path, 0, "Link " + quote_value(p.link) + " names no tune program");
    }
    // The harvest writes the texts of a tune's pages one after the other,
    // in the order of the listing, which no one controls.
    std::vector<std::string> others;
    for (const named_page& q : named) {
      if (q.index != p.index && q.text_path == p.text_path) others.push_back(shown_path(q.path));
    }
    std::sort(others.begin(), others.end());
    if (!others.empty()) {
      add_finding(run.list, finding_kind::same_link, p.path, 0,
                  "names the same tune as " + listed(others) + "; the texts of the page the harvest reads last stand");
    }
  }
}

// ---------------------------------------------------------------------------
// Tunes

// Why the conversion could not read a tune program at `path`, or nothing.
std::optional<std::string> program_problem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::string("can't be opened (") + std::strerror(errno) + ")";
  if (!S_ISREG(info.st_mode)) return std::string("not a regular file");
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    return std::string("can't be read (") + std::strerror(errno) + ")";
  }
  return std::nullopt;
}

folder_names& edits_listing(check_run& run, const walk_entry& entry) {
  if (run.edits_folders.size() <= entry.depth) run.edits_folders.resize(entry.depth + 1);
  return run.edits_folders[entry.depth];
}

// False when neither the edited copy nor the program can be read, so that
// the conversion stops before it reads the tune's texts.
bool check_program(check_run& run, const walk_entry& entry) {
  // A regular file, as the listing says, needs only its permission asked.
  std::optional<std::string> problem;
  if (entry.type == DT_REG) {
    if (::faccessat(AT_FDCWD, entry.path.c_str(), R_OK, AT_EACCESS) != 0) {
      problem = std::string("can't be read (") + std::strerror(errno) + ")";
    }
  } else {
    problem = program_problem(entry.path);
  }
  if (!problem) return true;
  // The edited copy is read first; when it can be, the original is not needed.
  tune_file_path(run.scratch, edits_prefix, entry.collection, "");
  bool copy_read = may_be_listed(edits_listing(run, entry), run.scratch) && !program_problem(run.scratch);
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    add_finding(run.list, finding_kind::tune_name, entry.path, 0,
                "a folder, taken for a tune program: the walk never looks inside");
  } else if (!copy_read) {
    add_finding(run.list, finding_kind::unreadable, entry.path, 0, *problem + "; the conversion skips it");
  }
  return copy_read;
}

void report_text_reading(check_run& run, const text_file& file) {
  if (file.read.status == read_status::directory) {
    add_finding(run.list, finding_kind::unreadable, file.path, 0, "a folder, not a text; the conversion reads no text here");
  } else if (!is_loadable(file.read.status)) {
    add_finding(run.list, finding_kind::unreadable, file.path, 0, reading_problem(file.read) + "; the conversion skips the tune");
  }
}

void check_tune(check_run& run, const walk_entry& entry) {
  // Its texts and outputs are the tune's whether it can be converted or not.
  folder_tune record{std::string(entry.name), true};
  tune_file_path(run.scratch, "", entry.collection, text_extension);
  auto [first, last] = pages_of(run, path_hash(run.scratch));
  for (auto p = first; p != last; ++p) p->names_tune = true;
  if (!check_program(run, entry)) {
    run.folders[run.open - 1].tunes.push_back(std::move(record));
    return;
  }

  tune_file_path(run.info.path, info_prefix, entry.collection, text_extension);
  tune_file_path(run.edit.path, edits_prefix, entry.collection, text_extension);
  load_checked_text(run.info, run.texts.info);
  // As the conversion does, an edit text that its folder's listing lacks is
  // taken as absent, without a look.
  if (may_be_listed(edits_listing(run, entry), run.edit.path)) {
    load_checked_text(run.edit, run.texts.edit);
  } else {
    run.edit.read = {read_status::missing, ENOENT, 0};
    run.edit.nul_at = std::string::npos;
    run.edit.cut_bytes = 0;
    run.texts.edit.clear();
  }
  report_text_reading(run, run.info);
  report_text_reading(run, run.edit);
  // A text that is there but cannot be read stops the tune's conversion
  // before it reads anything else; its older outputs stay.
  if (is_loadable(run.info.read.status) && is_loadable(run.edit.read.status)) {
    if (run.info.read.status != read_status::read && run.edit.read.status != read_status::read) {
      add_finding(run.list, finding_kind::no_text, entry.path, 0, "no information text and no edit text");
    }
    run.log.clear();
    run.texts.log = &run.log;
    fill_from_texts(run.build, run.texts, {}, entry.path, entry.collection);
    gather_notes(run.texts, run.build.header.subtune_count, run.notes);
    run.texts.log = nullptr;
    checked_tune tune{entry.path, entry.collection, run.texts, run.info, run.edit, run.log, run.build};
    check_tune_texts(run.list, tune);
    if (run.todo) add_tune_todo(run.list, tune);
    record.has_notes = !run.notes.empty();
  }
  run.folders[run.open - 1].tunes.push_back(std::move(record));
}

// A file whose name ends in ".prg" that the walk passes by: shorter than
// ".ted.prg", it counts as ending with it.
void check_other_entry(check_run& run, const walk_entry& entry) {
  if (!ends_with_nocase(entry.name, ".prg") || entry.name.size() >= std::string_view(".ted.prg").size()) return;
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  add_finding(run.list, finding_kind::tune_name, entry.path, 0, "never converted: the name counts as ending in \".ted.prg\"");
}

// ---------------------------------------------------------------------------
// The other folders against the tunes

// The tunes of a folder by their names and by their stems (the name without
// ".prg"), after which their texts and outputs are named.
struct folder_index {
  std::vector<const folder_tune*> by_name;
  std::vector<const folder_tune*> by_stem;
};

std::string_view stem_of(std::string_view tune_name) { return tune_name.substr(0, tune_name.size() - 4); }

folder_index index_folder(const folder_state& folder) {
  folder_index index;
  for (const folder_tune& tune : folder.tunes) {
    index.by_name.push_back(&tune);
    index.by_stem.push_back(&tune);
  }
  std::sort(index.by_name.begin(), index.by_name.end(), [](auto a, auto b) { return a->name < b->name; });
  std::stable_sort(index.by_stem.begin(), index.by_stem.end(),
                   [](auto a, auto b) { return stem_of(a->name) < stem_of(b->name); });
  return index;
}

const folder_tune* tune_named(const folder_index& index, std::string_view name) {
  auto at = std::lower_bound(index.by_name.begin(), index.by_name.end(), name,
                             [](const folder_tune* t, std::string_view n) { return t->name < n; });
  return at != index.by_name.end() && (*at)->name == name ? *at : nullptr;
}

// The tune whose texts or outputs a file name with this extension belongs
// to, if any (of two with the same stem, one that has notes first).
const folder_tune* tune_of_file(const folder_index& index, std::string_view name, std::string_view extension) {
  if (name.size() <= extension.size() || name.substr(name.size() - extension.size()) != extension) return nullptr;
  std::string_view stem = name.substr(0, name.size() - extension.size());
  auto first = std::lower_bound(index.by_stem.begin(), index.by_stem.end(), stem,
                                [](const folder_tune* t, std::string_view s) { return stem_of(t->name) < s; });
  auto last = std::upper_bound(first, index.by_stem.end(), stem,
                               [](std::string_view s, const folder_tune* t) { return s < stem_of(t->name); });
  const folder_tune* found = nullptr;
  for (auto t = first; t != last; ++t) {
    if (found == nullptr || (*t)->has_notes) found = *t;
  }
  return found;
}

// "; did you mean ..." with the folder's tune name, or its text name
// (`extension` appended to its stem), nearest to `name`; or nothing.
std::string suggestion(std::string_view name, const folder_index* index, std::string_view extension) {
  if (index == nullptr) return "";
  std::vector<std::string> names;
  for (const folder_tune* tune : index->by_name) {
    names.push_back(extension.empty() ? tune->name : std::string(stem_of(tune->name)).append(extension));
  }
  std::vector<std::string_view> views(names.begin(), names.end());
  std::optional<std::string_view> near = nearest_name(name, views);
  return near ? "; did you mean " + quote_value(*near) + "?" : "";
}

// A file in a folder of the other trees that no walked tune accounts for.
void report_unaccounted_file(finding_list& list, tree kind, const std::string& path, std::string_view name,
                             const folder_index* index) {
  if (is_temporary_name(name) && kind != tree::edits) {
    add_finding(list, finding_kind::temp_file, path, 0, "temporary file of a run that was stopped");
    return;
  }
  switch (kind) {
    case tree::edits:
      if (name.size() > 4 && name.substr(name.size() - 4) == text_extension) {
        add_finding(list, finding_kind::orphan, path, 0,
                    "edit text of no tune program" + suggestion(name, index, text_extension));
      } else if (is_selected_tune(name, nullptr)) {
        add_finding(list, finding_kind::orphan, path, 0,
                    "edited copy of no tune program" + suggestion(name, index, ""));
      }
      break;
    case tree::info:
      if (name.size() > 4 && name.substr(name.size() - 4) == text_extension) {
        add_finding(list, finding_kind::orphan, path, 0,
                    "information text of no tune program" + suggestion(name, index, text_extension));
      }
      break;
    case tree::ted:
    case tree::notes:
      add_finding(list, finding_kind::stale_output, path, 0, "no tune program writes this file");
      break;
    case tree::missing:
      break;
  }
}

void report_unlistable(finding_list& list, const std::string& path, int error) {
  add_finding(list, finding_kind::folder, path, 0,
              std::string("folder can't be listed (") + std::strerror(error) + "); what it holds is not checked");
}

// An edited copy that the conversion passes over for the player folder's
// program.
void check_edited_copy(check_run& run, const std::string& path, const folder_state& folder, std::string_view name) {
  std::string original = joined(folder.path, name);
  if (std::optional<std::string> problem = program_problem(path)) {
    if (*problem == "not a regular file") {
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) problem = "a folder";
    }
    add_finding(run.list, finding_kind::unreadable, path, 0,
                *problem + "; the conversion takes " + shown_path(original) + " instead");
  }
}

// An entry of a mirror folder: its name, and its type where the listing
// tells it (DT_UNKNOWN where it does not).
struct listed_entry {
  std::string_view name;
  unsigned char type;
};

// Whether the entry at `path` is a folder, asked only when the listing does
// not tell.
bool is_folder(const listed_entry& entry, const std::string& path) {
  if (entry.type == DT_DIR) return true;
  if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Holds one entry of a folder's mirror under one of the trees against the
// folder's tunes. A folder where a tune's text, copy or output belongs is
// the tune's business (the conversion reports what it cannot use).
void check_mirror_entry(check_run& run, tree kind, const folder_state& folder, const folder_index& index,
                        const listed_entry& entry, const std::string& path) {
  std::string_view name = entry.name;
  bool own_folder = std::find(folder.subfolders.begin(), folder.subfolders.end(), name) != folder.subfolders.end();
  switch (kind) {
    case tree::edits:
      if (tune_of_file(index, name, text_extension) != nullptr) return;
      if (tune_named(index, name) != nullptr) {
        check_edited_copy(run, path, folder, name);
        return;
      }
      if (own_folder || (folder.collection.empty() && name == "missing-info")) return;
      break;
    case tree::info:
      if (own_folder) return;
      if (tune_of_file(index, name, text_extension) != nullptr) {
        if (is_folder(entry, path)) return;
        auto [first, last] = pages_of(run, path_hash(joined(folder.collection, name)));
        if (first == last) {
          add_finding(run.list, finding_kind::no_page, path, 0, "no page names this tune; the harvest will not renew this text");
        }
        return;
      }
      break;
    case tree::ted:
      if (own_folder || tune_of_file(index, name, ted_extension) != nullptr) return;
      break;
    case tree::notes:
      if (own_folder) return;
      if (const folder_tune* tune = tune_of_file(index, name, text_extension)) {
        if (!tune->has_notes && !is_folder(entry, path)) {
          add_finding(run.list, finding_kind::stale_output, path, 0,
                      "the tune has no notes now; this file is left from an older run");
        }
        return;
      }
      break;
    case tree::missing:
      break;
  }
  if (is_folder(entry, path)) {
    run.unwalked.push_back({kind, path});
  } else {
    report_unaccounted_file(run.list, kind, path, name, &index);
  }
}

void check_same_outputs(check_run& run, const folder_state& folder, const folder_index& index) {
  for (std::size_t i = 0; i < index.by_stem.size();) {
    std::size_t end = i + 1;
    while (end < index.by_stem.size() && stem_of(index.by_stem[end]->name) == stem_of(index.by_stem[i]->name)) ++end;
    for (std::size_t k = i; end - i > 1 && k < end; ++k) {
      std::vector<std::string> others;
      for (std::size_t o = i; o < end; ++o) {
        if (o != k) others.push_back(shown_path(joined(folder.path, index.by_stem[o]->name)));
      }
      std::sort(others.begin(), others.end());
      std::string output;
      tune_file_path(output, ted_prefix, joined(folder.collection, index.by_stem[k]->name), ted_extension);
      add_finding(run.list, finding_kind::same_output, joined(folder.path, index.by_stem[k]->name), 0,
                  "same outputs (" + shown_path(output) + ") as " + listed(others) +
                      "; those of the one the walk meets last stand");
    }
    i = end;
  }
}

// Holds the folder's mirror folders under edits/, html/info/, DRUX-ted/
// and DRUX-info/ against the tunes the walk met in it.
void check_mirrors(check_run& run, const folder_state& folder) {
  static const std::pair<tree, std::string_view> trees[] = {
      {tree::edits, edits_prefix}, {tree::info, info_prefix}, {tree::ted, ted_prefix}, {tree::notes, notes_prefix}};
  folder_index index = index_folder(folder);
  std::string& path = run.scratch;
  for (const auto& [kind, prefix] : trees) {
    std::string mirror(prefix);
    if (folder.collection.empty()) {
      mirror.pop_back();
    } else {
      mirror.append(folder.collection);
    }
    // The folder of edits/ was listed already when the folder holds a tune
    // (its texts and copies were looked for in it).
    if (kind == tree::edits && folder.entry_depth < run.edits_folders.size()) {
      const folder_names& names = run.edits_folders[folder.entry_depth];
      if (names.listed && names.folder == mirror) {
        struct stat info {};
        if (::stat(mirror.c_str(), &info) == 0) run.mirrors.push_back({info.st_dev, info.st_ino});
        for (const std::string& name : names.names) {
          if (name == "." || name == "..") continue;
          path.assign(mirror).append("/").append(name);
          check_mirror_entry(run, kind, folder, index, {name, DT_UNKNOWN}, path);
        }
        continue;
      }
    }
    DIR* listing = ::opendir(mirror.c_str());
    if (listing == nullptr) {
      if (!means_absent(errno)) report_unlistable(run.list, mirror, errno);
      continue;
    }
    struct stat info {};
    if (::fstat(::dirfd(listing), &info) == 0) run.mirrors.push_back({info.st_dev, info.st_ino});
    while (const dirent* entry = ::readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      path.assign(mirror).append("/").append(entry->d_name);
      check_mirror_entry(run, kind, folder, index, {entry->d_name, entry->d_type}, path);
    }
    ::closedir(listing);
  }
  check_same_outputs(run, folder, index);
}

// A folder of the other trees that no walked folder mirrors: every text,
// copy and output in it is one of no tune (a mirror folder reached through
// a link, one of `mirrors`, is passed by: it is checked under its own path).
void check_unwalked(finding_list& list, const std::deque<folder_id>& mirrors, tree kind, const std::string& path,
                    std::set<folder_id>& seen) {
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) {
    if (!means_absent(errno)) report_unlistable(list, path, errno);
    return;
  }
  struct stat info {};
  folder_id id{};
  bool known = ::fstat(::dirfd(listing), &info) == 0;
  if (known) id = {info.st_dev, info.st_ino};
  if (known && (std::binary_search(mirrors.begin(), mirrors.end(), id) || !seen.insert(id).second)) {
    ::closedir(listing);
    return;
  }
  std::string inner;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    inner = joined(path, entry->d_name);
    if (is_folder_entry(listing, entry)) {
      check_unwalked(list, mirrors, kind, inner, seen);
    } else {
      report_unaccounted_file(list, kind, inner, entry->d_name, nullptr);
    }
  }
  ::closedir(listing);
}

}  // namespace

walk_result check_collection(const char* folder, bool todo, finding_list& list) {
  check_run run{list, todo, {}, {}, 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  if (climbs_out(folder)) return walk_result::climbs_out;
  // As the walk would find it, before anything else is read (errno tells why).
  DIR* top = ::opendir(folder);
  if (top == nullptr) return walk_result::not_folder;
  ::closedir(top);
  // The pages first, as each tune marks the pages that name it; beside
  // them, the harvest's missing-field lists are looked through for
  // temporary files, which needs nothing else.
  read_pages(run, [&run] {
    std::set<folder_id> seen;
    check_unwalked(run.list, {}, tree::missing, std::string(missing_prefix.substr(0, missing_prefix.size() - 1)),
                   seen);
  });

  walk_calls calls;
  calls.entered = [&run](const walk_entry& entry) {
    if (run.open > 0) run.folders[run.open - 1].subfolders.emplace_back(entry.name);
    if (run.folders.size() <= run.open) run.folders.emplace_back();
    folder_state& state = run.folders[run.open];
    state.entry_depth = run.open == 0 ? 0 : entry.depth + 1;
    ++run.open;
    state.path.assign(entry.path);
    state.collection.assign(entry.collection);
    state.tunes.clear();
    state.subfolders.clear();
  };
  calls.left = [&run](const walk_entry&) {
    check_mirrors(run, run.folders[run.open - 1]);
    --run.open;
  };
  calls.unlisted = [&run](const walk_entry& entry, int error) {
    run.folders[run.open - 1].subfolders.emplace_back(entry.name);
    add_finding(run.list, finding_kind::folder, entry.path, 0,
                std::string("folder can't be listed (") + std::strerror(error) + "); nothing below it is converted");
  };
  calls.tune = [&run](const walk_entry& entry) { check_tune(run, entry); };
  calls.other = [&run](const walk_entry& entry) { check_other_entry(run, entry); };
  walk_result result = walk_folder_tree(folder, nullptr, calls);
  if (result != walk_result::done) return result;

  std::sort(run.mirrors.begin(), run.mirrors.end());
  run.mirrors.erase(std::unique(run.mirrors.begin(), run.mirrors.end()), run.mirrors.end());
  std::set<folder_id> seen;
  for (const unwalked_folder& unwalked : run.unwalked) {
    check_unwalked(run.list, run.mirrors, unwalked.kind, unwalked.path, seen);
  }
  report_pages(run);
  return walk_result::done;
}
