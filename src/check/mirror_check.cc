#include "check/mirror_check.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/page_check.h"
#include "check/vocabulary.h"
#include "text/working_tree.h"
#include "walk/tree_walk.h"

namespace {

// What each folder of the working directory holds for the tunes, and what a
// file in it that no tune accounts for is.
struct tree_rules {
  tree kind = tree::edits;
  std::string_view prefix = {};          // the folder, with its '/'
  std::string_view tune_file = {};       // the extension of the file a tune has here
  std::string_view text_of = {};         // a ".txt" of no tune is this text of no tune program; empty: none is
  bool edited_copies = false;            // a tune's edited copy stands here under its own name
  std::string_view harvest_folder = {};  // a folder at the top that is the harvest's, checked on its own
  bool named_by_pages = false;           // a tune's file here is renewed only while a page names the tune
  bool only_with_notes = false;          // a tune's file here is written only while the tune has notes
  bool outputs = false;                  // a file of no tune is an output that no tune writes
  bool temporary_files = false;          // a run that is stopped can leave its temporary files here
};

constexpr tree_rules tree_table[] = {
    {.kind = tree::edits, .prefix = edits_prefix, .tune_file = text_extension, .text_of = "edit text",
     .edited_copies = true, .harvest_folder = "missing-info"},
    {.kind = tree::info, .prefix = info_prefix, .tune_file = text_extension, .text_of = "information text",
     .named_by_pages = true, .temporary_files = true},
    {.kind = tree::ted, .prefix = ted_prefix, .tune_file = ted_extension, .outputs = true, .temporary_files = true},
    {.kind = tree::notes, .prefix = notes_prefix, .tune_file = text_extension, .only_with_notes = true,
     .outputs = true, .temporary_files = true},
    {.kind = tree::missing, .prefix = missing_prefix, .temporary_files = true},
};

constexpr bool in_tree_order() {
  for (std::size_t k = 0; k < std::size(tree_table); ++k) {
    if (static_cast<std::size_t>(tree_table[k].kind) != k) return false;
  }
  return true;
}
static_assert(in_tree_order(), "one row per tree, in the order of the enum");

const tree_rules& rules_of(tree kind) { return tree_table[static_cast<std::size_t>(kind)]; }

bool is_temporary_name(std::string_view name) {
  return name.size() >= 9 && name.substr(0, 5) == ".drux" && name.substr(name.size() - 4) == ".tmp";
}

bool is_text_name(std::string_view name) {
  return name.size() > text_extension.size() && name.substr(name.size() - text_extension.size()) == text_extension;
}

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

// ---------------------------------------------------------------------------
// The kinds

void report_temp_file(finding_list& list, const std::string& path) {
  add_finding(list, finding_kind::temp_file, path, 0, "temporary file of a run that was stopped");
}

// `what` is the text or copy, such as "edit text".
void report_orphan(finding_list& list, const std::string& path, std::string_view what, std::string_view suggested) {
  add_finding(list, finding_kind::orphan, path, 0,
              std::string(what).append(" of no tune program").append(suggested));
}

void report_stale_output(finding_list& list, const std::string& path, std::string_view why) {
  add_finding(list, finding_kind::stale_output, path, 0, why);
}

void report_no_page(finding_list& list, const std::string& path) {
  add_finding(list, finding_kind::no_page, path, 0, "no page names this tune; the harvest will not renew this text");
}

void report_unlistable(finding_list& list, const std::string& path, int error) {
  report_unlisted_folder(list, path, error, "what it holds is not checked");
}

// ---------------------------------------------------------------------------
// The entries

// A file in a folder of the other trees that no walked tune accounts for.
void report_unaccounted_file(finding_list& list, const tree_rules& rules, const std::string& path,
                             std::string_view name, const folder_index* index) {
  if (rules.temporary_files && is_temporary_name(name)) {
    report_temp_file(list, path);
  } else if (!rules.text_of.empty() && is_text_name(name)) {
    report_orphan(list, path, rules.text_of, suggestion(name, index, text_extension));
  } else if (rules.edited_copies && is_selected_tune(name, nullptr)) {
    report_orphan(list, path, "edited copy", suggestion(name, index, ""));
  } else if (rules.outputs) {
    report_stale_output(list, path, "no tune program writes this file");
  }
}

// An edited copy that the conversion passes over for the player folder's
// program.
void check_edited_copy(check_run& run, const std::string& path, const folder_state& folder, std::string_view name) {
  std::string original = joined(folder.path, name);
  if (std::optional<std::string> problem = program_problem(path)) {
    if (*problem == "not a regular file" && is_folder(AT_FDCWD, path.c_str(), DT_UNKNOWN)) problem = "a folder";
    report_unreadable(run.list, path, *problem, "the conversion takes " + shown_path(original) + " instead");
  }
}

// An entry of a mirror folder: its name, and its type where the listing
// tells it (DT_UNKNOWN where it does not).
struct listed_entry {
  std::string_view name;
  unsigned char type;
};

// Holds one entry of a folder's mirror under one of the trees against the
// folder's tunes. A folder where a tune's text, copy or output belongs is
// the tune's business (the conversion reports what it cannot use).
void check_mirror_entry(check_run& run, const tree_rules& rules, const folder_state& folder, const folder_index& index,
                        const listed_entry& entry, const std::string& path) {
  std::string_view name = entry.name;
  // The folder's own folders are held against their tunes in their turn.
  if (std::find(folder.subfolders.begin(), folder.subfolders.end(), name) != folder.subfolders.end()) return;
  if (folder.collection.empty() && !rules.harvest_folder.empty() && name == rules.harvest_folder) return;
  if (const folder_tune* tune = tune_of_file(index, name, rules.tune_file)) {
    bool named = !rules.named_by_pages || !pages_naming(run, joined(folder.collection, name)).empty();
    bool written = !rules.only_with_notes || tune->has_notes;
    if ((!named || !written) && !is_folder(AT_FDCWD, path.c_str(), entry.type)) {
      if (!named) report_no_page(run.list, path);
      if (!written) report_stale_output(run.list, path, "the tune has no notes now; this file is left from an older run");
    }
    return;
  }
  if (rules.edited_copies && tune_named(index, name) != nullptr) {
    check_edited_copy(run, path, folder, name);
    return;
  }
  if (is_folder(AT_FDCWD, path.c_str(), entry.type)) {
    run.unwalked.push_back({.kind = rules.kind, .path = path});
  } else {
    report_unaccounted_file(run.list, rules, path, name, &index);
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
  // A folder whose mirror folders stand where a tune's files go (x.ted or
  // x.txt beside x.prg): the two cannot both be there.
  if (folder.mirrored.empty()) return;
  for (const folder_tune* tune : index.by_name) {
    const std::string_view stem = stem_of(tune->name);
    const std::string collection = joined(folder.collection, tune->name);
    auto mirrored = [&folder](const std::string& name) {
      return std::find(folder.mirrored.begin(), folder.mirrored.end(), name) != folder.mirrored.end();
    };
    std::string output;
    const std::string ted_folder = std::string(stem).append(ted_extension);
    if (mirrored(ted_folder)) {
      tune_file_path(output, ted_prefix, collection, ted_extension);
      add_finding(run.list, finding_kind::same_output, joined(folder.path, tune->name), 0,
                  "its output " + shown_path(output) + " is the mirror folder of " +
                      shown_path(joined(folder.path, ted_folder)) + "; the conversion can't make both");
    }
    const std::string text_folder = std::string(stem).append(text_extension);
    if (mirrored(text_folder)) {
      std::vector<std::string> paths;
      for (std::string_view prefix : {edits_prefix, info_prefix, notes_prefix}) {
        tune_file_path(output, prefix, collection, text_extension);
        paths.push_back(shown_path(output));
      }
      add_finding(run.list, finding_kind::same_output, joined(folder.path, tune->name), 0,
                  "its texts and notes text (" + listed(paths) + ") stand where the mirror folders of " +
                      shown_path(joined(folder.path, text_folder)) + " go; they can't both be there");
    }
  }
}

// A folder of the other trees that no walked folder mirrors: every text,
// copy and output in it is one of no tune (a mirror folder reached through
// a link, one of `mirrors`, is passed by: it is checked under its own path).
void check_unwalked(finding_list& list, const std::deque<folder_id>& mirrors, const tree_rules& rules,
                    const std::string& path, std::set<folder_id>& seen) {
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) {
    if (!means_absent(errno)) report_unlistable(list, path, errno);
    return;
  }
  struct stat info {};
  folder_id id{};
  bool known = ::fstat(::dirfd(listing), &info) == 0;
  if (known) id = folder_id_of(info);
  if (known && (std::binary_search(mirrors.begin(), mirrors.end(), id) || !seen.insert(id).second)) {
    ::closedir(listing);
    return;
  }
  std::string inner;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    inner = joined(path, entry->d_name);
    if (is_folder(::dirfd(listing), entry->d_name, entry->d_type)) {
      check_unwalked(list, mirrors, rules, inner, seen);
    } else {
      report_unaccounted_file(list, rules, inner, entry->d_name, nullptr);
    }
  }
  ::closedir(listing);
}

}  // namespace

