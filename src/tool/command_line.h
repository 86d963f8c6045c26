// What tedinfo, druxcheck and druxplay share on their command lines: their
// exit statuses, the close of standard output that every path of tedinfo
// and druxcheck ends with, the help and the version included (and
// druxplay's help and version, its only output there that is not for a
// terminal), so that output that could not be written never passes for a
// clean run; the reading of GNU-style options, and FILE words that name
// folders. The entry points in src/cli/ and druxplay's runs in src/player/
// both build on it; it builds on neither.
#pragma once

#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// tedinfo's exit statuses.
enum class tedinfo_status : int {
  clean = 0,     // no file has a problem
  problems = 1,  // a file has a problem or cannot be read; with --play, also a subtune's run;
                 // with --patch, also a tune left out of the patch
  failed = 2,    // a usage error, standard output that cannot be written, or no memory left
};

// druxcheck's exit statuses.
enum class druxcheck_status : int {
  nothing_found = 0,
  found = 1,
  failed = 2,  // a usage error, a player folder that cannot be checked, standard output that
               // cannot be written, or no memory left
};

// druxplay's exit statuses.
enum class druxplay_status : int {
  clean = 0,   // every subtune played or was written
  failed = 1,  // a file could not be played or written, standard output that cannot be
               // written, or no memory left
  usage = 2,   // a usage error
};

// Writes out and closes standard output. False, after "PROGRAM: standard
// output: REASON" on standard error, when anything written to it could not
// all be written, now or before.
bool close_standard_output(const char* program);

// The process's exit status for a run that ends with `status`: that status
// once standard output is closed, or Status::failed when it could not be.
template <class Status>
int exit_status(const char* program, Status status) {
  return static_cast<int>(close_standard_output(program) ? status : Status::failed);
}

// Runs the program's `run` (which gives its exit status) so that no
// exception leaves it: only allocations throw, and one that fails prints
// "PROGRAM: out of memory" on standard error and gives Status::failed.
template <class Status, class Run>
int run_program(const char* program, Run run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
    return exit_status(program, Status::failed);
  }
}

// An option a program takes: its long name ("seconds" for --seconds), its
// one-letter name or '\0' ('j' for -j), and whether it takes a value.
struct option_rule {
  const char* name;
  char letter;
  bool takes_value;
};

// One word (or two, an option and its value) of the command line as
// next_option() reads it.
struct option_word {
  enum kind_t {
    option,   // `rule` names it, with `value` when it takes one
    operand,  // a word that is no option: `value` is the word
    done,     // no word is left
    error,    // `value` is the phrase that says why, such as "unknown option --x"
  } kind = done;
  const option_rule* rule = nullptr;
  std::string value;
};

// Reads the words after the program's name in the GNU manner: a long option
// by its whole name or any start that names only one, with its value after
// '=' or as the next word; a letter option alone after '-' ("-h"), with its
// value joined ("-j4") or as the next word; "--" ends the options, and "-"
// or any word after "--" is an operand.
struct option_reader {
  int argc;
  char** argv;
  std::span<const option_rule> rules;
  int next = 1;
  bool options_ended = false;
};

// The next option or operand.
option_word next_option(option_reader& reader);

// An option's value as a whole decimal number from `low` to `high` (digits
// only, at most nine), or none.
std::optional<int> read_count(std::string_view text, int low, int high);

// A file that the FILE words name, or a folder among them that gives none,
// with the problem to say in its place: "can't open folder: REASON", or
// "no .ted file below this folder".
struct named_file {
  std::string path;
  std::string problem;
};

// The .ted files that the FILE words name, in their order: a word that
// names a folder gives every file below it whose name ends in ".ted" in any
// case (".TED" too), in sorted path order (links followed, a link back up
// the tree not entered again); any other word is kept as it stands.
std::vector<named_file> ted_files_named(std::span<const char* const> words);
