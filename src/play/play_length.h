// Finding how long a subtune plays, from the snapshots of its whole run, so
// that a play time can be suggested. The run feeds the search one snapshot
// at a time (with its cycle and the hash of the machine's state) until the
// answer is settled or the run reaches its horizon; the answer is then
// taken from everything the run has seen:
// - an exact loop: the whole machine state at a snapshot equal to that at
//   an earlier one proves that everything from there repeats. Its start
//   then moves back to where the sound first repeats with that period (a
//   muted track whose position differs between the first and the second
//   pass makes the state repeat a pass late). The length is the loop's
//   start plus one period. This settles the answer at once.
// - silence: nothing heard from some snapshot on to the end of the run,
//   after the tune has been heard. Settled once 30 seconds of it have
//   passed (or by a state repeat with nothing heard in the stretch that
//   repeats); at the horizon, a silence of at least 5 seconds counts.
// - a held tone: the sound stops changing after it has changed; the end is
//   where it froze. Settled by a state repeat in which it holds; otherwise
//   judged at the horizon, as silence is there: held to the end of the run,
//   for 5 seconds or more (a note held for longer than a silence that ends a
//   song may lie inside one that goes on). A tone held from the first sound
//   on is no length at all.
// - a loop of the sound alone (the state never repeats: a clock or counter
//   runs on): at the horizon, the earliest start and then the shortest
//   period of at least a second such that every snapshot from the start to
//   the end of the run equals the one a period later, with at least two
//   whole periods after the start.
// Every step costs constant time but for the one at which a loop is found
// and the final one, which cost time linear in the snapshots.
#pragma once

#include <cstdint>
#include <vector>

#include "play/sound_trace.h"

enum class length_end : std::uint8_t {
  searching,      // nothing found yet
  silence,        // nothing heard from `end` on
  state_loop,     // the whole state repeats; the sound from `intro` on repeats every `end - intro`
  sound_loop,     // the sound from `intro` on repeats every `end - intro` to the end of the run
  held_tone,      // the sound changed, and then held still from `end` on
  no_end,         // none of these by the horizon
  stopped,        // a problem ended the run first
  never_sounds,   // nothing heard in the time the tune is given to start
  never_changes,  // one held tone from the first sound on
  nothing_runs,   // no code of the tune runs after init
};

// What the search found; the cycles count from the start of init.
struct play_length {
  length_end how = length_end::searching;
  std::uint64_t end = 0;
  std::uint64_t intro = 0;
  bool operator==(const play_length&) const = default;
};

// The silence that settles the end, the shortest silence or held tone that
// ends a run at its horizon, and the shortest period of a loop, in seconds.
constexpr int settle_seconds = 30;
constexpr int min_silence_seconds = 5;
constexpr int min_loop_seconds = 1;

// The snapshots of a run: the sound, and the cycle each was taken at.
struct sound_trace {
  std::vector<sound_snapshot> sounds;
  std::vector<std::uint64_t> cycles;
};

// The search's state, kept from snapshot to snapshot.
struct length_search {
  play_length found;
  // Earlier states: an open-addressing table of hash -> snapshot index + 1
  // (0 for an empty slot).
  std::vector<std::uint64_t> state_keys;
  std::vector<std::uint32_t> state_index;
  std::size_t state_count = 0;
  // The first and the last snapshot heard, if any.
  bool heard = false;
  std::size_t first_heard = 0;
  std::size_t last_heard = 0;
  // The last snapshot that differs from the one before it (0: none), and
  // whether the sound changed after it was first heard.
  std::size_t last_change = 0;
  bool changed_after_heard = false;
  std::vector<std::uint32_t> scratch;  // for the final search
  // How many cycles two snapshots a period apart may be off the period as
  // the loop's start moves back: a raster line for snapshots at the tune's
  // pace, which a call or an interrupt gives at a fixed place (or a few
  // cycles late); half a frame once snapshots come at a running program's
  // sound writes, whose place in the frame follows the work its routine does
  // before them (a muted track's position, say, that differs from pass to
  // pass).
  std::uint64_t start_tolerance = cycles_per_line;
};

// The start tolerance for snapshots at a running program's sound writes:
// less than the frame between two of them, so that a pass of another count
// of snapshots still tells.
constexpr std::uint64_t write_start_tolerance = cycles_per_frame / 2;

// Starts a search.
void start_length_search(length_search& search);

// Takes the newest snapshot (the last of `trace`) with the hash of the
// machine's state when it was taken. True once the length is settled.
bool length_step(length_search& search, const sound_trace& trace, std::uint64_t state_hash);

// True when a state with this hash was taken with an earlier snapshot.
bool state_seen(const length_search& search, std::uint64_t state_hash);

// The result when the run has ended at `cycle`: what was settled, or what
// the whole run shows; stopped when a problem ended the run, never_sounds
// when nothing was heard.
play_length finish_length_search(length_search& search, const sound_trace& trace, std::uint64_t cycle,
                                 bool stopped);

// The longest play time suggested, 59:58: the word 3599 (59:59) stands for
// Unlimited, and minutes from 60 on are outside the format. A length found
// beyond it (a run of up to 60:00 with --seconds 3600) is suggested as this.
constexpr int longest_suggestion = 3598;

// The play time to suggest, in whole seconds (rounded, at least 1, at most
// longest_suggestion), or 0 when there is none.
int suggested_seconds(const play_length& length);

// A number of cycles as whole seconds, rounded to the nearest.
int rounded_seconds(std::uint64_t cycles);
