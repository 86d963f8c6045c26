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
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    "  -j, --jobs N      with --play: check on N threads, each on a subtune of a\n"
    "                    file (1 to 1024; default: the number of processors)\n"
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
// own, one with an escape (or CSI, 0xC2 0x9B) would drive the terminal.
void append_message(std::string& out, std::string_view path, std::string_view what) {
  out.append("tedinfo: ");
  append_escaped(out, path, escape_set::message);
  out.append(": ");
  append_escaped(out, what, escape_set::message);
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
};

// One file of a --play run, from the worker that reads it until its turn to
// be printed. Its subtunes run on any of the workers, each on one; the last
// to finish puts the file's output together and lets its bytes go.
struct play_job {
  enum class stage { reading, running, done };
  stage at = stage::reading;
  std::string bytes;
  ted_reading reading;
  ted_tune tune;
  int subtunes = 0;  // to run: 0 for a file without a header or that could not be read
  int claimed = 0;   // handed out to the workers
  int finished = 0;  // run
  bool out_of_memory = false;
  std::vector<subtune_check> parts;  // subtune k at k - 1
  play_output out;                   // once done
  int suggestions = 0;               // subtunes with a suggested play time
};

// What each worker keeps from subtune to subtune.
struct play_worker {
  ted_machine machine;
  subtune_run run;
  file_patch patch;
};

// The files of a --play run and who does what of them. A worker takes the
// earliest subtune that no one runs yet, else reads the next file: the file
// printed next is done first, and a file of many subtunes runs on all the
// workers. No file is taken up more than `window` files ahead of the one
// printed next, so that what waits to be printed stays bounded; a printed
// file's buffers go with it.
struct play_run_state {
  play_run_state(const std::vector<named_file>& files, const play_mode& how, std::size_t ahead)
      : paths(files), mode(how), window(ahead) {}

  const std::vector<named_file>& paths;
  const play_mode& mode;
  const std::size_t window;
  std::mutex lock;  // over everything below, and each job's stage and counts
  std::condition_variable changed;
  std::deque<std::unique_ptr<play_job>> open;  // the files from `printed` on that were taken up
  // The files read whose subtunes are not all handed out, by file number:
  // no more than one per thread that reads, room made for them at the start.
  std::vector<std::pair<std::size_t, play_job*>> ready;
  std::size_t printed = 0;    // the next file to print
  std::size_t next_file = 0;  // the next file to take up
  std::size_t reading = 0;    // files being read, whose subtunes are still to come
  std::size_t working = 0;    // worker threads still running
};

// A piece of work: reading file `file` (subtune 0), or running a subtune of it.
struct play_unit {
  play_job* job = nullptr;
  std::size_t file = 0;
  int subtune = 0;
};

// Under the lock: the next piece of work, or none for now.
play_unit next_unit(play_run_state& run) {
  if (!run.ready.empty()) {
    const auto [file, job] = run.ready.front();
    const int subtune = ++job->claimed;
    if (job->claimed == job->subtunes) run.ready.erase(run.ready.begin());
    return {.job = job, .file = file, .subtune = subtune};
  }
  if (run.next_file < run.paths.size() && run.next_file - run.printed < run.window) {
    run.open.push_back(std::make_unique<play_job>());
    ++run.reading;
    return {.job = run.open.back().get(), .file = run.next_file++, .subtune = 0};
  }
  return {};
}

void add_message(play_output& out, const std::string& path, std::string_view what) {
  append_message(out.messages, path, what);
}

// Reads the file of a job and finds its subtunes.
void read_job(const named_file& named, play_job& job) {
  if (!named.problem.empty()) {
    job.reading.problems.push_back(named.problem);
    return;
  }
  read_result read = read_ted_input(named.path, job.bytes);
  if (read.status != read_status::read) {
    job.reading.problems.push_back(reading_problem(read));
    return;
  }
  job.reading = read_ted_bytes(named.path, job.bytes);
  if (!job.reading.found) return;
  job.tune = tune_of(job.reading, job.bytes);
  job.parts.resize(static_cast<std::size_t>(job.tune.subtune_count));
  job.subtunes = job.tune.subtune_count;
}

// Puts a job's output together once every subtune has run, and lets go of
// what it no longer needs.
void finish_job(const std::string& path, const play_mode& mode, play_worker& worker, play_job& job) {
  play_output& out = job.out;
  try {
    if (job.out_of_memory) throw std::bad_alloc();
    std::vector<std::string> problems = std::move(job.reading.problems);
    std::string block;
    if (job.reading.found) finish_play_check(path, job.reading, job.parts, block, problems);
    for (const std::string& problem : problems) add_message(out, path, problem);
    out.clean = problems.empty();
    for (const subtune_check& part : job.parts) job.suggestions += part.suggestion > 0 ? 1 : 0;
    if (!mode.patch) {
      out.block = std::move(block);
    } else if (job.reading.found) {
      patch_file_times(path, job.reading.trailer, suggested_times(job.parts), mode.replace_times,
                       play_time_slack(), worker.patch);
      if (!worker.patch.left_out.empty()) {
        add_message(out, path, "left out of the patch: " + worker.patch.left_out);
        out.clean = false;
      } else {
        out.block = std::move(worker.patch.diff);
        out.patched = std::move(worker.patch.edit_path);
      }
    }
  } catch (const std::bad_alloc&) {
    // Only allocations throw: the file gets a problem, the others go on.
    out = play_output{};
    job.suggestions = 0;
    add_message(out, path, "out of memory");
  }
  std::string().swap(job.bytes);
  job.reading = ted_reading{};
  job.tune = ted_tune{};
  std::vector<subtune_check>().swap(job.parts);
}

