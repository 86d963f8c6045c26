#include "check/collection_check.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "check/check_run.h"
#include "check/mirror_check.h"
#include "check/page_check.h"
#include "check/text_check.h"
#include "conversion/tune_builder.h"
#include "io/file_input.h"
#include "io/folders.h"
#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

void report_tune_name(check_run& run, const std::string& path, std::string_view why) {
  add_finding(run.list, finding_kind::tune_name, path, 0, why);
}

// From this size on, a program reaches 0x1003 from any load address: only
// a shorter one has its load address read.
constexpr std::int64_t always_reaches = image_load_address + load_address_size;

// The first bytes of the regular file at `path`, as far as a load address
// goes; false (with errno) when it cannot be read.
bool read_first_bytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[load_address_size];
  ssize_t got = 0;
  do {
    got = ::read(fd, head, sizeof head);
  } while (got < 0 && errno == EINTR);
  int error = errno;
  ::close(fd);
  errno = error;
  if (got < 0) return false;
  bytes.assign(head, static_cast<std::size_t>(got));
  return true;
}

// What the conversion finds when it reads a tune program or edited copy:
// why it cannot, or the program's size, with its first bytes in
// `run.scratch_program` where the size leaves a refusal possible. An entry
// that the listing calls a regular file costs a stat and either the
// permission asked or its first bytes read.
struct program_look {
  std::optional<std::string> problem;
  std::int64_t size = -1;
};

program_look look_at_program(check_run& run, const std::string& path, unsigned char type) {
  program_look look;
  struct stat info {};
  const bool regular = type == DT_REG && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (!regular) {
    look.problem = program_problem(path);
    if (look.problem) return look;
    if (::stat(path.c_str(), &info) != 0) {
      look.problem = std::string("can't be opened (") + std::strerror(errno) + ")";
      return look;
    }
  }
  look.size = static_cast<std::int64_t>(info.st_size);
  if (look.size < always_reaches) {
    if (!read_first_bytes(path, run.scratch_program)) {
      look.problem = std::string("can't be read (") + std::strerror(errno) + ")";
    }
  } else if (regular && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    look.problem = std::string("can't be read (") + std::strerror(errno) + ")";
  }
  return look;
}

// A program that the conversion refuses, in its own words ("no load
// address", "longer than 65536 bytes", "no data from 0x1001 on"), after
// look_at_program() found it readable; `copy_of` names the program that an
// edited copy stands in for.
bool report_refusal(check_run& run, const std::string& path, const program_look& look, std::string_view copy_of) {
  if (look.size >= always_reaches && look.size <= static_cast<std::int64_t>(max_program_size)) return false;
  if (look.size >= always_reaches) run.scratch_program.clear();
  const char* reason = tune_refusal(look.size, run.scratch_program);
  if (reason == nullptr) return false;
  std::string what = std::string("can't convert: ") + reason + "; the conversion ";
  if (!copy_of.empty()) what.append("takes this edited copy in place of ").append(shown_path(copy_of)).append(" and ");
  add_finding(run.list, finding_kind::refused, path, 0, what.append("skips the tune"));
  return true;
}

// False when the conversion stops before it reads the tune's texts: neither
// the edited copy nor the program can be read, or the one it reads is
// refused.
bool check_program(check_run& run, const walk_entry& entry) {
  // The edited copy is read first; when it can be, the original is not needed.
  tune_file_path(run.scratch, edits_prefix, entry.collection, "");
  if (may_be_listed_at(run.edits, entry.depth, run.scratch)) {
    const std::string copy = run.scratch;
    program_look look = look_at_program(run, copy, DT_UNKNOWN);
    if (!look.problem) {
      if (is_folder(AT_FDCWD, entry.path.c_str(), entry.type)) {
        report_tune_name(run, entry.path, "a folder, taken for a tune program: the walk never looks inside");
      }
      return !report_refusal(run, copy, look, entry.path);
    }
  }
  program_look look = look_at_program(run, entry.path, entry.type);
  if (!look.problem) return !report_refusal(run, entry.path, look, "");
  if (is_folder(AT_FDCWD, entry.path.c_str(), DT_UNKNOWN)) {
    report_tune_name(run, entry.path, "a folder, taken for a tune program: the walk never looks inside");
  } else {
    report_unreadable(run.list, entry.path, *look.problem, "the conversion skips it");
  }
  return false;
}

