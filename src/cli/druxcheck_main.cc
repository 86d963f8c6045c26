// druxcheck [--todo] [--only KIND[,KIND]] PLAYERFOLDER: checks the
// collection in the working directory as DRUXted would read it and lists
// what it finds, writing nothing. Exit status (druxcheck_status): 0 when nothing was found, 1 when
// something was, 2 for a usage error, a check that could not run, standard
// output that cannot be written or no memory left.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "check/collection_check.h"
#include "tool/command_line.h"

#ifndef DRUXTED_VERSION
#error "DRUXTED_VERSION must give the project's version"
#endif

namespace {

// The names of the kinds, "unknown-key, unused-key, ...".
std::string kind_names() {
  std::string out;
  // The separator is empty only while `out` is, so the list neither starts nor ends with a comma.
  for (const finding_kind_info& info : finding_kinds) out.append(out.empty() ? "" : ", ").append(info.name);
  return out;
}

// Names the program in the messages of exit_status() and run_program(); the messages printed in
// this file spell the name out themselves, so a new name must go there too.
constexpr const char* program = "druxcheck";
constexpr const char* usage_line = "Usage: druxcheck [--todo] [--only KIND[,KIND]...] [--] PLAYERFOLDER\n";

constexpr const char* help_text =
    "Checks the collection in the working directory as DRUXted would read it,\n"
    "and lists what it finds as PATH[:LINE]: WHAT [KIND] lines, sorted by path,\n"
    "with a count per kind at the end. Nothing is written.\n"
    "\n"
    "  --todo                also list, per tune, the header fields that come from\n"
    "                        defaults\n"
    "  --only KIND[,KIND]... list and count only findings of these kinds (such as\n"
    "                        unknown-key,bad-value)\n"
    "  -h, --help            show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when nothing was found, 1 when something was, 2 for a usage\n"
    "error or a player folder that cannot be checked.\n";

// run() tells the options apart by these names. An option added here without a branch there would
// be accepted and do nothing.
constexpr option_rule known_options[] = {
    {.name = "help", .letter = 'h', .takes_value = false},
    {.name = "version", .letter = '\0', .takes_value = false},
    {.name = "todo", .letter = '\0', .takes_value = false},
    {.name = "only", .letter = '\0', .takes_value = true},
};

// Joins `problem` and `word` with nothing between them, so a caller ends `problem` with its own
// space or punctuation. The result is 2 whether or not standard output closes well.
int usage_error(const std::string& problem, const char* word) {
  std::fprintf(stderr, "druxcheck: %s%s\n", problem.c_str(), word);
  std::fputs(usage_line, stderr);
  return exit_status(program, druxcheck_status::failed);
}

// Reads the words in order and acts on --help, --version or an error as soon as it meets one: "a b
// --help" ends at "b" with a usage error, while "--help a b" prints the help.
int run(int argc, char** argv) {
  std::string folder;
  // Kept apart from `folder`, so that an empty word still counts as a folder named.
  bool folder_named = false;
  bool todo = false;
  std::optional<kind_choice> only;
  option_reader reader{.argc = argc, .argv = argv, .rules = known_options};
  for (option_word word = next_option(reader); word.kind != option_word::done; word = next_option(reader)) {
    if (word.kind == option_word::error) return usage_error(word.value, "");
    if (word.kind == option_word::operand) {
      if (folder_named) return usage_error("more than one player folder: ", word.value.c_str());
      folder = word.value;
      folder_named = true;
      continue;
    }
    const std::string_view name = word.rule->name;
    if (name == "help") {
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
      return exit_status(program, druxcheck_status::nothing_found);
    }
    if (name == "version") {
      std::fputs("druxcheck (DRUXted) " DRUXTED_VERSION "\n", stdout);
      return exit_status(program, druxcheck_status::nothing_found);
    }
    if (name == "todo") {
      todo = true;
    } else if (name == "only") {
      kind_choice choice = kinds_named(word.value);
      // Tested before the merge below, so a misspelt kind ends the run instead of quietly
      // narrowing the list.
      if (!choice.unknown.empty()) {
        return usage_error("--only: no kind of finding is named " + std::string(choice.unknown) + "; the kinds are ",
                           kind_names().c_str());
      }
      if (only) {
        // A repeated --only adds to the earlier ones: "--only unknown-key --only bad-value" wants
        // both kinds, where plain assignment would keep just the last.
        for (std::size_t k = 0; k < finding_kind_count; ++k) choice.wanted[k] = choice.wanted[k] || only->wanted[k];
      }
      only = choice;
    }
  }
  // Waits until all words are read, so --help and --version work without a folder.
  if (!folder_named) return usage_error("no player folder named", "");

  finding_list list;
  // Without --only the list keeps the choice it was made with.
  if (only) list.wanted = only->wanted;
  switch (check_collection(folder.c_str(), todo, list)) {
    case walk_result::climbs_out:
      std::fprintf(stderr, "druxcheck: %s: a player folder with \"..\" in it, which DRUXted refuses\n", folder.c_str());
      return exit_status(program, druxcheck_status::failed);
    case walk_result::not_folder:
      // The reason is errno as check_collection() left it, so no call that may change errno can go
      // between the two.
      std::fprintf(stderr, "druxcheck: can't open player folder %s: %s\n", folder.c_str(),
                   std::strerror(errno));
      return exit_status(program, druxcheck_status::failed);
    case walk_result::stopped:
    case walk_result::done:
      break;
  }
  // Must come before exit_status(), which closes standard output.
  write_findings(list, todo, stdout);
  return exit_status(program, finding_total(list) > 0 ? druxcheck_status::found : druxcheck_status::nothing_found);
}

}  // namespace

int main(int argc, char** argv) {
  // The status type is named because it cannot be deduced from the arguments; it supplies the
  // `failed` returned when memory runs out.
  return run_program<druxcheck_status>(program, [&] { return run(argc, argv); });
}
