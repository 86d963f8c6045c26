/*
 * Renders subtunes in two passes over one shared run. The first, on the calling thread, loads each
 * file and turns its subtunes into a list of jobs with distinct output paths. In the second,
 * workers draw jobs from that list by an atomic index until it runs out. The list is complete
 * before a worker starts and stays unchanged afterwards, so only the counters and the failure flag
 * are atomic. The flag decides the returned status once the workers are joined.
 */
#include "player/collection_render.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <set>

#include "io/output_file.h"
#include "io/run_signals.h"
#include "player/file_render.h"
#include "player/player_console.h"
#include "sound/audio_file.h"
#include "text/text_ops.h"
#include "threads/worker_pool.h"

namespace {

struct render_job {
  std::size_t file;
  int subtune;
  std::string output;
};

struct collection_run {
  const player_settings* settings;
  const std::vector<collection_file>* files;
  std::vector<render_job> jobs;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
};

void show_progress(const collection_run& run) {
  if (!status_on_terminal()) return;
  show_status("druxplay: " + std::to_string(run.done.load()) + " of " + std::to_string(run.jobs.size()) +
              " subtunes rendered");
}

// Takes jobs until none is left or a stop signal comes in.
void render_worker(collection_run& run) {
  auto render = std::make_unique<tune_render>();
  loaded_tune tune;
  // SIZE_MAX stands for no tune loaded. A file's jobs are adjacent in the list, so a worker that
  // draws two of them in a row loads the file once.
  std::size_t loaded = SIZE_MAX;
  std::vector<std::int16_t> block;
  const int format = audio_format_for(".flac");
  for (;;) {
    if (stop_signal() != 0) return;
    // Each worker gets an index of its own. The counter runs past the end: 10 jobs and 4 workers
    // leave it at 14.
    const std::size_t i = run.next++;
    if (i >= run.jobs.size()) return;
    const render_job& job = run.jobs[i];
    const collection_file& file = (*run.files)[job.file];
    try {
      bool ok = true;
      if (loaded != job.file) {
        // Cleared before loading, so that a failed load can't leave a half-replaced tune marked as
        // the earlier file.
        loaded = SIZE_MAX;
        ok = load_tune(file.path, tune);
        if (ok) loaded = job.file;
      }
      if (ok) {
        make_directories(dir_part(job.output));
        const int seconds = play_seconds(*run.settings, tune, job.subtune, true, render->source);
        ok = render_to_file(tune, job.subtune, settings_for(*run.settings, seconds), job.output, format, *render,
                            block);
      }
      if (!ok) run.failed = true;
    } catch (const std::bad_alloc&) {
      // Only allocations throw: this subtune fails, the others go on.
      report(file.path, "out of memory");
      run.failed = true;
      loaded = SIZE_MAX;
    }
    // Failed jobs count too, so the progress still reaches the total.
    ++run.done;
    show_progress(run);
  }
}

}  // namespace

druxplay_status render_collection(const player_settings& settings, const std::vector<collection_file>& files,
                                  std::string folder) {
  collection_run run;
  run.settings = &settings;
  run.files = &files;
  if (folder.back() != '/') folder.push_back('/');
  // Every file is read once here for its subtunes; the workers read it again.
  std::set<std::string> outputs;
  {
    loaded_tune tune;
    for (std::size_t f = 0; f < files.size(); ++f) {
      end_if_stopped();
      if (!load_tune(files[f].path, tune)) {
        run.failed = true;
        continue;
      }
      if (settings.subtune_given && !has_subtune(tune, settings.subtune)) {
        run.failed = true;
        continue;
      }
      const int first = settings.subtune_given ? settings.subtune : 1;
      const int last = settings.subtune_given ? settings.subtune : tune.subtunes;
      for (int k = first; k <= last; ++k) {
        std::string output = folder + files[f].name + "-" + std::to_string(k) + ".flac";
        // Two files both named "a" would each give a-1.flac; the later job is dropped, so no two
        // workers write to one path.
        if (!outputs.insert(output).second) {
          report(tune.path, "subtune " + std::to_string(k) + " would be rendered to " + output +
                                ", as a file before it was");
          run.failed = true;
          continue;
        }
        run.jobs.push_back({f, k, std::move(output)});
      }
    }
  }
  if (!run.jobs.empty()) make_directories(folder);
  show_progress(run);
  const unsigned wanted = settings.jobs != 0 ? static_cast<unsigned>(settings.jobs) : core_count(max_render_threads);
  // Never more threads than jobs: 3 jobs with 8 wanted start 3, and an empty list starts none.
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(run.jobs.size(), wanted));
  worker_pool pool;
  if (start_workers(pool, threads, [&run](unsigned) { render_worker(run); }) == 0 && !run.jobs.empty()) {
    render_worker(run);  // no thread could be made: the work is done here
  }
  // The workers hold a reference to run, so they must be joined before it goes out of scope or its
  // failure flag is read.
  const std::exception_ptr failure = join_workers(pool);
  close_status();
  if (failure) std::rethrow_exception(failure);
  end_if_stopped();
  return run.failed ? druxplay_status::failed : druxplay_status::clean;
}