void check_mirrors(check_run& run, const folder_state& folder) {
  folder_index index = index_folder(folder);
  std::string& path = run.scratch;
  for (tree kind : {tree::edits, tree::info, tree::ted, tree::notes}) {
    const tree_rules& rules = rules_of(kind);
    std::string mirror(rules.prefix);
    if (folder.collection.empty()) {
      mirror.pop_back();
    } else {
      mirror.append(folder.collection);
    }
    // The folder of edits/ was listed already when the folder holds a tune
    // (its texts and copies were looked for in it).
    const folder_names* listed = kind == tree::edits ? listing_at(run.edits, folder.entry_depth, mirror) : nullptr;
    if (listed != nullptr) {
      struct stat info {};
      if (::stat(mirror.c_str(), &info) == 0) run.mirrors.push_back(folder_id_of(info));
      for (const std::string& name : listed->names) {
        if (name == "." || name == "..") continue;
        path.assign(mirror).append("/").append(name);
        check_mirror_entry(run, rules, folder, index, {name, DT_UNKNOWN}, path);
      }
      continue;
    }
    DIR* listing = ::opendir(mirror.c_str());
    if (listing == nullptr) {
      if (!means_absent(errno)) report_unlistable(run.list, mirror, errno);
      continue;
    }
    struct stat info {};
    if (::fstat(::dirfd(listing), &info) == 0) run.mirrors.push_back(folder_id_of(info));
    while (const dirent* entry = ::readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      path.assign(mirror).append("/").append(entry->d_name);
      check_mirror_entry(run, rules, folder, index, {entry->d_name, entry->d_type}, path);
    }
    ::closedir(listing);
  }
  check_same_outputs(run, folder, index);
}

void check_unwalked_folders(check_run& run) {
  std::sort(run.mirrors.begin(), run.mirrors.end());
  run.mirrors.erase(std::unique(run.mirrors.begin(), run.mirrors.end()), run.mirrors.end());
  std::set<folder_id> seen;
  for (const unwalked_folder& unwalked : run.unwalked) {
    check_unwalked(run.list, run.mirrors, rules_of(unwalked.kind), unwalked.path, seen);
  }
}

void check_missing_lists(finding_list& list) {
  std::set<folder_id> seen;
  check_unwalked(list, {}, rules_of(tree::missing), std::string(missing_prefix.substr(0, missing_prefix.size() - 1)),
                 seen);
}