// Does a piece of work, without the lock, then takes it to say so.
void do_unit(play_run_state& run, play_worker& worker, const play_unit& unit) {
  play_job& job = *unit.job;
  const std::string& path = run.paths[unit.file].path;
  bool last = false;
  if (unit.subtune == 0) {
    try {
      read_job(run.paths[unit.file], job);
    } catch (const std::bad_alloc&) {
      job.out_of_memory = true;
      job.subtunes = 0;
    }
    std::lock_guard<std::mutex> guard(run.lock);
    --run.reading;
    if (job.subtunes > 0) {
      job.at = play_job::stage::running;
      const auto at = std::find_if(run.ready.begin(), run.ready.end(),
                                   [&](const std::pair<std::size_t, play_job*>& other) { return other.first > unit.file; });
      run.ready.insert(at, {unit.file, &job});
    } else {
      last = true;
    }
  } else {
    bool failed = false;
    try {
      run_subtune_check(worker.machine, job.tune, job.reading, unit.subtune, run.mode.options, worker.run,
                        job.parts[static_cast<std::size_t>(unit.subtune - 1)]);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    std::lock_guard<std::mutex> guard(run.lock);
    job.out_of_memory = job.out_of_memory || failed;
    last = ++job.finished == job.subtunes;
  }
  if (last) {
    finish_job(path, run.mode, worker, job);
    std::lock_guard<std::mutex> guard(run.lock);
    job.at = play_job::stage::done;
  }
  run.changed.notify_all();
}

// A worker thread's loop: work until every piece is handed out.
void work(play_run_state& run, play_worker& worker) {
  std::unique_lock<std::mutex> guard(run.lock);
  for (;;) {
    const play_unit unit = next_unit(run);
    if (unit.job == nullptr) {
      // A file being read may still bring subtunes; a file printed lets
      // another be taken up.
      if (run.next_file == run.paths.size() && run.reading == 0) return;
      run.changed.wait(guard);
      continue;
    }
    guard.unlock();
    do_unit(run, worker, unit);
    guard.lock();
  }
}

// What the run's summary counts.
struct play_tally {
  std::size_t files = 0;
  std::size_t subtunes = 0;
  std::size_t suggestions = 0;
  std::size_t problems = 0;
};

void print_count(std::size_t count, const char* one, const char* many, const char* after) {
  std::fprintf(stderr, "%zu %s%s", count, count == 1 ? one : many, after);
}

// The most files taken up ahead of the one printed next, for `threads`
// workers: enough that the workers go on past a file that takes long, few
// enough that what waits to be printed stays small.
std::size_t print_window(unsigned threads) { return std::max<std::size_t>(64, std::size_t{32} * threads); }

// Checks the files on up to `jobs` threads (on this one when none can be
// made) and prints each file's messages and block in the order of the
// words, as soon as it and those before it are done; the output is the same
// on any number of threads. A run over more than one file ends with a
// summary line on standard error.
bool play_files(const std::vector<named_file>& paths, const play_mode& mode, int jobs) {
  const auto wanted = static_cast<unsigned>(std::max(jobs, 1));
  play_run_state run(paths, mode, print_window(wanted));
  run.working = wanted;
  run.ready.reserve(std::size_t{wanted} + 1);  // this thread too
  auto leave = [&] {
    {
      std::lock_guard<std::mutex> guard(run.lock);
      --run.working;
    }
    run.changed.notify_all();
  };
  worker_pool pool;
  const unsigned started = start_workers(pool, wanted, [&](unsigned) {
    try {
      auto worker = std::make_unique<play_worker>();
      work(run, *worker);
    } catch (...) {
      leave();
      throw;
    }
    leave();
  });
  for (unsigned t = started; t < wanted; ++t) leave();

  std::unique_ptr<play_worker> own;
  bool clean = true;
  play_tally tally;
  std::vector<std::string> patched;  // the edit texts patched so far, sorted
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::unique_ptr<play_job> job;
    {
      std::unique_lock<std::mutex> guard(run.lock);
      for (;;) {
        if (!run.open.empty() && run.open.front()->at == play_job::stage::done) break;
        if (run.working > 0) {
          run.changed.wait(guard);
          continue;
        }
        // No thread is left: this one does the work. Nothing to do while
        // the file is not done means that a thread that had taken part of
        // it failed: then it has no output.
        const play_unit unit = next_unit(run);
        if (unit.job == nullptr) break;
        guard.unlock();
        if (!own) own = std::make_unique<play_worker>();
        do_unit(run, *own, unit);
        guard.lock();
      }
      if (!run.open.empty()) {
        if (run.open.front()->at == play_job::stage::done) job = std::move(run.open.front());
        run.open.pop_front();
      }
      ++run.printed;
    }
    run.changed.notify_all();
    if (paths[i].problem.empty()) ++tally.files;
    if (!job) {
      clean = false;
      continue;
    }
    play_output& out = job->out;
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
    clean = clean && out.clean;
    tally.subtunes += static_cast<std::size_t>(job->subtunes);
    tally.suggestions += static_cast<std::size_t>(job->suggestions);
    tally.problems += static_cast<std::size_t>(std::count(out.messages.begin(), out.messages.end(), '\n'));
  }
  if (std::exception_ptr failure = join_workers(pool)) std::rethrow_exception(failure);
  if (tally.files > 1) {
    std::fflush(stdout);
    std::fputs("tedinfo: ", stderr);
    print_count(tally.files, "file", "files", ", ");
    print_count(tally.subtunes, "subtune", "subtunes", ", ");
    print_count(tally.suggestions, "play time suggested", "play times suggested", ", ");
    print_count(tally.problems, "problem", "problems", "\n");
  }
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
  append_escaped(shown, word, escape_set::message);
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
