// Running one subtune of a TED music file as the players do, and judging it.
//
// The run itself is the subtune driver: init called like a JSR and required
// to return, then either play called once per period (a call due while the
// one before still runs starts as that returns, late) or, without a play
// address, the tune's own interrupts doing the playing while the CPU waits;
// without a play address an init that is still running after the init
// limit is the program playing, and goes on as the main program. The driver
// presses the subtune's key from the trailer as a player does, and steers
// the KERNAL's interrupt entry and exit through the machine's ROM stubs. A
// player drives it step by step:
//
//   std::vector<sound_write> log;
//   subtune_driver driver;
//   start_subtune(driver, machine, tune, subtune);
//   machine.sound_log = &log;
//   for (std::uint64_t t = chunk; driver.phase != run_phase::ended; t += chunk) {
//     while (advance_subtune(driver, t) == driver_event::snapshot || ... init_returned) {}
//     ... render the writes in `log` up to cycle t, then clear it ...
//   }
//
// (advance_subtune returns `reached` at t, or `ended` when a problem stopped
// the tune: driver.problems says which.) The cycles count from the start of
// init; the sound registers start as machine.ted holds them after
// start_subtune.
//
// The judge (run_subtune) is built on the same driver: it takes a snapshot
// of the sound and of the state at every snapshot event, finds the length,
// and names every problem that keeps the tune from playing and the notes
// that are no problem.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "play/play_length.h"
#include "play/sound_trace.h"
#include "play/ted_machine.h"
#include "ted/ted_reader.h"

// What a subtune run needs of a file: the image (the memory contents from
// $1001 on), the header's addresses and timer, and the trailer's keys.
struct ted_tune {
  std::string_view image;
  std::uint16_t init_address = 0;
  std::uint16_t play_address = 0;
  std::uint8_t timer_source = timer_source_default;
  std::uint16_t timer_value = default_timer_value;
  int subtune_count = 1;  // at least 1
  bool has_key_data = false;
  std::uint8_t key_delay = 0;  // tenths of a second
  std::size_t key_press_count = 0;
  std::array<std::uint8_t, max_subtunes> key_presses{};  // per subtune; no_key for none
};

// The tune that a reading of `bytes` found; the reading found a header.
ted_tune tune_of(const ted_reading& reading, std::string_view bytes);

enum class play_problem_kind : std::uint8_t {
  init_hangs,       // init (with a play address) does not return within 10 seconds
  play_overruns,    // every play call for a second takes longer than a frame: the routine never keeps up
  play_hangs,       // a play call does not return within a second
  interrupt_hangs,  // an interrupt does not get back to where the CPU waits within a second
  jam,              // a JAM opcode stopped the CPU
  brk,              // a BRK that ends the music: into the monitor from a call, or silence after it
  unknown_code,     // code fetched from memory the image did not load and the tune did not write
  stack_wraps,      // the stack wrapped around during init
  never_sounds,     // nothing heard in the first options.seconds
  nothing_runs,     // no play address, and no code of the tune runs after init
  never_changes,    // one held tone from the first sound on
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
  // False: the run ends once it is known whether the tune is heard (a
  // player that only asks that, with a play time of its own).
  bool find_length = true;
};

// Limits of the options, as tedinfo takes them. A suggested play time stays
// below the trailer's 59:59, which means "Unlimited".
constexpr int max_play_seconds = 3600;
constexpr int max_search_minutes = 59;

// Init must return within this many cycles (10 seconds; for a subtune with
// a key press, 10 seconds after the key goes down), a play call or an
// interrupt within a second.
constexpr std::uint64_t init_limit = 10 * std::uint64_t{ted_clock_hz};
constexpr std::uint64_t call_limit = ted_clock_hz;
// A player presses the subtune's key after the key delay (a delay of 0 as
// 1.1 seconds) and holds it for 45 ms.
constexpr std::uint64_t zero_key_delay_cycles = ted_clock_hz * 11 / 10;
constexpr std::uint64_t key_hold_cycles = ted_clock_hz * 45 / 1000;
// Snapshots at the tune's own interrupts are at least this far apart: a
// little less than the 2,216 cycles between the fastest play calls (eight a
// frame), so that a tune that runs from its own timer at that pace has a
// snapshot at every interrupt though one may come a few cycles late.
constexpr std::uint64_t min_snapshot_gap = 2200;

