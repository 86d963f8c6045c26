// Running one subtune of a TED music file as the players do, and judging it:
// init called like a JSR and required to return, then either play called
// once per period or, without a play address, the tune's own interrupts
// doing the playing while the CPU waits; every problem that keeps the tune
// from playing, the notes that are no problem, and the trace of the sound
// registers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "play/play_length.h"
#include "play/ted_machine.h"
#include "ted/ted_reader.h"

// What a subtune run needs of a file: the image (the memory contents from
// $1001 on) and the header's addresses and timer.
struct ted_tune {
  std::string_view image;
  std::uint16_t init_address = 0;
  std::uint16_t play_address = 0;
  std::uint8_t timer_source = timer_source_default;
  std::uint16_t timer_value = default_timer_value;
  int subtune_count = 1;  // at least 1
};

// The tune that a reading of `bytes` found; the reading found a header.
ted_tune tune_of(const ted_reading& reading, std::string_view bytes);

enum class play_problem_kind : std::uint8_t {
  init_hangs,       // init does not return within 10 seconds
  play_overruns,    // a play call still runs when the next is due, twice in a row
  play_hangs,       // a play call does not return within a second
  interrupt_hangs,  // an interrupt does not get back to where the CPU waits within a second
  jam,              // a JAM opcode stopped the CPU
  brk,              // a BRK
  unknown_code,     // code fetched from memory the image did not load and the tune did not write
  stack_wraps,      // the stack wrapped around during init
  never_sounds,     // nothing heard in the first options.seconds
};

// A problem of a subtune; `address` is where it happened (the opcode, the
// code fetched, the CPU at the time limit), `cycle` when.
struct play_problem {
  play_problem_kind kind;
  std::uint16_t address = 0;
  std::uint64_t cycle = 0;
  bool operator==(const play_problem&) const = default;
};

struct play_options {
  // Emulated seconds each subtune runs at least, and in which it must be
  // heard; and the minutes after which the search for its length gives up.
  int seconds = 10;
  int max_minutes = 15;
};

// Limits of the options, as tedinfo takes them. A suggested play time stays
// below the trailer's 59:59, which means "Unlimited".
constexpr int max_play_seconds = 3600;
constexpr int max_search_minutes = 59;

// One subtune's run.
struct subtune_run {
  int subtune = 1;
  bool own_interrupts = false;  // no play address: the tune's interrupts play
  std::vector<play_problem> problems;
  std::uint64_t cycles = 0;        // emulated in all
  std::uint64_t init_cycles = 0;   // until init returned
  std::uint64_t longest_call = 0;  // the longest play call, or interrupt, in cycles
  // The cycles from one snapshot to the next: the play period, or a frame.
  std::uint64_t period = cycles_per_frame;
  // One snapshot at the start of each play call (or frame), the first when
  // init has returned.
  std::vector<sound_snapshot> trace;
  std::uint64_t first_snapshot_cycle = 0;
  std::vector<std::uint8_t> undocumented;  // opcodes used, ascending (JAM not among them)
  std::vector<std::uint16_t> rom_calls;    // ROM addresses called, ascending
  play_length length;                      // how long it plays
};

// The cycles between play calls: a frame for timer source 0, the timer
// value for source 2 with a value of the frame-speed table, a frame for
// anything else.
std::uint64_t play_period(const ted_tune& tune);

// Runs subtune `subtune` (from 1) of `tune` on `m` until a problem stops
// it, or for at least options.seconds of emulated time and then until its
// length is found or options.max_minutes have passed.
void run_subtune(ted_machine& m, const ted_tune& tune, int subtune, const play_options& options, subtune_run& run);

// True for the problems after which the run cannot go on.
bool stops_the_run(play_problem_kind kind);

// The problem as tedinfo words it after "subtune K: ".
std::string problem_text(const play_problem& problem, const ted_tune& tune, const play_options& options);
