// druxcheck [--todo] PLAYERFOLDER: checks the collection in the working
// directory as DRUXted would read it and lists what it finds, writing
// nothing. Exit status (druxcheck_status): 0 when nothing was found, 1 when
// something was, 2 for a usage error, a check that could not run, standard
// output that cannot be written or no memory left.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/collection_check.h"
#include "cli/cli_support.h"

#ifndef DRUXTED_VERSION
#error "DRUXTED_VERSION must give the project's version"
#endif

namespace {

constexpr const char* program = "druxcheck";
constexpr const char* usage_line = "Usage: druxcheck [--todo] [--] PLAYERFOLDER\n";

constexpr const char* help_text =
    "Checks the collection in the working directory as DRUXted would read it,\n"
    "and lists what it finds as PATH[:LINE]: WHAT lines, sorted by path, with a\n"
    "count per kind at the end. Nothing is written.\n"
    "\n"
    "  --todo     also list, per tune, the header fields that come from defaults\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when nothing was found, 1 when something was, 2 for a usage\n"
    "error or a player folder that cannot be checked.\n";

int usage_error(const char* problem, const char* word) {
  std::fprintf(stderr, "druxcheck: %s%s\n", problem, word);
  std::fputs(usage_line, stderr);
  return exit_status(program, druxcheck_status::failed);
}

int run(int argc, char** argv) {
  const char* folder = nullptr;
  bool todo = false;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (!options_ended && word[0] == '-' && word[1] != '\0') {
      if (std::strcmp(word, "--") == 0) {
        options_ended = true;
      } else if (std::strcmp(word, "--todo") == 0) {
        todo = true;
      } else if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        std::fputs(usage_line, stdout);
        std::fputs(help_text, stdout);
        return exit_status(program, druxcheck_status::nothing_found);
      } else if (std::strcmp(word, "--version") == 0) {
        std::fputs("druxcheck (DRUXted) " DRUXTED_VERSION "\n", stdout);
        return exit_status(program, druxcheck_status::nothing_found);
      } else {
        return usage_error("unknown option ", word);
      }
      continue;
    }
    if (folder != nullptr) return usage_error("more than one player folder: ", word);
    folder = word;
  }
  if (folder == nullptr) return usage_error("no player folder named", "");

  finding_list list;
  switch (check_collection(folder, todo, list)) {
    case walk_result::climbs_out:
      std::fprintf(stderr, "druxcheck: %s: a player folder with \"..\" in it, which DRUXted refuses\n", folder);
      return exit_status(program, druxcheck_status::failed);
    case walk_result::not_folder:
      std::fprintf(stderr, "druxcheck: can't open player folder %s: %s\n", folder, std::strerror(errno));
      return exit_status(program, druxcheck_status::failed);
    case walk_result::stopped:
    case walk_result::done:
      break;
  }
  write_findings(list, todo, stdout);
  return exit_status(program, finding_total(list) > 0 ? druxcheck_status::found : druxcheck_status::nothing_found);
}

}  // namespace

int main(int argc, char** argv) {
  return run_program<druxcheck_status>(program, [&] { return run(argc, argv); });
}
