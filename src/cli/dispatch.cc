#include "cli/dispatch.h"

#include <cstdio>
#include <cstring>

#include "conversion/folder_walk.h"
#include "harvest/page_harvest.h"

namespace {

constexpr const char* usage_line = "Usage: DRUXted < html | playerfolder [individual-tunename.prg] >\n";

int dispatch(int argc, const char* const* argv) {
  if (argc < 2 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(usage_line, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "html") == 0) return harvest_pages();
  conversion_run run;
  return walk_player_folder(run, argv[1], argc > 2 ? argv[2] : nullptr);
}

}  // namespace

int run_command_line(int argc, const char* const* argv) {
  int status = dispatch(argc, argv);
  // Progress that could not be written is a problem like any other.
  if (std::fflush(stdout) != 0 && status == 0) status = 1;
  return status;
}
