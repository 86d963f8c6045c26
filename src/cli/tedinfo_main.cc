// tedinfo FILE...: prints what each TED music file holds as a block of
// "Key: value" lines, and reports its structural problems on standard error.
// With --play it also runs every subtune in the emulated machine, reports
// what keeps a tune from playing, adds notes to the block and suggests the
// play times the file lacks; files are then checked in parallel, and the
// output stays in the order of the words. With --patch it writes, instead
// of the blocks, a unified diff that gives the tunes' edit texts the
// suggested play times. A FILE word that names a folder stands for every
// .ted file below it.
// Exit status (tedinfo_status): 0 when no file has a problem, 1 when one
// has (or, with --patch, a tune is left out), 2 for a usage error, standard
// output that cannot be written or no memory left.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_input.h"
#include "patch/play_suggestions.h"
#include "patch/times_patch.h"
#include "ted/ted_reader.h"
#include "text/text_ops.h"
#include "threads/worker_pool.h"
#include "tool/command_line.h"

#ifndef DRUXTED_VERSION
#define DRUXTED_VERSION "unknown"
#endif

namespace {

constexpr const char* program = "tedinfo";
constexpr const char* usage_line =
    "Usage: tedinfo [--play [--patch [--replace-times]] [--seconds N] [--max-minutes N] [-j N]] [--] FILE.ted|FOLDER...\n";
constexpr int max_jobs = 1024;

constexpr const char* help_text =
    "Shows what each TED music file holds as a block of Key: value lines, ready\n"
    "for an edit text, and reports its structural problems on standard error. A\n"
    "FOLDER stands for every .ted file below it, in sorted path order.\n"
    "\n"
    "  --play            also run every subtune in an emulated Plus/4: report what\n"
    "                    keeps it from playing, add notes to the block and suggest\n"
    "                    the play times the file lacks\n"
    "  --patch           with --play: instead of the blocks, write a unified diff\n"
    "                    that gives each tune's edit text (edits/X.txt for\n"
    "                    DRUX-ted/X.ted) the suggested play times it lacks; apply\n"
    "                    it with patch -p0 or git apply -p0\n"
    "  --replace-times   with --patch: also replace a play time that differs from\n"
    "                    the suggestion by more than 2 seconds (never Unlimited)\n"
    "  --seconds N       with --play: run each subtune for at least N emulated\n"
    "                    seconds, in which it must be heard (1 to 3600; default 10)\n"
    "  --max-minutes N   with --play: give up the search for a length after N\n"
    "                    emulated minutes (1 to 59; default 15)\n"
    "  -j, --jobs N      with --play: check N files at a time (1 to 1024; default:\n"
    "                    the number of processors)\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "  --                take every further word as a file\n"
    "\n"
    "Exit status: 0 when no file has a problem, 1 when one has (with --play, also\n"
    "a subtune's run; with --patch, also a tune left out of the patch), 2 for a\n"
    "usage error.\n";

// Reads a file to check into `bytes`. A named pipe or device is never
// opened for good: reading it could hang. No more is read of a file than
// shows that it is too long.
read_result read_ted_input(const std::string& path, std::string& bytes) {
  return read_file(path, bytes, max_ted_file_size + 1);
}

// The problem of a file that could not be read.
std::string reading_problem(const read_result& read) {
  if (read.status == read_status::not_regular) return "not a regular file";
  return std::string("can't read: ") + std::strerror(read.error);
}

// Appends the line "tedinfo: PATH: WHAT" for standard error, its control
// bytes as \xHH: a file name with a line feed would forge a line of its
// own, one with an escape would drive the terminal.
void append_message(std::string& out, std::string_view path, std::string_view what) {
  out.append("tedinfo: ");
  append_escaped(out, path);
  out.append(": ");
  append_escaped(out, what);
  out.push_back('\n');
}

void print_message(std::string_view path, std::string_view what) {
  std::string line;
  append_message(line, path, what);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Reads, checks and describes one file; true when it has no problem.
bool show_file(const std::string& path, ted_file& file) {
  file.path.assign(path);
  ted_reading reading;
  read_result read = read_ted_input(file.path, file.bytes);
  if (read.status == read_status::read) {
    reading = read_ted_file(file);
  } else {
    reading.problems.push_back(reading_problem(read));
  }
  // The problems come right before the block they concern.
  std::fflush(stdout);
  for (const std::string& problem : reading.problems) print_message(path, problem);
  std::fwrite(reading.block.data(), 1, reading.block.size(), stdout);
  return reading.problems.empty();
}

// How the play check's files are reported: as blocks, or as a patch of
// the edit texts.
struct play_mode {
  play_options options;
  bool patch = false;
  bool replace_times = false;
};

// What checking one file with --play gives, kept until its turn to be printed.
struct play_output {
  std::string block;     // or, with --patch, the file's diff
  std::string messages;  // whole lines for standard error
  std::string patched;   // with --patch, the edit text the diff patches
  bool clean = false;
  bool done = false;
};

// What each worker keeps from file to file.
struct play_worker {
  ted_machine machine;
  std::string bytes;
  file_check check;
  file_patch patch;
};

void add_message(play_output& out, const std::string& path, std::string_view what) {
  append_message(out.messages, path, what);
}

void play_file(const std::string& path, play_worker& worker, const play_mode& mode, play_output& out) {
  std::vector<std::string> problems;
  read_result read = read_ted_input(path, worker.bytes);
  bool checked = false;
  if (read.status == read_status::read) {
    run_play_check(worker.machine, path, worker.bytes, mode.options, worker.check);
    problems = std::move(worker.check.problems);
    out.block = std::move(worker.check.block);
    checked = !out.block.empty();
  } else {
    problems.push_back(reading_problem(read));
  }
  for (const std::string& problem : problems) add_message(out, path, problem);
  out.clean = problems.empty();
  if (!mode.patch) return;
  out.block.clear();
  if (!checked) return;
  const ted_reading reading = read_ted_bytes(path, worker.bytes);
  patch_file_times(path, reading.trailer, suggested_times(worker.check), mode.replace_times, play_time_slack(),
                   worker.patch);
  if (!worker.patch.left_out.empty()) {
    add_message(out, path, "left out of the patch: " + worker.patch.left_out);
    out.clean = false;
    return;
  }
  out.block = std::move(worker.patch.diff);
  out.patched = std::move(worker.patch.edit_path);
}

// Checks the files on up to `jobs` threads (on this one when none can be
// made) and prints each file's messages and block in the order of the
// words, as soon as it and those before it are done.
bool play_files(const std::vector<named_file>& paths, const play_mode& mode, int jobs) {
  std::vector<play_output> outputs(paths.size());
  std::mutex lock;  // over `next`, `working` and `outputs`
  std::condition_variable finished;
  std::size_t next = 0;
  // Claims the next file and checks it; false when none is left.
  auto check_next = [&](play_worker& worker) {
    std::size_t i;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (next == paths.size()) return false;
      i = next++;
    }
    play_output out;
    try {
      if (!paths[i].problem.empty()) {
        add_message(out, paths[i].path, paths[i].problem);
      } else {
        play_file(paths[i].path, worker, mode, out);
      }
    } catch (const std::bad_alloc&) {
      // Only allocations throw: the file gets a problem, the others go on.
      out = play_output{};
      add_message(out, paths[i].path, "out of memory");
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      outputs[i] = std::move(out);
      outputs[i].done = true;
    }
    finished.notify_all();
    return true;
  };

  // The threads still checking files. When none is, this thread checks the
  // file it waits for itself.
  const auto wanted = static_cast<unsigned>(std::min(paths.size(), static_cast<std::size_t>(jobs)));
  std::size_t working = wanted;
  auto leave = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      --working;
    }
    finished.notify_all();
  };
  worker_pool pool;
  const unsigned started = start_workers(pool, wanted, [&](unsigned) {
    try {
      auto worker = std::make_unique<play_worker>();
      while (check_next(*worker)) {
      }
    } catch (...) {
      leave();
      throw;
    }
    leave();
  });
  for (unsigned t = started; t < wanted; ++t) leave();

  std::unique_ptr<play_worker> own;
  bool clean = true;
  std::vector<std::string> patched;  // the edit texts patched so far, sorted
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    play_output& out = outputs[i];
    {
      std::unique_lock<std::mutex> guard(lock);
      while (!out.done) {
        if (working > 0) {
          finished.wait(guard);
          continue;
        }
        guard.unlock();
        if (!own) own = std::make_unique<play_worker>();
        // The next file that no thread claimed is this one. There is none
        // when a thread that claimed it failed: then it has no output.
        bool checked = check_next(*own);
        guard.lock();
        if (!checked) break;
      }
    }
    if (!out.patched.empty()) {
      // A second hunk for the same edit text would not apply.
      auto at = std::lower_bound(patched.begin(), patched.end(), out.patched);
      if (at != patched.end() && *at == out.patched) {
        add_message(out, paths[i].path,
                    "left out of the patch: " + out.patched + " is patched for an earlier file already");
        out.block.clear();
        out.clean = false;
      } else {
        patched.insert(at, out.patched);
      }
    }
    std::fflush(stdout);
    std::fwrite(out.messages.data(), 1, out.messages.size(), stderr);
    std::fwrite(out.block.data(), 1, out.block.size(), stdout);
    clean = clean && out.done && out.clean;
    out = play_output{};
  }
  if (std::exception_ptr failure = join_workers(pool)) std::rethrow_exception(failure);
  return clean;
}

