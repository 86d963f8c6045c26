#include "conversion/folder_walk.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "io/run_signals.h"
#include "text/working_tree.h"
#include "walk/tree_walk.h"

namespace {

bool is_directory(std::string_view path) {
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The stem after which a tune's outputs are named: its name without the
// ".prg" that every selected name ends in, in any case.
std::string_view output_stem(std::string_view name) { return name.substr(0, name.size() - 4); }

// A tune whose TED music file replaced the one that an earlier tune of the
// same folder wrote in this run: both names map to one output path.
void note_same_output(conversion_run& run, const walk_entry& entry) {
  if (run.written_stems.size() <= entry.depth) run.written_stems.resize(entry.depth + 1);
  auto [at, first] = run.written_stems[entry.depth].try_emplace(std::string(output_stem(entry.name)), entry.name);
  if (first) return;
  std::string earlier(entry.path, 0, entry.path.size() - entry.name.size());
  earlier.append(at->second);
  std::fprintf(stderr, "DRUXted: %s and %s have the same outputs; %s is now that of %s\n", earlier.c_str(),
               entry.path.c_str(), run.ted_path.c_str(), entry.path.c_str());
  at->second.assign(entry.name);
}

}  // namespace

void print_working_directory_hint() {
  if (is_directory(info_prefix) || is_directory(edits_prefix)) return;
  std::fprintf(stderr,
               "DRUXted: neither html/info/ nor edits/ is here, so every value will be a default; "
               "run the conversion in the collection's working directory\n");
}

run_outcome walk_player_folder(conversion_run& run, const char* folder, const char* only_name) {
  walk_calls calls;
  calls.tune = [&run](const walk_entry& entry) {
    run.depth = entry.depth;
    ++run.tunes_selected;
    if (convert_tune(run, entry.path, entry.collection) == 1) note_same_output(run, entry);
  };
  calls.other = [&run](const walk_entry& entry) {
    run.depth = entry.depth;
    make_mirror_directories(run, entry.collection);
  };
  calls.unlisted = [&run](const walk_entry& entry, int) {
    report_problem(run.report, "Can't open folder %s\n", entry.path.c_str());
  };
  calls.entered = [&run](const walk_entry& entry) {
    // The player folder's entries are at depth 0, a folder's one deeper.
    const std::size_t depth = entry.collection.empty() ? 0 : entry.depth + 1;
    if (depth < run.written_stems.size()) run.written_stems[depth].clear();
    if (depth == 0) print_working_directory_hint();
  };
  calls.goes_on = run_goes_on;
  switch (walk_folder_tree(folder, only_name, calls)) {
    case walk_result::climbs_out:
      print_formatted("Unsafe player folder %s\n", folder);
      return run_outcome::not_started;
    case walk_result::not_folder:
      print_formatted("Couldn't find player folder %s\n", folder);
      return run_outcome::not_started;
    case walk_result::stopped:
      return run_outcome::stopped;
    case walk_result::done:
      break;
  }
  return outcome_of(run.report);
}
