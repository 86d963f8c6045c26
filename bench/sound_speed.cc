// Measures how fast druxplay's rendering runs: every subtune of the files
// named, rendered for its play time (the file's, else 3:00, or --seconds)
// the way druxplay renders, without writing the samples anywhere. Each
// subtune is timed on the thread's own CPU clock, so the figure is times
// real time per core however many threads run; the machine and the chip
// alone (the level's steps, no resampling) are timed apart, to show where the time goes.
//
//   sound_speed [-j N] [--rounds R] [--seconds S] [--step-waits] FILE.ted...
//
// With --step-waits the CPU goes round the loops that only wait one round at
// a time (ted_machine::skip_idle off), for the speed before the skip.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/tune_render.h"
#include "io/file_input.h"

namespace {

// CPU time used by the calling thread alone, so a difference means something only between two
// calls on the same thread; time spent waiting for a core doesn't count.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// `file` indexes the list of loaded files, `subtune` counts from 1, and `seconds` is at least 1.
struct job {
  std::size_t file;
  int subtune;
  int seconds;
};

// Each thread adds to its own copy, so no locking is needed; main sums them after the join.
struct totals {
  double audio = 0;        // seconds rendered
  double render_cpu = 0;   // the whole rendering
  double machine_cpu = 0;  // the machine and the chip alone
};

struct file_data {
  std::string path;
  std::string bytes;
  ted_reading reading;
};

// The machine runs the tune and the chip synthesises it, as a rendering
// does, with nothing resampled.
void machine_and_chip(tune_source& source, const file_data& f, int subtune, int seconds, std::vector<sound_write>& writes,
                      std::vector<level_step>& steps) {
  ted_sound chip;
  unsigned level = 0;
  writes.clear();
  start_tune(source, f.reading, f.bytes, subtune, writes);
  const auto ticks = static_cast<std::uint64_t>(seconds * sound_tick_hz);
  constexpr std::uint64_t slice = 4096;
  for (std::uint64_t at = 0; at < ticks; at += slice) {
    run_tune_to(source, (at + slice) * cycles_per_tick, writes);
    std::size_t take = 0;
    while (take < writes.size() && writes[take].cycle / cycles_per_tick < at + slice) ++take;
    steps.clear();
    synthesise_steps(chip, writes.data(), take, at + slice, level, steps);
    writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(take));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = 1;
  int rounds = 3;
  int fixed_seconds = 0;
  bool step_waits = false;
  std::vector<file_data> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      fixed_seconds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--step-waits") == 0) {
      step_waits = true;
    } else {
      file_data f;
      f.path = argv[i];
      if (read_file(f.path, f.bytes, max_ted_file_size + 1).status != read_status::read) {
        std::fprintf(stderr, "sound_speed: can't read %s\n", argv[i]);
        return 1;
      }
      f.reading = read_ted_bytes(f.path, f.bytes);
      if (!f.reading.found) {
        std::fprintf(stderr, "sound_speed: %s is not a TED music file\n", argv[i]);
        return 1;
      }
      files.push_back(std::move(f));
    }
  }
  if (files.empty()) {
    std::fputs("usage: sound_speed [-j N] [--rounds R] [--seconds S] [--step-waits] FILE.ted...\n", stderr);
    return 2;
  }
  std::vector<job> work;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const ted_reading& r = files[f].reading;
    const int subtunes = std::max(1, int{r.header.subtune_count});
    for (int k = 1; k <= subtunes; ++k) {
      const std::size_t at = static_cast<std::size_t>(k - 1);
      const std::uint16_t word = at < r.trailer.play_time_count ? r.trailer.play_times[at] : 0;
      const int seconds = fixed_seconds != 0 ? fixed_seconds : (word == 0 || word == unlimited_play_time) ? 180 : word;
      work.push_back({f, k, seconds});
    }
  }
  std::printf("%zu files, %zu subtunes, %d thread(s)\n", files.size(), work.size(), jobs);
  std::vector<double> speeds;
  std::vector<double> machine_speeds;
  for (int round = 1; round <= rounds; ++round) {
    std::atomic<std::size_t> next{0};
    std::vector<totals> per_thread(static_cast<std::size_t>(jobs));
    const auto wall_start = std::chrono::steady_clock::now();
    auto worker = [&](totals& t) {
      auto render = std::make_unique<tune_render>();
      auto source = std::make_unique<tune_source>();
      source->machine->skip_idle = !step_waits;
      render->source.machine->skip_idle = !step_waits;
      std::vector<std::int16_t> block(8192);
      std::vector<sound_write> writes;
      std::vector<level_step> steps;
      for (std::size_t i; (i = next++) < work.size();) {
        const job& j = work[i];
        const file_data& f = files[j.file];
        double start = thread_seconds();
        machine_and_chip(*source, f, j.subtune, j.seconds, writes, steps);
        t.machine_cpu += thread_seconds() - start;
        render_settings settings;
        settings.frames = std::uint64_t(j.seconds) * std::uint64_t(settings.rate);
        std::string error;
        start = thread_seconds();
        if (!start_render(*render, f.reading, f.bytes, j.subtune, settings, error)) std::abort();
        while (!render_done(*render)) render_samples(*render, block.data(), block.size());
        t.render_cpu += thread_seconds() - start;
        t.audio += j.seconds;
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) threads.emplace_back(worker, std::ref(per_thread[static_cast<std::size_t>(t)]));
    for (std::thread& thread : threads) thread.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    totals sum;
    for (const totals& t : per_thread) {
      sum.audio += t.audio;
      sum.render_cpu += t.render_cpu;
      sum.machine_cpu += t.machine_cpu;
    }
    speeds.push_back(sum.audio / sum.render_cpu);
    machine_speeds.push_back(sum.audio / sum.machine_cpu);
    std::printf("round %d: %.0f s of audio; rendering %.2f CPU s, %.0f x real time per core; the machine and the "
                "chip alone %.2f CPU s, %.0f x; %.2f s wall\n",
                round, sum.audio, sum.render_cpu, speeds.back(), sum.machine_cpu, machine_speeds.back(), wall);
  }
  std::sort(speeds.begin(), speeds.end());
  std::sort(machine_speeds.begin(), machine_speeds.end());
  std::printf("median of %d rounds: rendering at %.0f x real time per core (the machine and the chip alone %.0f x)\n",
              rounds, speeds[speeds.size() / 2], machine_speeds[machine_speeds.size() / 2]);
  return 0;
}