// Where a subtune's run stands.
enum class run_phase : std::uint8_t {
  init,          // init runs, called like a JSR
  main_program,  // without a play address, init went on past the init limit: the program plays from it
  waiting,       // the CPU waits at the trap for the next play call or interrupt
  in_call,       // a play call runs
  in_interrupt,  // an interrupt taken while the CPU waited runs
  ended,         // a problem ended the run
};

// Why advance_subtune() came back.
enum class driver_event : std::uint8_t {
  reached,        // the cycle asked for
  init_returned,  // init returned, at cpu.cycles
  snapshot,       // the tune's pace: a play call is about to start, an interrupt into the tune's code was
                  // taken, or (without a play address) a frame passed without one
  between,        // an interrupt into the tune's code at its pace, too soon after the last snapshot to be one,
                  // or a later change of the sound registers in the frame of a program that plays from its
                  // main loop (between_kind says which)
  ended,          // a problem ended the run
};

// What a snapshot event was: a play call, an interrupt, a frame without
// either, or the first change of the sound registers in a frame of a
// program that plays from its own main loop.
enum class snapshot_kind : std::uint8_t { call, interrupt, frame, write };

// The parts of a subtune's run, each with the functions (in play_run.cc)
// that change it.

// The key press from the trailer: the key (no_key for none), when it goes
// down and up, and how far the driver has got with it.
struct key_schedule {
  std::uint8_t key = no_key;
  std::uint64_t down_at = never;
  std::uint64_t up_at = never;
  int stage = 0;  // 0 before the press, 1 held, 2 released (or no key)
};

// The play calls of a tune with a play address: their slots, the call due,
// and the calls that ran late. As the timer's interrupt on the machine, a
// slot that passes while a call runs leaves the next call pending: it
// starts as soon as the one before returns, late, and the slots beyond one
// that pass meanwhile are lost.
struct call_schedule {
  bool calls = false;  // a play address: the driver calls play
  // The cycles between slots, and the next slot.
  std::uint64_t period = cycles_per_frame;
  std::uint64_t next_slot = never;
  bool due = false;        // a slot has come; the call starts once the one before has returned
  std::uint64_t due_at = 0;  // the slot it is due from
  bool announced = false;  // its snapshot event was given
  bool overran = false;    // the call under way ran past the next slot: the next call is late
  std::uint64_t sound_writes = 0;  // the machine's count of sound writes when the call under way began
  // A tune whose init left an interrupt of its own on, as long as no play
  // call has written the sound registers: its interrupts give the
  // snapshots, and a play call only where none came since the call before.
  bool paced_by_interrupts = false;
  // The calls that started late, and by how many cycles at most.
  std::uint64_t late_calls = 0;
  std::uint64_t latest = 0;
  // The start of the calls in a row, up to the last one returned, that each
  // took longer than a frame (never: the last one did not): a routine that
  // keeps this up for a second never keeps up with its calls.
  std::uint64_t slow_since = never;
};

// The pacing of the snapshots: the last one and what it was, the frame
// slots of a tune without a play address, and how a program that plays
// from its main loop gives its own.
struct snapshot_pacing {
  std::uint64_t next_frame = never;     // without a play address, the next frame slot
  std::uint64_t last = never;           // the cycle of the last snapshot event
  snapshot_kind last_kind = snapshot_kind::call;  // and what it was
  bool paced_since_slot = false;        // a snapshot at an interrupt or a sound change since the last slot
  snapshot_kind between_kind = snapshot_kind::interrupt;  // what the last `between` event was
  // A program that plays from its main loop: the next change of the sound
  // registers is a snapshot (none was since the frame began).
  bool write_armed = false;
  // The last interrupt at the tune's pace, and the cycles from the one
  // before it (never: none yet). Interrupts slower than the frame pace the
  // tune alone: a frame slot between two of them is no snapshot.
  std::uint64_t last_paced = never;
  std::uint64_t paced_gap = never;
};

// A BRK outside a call that went on into the monitor, which waits with
// interrupts enabled: the first one's address and cycle.
struct monitor_brk {
  bool entered = false;
  std::uint16_t address = 0;
  std::uint64_t cycle = 0;
};

