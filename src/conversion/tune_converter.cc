#include "conversion/tune_converter.h"

#include <cerrno>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <functional>

#include "io/file_input.h"
#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

// Writes the prepared file under its final path; prints and counts a
// failure. True when the file stands.
bool write_output(conversion_run& run, output_file& file) {
  commit_result result = commit_output(file);
  if (result == commit_result::written) return true;
  report_problem(run.report, result == commit_result::cannot_write ? "Can't write %s\n" : "Can't create %s\n",
                 file.path.c_str());
  return false;
}

bool open_for_writing(conversion_run& run, output_file& file, const std::string& path, std::string_view data) {
  if (open_output(file, path, data)) return true;
  report_problem(run.report, "Can't create %s\n", path.c_str());
  return false;
}

// False when the file under edits/ is certainly not there: its folder's
// listing, read once for the tunes of this depth of the walk, lacks its name.
bool may_be_in_edits(conversion_run& run, const std::string& path) {
  return may_be_listed_at(run.edits, run.depth, path);
}

// The tune program: the edited copy under edits/ takes the place of the
// player folder's. Only regular files count, and no more is read of one
// than shows that it is too long. Its size, or -1 when neither copy can be
// read.
std::int64_t read_program(conversion_run& run, const std::string& entry_path, std::string_view collection) {
  constexpr std::size_t keep = max_program_size + 1;
  tune_file_path(run.copy_path, edits_prefix, collection, "");
  if (may_be_in_edits(run, run.copy_path)) {
    read_result copy = read_file(run.copy_path, run.program, keep);
    if (copy.status == read_status::read) return copy.size;
  }
  read_result original = read_file(entry_path, run.program, keep);
  return original.status == read_status::read ? original.size : -1;
}

// Loads one of the tune's texts; prints and counts one that is there but
// cannot be read.
bool load_text(conversion_run& run, std::string_view prefix, std::string_view collection, info_text& text) {
  tune_file_path(run.text_path, prefix, collection, text_extension);
  if (prefix == edits_prefix && !may_be_in_edits(run, run.text_path)) {
    text.clear();
    return true;
  }
  if (load_info_text(run.text_path, text)) return true;
  report_problem(run.report, "Can't read %s\n", run.text_path.c_str());
  return false;
}

bool made_or_found(int result) { return result == 0 || errno == EEXIST; }

bool lies_in(std::string_view value, const info_text& text) {
  std::less_equal<const char*> at_most;
  return !text.empty() && at_most(text.data(), value.data()) && at_most(value.data(), text.data() + text.size());
}

// The value notes of the tune just built, on standard error.
void print_value_notes(conversion_run& run, std::string_view collection) {
  for (const value_note& note : run.value_notes) {
    const bool edit = lies_in(note.value, run.texts.edit);
    tune_file_path(run.note_path, edit ? edits_prefix : info_prefix, collection, text_extension);
    std::fprintf(stderr, "DRUXted: %s: %s\n", run.note_path.c_str(), note.what.c_str());
  }
}

}  // namespace

void make_mirror_directories(conversion_run& run, std::string_view collection) {
  if (run.mirrors_made.size() <= run.depth) run.mirrors_made.resize(run.depth + 1);
  mirror_directory(run.mirror, ted_prefix, collection);
  if (run.mirrors_made[run.depth] == run.mirror) return;
  bool made = made_or_found(::mkdir(run.mirror.c_str(), 0777));
  run.mirrors_made[run.depth] = run.mirror;
  mirror_directory(run.mirror, notes_prefix, collection);
  made = made_or_found(::mkdir(run.mirror.c_str(), 0777)) && made;
  // A directory that could not be made is tried again for the next entry.
  if (!made) run.mirrors_made[run.depth].clear();
}

int convert_tune(conversion_run& run, const std::string& entry_path, std::string_view collection) {
  print_formatted("%d:Input:", run.tune_count);
  print_text(entry_path);

  std::int64_t n = read_program(run, entry_path, collection);
  if (n < 0) {
    report_problem(run.report, " Can't open %s\n", entry_path.c_str());
    return 0;
  }
  print_formatted(" (%" PRId64 " bytes) ", n);
  if (const char* reason = tune_refusal(n, run.program)) {
    report_problem(run.report, "Can't convert %s: %s\n", entry_path.c_str(), reason);
    return 0;
  }

  make_mirror_directories(run, collection);
  // The information text is loaded first, so it is the one named when
  // neither can be read.
  if (!load_text(run, info_prefix, collection, run.texts.info)) return 0;
  if (!load_text(run, edits_prefix, collection, run.texts.edit)) return 0;

  run.ted_bytes.clear();
  run.build.notes = &run.value_notes;
  build_ted_file(run.build, run.texts, run.program, entry_path, collection, run.ted_bytes);
  print_value_notes(run, collection);
  tune_file_path(run.ted_path, ted_prefix, collection, ted_extension);
  if (!open_for_writing(run, run.ted_file, run.ted_path, run.ted_bytes)) return 0;
  if (!write_output(run, run.ted_file)) return 0;
  print_text("-> Output: ");
  print_text(last_component(run.ted_path));
  print_text("\n");
  ++run.tune_count;

  // A tune without notes leaves any older notes file as it was.
  gather_notes(run.texts, run.build.header.subtune_count, run.notes);
  if (run.notes.empty()) return 1;
  tune_file_path(run.notes_path, notes_prefix, collection, text_extension);
  if (open_for_writing(run, run.notes_file, run.notes_path, run.notes)) write_output(run, run.notes_file);
  return 1;
}
