// play_speed: how fast the play check runs, in emulated seconds per second
// of wall time, in all and per thread.
//
//   play_speed [-j N] [--rounds R] [--seconds S] [--step-waits] FILE.ted...
//
// Runs the check that `tedinfo --play` makes (check_ted_file) over the files
// on N threads (default 1), each file's subtunes one after the other, R
// times (default 5), and reports per round and as the median: the emulated
// time of all subtune runs, the wall time, their ratio, and that ratio per
// thread. Nothing is printed of the files themselves; the number of
// problems found is, as a check that the rounds did the same work. With
// --step-waits the CPU goes round the loops that only wait one round at a
// time (ted_machine::skip_idle off), for the speed before the skip.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "play/play_check.h"

namespace {

struct round_result {
  double wall_seconds = 0;
  double emulated_seconds = 0;
  std::size_t subtunes = 0;
  std::size_t problems = 0;
};

struct loaded_file {
  std::string path;
  std::string bytes;
};

round_result run_round(const std::vector<loaded_file>& files, int jobs, const play_options& options, bool step_waits) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<std::size_t> subtunes{0};
  std::atomic<std::size_t> problems{0};
  auto work = [&] {
    auto machine = std::make_unique<ted_machine>();
    machine->skip_idle = !step_waits;
    file_check check;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      check_ted_file(*machine, files[i].path, files[i].bytes, options, check);
      cycles += check.emulated_cycles;
      subtunes += check.runs.size();
      problems += check.problems.size();
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < jobs; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), double(cycles) / ted_clock_hz, subtunes, problems};
}

int usage() {
  std::fputs("Usage: play_speed [-j N] [--rounds R] [--seconds S] [--step-waits] FILE.ted...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = 1;
  int rounds = 5;
  play_options options;
  bool step_waits = false;
  std::vector<loaded_file> files;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if ((word == "-j" || word == "--rounds" || word == "--seconds") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value < 1) return usage();
      (word == "-j" ? jobs : word == "--rounds" ? rounds : options.seconds) = value;
      continue;
    }
    if (word == "--step-waits") {
      step_waits = true;
      continue;
    }
    if (word[0] == '-') return usage();
    std::ifstream in(word, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "play_speed: can't read %s\n", word.c_str());
      return 1;
    }
    files.push_back({word, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  if (files.empty()) return usage();

  std::printf("%zu files, %d thread%s, %d emulated seconds per subtune at least\n", files.size(), jobs,
              jobs == 1 ? "" : "s", options.seconds);
  std::vector<double> rates;
  for (int r = 1; r <= rounds; ++r) {
    const round_result result = run_round(files, jobs, options, step_waits);
    const double rate = result.emulated_seconds / result.wall_seconds;
    rates.push_back(rate);
    std::printf("round %d: %zu subtunes, %zu problems, %.0f emulated s in %.3f wall s: %.0f x real time, %.0f x per thread\n",
                r, result.subtunes, result.problems, result.emulated_seconds, result.wall_seconds, rate, rate / jobs);
  }
  std::sort(rates.begin(), rates.end());
  const double median = rates[rates.size() / 2];
  std::printf("median: %.0f x real time, %.0f x per thread\n", median, median / jobs);
  return 0;
}
