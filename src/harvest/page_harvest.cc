#include "harvest/page_harvest.h"

#include <dirent.h>

#include <string>

#include "harvest/page_outputs.h"
#include "io/file_input.h"
#include "io/output_file.h"
#include "io/run_signals.h"
#include "text/info_text.h"
#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

// What a harvest run keeps from page to page.
struct harvest_run {
  run_report report;
  harvest_context context;
  std::string page;       // the page file's bytes
  info_text edits_text;   // the tune's edit text
  std::string page_path;
  std::string text_path;  // the link with ".txt", after which the tune's files are named
  std::string edits_path;
  std::string output_path;
  output_file info_file;
  output_file missing_file;
};

void skip_page(harvest_run& run, const char* reason) {
  report_problem(run.report, "Skipped %s: %s\n", run.page_path.c_str(), reason);
}

bool open_tune_output(harvest_run& run, output_file& file, std::string_view prefix, std::string_view data) {
  run.output_path.assign(prefix).append(run.text_path);
  // The directories are made only when the file cannot be created without them.
  if (open_output(file, run.output_path, data)) return true;
  make_directories(dir_part(run.output_path));
  if (open_output(file, run.output_path, data)) return true;
  report_problem(run.report, "Couldn't create file: %s\n", run.output_path.c_str());
  return false;
}

void finish_output(harvest_run& run, output_file& file) {
  commit_result result = commit_output(file);
  if (result == commit_result::cannot_write) report_problem(run.report, "Couldn't write file: %s\n", file.path.c_str());
  if (result == commit_result::cannot_create) report_problem(run.report, "Couldn't create file: %s\n", file.path.c_str());
}

void harvest_page(harvest_run& run, std::string_view entry_name) {
  harvest_context& c = run.context;
  run.page_path.assign(pages_prefix).append(entry_name);
  print_text(run.page_path);
  print_text("\n");
  // Only a regular file of at most 256 MiB is read: a named pipe or a device
  // counts as a page that cannot be read.
  if (read_file(run.page_path, run.page, SIZE_MAX, max_text_size).status != read_status::read) {
    report_problem(run.report, "Couldn't read file: %s\n", run.page_path.c_str());
    return;
  }
  c.page = text_from(run.page);  // the page ends at its first NUL byte

  page_head head = read_page_head(c.page);
  if (head.status == page_head_status::no_marker) return skip_page(run, "no marker");
  if (head.status == page_head_status::no_title) return skip_page(run, "no title");
  print_text("Title: ");
  print_text(head.title);
  print_text("\n");
  if (head.status == page_head_status::no_link) return skip_page(run, "no link");
  print_text("Link: ");
  print_text(head.link);
  print_text("\n");
  if (is_unsafe_link(head.link)) return skip_page(run, "unsafe link");
  run.text_path.assign(head.link);
  replace_extension(run.text_path, text_extension);

  run.edits_path.assign(edits_prefix).append(run.text_path);
  bool edits_read = load_info_text(run.edits_path, run.edits_text);
  c.edits_text = run.edits_text;
  c.info.clear();
  c.missing.clear();
  fill_page_outputs(c, head, entry_name);

  // The outputs are checked in the order they are made, the edit text after
  // them: the first of these that fails is the one reported.
  if (!open_tune_output(run, run.info_file, info_prefix, c.info)) return;
  if (!open_tune_output(run, run.missing_file, missing_prefix, c.missing)) {
    abandon_output(run.info_file);
    return;
  }
  if (!edits_read) {
    report_problem(run.report, "Couldn't read file: %s\n", run.edits_path.c_str());
    abandon_output(run.info_file);
    abandon_output(run.missing_file);
    return;
  }
  // Each file is replaced on its own: a failure with one keeps the other.
  finish_output(run, run.info_file);
  finish_output(run, run.missing_file);
}

}  // namespace

run_outcome harvest_pages() {
  DIR* listing = ::opendir(html_folder);
  if (listing == nullptr) {
    print_text("Couldn't find html folderhtml");
    return run_outcome::not_started;
  }
  harvest_run run;
  bool stopped = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (!run_goes_on()) {
      stopped = true;
      break;
    }
    if (ends_with_nocase(entry->d_name, ".html")) harvest_page(run, entry->d_name);
  }
  ::closedir(listing);
  if (stopped) return run_outcome::stopped;
  print_text("\n");
  return outcome_of(run.report);
}