constexpr option_rule known_options[] = {
    {.name = "help", .letter = 'h', .takes_value = false},
    {.name = "version", .letter = '\0', .takes_value = false},
    {.name = "play", .letter = '\0', .takes_value = false},
    {.name = "patch", .letter = '\0', .takes_value = false},
    {.name = "replace-times", .letter = '\0', .takes_value = false},
    {.name = "seconds", .letter = '\0', .takes_value = true},
    {.name = "max-minutes", .letter = '\0', .takes_value = true},
    {.name = "jobs", .letter = 'j', .takes_value = true},
};

int usage_error(const char* format, const char* word) {
  std::string shown;
  append_escaped(shown, word);
  std::fprintf(stderr, format, shown.c_str());
  std::fputs(usage_line, stderr);
  return exit_status(program, tedinfo_status::failed);
}

// The whole run: the words, then the files.
int check_command_line(int argc, char** argv) {
  std::vector<const char*> words;
  bool play = false;
  play_mode mode;
  int jobs = static_cast<int>(core_count(max_jobs));
  option_reader reader{.argc = argc, .argv = argv, .rules = known_options};
  for (option_word word = next_option(reader); word.kind != option_word::done; word = next_option(reader)) {
    if (word.kind == option_word::error) return usage_error("tedinfo: %s\n", word.value.c_str());
    if (word.kind == option_word::operand) {
      words.push_back(argv[reader.next - 1]);
      continue;
    }
    const std::string_view name = word.rule->name;
    const char* value = word.value.c_str();
    if (name == "help") {
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
      return exit_status(program, tedinfo_status::clean);
    }
    if (name == "version") {
      std::fputs("tedinfo (DRUXted) " DRUXTED_VERSION "\n", stdout);
      return exit_status(program, tedinfo_status::clean);
    }
    if (name == "play") {
      play = true;
    } else if (name == "patch") {
      mode.patch = true;
    } else if (name == "replace-times") {
      mode.replace_times = true;
    } else if (name == "seconds") {
      std::optional<int> seconds = read_count(word.value, 1, max_play_seconds);
      if (!seconds) return usage_error("tedinfo: --seconds needs a whole number of seconds from 1 to 3600, not %s\n", value);
      mode.options.seconds = *seconds;
    } else if (name == "max-minutes") {
      std::optional<int> minutes = read_count(word.value, 1, max_search_minutes);
      if (!minutes) return usage_error("tedinfo: --max-minutes needs a whole number of minutes from 1 to 59, not %s\n", value);
      mode.options.max_minutes = *minutes;
    } else if (name == "jobs") {
      std::optional<int> count = read_count(word.value, 1, max_jobs);
      if (!count) return usage_error("tedinfo: --jobs needs a number from 1 to 1024, not %s\n", value);
      jobs = *count;
    }
  }
  if (mode.patch && !play) return usage_error("tedinfo: %s\n", "--patch works with --play only");
  if (mode.replace_times && !mode.patch) return usage_error("tedinfo: %s\n", "--replace-times works with --patch only");
  if (words.empty()) {
    std::fputs(usage_line, stderr);
    return exit_status(program, tedinfo_status::failed);
  }

  const std::vector<named_file> files = ted_files_named(words);
  bool clean = true;
  if (play) {
    clean = play_files(files, mode, play_workers(jobs, mode.options));  // within the memory ceiling
  } else {
    ted_file file;  // its buffer is reused from file to file
    for (const named_file& named : files) {
      if (!named.problem.empty()) {
        std::fflush(stdout);
        print_message(named.path, named.problem);
        clean = false;
      } else {
        clean = show_file(named.path, file) && clean;
      }
    }
  }
  return exit_status(program, clean ? tedinfo_status::clean : tedinfo_status::problems);
}

}  // namespace

int main(int argc, char** argv) {
  return run_program<tedinfo_status>(program, [&] { return check_command_line(argc, argv); });
}