// Init, and the main program that an init without a play address may go
// on as.
struct main_program_state {
  // The cycle by which init must have returned (or, without a play
  // address, goes on as the main program).
  std::uint64_t init_deadline = init_limit;
  std::uint64_t init_cycles = 0;  // until init returned
  bool plays_from_init = false;   // init went on as the main program
};

// A subtune's run, step by step: the sum of its parts.
struct subtune_driver {
  ted_machine* machine = nullptr;
  ted_tune tune;
  int subtune = 1;
  run_phase phase = run_phase::init;
  std::vector<play_problem> problems;  // in the order they happened
  std::uint64_t longest_call = 0;      // the longest play call, or interrupt from waiting, in cycles
  std::uint64_t busy_since = 0;        // the start of the call or interrupt under way
  std::uint64_t tune_interrupts = 0;   // interrupts into the tune's code after init returned
  key_schedule key;
  call_schedule calls;
  snapshot_pacing pace;
  monitor_brk brk;
  main_program_state program;
};

// Powers the machine on for subtune `subtune` (from 1) of `tune` and starts
// its init, with I set as from a player's interrupt, or, for a tune without
// a play address that runs with the ROM selected, clear as BASIC's SYS
// leaves it. The machine and the tune's image must outlive the driver's use.
void start_subtune(subtune_driver& driver, ted_machine& m, const ted_tune& tune, int subtune);

// Runs the subtune on until cpu.cycles reaches `until` (at the instruction
// boundary at or past it) or an event the caller may want to look at first.
driver_event advance_subtune(subtune_driver& driver, std::uint64_t until);

// The caller took the last `between` event as a snapshot.
void note_between_as_snapshot(subtune_driver& driver);

// Where the subtune starts to play, as far as the driver knows it: the later
// of init's return and the key press; while init runs, its deadline for a
// tune with a play address and the start for one without (whose init may be
// the program that plays). A tune is given its seconds to be heard from
// there.
std::uint64_t play_start(const subtune_driver& driver);

// One subtune's run, as judged.
struct subtune_run {
  int subtune = 1;
  bool own_interrupts = false;     // no play address: the tune's interrupts, or its main program, play
  bool init_returns = true;        // false: init went on as the main program
  std::vector<play_problem> problems;
  std::uint64_t cycles = 0;        // emulated in all
  std::uint64_t init_cycles = 0;   // until init returned
  std::uint64_t longest_call = 0;  // the longest play call, or interrupt, in cycles
  // Play calls that started late, as the one before still ran at their slot,
  // and the most cycles one started after its slot.
  std::uint64_t late_calls = 0;
  std::uint64_t latest_call = 0;
  // The cycles between play calls (or frame snapshots).
  std::uint64_t period = cycles_per_frame;
  // One snapshot at each snapshot event: the start of each play call, each
  // interrupt into the tune's code, each frame without one.
  sound_trace trace;
  std::uint64_t first_snapshot_cycle = 0;
  std::uint64_t horizon = 0;               // the cycle up to which the run was to go at most
  std::vector<std::uint8_t> undocumented;  // opcodes used, ascending (JAM not among them)
  std::vector<std::uint16_t> rom_calls;    // ROM addresses called, ascending
  // BRKs that went on into the monitor outside a call, and did not end the
  // music: the first one's address (brk_notes 0: none).
  std::uint32_t brk_notes = 0;
  std::uint16_t brk_address = 0;
  play_length length;                      // how long it plays
  bool heard = false;                      // something was heard in the time the tune is given to start
};

// The cycles between play calls: a frame for timer source 0, the timer
// value for source 2 with a value of the frame-speed table, a frame for
// anything else.
std::uint64_t play_period(const ted_tune& tune);

// The cycle up to which a run goes at most: the longer of options.seconds
// and options.max_minutes.
std::uint64_t run_horizon(const play_options& options);

// The most snapshots a run with these options can take.
std::size_t max_snapshots(const play_options& options);

// Runs subtune `subtune` (from 1) of `tune` on `m` until a problem stops
// it, or for at least options.seconds of emulated time and then until its
// length is settled or the horizon is reached.
void run_subtune(ted_machine& m, const ted_tune& tune, int subtune, const play_options& options, subtune_run& run);

// True for the problems after which the run cannot go on.
bool stops_the_run(play_problem_kind kind);

// The problem as tedinfo words it after "subtune K: ".
std::string problem_text(const play_problem& problem, const ted_tune& tune, const play_options& options);
