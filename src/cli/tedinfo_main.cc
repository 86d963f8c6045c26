// tedinfo FILE...: prints what each TED music file holds as a block of
// "Key: value" lines, and reports its structural problems on standard error.
// With --play it also runs every subtune in the emulated machine, reports
// what keeps a tune from playing, adds notes to the block and suggests the
// play times the file lacks; files are then checked in parallel, and the
// output stays in the order of the words.
// Exit status (tedinfo_status): 0 when no file has a problem, 1 when one
// has, 2 for a usage error, standard output that cannot be written or no
// memory left.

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
#include <thread>
#include <vector>

#include "cli/cli_support.h"
#include "io/file_input.h"
#include "play/play_check.h"
#include "ted/ted_reader.h"
#include "threads/worker_pool.h"

#ifndef DRUXTED_VERSION
#define DRUXTED_VERSION "unknown"
#endif

namespace {

constexpr const char* program = "tedinfo";
constexpr const char* usage_line = "Usage: tedinfo [--play [--seconds N] [--max-minutes N] [-j N]] [--] FILE.ted...\n";
constexpr int max_jobs = 1024;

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

// Reads, checks and describes one file; true when it has no problem.
bool show_file(const char* path, ted_file& file) {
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
  for (const std::string& problem : reading.problems) std::fprintf(stderr, "tedinfo: %s: %s\n", path, problem.c_str());
  std::fwrite(reading.block.data(), 1, reading.block.size(), stdout);
  return reading.problems.empty();
}

// What checking one file with --play gives, kept until its turn to be printed.
struct play_output {
  std::string block;
  std::string messages;  // whole lines for standard error
  bool clean = false;
  bool done = false;
};

// What each worker keeps from file to file.
struct play_worker {
  ted_machine machine;
  std::string bytes;
  file_check check;
};

void play_file(const char* path, play_worker& worker, const play_options& options, play_output& out) {
  std::vector<std::string> problems;
  read_result read = read_ted_input(path, worker.bytes);
  if (read.status == read_status::read) {
    check_ted_file(worker.machine, path, worker.bytes, options, worker.check);
    problems = std::move(worker.check.problems);
    out.block = std::move(worker.check.block);
  } else {
    problems.push_back(reading_problem(read));
  }
  for (const std::string& problem : problems) out.messages.append("tedinfo: ").append(path).append(": ").append(problem).push_back('\n');
  out.clean = problems.empty();
}

// Checks the files on up to `jobs` threads (on this one when none can be
// made) and prints each file's messages and block in the order of the
// words, as soon as it and those before it are done.
bool play_files(const std::vector<const char*>& paths, const play_options& options, int jobs) {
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
      play_file(paths[i], worker, options, out);
    } catch (const std::bad_alloc&) {
      // Only allocations throw: the file gets a problem, the others go on.
      out = play_output{};
      out.messages.append("tedinfo: ").append(paths[i]).append(": out of memory\n");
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
  for (play_output& out : outputs) {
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
    std::fflush(stdout);
    std::fwrite(out.messages.data(), 1, out.messages.size(), stderr);
    std::fwrite(out.block.data(), 1, out.block.size(), stdout);
    clean = clean && out.done && out.clean;
    out = play_output{};
  }
  if (std::exception_ptr failure = join_workers(pool)) std::rethrow_exception(failure);
  return clean;
}

// A whole decimal number from `low` to `high`, or none.
std::optional<int> read_count(std::string_view text, int low, int high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

struct long_option {
  const char* name;
  bool takes_value;
};

constexpr long_option long_options[] = {
    {"help", false}, {"version", false}, {"play", false}, {"seconds", true}, {"max-minutes", true}, {"jobs", true},
};

// The long option that `name` names in full or as an unambiguous start.
const long_option* find_long_option(std::string_view name) {
  const long_option* found = nullptr;
  for (const long_option& option : long_options) {
    if (name == option.name) return &option;
    if (std::string_view(option.name).substr(0, name.size()) == name) {
      if (found) return nullptr;
      found = &option;
    }
  }
  return found;
}

int usage_error(const char* format, const char* word) {
  std::fprintf(stderr, format, word);
  std::fputs(usage_line, stderr);
  return exit_status(program, tedinfo_status::failed);
}

int default_jobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, max_jobs));
}

// The whole run: the words, then the files.
int check_command_line(int argc, char** argv) {
  std::vector<const char*> paths;
  bool options_ended = false;
  bool play = false;
  play_options options;
  int jobs = default_jobs();
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (options_ended || word[0] != '-' || word[1] == '\0') {
      paths.push_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      options_ended = true;
      continue;
    }
    std::string_view name;
    std::optional<std::string_view> value;
    if (word[1] == '-') {
      name = word + 2;
      if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      const long_option* option = find_long_option(name);
      if (!option) return usage_error("tedinfo: unknown option %s\n", word);
      name = option->name;
      if (option->takes_value && !value) {
        if (i + 1 == argc) return usage_error("tedinfo: option %s needs a value\n", word);
        value = argv[++i];
      } else if (!option->takes_value && value) {
        return usage_error("tedinfo: option %s takes no value\n", word);
      }
    } else if (std::strcmp(word, "-h") == 0) {
      name = "help";
    } else if (word[1] == 'j') {
      name = "jobs";
      if (word[2] != '\0') {
        value = word + 2;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usage_error("tedinfo: option %s needs a value\n", word);
      }
    } else {
      return usage_error("tedinfo: unknown option %s\n", word);
    }

    if (name == "help") {
      std::fputs(usage_line, stdout);
      return exit_status(program, tedinfo_status::clean);
    }
    if (name == "version") {
      std::fputs("tedinfo (DRUXted) " DRUXTED_VERSION "\n", stdout);
      return exit_status(program, tedinfo_status::clean);
    }
    if (name == "play") {
      play = true;
    } else if (name == "seconds") {
      std::optional<int> seconds = read_count(*value, 1, max_play_seconds);
      if (!seconds) return usage_error("tedinfo: --seconds needs a whole number of seconds from 1 to 3600, not %s\n", std::string(*value).c_str());
      options.seconds = *seconds;
    } else if (name == "max-minutes") {
      std::optional<int> minutes = read_count(*value, 1, max_search_minutes);
      if (!minutes) return usage_error("tedinfo: --max-minutes needs a whole number of minutes from 1 to 59, not %s\n", std::string(*value).c_str());
      options.max_minutes = *minutes;
    } else if (name == "jobs") {
      std::optional<int> count = read_count(*value, 1, max_jobs);
      if (!count) return usage_error("tedinfo: --jobs needs a number from 1 to 1024, not %s\n", std::string(*value).c_str());
      jobs = *count;
    }
  }
  if (paths.empty()) {
    std::fputs(usage_line, stderr);
    return exit_status(program, tedinfo_status::failed);
  }

  bool clean = true;
  if (play) {
    clean = play_files(paths, options, play_workers(jobs, options));  // within the memory ceiling
  } else {
    ted_file file;  // its buffer is reused from file to file
    for (const char* path : paths) clean = show_file(path, file) && clean;
  }
  return exit_status(program, clean ? tedinfo_status::clean : tedinfo_status::problems);
}

}  // namespace

int main(int argc, char** argv) {
  return run_program<tedinfo_status>(program, [&] { return check_command_line(argc, argv); });
}