void report_text_reading(check_run& run, const text_file& file) {
  if (file.read.status == read_status::directory) {
    report_unreadable(run.list, file.path, "a folder, not a text", "the conversion reads no text here");
  } else if (!is_loadable(file.read.status)) {
    report_unreadable(run.list, file.path, reading_problem(file.read), "the conversion skips the tune");
  }
}

void check_tune(check_run& run, const walk_entry& entry) {
  // Its texts and outputs are the tune's whether it can be converted or not.
  folder_tune record{.name = std::string(entry.name), .has_notes = true};
  tune_file_path(run.scratch, "", entry.collection, text_extension);
  for (page_record& page : pages_naming(run, run.scratch)) page.names_tune = true;
  if (!check_program(run, entry)) {
    run.folders[run.open - 1].tunes.push_back(std::move(record));
    return;
  }

  tune_file_path(run.tune.info.path, info_prefix, entry.collection, text_extension);
  tune_file_path(run.tune.edit.path, edits_prefix, entry.collection, text_extension);
  load_checked_text(run.tune.info, run.tune.texts.info);
  // As the conversion does, an edit text that its folder's listing lacks is
  // taken as absent, without a look.
  if (may_be_listed_at(run.edits, entry.depth, run.tune.edit.path)) {
    load_checked_text(run.tune.edit, run.tune.texts.edit);
  } else {
    run.tune.edit.read = {.status = read_status::missing, .error = ENOENT, .size = 0};
    run.tune.edit.nul_at = std::string::npos;
    run.tune.edit.cut_bytes = 0;
    run.tune.texts.edit.clear();
  }
  report_text_reading(run, run.tune.info);
  report_text_reading(run, run.tune.edit);
  // A text that is there but cannot be read stops the tune's conversion
  // before it reads anything else; its older outputs stay.
  if (is_loadable(run.tune.info.read.status) && is_loadable(run.tune.edit.read.status)) {
    if (run.tune.info.read.status != read_status::read && run.tune.edit.read.status != read_status::read) {
      add_finding(run.list, finding_kind::no_text, entry.path, 0, "no information text and no edit text");
    }
    record.has_notes = check_loaded_texts(run.list, run.tune, entry.path, entry.collection, run.todo);
  }
  run.folders[run.open - 1].tunes.push_back(std::move(record));
}

// A file whose name ends in ".prg" that the walk passes by: shorter than
// ".ted.prg", it counts as ending with it.
void check_other_entry(check_run& run, const walk_entry& entry) {
  if (!ends_with_nocase(entry.name, ".prg") || entry.name.size() >= std::string_view(".ted.prg").size()) return;
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  report_tune_name(run, entry.path, "never converted: the name counts as ending in \".ted.prg\"");
}

}  // namespace

walk_result check_collection(const char* folder, bool todo, finding_list& list) {
  check_run run{.list = list, .todo = todo};
  if (climbs_out(folder)) return walk_result::climbs_out;
  // As the walk would find it, before anything else is read (errno tells why).
  DIR* top = ::opendir(folder);
  if (top == nullptr) return walk_result::not_folder;
  ::closedir(top);
  // The pages first, as each tune marks the pages that name it; beside
  // them, the harvest's missing-field lists are looked through for
  // temporary files, which needs nothing else.
  read_pages(run, [&run] { check_missing_lists(run.list); });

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
    state.has_entries = false;
    state.mirrored.clear();
  };
  calls.left = [&run](const walk_entry& entry) {
    check_mirrors(run, run.folders[run.open - 1]);
    if (run.open > 1 && run.folders[run.open - 1].has_entries) run.folders[run.open - 2].mirrored.emplace_back(entry.name);
    --run.open;
  };
  calls.unlisted = [&run](const walk_entry& entry, int error) {
    run.folders[run.open - 1].subfolders.emplace_back(entry.name);
    report_unlisted_folder(run.list, entry.path, error, "nothing below it is converted");
  };
  calls.tune = [&run](const walk_entry& entry) {
    run.folders[run.open - 1].has_entries = true;
    check_tune(run, entry);
  };
  calls.other = [&run](const walk_entry& entry) {
    run.folders[run.open - 1].has_entries = true;
    check_other_entry(run, entry);
  };
  walk_result result = walk_folder_tree(folder, nullptr, calls);
  if (result != walk_result::done) return result;

  check_unwalked_folders(run);
  report_pages(run);
  return walk_result::done;
}
