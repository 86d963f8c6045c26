// Finding how long a subtune plays, from the snapshots of its run, so that
// a play time can be suggested:
// - silence: the tune ends where 5 seconds begin in which nothing is heard,
//   silence at the very start not counted;
// - an exact loop: the whole machine state at the start of a snapshot equal
//   to that at an earlier one (by their hashes); the length is the time of
//   the later one, the intro plus one pass;
// - a loop of the sound: the last stretch of snapshots (one period, at least
//   5 seconds and at most 3 minutes) repeats the one a period before, and the
//   one before that; the length is where the repetition starts plus one
//   period.
// The search is fed one snapshot at a time as the run makes them, and says
// when it has found the length, so that the run can stop.
#pragma once

#include <cstdint>
#include <vector>

#include "play/ted_machine.h"

enum class length_end : std::uint8_t {
  searching,     // nothing found yet
  silence,       // nothing heard from `end` on
  state_loop,    // the machine at `end` is as it was at `intro`
  sound_loop,    // the sound from `intro` on repeats every `end - intro`
  no_end,        // neither by the cap
  stopped,       // a problem ended the run first
  never_sounds,  // nothing heard in the time the tune is given to start
};

// What the search found; the cycles count from the start of init.
struct play_length {
  length_end how = length_end::searching;
  std::uint64_t end = 0;
  std::uint64_t intro = 0;
  bool operator==(const play_length&) const = default;
};

// The shortest silence that ends a tune, the shortest and longest period of a
// loop of the sound, in seconds.
constexpr int silence_seconds = 5;
constexpr int min_loop_seconds = 5;
constexpr int max_loop_seconds = 180;

// The search's state, kept from snapshot to snapshot.
struct length_search {
  std::uint64_t first_cycle = 0;  // of snapshot 0
  std::uint64_t period = cycles_per_frame;
  play_length found;
  // Earlier states: an open-addressing table of hash -> snapshot index + 1
  // (0 for an empty slot).
  std::vector<std::uint64_t> state_keys;
  std::vector<std::uint32_t> state_index;
  std::size_t state_count = 0;
  // The last snapshot heard, whether there was one, and the cycle of the
  // first (never before it).
  bool heard = false;
  std::size_t last_heard = 0;
  std::uint64_t first_heard = never;
  // A loop of the sound that waits for its third pass: start and period in
  // snapshots; a period of 0 when there is none.
  std::size_t loop_start = 0;
  std::size_t loop_period = 0;
  std::size_t next_loop_check = 0;
};

// Starts a search for snapshots `period` cycles apart, the first at `first_cycle`.
void start_length_search(length_search& search, std::uint64_t first_cycle, std::uint64_t period);

// Takes the newest snapshot (the last of `trace`) with the hash of the
// machine's state when it was taken. True once the length is found.
bool length_step(length_search& search, const std::vector<sound_snapshot>& trace, std::uint64_t state_hash);

// The result when the run has ended at `cycle` without the length found:
// stopped (a problem ended the run), never_sounds or no_end.
play_length finish_length_search(const length_search& search, std::uint64_t cycle, bool stopped, bool sounded);

// The play time to suggest, in whole seconds (rounded, at least 1), or 0
// when there is none.
int suggested_seconds(const play_length& length);

// A number of cycles as whole seconds, rounded to the nearest.
int rounded_seconds(std::uint64_t cycles);
