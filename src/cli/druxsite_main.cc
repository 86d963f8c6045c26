// druxsite OUTDIR: writes the collection of the working directory (the TED
// music files below DRUX-ted/ and their notes texts in DRUX-info/) as a
// static web site that plays its tunes in the browser: a page with the
// table, the search and the player, the tunes' files beside it, and the
// engine, druxplay's machine and sound built for WebAssembly. This is the
// command line; src/site/ does the work.
// Exit status: 0 when the whole site was written, 1 when a file could not
// be read or written or the engine is missing, 2 for a usage error, no
// DRUX-ted folder, standard output that cannot be written or no memory left.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/command_line.h"
#include "play/play_check.h"
#include "site/site_catalog.h"
#include "site/site_files.h"
#include "site/site_page.h"
#include "text/text_ops.h"
#include "threads/worker_pool.h"

#ifndef DRUXTED_VERSION
#define DRUXTED_VERSION "unknown"
#endif

namespace {

constexpr const char* program = "druxsite";
constexpr const char* ted_folder = "DRUX-ted";
constexpr const char* info_folder = "DRUX-info";
constexpr int max_jobs = 1024;

// druxsite's exit statuses.
enum class druxsite_status : int {
  clean = 0,     // the whole site was written (or already held what it should)
  problems = 1,  // a tune left out, a file not written, or no engine to copy
  failed = 2,    // a usage error, no DRUX-ted folder, standard output that cannot be written, or no memory left
};

constexpr const char* usage_line = "Usage: druxsite [--title TEXT] [-j N] [--] OUTDIR\n";
constexpr const char* help_text =
    "Writes the collection of the working directory (DRUX-ted/ and DRUX-info/, as\n"
    "a conversion leaves them) to OUTDIR as a static web site that plays its tunes\n"
    "in the browser: index.html with the table, the search and the player, the\n"
    "tunes' files beside it, and the engine. Files that already hold what they\n"
    "should are left as they are. Serve OUTDIR with any web server, for example\n"
    "python3 -m http.server in it.\n"
    "\n"
    "  --title TEXT   the page's title (default \"TED music\")\n"
    "  -j, --jobs N   run the play check on N threads (1 to 1024; default: the\n"
    "                 number of processors)\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             take the next word as OUTDIR\n"
    "\n"
    "Exit status: 0 when the whole site was written, 1 when a tune was left out, a\n"
    "file could not be written or there is no engine to copy, 2 for a usage error\n"
    "or no DRUX-ted folder.\n";

constexpr option_rule known_options[] = {
    {.name = "help", .letter = 'h', .takes_value = false},
    {.name = "version", .letter = '\0', .takes_value = false},
    {.name = "title", .letter = '\0', .takes_value = true},
    {.name = "jobs", .letter = 'j', .takes_value = true},
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "druxsite: %s\n", shown_text(message).c_str());
  std::fputs(usage_line, stderr);
  return exit_status(program, druxsite_status::failed);
}

// The running program's path, for the engine beside it.
std::string own_path(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
  return argv0 != nullptr ? argv0 : "";
}

// True when `path` is `folder` or lies inside it (both exist).
bool lies_inside(const std::string& path, const char* folder) {
  struct stat inner {};
  struct stat outer {};
  if (::stat(folder, &outer) != 0) return false;
  // A folder not made yet: the nearest one above it that exists.
  std::string existing = path;
  char resolved[PATH_MAX];
  while (::realpath(existing.c_str(), resolved) == nullptr) {
    if (existing == "." || existing == "/") return false;
    existing = std::string(dir_part(existing));
  }
  std::string at = resolved;
  for (;;) {
    if (::stat(at.c_str(), &inner) == 0 && inner.st_dev == outer.st_dev && inner.st_ino == outer.st_ino) return true;
    const std::size_t slash = at.rfind('/');
    if (slash == std::string::npos || at == "/") return false;
    at.resize(slash == 0 ? 1 : slash);
  }
}

int druxsite(int argc, char** argv) {
  std::string title(default_site_title);
  int jobs = static_cast<int>(core_count(max_jobs));
  std::vector<std::string> words;
  option_reader reader{.argc = argc, .argv = argv, .rules = known_options};
  for (option_word word = next_option(reader); word.kind != option_word::done; word = next_option(reader)) {
    if (word.kind == option_word::error) return usage_error(word.value);
    if (word.kind == option_word::operand) {
      words.push_back(word.value);
      continue;
    }
    const std::string_view name = word.rule->name;
    if (name == "help") {
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
      return exit_status(program, druxsite_status::clean);
    }
    if (name == "version") {
      std::fputs("druxsite (DRUXted) " DRUXTED_VERSION "\n", stdout);
      return exit_status(program, druxsite_status::clean);
    }
    if (name == "title") {
      title = word.value;
    } else if (name == "jobs") {
      const std::optional<int> count = read_count(word.value, 1, max_jobs);
      if (!count) return usage_error("--jobs needs a number from 1 to 1024, not " + word.value);
      jobs = *count;
    }
  }
  if (words.empty()) {
    std::fputs(usage_line, stderr);
    return exit_status(program, druxsite_status::failed);
  }
  if (words.size() > 1) return usage_error("one OUTDIR, not " + std::to_string(words.size()));
  const std::string& out = words[0];
  if (out.empty()) return usage_error("OUTDIR is empty");

  struct stat info {};
  if (::stat(ted_folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "druxsite: no %s folder here; run druxsite where DRUXted converted the collection\n",
                 ted_folder);
    return exit_status(program, druxsite_status::failed);
  }
  // A site inside the folders it copies would be copied into itself on the
  // next run.
  for (const char* folder : {ted_folder, info_folder}) {
    if (lies_inside(out, folder)) {
      std::fprintf(stderr, "druxsite: %s lies inside %s; choose a folder outside it\n", shown_text(out).c_str(),
                   folder);
      return exit_status(program, druxsite_status::failed);
    }
  }

  site_catalog catalog;
  const play_options options{};
  read_catalog(ted_folder, info_folder, options, play_workers(jobs, options), catalog);
  bool clean = true;
  for (const left_out_file& file : catalog.left_out) {
    std::fprintf(stderr, "druxsite: %s: %s; left out of the site\n", shown_text(file.path).c_str(),
                 shown_text(file.reason).c_str());
    clean = false;
  }
  const std::string engine = find_engine_folder(own_path(argc > 0 ? argv[0] : nullptr));
  if (engine.empty()) {
    std::fputs("druxsite: the engine (druxsite-engine.js and .wasm) is not installed beside druxsite; the site "
               "lists the tunes but cannot play them (build DRUXted where emcc is on the PATH)\n",
               stderr);
    clean = false;
  }
  site_tally tally;
  write_site(catalog, title, out, ted_folder, info_folder, engine, tally);
  if (tally.failed > 0) clean = false;
  const std::string slash = out.ends_with('/') ? "" : "/";
  std::printf("%s%sindex.html: %zu tune%s; %d file%s written, %d unchanged\n", shown_text(out).c_str(), slash.c_str(),
              catalog.tunes.size(), catalog.tunes.size() == 1 ? "" : "s", tally.written,
              tally.written == 1 ? "" : "s", tally.unchanged);
  return exit_status(program, clean ? druxsite_status::clean : druxsite_status::problems);
}

}  // namespace

int main(int argc, char** argv) {
  return run_program<druxsite_status>(program, [&] { return druxsite(argc, argv); });
}
