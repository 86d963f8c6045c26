#include "cli/dispatch.h"

#include <cstdio>
#include <cstring>

#include "conversion/folder_walk.h"
#include "harvest/page_harvest.h"

namespace {

constexpr const char* usage_line = "Usage: DRUXted < html | playerfolder [individual-tunename.prg] >\n";

run_outcome dispatch(int argc, const char* const* argv) {
  if (argc < 2 || std::strcmp(argv[1], "-h") == 0) {
    print_text(usage_line);
    return run_outcome::clean;
  }
  if (std::strcmp(argv[1], "html") == 0) return harvest_pages();
  conversion_run run;
  return walk_player_folder(run, argv[1], argc > 2 ? argv[2] : nullptr);
}

}  // namespace

exit_status status_of(run_outcome outcome) {
  switch (outcome) {
    case run_outcome::clean: return exit_clean;
    case run_outcome::problems: return exit_problems;
    case run_outcome::not_started: return exit_not_started;
  }
  return exit_problems;
}

exit_status run_command_line(int argc, const char* const* argv) {
  exit_status status = status_of(dispatch(argc, argv));
  // Progress that could not be written is a problem like any other.
  bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (lost && status == exit_clean) status = exit_problems;
  return status;
}
