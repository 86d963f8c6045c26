#include "cli/dispatch.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>

#include "conversion/folder_walk.h"
#include "harvest/page_harvest.h"
#include "io/run_signals.h"

namespace {

constexpr const char* usage_line = "Usage: DRUXted < html | playerfolder [individual-tunename.prg] >\n";

// A folder word that names the html folder, as completion types it.
bool names_html_folder(std::string_view word) {
  if (word.substr(0, 2) == "./") word.remove_prefix(2);
  while (word.size() > 1 && word.back() == '/') word.remove_suffix(1);
  return word == "html";
}

// Hints on standard error for command lines that would quietly do nothing
// of what was meant; standard output stays as it is.
void print_hints(int argc, const char* const* argv) {
  if (names_html_folder(argv[1])) {
    std::fprintf(stderr, "%s is taken as a player folder; for the harvest type: DRUXted html\n", argv[1]);
  }
  if (argv[1][0] == '-') {
    std::fprintf(stderr, "DRUXted: %s is taken as a player folder; DRUXted has no options but -h\n", argv[1]);
  }
  if (argc > 2 && std::strchr(argv[2], '/') != nullptr) {
    std::fprintf(stderr, "no tune program is named %s; the second word is a file name, not a path\n", argv[2]);
  }
}

run_outcome dispatch(int argc, const char* const* argv) {
  if (argc < 2 || std::strcmp(argv[1], "-h") == 0) {
    print_text(usage_line);
    return run_outcome::clean;
  }
  if (std::strcmp(argv[1], "html") == 0) return harvest_pages();
  print_hints(argc, argv);
  conversion_run run;
  const char* only_name = argc > 2 ? argv[2] : nullptr;
  run_outcome outcome = walk_player_folder(run, argv[1], only_name);
  // A name with a '/' has had its hint.
  const bool walked = outcome == run_outcome::clean || outcome == run_outcome::problems;
  if (only_name != nullptr && walked && run.tunes_selected == 0 && std::strchr(only_name, '/') == nullptr) {
    std::fprintf(stderr, "DRUXted: no tune program in %s is named \"%s\"; names are compared exactly, case included\n",
                 argv[1], only_name);
  }
  return outcome;
}

}  // namespace

exit_status status_of(run_outcome outcome) {
  switch (outcome) {
    case run_outcome::clean: return exit_clean;
    case run_outcome::problems: return exit_problems;
    case run_outcome::not_started: return exit_not_started;
    case run_outcome::stopped: return exit_problems;
  }
  return exit_problems;
}

exit_status run_command_line(int argc, const char* const* argv) {
  catch_stop_signals();
  run_outcome outcome = run_outcome::clean;
  try {
    outcome = dispatch(argc, argv);
  } catch (...) {
    // Only allocations throw here. The outputs in progress have removed
    // their temporary files on the way out.
    flush_console(false);
    static const char message[] = "Out of memory\n";
    ssize_t ignored = ::write(STDOUT_FILENO, message, sizeof message - 1);
    (void)ignored;
    return exit_not_started;
  }
  if (outcome == run_outcome::stopped || stop_signal() != 0) {
    flush_console(false);
    end_by_signal(stop_signal());
  }
  exit_status status = status_of(outcome);
  // Progress that could not be written is a problem like any other.
  if (!flush_console() && status == exit_clean) status = exit_problems;
  return status;
}
