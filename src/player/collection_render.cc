#include "player/collection_render.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

#include "io/output_file.h"
#include "io/run_signals.h"
#include "play/play_check.h"
#include "player/file_render.h"
#include "player/player_console.h"
#include "sound/audio_file.h"
#include "text/text_ops.h"
#include "threads/worker_pool.h"

namespace {

constexpr std::size_t no_file = static_cast<std::size_t>(-1);

// The renders are taken in order, file by file and subtune by subtune, from
// one place: nothing is kept per subtune.
struct collection_run {
  const player_settings* settings;
  std::vector<collection_file>* files;
  std::string folder;
  std::mutex lock;
  std::size_t file = 0;  // the next render, under the lock
  int subtune = 0;
  std::size_t total = 0;
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
};

// The output of a file's subtune.
std::string output_of(const collection_run& run, const collection_file& file, int subtune) {
  std::string output = run.folder;
  output.append(file.name).append("-").append(std::to_string(subtune));
  output.append(audio_extension(run.settings->format));
  return output;
}

// The next render to do, or false when none is left.
bool next_render(collection_run& run, std::size_t& file, int& subtune) {
  std::lock_guard<std::mutex> guard(run.lock);
  const std::vector<collection_file>& files = *run.files;
  for (; run.file < files.size(); ++run.file) {
    const collection_file& f = files[run.file];
    if (run.subtune < f.first) run.subtune = f.first;
    if (run.subtune <= f.last) {
      file = run.file;
      subtune = run.subtune++;
      return true;
    }
    run.subtune = 0;
  }
  return false;
}

void show_progress(const collection_run& run) {
  if (!status_on_terminal()) return;
  show_status("druxplay: " + std::to_string(run.done.load()) + " of " + std::to_string(run.total) +
              " subtunes rendered");
}

// Why the folder `dir` could not be made: the error of the first folder on
// its path, from the top down, that cannot be made (a folder that may not
// be written, say: the file in it would only tell that it has no folder).
int folder_error(std::string_view dir) {
  std::string path;
  for (std::size_t at = 0; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    path.assign(dir.substr(0, at));
    if (path.empty() || path == "." || path == "..") continue;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// The folder of an output is there, or it is reported why not.
bool folder_ready(const std::string& output) {
  const std::string_view dir = dir_part(output);
  make_directories(dir);
  struct stat info {};
  if (::stat(std::string(dir).c_str(), &info) == 0) return true;
  const int error = folder_error(dir);
  if (error == 0) return true;
  report(output, std::string("can't create: ") + std::strerror(error));
  return false;
}

// Takes renders until none is left or a stop signal comes in.
void render_worker(collection_run& run) {
  auto render = std::make_unique<tune_render>();
  loaded_tune tune;
  std::size_t loaded = no_file;
  std::vector<std::int16_t> block;
  render_output output;
  output.format = run.settings->format;
  std::size_t f = 0;
  int subtune = 0;
  for (;;) {
    if (stop_signal() != 0) return;
    if (!next_render(run, f, subtune)) return;
    const collection_file& file = (*run.files)[f];
    try {
      bool ok = true;
      if (loaded != f) {
        loaded = no_file;
        ok = load_tune(file.path, tune);
        if (ok) loaded = f;
      }
      if (ok) {
        output.path = output_of(run, file, subtune);
        ok = folder_ready(output.path) && render_subtune(*run.settings, tune, subtune, output, *render, block);
      }
      if (!ok) run.failed = true;
    } catch (const std::bad_alloc&) {
      // Only allocations throw: this subtune fails, the others go on.
      report(file.path, "out of memory");
      run.failed = true;
      loaded = no_file;
    }
    ++run.done;
    show_progress(run);
  }
}

// Links every file to the file before it with the same name, through the
// files sorted by name.
void link_same_names(std::vector<collection_file>& files) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].name < files[b].name; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool same = i > 0 && files[order[i]].name == files[order[i - 1]].name;
    files[order[i]].same_name = same ? order[i - 1] : no_file;
  }
}

}  // namespace

unsigned render_workers(unsigned jobs) {
  const std::size_t worker = play_worker_memory(play_options{}) + render_fixed_memory;
  const std::size_t fit = std::max<std::size_t>(1, play_memory_ceiling / worker);
  return static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), fit));
}

druxplay_status render_collection(const player_settings& settings, std::vector<collection_file>& files,
                                  std::string folder) {
  collection_run run;
  run.settings = &settings;
  run.files = &files;
  if (folder.back() != '/') folder.push_back('/');
  run.folder = folder;
  link_same_names(files);
  // Every file is read once here for its subtunes; the workers read it again.
  {
    loaded_tune tune;
    for (collection_file& file : files) {
      end_if_stopped();
      file.first = 1;
      file.last = 0;
      file.name_taken = file.same_name == no_file ? 0 : files[file.same_name].name_taken;
      if (!load_tune(file.path, tune)) {
        run.failed = true;
        continue;
      }
      if (settings.subtune_given && !has_subtune(tune, settings.subtune)) {
        run.failed = true;
        continue;
      }
      file.first = settings.subtune_given ? settings.subtune : 1;
      file.last = settings.subtune_given ? settings.subtune : tune.subtunes;
      // An earlier file of the same name has its outputs first: from 1 to
      // the most subtunes of those (or -s's one).
      const int taken = file.same_name == no_file ? 0 : files[file.same_name].name_taken;
      file.name_taken = std::max(taken, file.last);
      for (; file.first <= file.last && file.first <= taken; ++file.first) {
        report(tune.path, "subtune " + std::to_string(file.first) + " would be rendered to " +
                              output_of(run, file, file.first) + ", as a file before it was");
        run.failed = true;
      }
      if (file.last >= file.first) run.total += static_cast<std::size_t>(file.last - file.first + 1);
    }
  }
  if (run.total != 0) make_directories(folder);
  show_progress(run);
  const unsigned wanted = settings.jobs != 0 ? static_cast<unsigned>(settings.jobs) : core_count(max_render_threads);
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(run.total, render_workers(wanted)));
  worker_pool pool;
  if (start_workers(pool, threads, [&run](unsigned) { render_worker(run); }) == 0 && run.total != 0) {
    render_worker(run);  // no thread could be made: the work is done here
  }
  const std::exception_ptr failure = join_workers(pool);
  close_status();
  if (failure) std::rethrow_exception(failure);
  end_if_stopped();
  return run.failed ? druxplay_status::failed : druxplay_status::clean;
}
