// play_worst: the subtunes that cost the play check the most, timed: wall
// time against emulated time, and the snapshots the length search took.
//
//   play_worst [--max-minutes N] [--rounds R]
//
// Each case runs one subtune as `tedinfo --play` runs it (run_subtune, the
// length search included) until its horizon (default 15 emulated minutes):
// none of them ever settles its length. The tunes are 6502 code of our own,
// laid out here byte for byte:
// - held note: a note held, changed for one call every 8192 calls, with a
//   24-bit counter so that the state never repeats; called 8 times a frame,
//   the most snapshots a play address gives. Before the length search was
//   made linear this took hours.
// - the same, called once a frame.
// - main program: init never returns and changes the sound all the time, so
//   that the CPU runs every cycle of the run (snapshots once a frame).
// - fast interrupts: timer 1 every 300 cycles, each interrupt changing the
//   sound: the snapshots as dense as the tune's own interrupts give them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "play/play_run.h"

namespace {

// The image from $1001: the code at $100D.
std::string image_of(std::initializer_list<unsigned> code) {
  std::string image(0x100D - 0x1001, '\0');
  for (unsigned byte : code) image.push_back(static_cast<char>(byte));
  return image;
}

// init $100D: JMP init; JMP play; init sets voice 1 on at volume 8; play
// counts in $F0-$F2 and stores $80 at $FF0E when $F0 is 0 and $F1 a multiple
// of 32, else $40.
const std::string held_note = image_of({
    0x4C, 0x13, 0x10, 0x4C, 0x1E, 0x10, 0xA9, 0x18, 0x8D, 0x11, 0xFF, 0xA9, 0x02, 0x8D, 0x12, 0xFF, 0x60, 0xE6,
    0xF0, 0xD0, 0x06, 0xE6, 0xF1, 0xD0, 0x02, 0xE6, 0xF2, 0xA5, 0xF0, 0xD0, 0x0A, 0xA5, 0xF1, 0x29, 0x1F, 0xD0,
    0x04, 0xA9, 0x80, 0xD0, 0x02, 0xA9, 0x40, 0x8D, 0x0E, 0xFF, 0x60});

// SEI; voice 1 on; loop: count in $F0-$F2, $F1 into $FF0E, JMP loop.
const std::string main_program = image_of({0x78, 0xA9, 0x18, 0x8D, 0x11, 0xFF, 0xE6, 0xF0, 0xD0, 0x06, 0xE6, 0xF1,
                                            0xD0, 0x02, 0xE6, 0xF2, 0xA5, 0xF1, 0x8D, 0x0E, 0xFF, 0x4C, 0x13, 0x10});

// Hooks $0314, timer 1 alone at 300 cycles, voice 1 on, returns; the
// handler acknowledges, counts in $F0-$F2, $F1 into $FF0E, JMP $FCBE.
const std::string fast_interrupts = image_of({
    0x78, 0xA9, 0x2E, 0x8D, 0x14, 0x03, 0xA9, 0x10, 0x8D, 0x15, 0x03, 0xA9, 0x08, 0x8D, 0x0A, 0xFF, 0xA9, 0x2C,
    0x8D, 0x00, 0xFF, 0xA9, 0x01, 0x8D, 0x01, 0xFF, 0xA9, 0x18, 0x8D, 0x11, 0xFF, 0x58, 0x60, 0xA9, 0x08, 0x8D,
    0x09, 0xFF, 0xE6, 0xF0, 0xD0, 0x06, 0xE6, 0xF1, 0xD0, 0x02, 0xE6, 0xF2, 0xA5, 0xF1, 0x8D, 0x0E, 0xFF, 0x4C,
    0xBE, 0xFC});

struct worst_case {
  const char* name;
  const std::string* image;
  std::uint16_t play_address;
  int calls_per_frame;
};

int usage() {
  std::fputs("Usage: play_worst [--max-minutes N] [--rounds R]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  play_options options;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--max-minutes") == 0 && has_value) {
      options.max_minutes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && has_value) {
      rounds = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (options.max_minutes < 1 || options.max_minutes > max_search_minutes || rounds < 1) return usage();

  const worst_case cases[] = {
      {"held note, 8 calls a frame", &held_note, 0x1010, 8},
      {"held note, 1 call a frame", &held_note, 0x1010, 1},
      {"main program, CPU never idle", &main_program, 0, 1},
      {"timer interrupts every 300 cycles", &fast_interrupts, 0, 1},
  };
  auto machine = std::make_unique<ted_machine>();
  subtune_run run;
  std::printf("%d emulated minutes per case at most, the best of %d rounds\n", options.max_minutes, rounds);
  for (const worst_case& c : cases) {
    ted_tune tune;
    tune.image = *c.image;
    tune.init_address = 0x100D;
    tune.play_address = c.play_address;
    if (c.calls_per_frame > 1) {
      tune.timer_source = timer_source_frame_multiple;
      tune.timer_value = frame_speed_timer(c.calls_per_frame);
    }
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      run_subtune(*machine, tune, 1, options, run);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
    }
    const double emulated = double(run.cycles) / ted_clock_hz;
    std::printf("%-36s %7.0f emulated s in %6.3f wall s: %6.0f x real time; %8zu snapshots, %.0f ns each\n",
                c.name, emulated, best, emulated / best, run.trace.sounds.size(),
                best * 1e9 / double(std::max<std::size_t>(1, run.trace.sounds.size())));
  }
  return 0;
}
