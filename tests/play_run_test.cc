// Subtunes run as the players run them: tunes of our own, good and broken,
// each turned into a TED music file by the conversion; the example
// collection; and tedinfo --play itself.
#include "play/play_run.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "conversion/folder_walk.h"
#include "play/play_check.h"
#include "test_support.h"
#include "io/console.h"
#include "tune_support.h"

namespace {

namespace fs = std::filesystem;
using kind = play_problem_kind;

// Edit texts: called through a play address once or twice per frame, or
// driven by the tune's own interrupts.
const std::string called = "InitAddress: 100D\nPlayAddress: 1010\n";
// Later lines add to the text before them. The doubled rate shortens the time between play calls
// from a frame's 17784 cycles to 8867, slightly less than half, because the calls then follow a
// timer value.
const std::string called_twice = called + "FrameSpeed: 2x\n";
// Without a play address nothing calls the tune after its init. It has to set up interrupts or go
// on playing from the init itself, or the run reports nothing_runs.
const std::string own_interrupts = "InitAddress: 100D\n";

// Runs every subtune of the TED music file made of the tune.
std::vector<subtune_run> run_tune(const std::string& name, const std::string& edit, play_options options = {}) {
  const std::string file = tune_file(name, edit);
  const ted_reading reading = read_ted_bytes(name, file);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
  // function that returns one. A bad reading is reported and the run goes on.
  EXPECT_TRUE(reading.problems.empty()) << name;
  const ted_tune tune = tune_of(reading, file);
  // One machine plays all subtunes in turn, so the expected results hold only if nothing a subtune
  // leaves in it reaches the next.
  auto machine = std::make_unique<ted_machine>();
  std::vector<subtune_run> runs(static_cast<std::size_t>(tune.subtune_count));
  // Subtunes are numbered from 1 and their runs stored from 0, so the run of subtune 3 is runs[2].
  // The vector has its full size beforehand, and each call fills its own place.
  for (int k = 1; k <= tune.subtune_count; ++k) run_subtune(*machine, tune, k, options, runs[static_cast<std::size_t>(k - 1)]);
  return runs;
}

// Keeps the order and the repeats of the reported problems, so comparing two such lists also
// checks which problem came first and that none was reported twice.
std::vector<kind> kinds_of(const subtune_run& run) {
  std::vector<kind> kinds;
  for (const play_problem& problem : run.problems) kinds.push_back(problem.kind);
  return kinds;
}

TEST(PlayRun, EveryProblemOfItsTune) {
  struct row {
    const char* tune;
    std::string edit;
    std::vector<std::vector<kind>> problems;  // per subtune
  };
  const row rows[] = {
      {"play_frame", called, {{}}},
      {"play_frame", called_twice, {{}}},
      {"play_subtunes", called + "SubTunes: 3\n", {{}, {}, {}}},
      {"irq_raster", own_interrupts, {{}}},
      {"irq_timer", own_interrupts, {{}}},
      {"upper_half", "InitAddress: C000\nPlayAddress: C003\n", {{}}},
      {"init_hangs", called, {{kind::init_hangs}}},
      // Calls that run past the next slot play late; only a routine that takes
      // longer than a frame at every call for a second never keeps up.
      {"play_overruns", called + "SubTunes: 2\n", {{}, {}}},
      {"late_calls", called + "FrameSpeed: 4x\nSubTunes: 2\n", {{}, {kind::play_overruns}}},
      {"play_hangs", called, {{kind::play_hangs}}},
      {"irq_hangs", own_interrupts, {{kind::interrupt_hangs}}},
      {"jam", called, {{kind::jam}}},
      {"brk", called, {{kind::brk}}},
      {"unknown_code", called, {{kind::unknown_code}}},
      {"stack_wraps", called, {{kind::stack_wraps}}},
      {"never_sounds", called, {{kind::never_sounds}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tune) + " with " + r.edit);
    const std::vector<subtune_run> runs = run_tune(r.tune, r.edit);
    ASSERT_EQ(runs.size(), r.problems.size());
    for (std::size_t k = 0; k < r.problems.size(); ++k) EXPECT_EQ(kinds_of(runs[k]), r.problems[k]);
  }
}

TEST(PlayRun, ProblemsSayWhereAndWhen) {
  // Copies the run out of the returned vector. The vector ends with the statement, so a reference
  // to its first element would be left dangling.
  const subtune_run unknown = run_tune("unknown_code", called)[0];
  ASSERT_EQ(unknown.problems.size(), 1u);
  EXPECT_EQ(unknown.problems[0].address, 0x3000);
  // The tenth call: nine frames after init.
  EXPECT_EQ((unknown.problems[0].cycle - unknown.first_snapshot_cycle) / cycles_per_frame, 9u);

  const subtune_run hang = run_tune("play_hangs", called)[0];
  ASSERT_EQ(hang.problems.size(), 1u);
  // A second after it began, at the end of the instruction under way.
  const std::uint64_t began = hang.first_snapshot_cycle + 9 * cycles_per_frame;
  EXPECT_GE(hang.problems[0].cycle - began, ted_clock_hz);
  // The difference is unsigned. A problem reported before the call began would wrap to a huge
  // number, pass the check above and fail this one, so both are needed.
  EXPECT_LE(hang.problems[0].cycle - began, ted_clock_hz + 7);
}

// Calls once per frame or per timer value, or a frame's snapshot for the
// tunes that play from their own interrupts, for the seconds asked.
TEST(PlayRun, SnapshotsPerCallOrFrame) {
  struct row {
    const char* tune;
    std::string edit;
    int seconds;
    std::uint64_t period;
  };
  const row rows[] = {
      {"play_frame", called, 10, cycles_per_frame},
      {"play_frame", called_twice, 10, 8867},
      {"play_frame", called + "FrameSpeed: 4x\n", 3, 4433},
      {"irq_raster", own_interrupts, 10, cycles_per_frame},
      {"irq_timer", own_interrupts, 2, cycles_per_frame},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tune) + " with " + r.edit);
    play_options options;
    // Finding the length early doesn't cut the run short: play_frame loops after about a second,
    // yet its trace has to cover all the seconds asked for.
    options.seconds = r.seconds;
    const subtune_run run = run_tune(r.tune, r.edit, options)[0];
    EXPECT_TRUE(run.problems.empty());
    EXPECT_EQ(run.period, r.period);
    const std::uint64_t end = std::uint64_t(r.seconds) * ted_clock_hz;
    // Rounds up, because a snapshot is taken at the first cycle and then after each period, as
    // long as the time is before the end. With a first snapshot at 5 and a period of 10, an end of
    // 25 gives (20 + 9) / 10 = 2, at 5 and 15; an end of 26 gives 3.
    EXPECT_EQ(run.trace.sounds.size(), (end - run.first_snapshot_cycle + r.period - 1) / r.period);
    EXPECT_GE(run.cycles, end);
    // Checked for the interrupt-driven rows too, so the time a tune spends in its own interrupts
    // has to be measured like a play call.
    EXPECT_GT(run.longest_call, 0u);
    EXPECT_LT(run.longest_call, r.period);
  }
}

TEST(PlayRun, TraceHoldsTheSoundAsTheTuneLeftIt) {
  const subtune_run run = run_tune("play_frame", called)[0];
  ASSERT_GT(run.trace.sounds.size(), 13u);
  // After init: voice 1 on at volume 8, its frequency high bits 2, the low
  // byte not yet written; voice 2 off, so its frequency reads 0.
  EXPECT_EQ(run.trace.sounds[0], (sound_snapshot{0x00, 0x02, 0, 0, 0x18, 0, {}}));
  // The first call plays the first note, the seventh the second.
  EXPECT_EQ(run.trace.sounds[1].voice1_low, 0x10);
  // Snapshot 0 is taken before the first play call, so snapshot n shows the sound after n calls. A
  // note lasts six calls: the first fills snapshots 1 to 6, the second 7 to 12, and the third
  // starts at 13.
  EXPECT_EQ(run.trace.sounds[6].voice1_low, 0x10);
  EXPECT_EQ(run.trace.sounds[7].voice1_low, 0x40);
  EXPECT_EQ(run.trace.sounds[13].voice1_low, 0x70);
}

TEST(PlayRun, NotesOfRomCallsAndUndocumentedOpcodes) {
  const subtune_run run = run_tune("play_frame", called)[0];
  EXPECT_EQ(run.rom_calls, std::vector<std::uint16_t>{0xFF81});
  ASSERT_EQ(run.undocumented.size(), 1u);
  EXPECT_STREQ(opcode_table[run.undocumented[0]].mnemonic, "LAX");

  // Under the ROM the RAM is selected: nothing there is a ROM call.
  const subtune_run high = run_tune("upper_half", "InitAddress: C000\nPlayAddress: C003\n")[0];
  EXPECT_TRUE(high.rom_calls.empty());
  EXPECT_TRUE(high.undocumented.empty());
}

TEST(PlayCheck, BlockWithNotesAndSubtuneProblems) {
  auto machine = std::make_unique<ted_machine>();
  const std::string good = tune_file("play_subtunes", called + "SubTunes: 2\n");
  file_check check;
  check_ted_file(*machine, "good.ted", good, {}, check);
  EXPECT_TRUE(check.problems.empty());
  // The block as tedinfo prints it, with the play times suggested (the file
  // has none) and the notes before the empty line.
  std::string block = read_ted_bytes("good.ted", good).block;
  const std::string times = "PlayTime: 0:00\nPlayTime2: 0:00\n\n";
  ASSERT_EQ(block.substr(block.size() - times.size()), times);
  block.resize(block.size() - times.size());
  EXPECT_EQ(check.block, block + "PlayTime: 0:01\nPlayTime2: 0:01\n"
                         "CallCycles: longest play call " + std::to_string(check.runs[0].longest_call) +
                         " of the frame's 17784\nLengthFound: loops at 0:01 after a 0:00 intro\n"
                         "CallCycles2: longest play call " + std::to_string(check.runs[1].longest_call) +
                         " of the frame's 17784\nLengthFound2: loops at 0:01 after a 0:00 intro\n\n");
  EXPECT_EQ(check.emulated_cycles, check.runs[0].cycles + check.runs[1].cycles);

  std::string broken = tune_file("brk", called + "SubTunes: 2\n");
  broken[2 + 0x1003 - 0x1001] ^= 1;  // the first line's number: the header is sought elsewhere
  check_ted_file(*machine, "broken.ted", broken, {}, check);
  ASSERT_EQ(check.problems.size(), 3u);
  EXPECT_EQ(check.problems[0].rfind("header at offset ", 0), 0u) << check.problems[0];
  EXPECT_EQ(check.problems[1].rfind("subtune 1: BRK at $", 0), 0u) << check.problems[1];
  EXPECT_EQ(check.problems[2].rfind("subtune 2: BRK at $", 0), 0u) << check.problems[2];

  check_ted_file(*machine, "short.ted", "\x01\x10", {}, check);
  EXPECT_EQ(check.problems, std::vector<std::string>{"not a TED music file"});
  EXPECT_TRUE(check.block.empty());
  EXPECT_TRUE(check.runs.empty());
}

// A tune that ends only near the hour that --seconds 3600 reaches: its
// lengths round to 59:59 (Unlimited) and 60:00 (outside the format), and
// both are suggested as 59:58, with a note that says so.
TEST(PlayCheck, NoSuggestionIsUnlimitedOrBeyond) {
  auto machine = std::make_unique<ted_machine>();
  const std::string file = tune_file("hour_long", called + "SubTunes: 2\nPlayTime2: 1:00\n");
  play_options options;
  options.seconds = 3600;
  file_check check;
  check_ted_file(*machine, "hour.ted", file, options, check);
  EXPECT_TRUE(check.problems.empty());
  ASSERT_EQ(check.runs.size(), 2u);
  EXPECT_EQ(check.runs[0].length.how, length_end::silence);
  EXPECT_EQ(rounded_seconds(check.runs[0].length.end), 3599);
  EXPECT_EQ(rounded_seconds(check.runs[1].length.end), 3600);
  const std::string& block = check.block;
  for (const char* line : {"\nPlayTime: 59:58\n", "\nPlayTime2: 1:00\n",
                           "\nLengthFound: silent from 59:59\n",
                           "\nTimeCapped: 59:59 found, cut to 59:58, the longest time below Unlimited (59:59)\n",
                           "\nLengthFound2: silent from 60:00\n",
                           "\nTimeCapped2: 60:00 found, cut to 59:58, the longest time below Unlimited (59:59)\n",
                           "\nSuggestedTime2: 59:58, not the file's 1:00\n"}) {
    EXPECT_NE(block.find(line), std::string::npos) << line << " in\n" << block;
  }
}

// The example collection, converted as the README's example does: every
// subtune plays, and loops where its order list starts again (examples/
// make_tunes.py: patterns of 32 steps, a step every few calls; Night Train
// is called twice per frame, the others play from the system's interrupt,
// which comes twice a frame, at lines 161 and 204), or where its sound does:
// an order list that plays the same four patterns twice loops after four.
TEST(PlayCheck, ExampleCollectionPlaysAndLoops) {
  const fs::path collection = EXAMPLES_DIR;
  if (!fs::is_directory(collection / "players")) GTEST_SKIP() << "no example collection";
  scratch_directory dir;
  fs::copy(collection, ".", fs::copy_options::recursive);
  testing::internal::CaptureStdout();
  conversion_run conversion;
  EXPECT_EQ(walk_player_folder(conversion, "players", nullptr), run_outcome::clean);
  flush_console();
  testing::internal::GetCapturedStdout();

  struct tune {
    const char* file;
    std::vector<int> calls;  // per subtune: patterns * 32 * calls per step
    std::uint64_t period = cycles_per_frame / 2;
  };
  const tune tunes[] = {
      {"Menu_Jingle", {3 * 32 * 4}},
      {"demos/Party_Intro", {2 * 32 * 3, 8 * 32 * 3}},
      {"demos/Sound_Check", {2 * 32 * 10}},
      {"musicians/Jan_Kowalski/Polar_Night", {12 * 32 * 6}},
      {"musicians/Jan_Kowalski/early/First_Steps", {4 * 32 * 8}},
      {"musicians/Jiri_Rezac/Moravian_Dance", {8 * 32 * 5, 6 * 32 * 5, 4 * 32 * 5}},
      {"musicians/Jiri_Rezac/Skala", {8 * 32 * 7}},
      {"musicians/Pawel_Wrobel/Hejnal_Remix", {6 * 32 * 6, 2 * 32 * 6, 1 * 32 * 6}},
      {"musicians/Zdenek_Ryba/Night_Train", {12 * 32 * 4}, 8867},
  };
  auto machine = std::make_unique<ted_machine>();
  for (const tune& t : tunes) {
    const std::string path = std::string("DRUX-ted/") + t.file + ".ted";
    SCOPED_TRACE(path);
    const std::string bytes = read_test_file(path);
    file_check check;
    check_ted_file(*machine, path, bytes, {}, check);
    EXPECT_TRUE(check.problems.empty()) << check.problems[0];
    ASSERT_EQ(check.runs.size(), t.calls.size());
    for (std::size_t k = 0; k < t.calls.size(); ++k) {
      EXPECT_EQ(check.runs[k].length.how, length_end::state_loop);
      EXPECT_NEAR(double(check.runs[k].length.end - check.runs[k].length.intro) / double(t.period), t.calls[k], 1.0);
    }
  }
  EXPECT_EQ(std::size(tunes), static_cast<std::size_t>(conversion.tune_count));
}

// Loops that can only wait run many rounds at a time: the runs are the same
// to the cycle as when the CPU goes round them one at a time.
TEST(PlayRun, WaitingLoopsSkippedGiveTheSameRuns) {
  struct row {
    const char* tune;
    std::string edit;
    int max_minutes = 15;
  };
  const row rows[] = {
      {"main_loop", own_interrupts},       {"audit_alone_irq", own_interrupts}, {"loader", own_interrupts},
      {"brk_main", own_interrupts},        {"clock_counted", own_interrupts + "SubTunes: 3\n"},
      {"basic_sound", own_interrupts},     {"audit_clock_main", own_interrupts},
      {"audit_alone_timer", own_interrupts}, {"audit_raster_2x", own_interrupts},
      {"alone_intro", own_interrupts + "SubTunes: 2\n"},
      {"audit_wait_loops", own_interrupts + "SubTunes: 7\nKeyDelay: 30\nKeyPress1: Space\nKeyPress2: Space\n"
                           "KeyPress3: Space\nKeyPress4: Space\nKeyPress5: Space\nKeyPress6: Space\nKeyPress7: Space\n",
       1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.tune);
    const std::string file = tune_file(r.tune, r.edit);
    const ted_tune tune = tune_of(read_ted_bytes(r.tune, file), file);
    auto skipping = std::make_unique<ted_machine>();
    auto stepping = std::make_unique<ted_machine>();
    stepping->skip_idle = false;
    for (int k = 1; k <= tune.subtune_count; ++k) {
      subtune_run a;
      subtune_run b;
      run_subtune(*skipping, tune, k, {10, r.max_minutes}, a);
      run_subtune(*stepping, tune, k, {10, r.max_minutes}, b);
      EXPECT_EQ(a.cycles, b.cycles);
      EXPECT_EQ(a.length, b.length);
      EXPECT_EQ(a.problems, b.problems);
      EXPECT_EQ(a.longest_call, b.longest_call);
      EXPECT_EQ(a.trace.cycles, b.trace.cycles);
      EXPECT_TRUE(a.trace.sounds == b.trace.sounds);
      EXPECT_EQ(skipping->sound_writes, stepping->sound_writes);
      EXPECT_EQ(skipping->cpu.a, stepping->cpu.a);
      EXPECT_EQ(skipping->cpu.p, stepping->cpu.p);
      EXPECT_EQ(skipping->cpu.pc, stepping->cpu.pc);
      // The sound log as a player takes it, write by write.
      std::vector<sound_write> logs[2];
      ted_machine* machines[2] = {skipping.get(), stepping.get()};
      for (int i = 0; i < 2; ++i) {
        subtune_driver driver;
        start_subtune(driver, *machines[i], tune, k);
        machines[i]->sound_log = &logs[i];
        for (std::uint64_t t = cycles_per_frame; t < 10 * std::uint64_t{ted_clock_hz}; t += cycles_per_frame) {
          driver_event event;
          do event = advance_subtune(driver, t);
          while (event != driver_event::reached && event != driver_event::ended);
          if (event == driver_event::ended) break;
        }
        machines[i]->sound_log = nullptr;
      }
      ASSERT_EQ(logs[0].size(), logs[1].size());
      for (std::size_t w = 0; w < logs[0].size(); ++w) {
        EXPECT_EQ(logs[0][w].cycle, logs[1][w].cycle) << w;
        EXPECT_EQ(logs[0][w].reg, logs[1][w].reg) << w;
        EXPECT_EQ(logs[0][w].value, logs[1][w].value) << w;
      }
    }
  }
}

// Play times suggested for tunes of known lengths, within a second.
TEST(PlayLength, TunesOfKnownLength) {
  struct row {
    const char* tune;
    std::string edit;
    std::vector<std::pair<length_end, int>> lengths;  // per subtune: how, seconds
    int max_minutes = 15;
  };
  const row rows[] = {
      {"falls_silent", called, {{length_end::silence, 14}}},
      {"falls_silent", called_twice, {{length_end::silence, 7}}},
      {"intro_loop", called + "SubTunes: 2\n", {{length_end::state_loop, 9}, {length_end::sound_loop, 9}}},
      {"irq_ending", own_interrupts, {{length_end::silence, 6}}},
      {"subtunes", called + "SubTunes: 3\n",
       {{length_end::silence, 4}, {length_end::silence, 7}, {length_end::state_loop, 6}}},
      {"fade_out", called, {{length_end::silence, 9}}},
      {"sample", called, {{length_end::silence, 6}}},
      {"play_frame", called, {{length_end::state_loop, 1}}},
      {"never_ends", called, {{length_end::no_end, 0}}, 1},
      {"never_sounds", called, {{length_end::never_sounds, 0}}},
      {"jam", called, {{length_end::stopped, 0}}},
      {"audit_slow_hold", own_interrupts + "SubTunes: 3\n",
       {{length_end::silence, 74}, {length_end::held_tone, 15}, {length_end::state_loop, 74}}},
      {"audit_clock_intro", own_interrupts, {{length_end::state_loop, 30}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tune) + " with " + r.edit);
    play_options options;
    options.max_minutes = r.max_minutes;
    const std::vector<subtune_run> runs = run_tune(r.tune, r.edit, options);
    ASSERT_EQ(runs.size(), r.lengths.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].length.how, r.lengths[k].first);
      const int suggested = suggested_seconds(runs[k].length);
      EXPECT_NEAR(suggested, r.lengths[k].second, 1);
      if (r.lengths[k].first == length_end::no_end) {
        EXPECT_GE(runs[k].cycles, std::uint64_t(r.max_minutes) * 60 * ted_clock_hz);
      }
    }
  }
  // The horizon is the longer of the seconds and the minutes, and the note
  // names it.
  play_options longer;
  longer.seconds = 70;
  longer.max_minutes = 1;
  const subtune_run endless = run_tune("never_ends", called, longer)[0];
  EXPECT_EQ(length_text(endless.length, longer), "no end within 1:10");
  EXPECT_GE(endless.cycles, 70 * std::uint64_t{ted_clock_hz});
  // The intro before the loop, and where the sound-only loop starts.
  const std::vector<subtune_run> intro = run_tune("intro_loop", called + "SubTunes: 2\n");
  for (const subtune_run& run : intro) EXPECT_NEAR(double(run.length.intro) / ted_clock_hz, 3.0, 0.1);
  // A program that plays from its main loop, whose state repeats a pass late
  // and whose writes come at other places in the frame then: the loop starts
  // where its sound first repeats, after the intro.
  const std::vector<subtune_run> alone = run_tune("alone_intro", own_interrupts + "SubTunes: 2\n");
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_NEAR(double(alone[0].length.intro) / ted_clock_hz, 7.0, 1.0);
  EXPECT_NEAR(double(alone[1].length.intro) / ted_clock_hz, 0.0, 1.0);
}

// The kinds of music a real collection holds, each in a tune of our own
// whose length is known by construction: each suggestion within a second,
// or the problem named.
TEST(PlayLength, WhatRealCollectionsHold) {
  struct expected {
    length_end how;
    double seconds;  // by construction; 0 for none
    std::vector<kind> problems;
  };
  struct row {
    const char* tune;
    std::string edit;
    std::vector<expected> subtunes;
  };
  const double tracker = 2070 * double(cycles_per_frame) / ted_clock_hz;
  const row rows[] = {
      {"tracker", called + "SubTunes: 2\n",
       {{length_end::state_loop, tracker, {}}, {length_end::sound_loop, tracker, {}}}},
      {"muted_track", called, {{length_end::state_loop, 7.0, {}}}},
      {"short_loop", called, {{length_end::sound_loop, 4.5, {}}}},
      {"timer_drift", own_interrupts, {{length_end::state_loop, 6.0, {}}}},
      {"pause_loop", called, {{length_end::sound_loop, 9.1, {}}}},
      {"main_loop", own_interrupts, {{length_end::state_loop, 8.0, {}}}},
      {"brk_main", own_interrupts, {{length_end::state_loop, 7.0, {}}}},
      {"kernal_exit", own_interrupts + "SubTunes: 2\n",
       {{length_end::state_loop, 6.0, {}}, {length_end::state_loop, 3.0, {}}}},
      {"held_end", called, {{length_end::held_tone, 8.0, {}}}},
      {"held_inside", called, {{length_end::state_loop, 3000 * double(cycles_per_frame) / ted_clock_hz, {}}}},
      {"play_frame", own_interrupts, {{length_end::nothing_runs, 0, {kind::nothing_runs}}}},
      {"held_tone", called, {{length_end::never_changes, 0, {kind::never_changes}}}},
      {"key_start", called + "KeyDelay: 20\nKeyPress1: Space\n", {{length_end::state_loop, 8.0, {}}}},
      {"key_start", called, {{length_end::stopped, 0, {kind::init_hangs}}}},
      {"audit_getin_key", called + "KeyDelay: 20\nKeyPress1: Space\n", {{length_end::state_loop, 8.0, {}}}},
      {"key_select", called + "SubTunes: 2\nKeyDelay: 10\nKeyPress1: 1\nKeyPress2: 2\n",
       {{length_end::state_loop, 5.0, {}}, {length_end::state_loop, 8.0, {}}}},
      // Interrupts faster than snapshots, and two kinds of interrupt at once.
      {"audit_irq_8x", own_interrupts, {{length_end::state_loop, 6.0, {}}}},
      {"audit_digi_irq", own_interrupts, {{length_end::state_loop, 5.05, {}}}},
      {"audit_digi_play", called, {{length_end::state_loop, 5.0, {}}}},
      {"audit_chain", own_interrupts, {{length_end::state_loop, 6.0, {}}}},
      {"audit_raster_timer", own_interrupts, {{length_end::state_loop, 7.0, {}}}},
      {"audit_raster_2x", own_interrupts, {{length_end::state_loop, 6.03, {}}}},
      {"audit_play_and_irq", called + "SubTunes: 2\n",
       {{length_end::state_loop, 6.0, {}}, {length_end::state_loop, 12.0, {}}}},
      // Interrupts slower than the frame.
      {"slow_irq", own_interrupts + "SubTunes: 2\n",
       {{length_end::state_loop, 300 * 26700.0 / ted_clock_hz, {}},
        {length_end::sound_loop, 300 * 26700.0 / ted_clock_hz, {}}}},
      {"slow_irq", called + "SubTunes: 2\n",
       {{length_end::state_loop, 300 * 26700.0 / ted_clock_hz, {}},
        {length_end::sound_loop, 300 * 26700.0 / ted_clock_hz, {}}}},
      {"audit_timer2", own_interrupts + "SubTunes: 2\n",
       {{length_end::state_loop, 5.81, {}}, {length_end::state_loop, 5.81, {}}}},
      // Play calls that run late.
      {"late_calls", called + "FrameSpeed: 4x\nSubTunes: 2\n",
       {{length_end::state_loop, 6.0, {}}, {length_end::state_loop, 7.97, {kind::play_overruns}}}},
      // Programs that play from their init.
      {"audit_clock_main", own_interrupts, {{length_end::state_loop, 8.0, {}}}},
      {"audit_clock_wait", own_interrupts, {{length_end::state_loop, 4.67, {}}}},
      {"audit_alone_irq", own_interrupts, {{length_end::state_loop, 7.0, {}}}},
      {"audit_alone_timer", own_interrupts, {{length_end::state_loop, 6.0, {}}}},
      {"alone_intro", own_interrupts + "SubTunes: 2\n",
       {{length_end::state_loop, 74.0, {}}, {length_end::state_loop, 67.0, {}}}},
      {"audit_digi_main", own_interrupts + "SubTunes: 2\n",
       {{length_end::silence, 2.92, {}}, {length_end::state_loop, 5.05, {}}}},
      // The CPU's clock, the KERNAL's clock and the ROM's routines.
      {"clock_counted", own_interrupts + "SubTunes: 3\n",
       {{length_end::state_loop, 6.1, {}}, {length_end::state_loop, 4.1, {}}, {length_end::state_loop, 8.85, {}}}},
      {"clock_kernal", own_interrupts, {{length_end::state_loop, 5.05, {}}}},
      {"basic_sound", own_interrupts, {{length_end::state_loop, 4.55, {}}}},
      {"loader", own_interrupts, {{length_end::state_loop, 6.06, {}}}},
      {"frame_hook", own_interrupts, {{length_end::state_loop, 6.02, {}}}},
      // Lengths at the edges of the search.
      {"audit_muted_lengths", called, {{length_end::state_loop, 6.0, {}}}},
      {"audit_long_intro", called + "SubTunes: 2\n",
       {{length_end::state_loop, 70.0, {}}, {length_end::sound_loop, 70.0, {}}}},
      {"audit_loop_lengths", called + "SubTunes: 6\n",
       {{length_end::sound_loop, 1.003, {}},
        {length_end::sound_loop, 1.97, {}},  // two passes make the shortest loop of a second
        {length_end::sound_loop, 2.0, {}},
        {length_end::sound_loop, 448.2, {}},
        {length_end::state_loop, 0.5, {}},
        {length_end::state_loop, 898.5, {}}}},
      {"audit_long_pause", called + "SubTunes: 3\n",
       {{length_end::state_loop, 35.0, {}}, {length_end::sound_loop, 35.0, {}}, {length_end::state_loop, 35.0, {}}}},
      // Init that takes its time, or waits long for its key.
      {"audit_slow_init", called, {{length_end::state_loop, 9.6, {}}}},
      {"audit_slow_init", "InitAddress: 1013\n", {{length_end::state_loop, 8.4, {}}}},
      {"key_start", called + "KeyDelay: 250\nKeyPress1: Space\n", {{length_end::state_loop, 31.0, {}}}},
      {"audit_key_scan", called + "SubTunes: 4\nKeyDelay: 0\nKeyPress1: 1\nKeyPress2: 2\nKeyPress3: 3\nKeyPress4: Space\n",
       {{length_end::state_loop, 5.1, {}}, {length_end::state_loop, 7.1, {}}, {length_end::state_loop, 9.1, {}},
        {length_end::state_loop, 7.1, {}}}},
      {"audit_key_scan", called + "SubTunes: 4\nKeyDelay: 200\nKeyPress1: 1\nKeyPress2: 2\nKeyPress3: 3\nKeyPress4: Space\n",
       {{length_end::state_loop, 24.0, {}}, {length_end::state_loop, 26.0, {}}, {length_end::state_loop, 28.0, {}},
        {length_end::state_loop, 26.0, {}}}},
      // Banks, and BRK elsewhere.
      {"audit_banks", called + "SubTunes: 3\n",
       {{length_end::state_loop, 18.0, {}}, {length_end::state_loop, 18.0, {}}, {length_end::state_loop, 18.0, {}}}},
      {"audit_brk", own_interrupts + "SubTunes: 3\n",
       {{length_end::stopped, 0, {kind::brk}},
        {length_end::state_loop, 7.86, {}},
        {length_end::never_sounds, 0, {kind::never_sounds, kind::brk}}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tune) + " with " + r.edit);
    const std::vector<subtune_run> runs = run_tune(r.tune, r.edit);
    ASSERT_EQ(runs.size(), r.subtunes.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
      SCOPED_TRACE(k + 1);
      const expected& e = r.subtunes[k];
      EXPECT_EQ(runs[k].length.how, e.how) << int(runs[k].length.how) << " at " << double(runs[k].length.end) / ted_clock_hz;
      EXPECT_EQ(kinds_of(runs[k]), e.problems);
      const int suggested = suggested_seconds(runs[k].length);
      if (e.seconds == 0) {
        EXPECT_EQ(suggested, 0);
      } else {
        EXPECT_LE(std::abs(suggested - e.seconds), 1.0) << suggested;
      }
    }
  }
}

// The lines of a block whose keys begin with one of the words.
std::string lines_of(const std::string& block, std::initializer_list<const char*> keys) {
  std::string lines;
  std::size_t at = 0;
  while (at < block.size()) {
    const std::size_t end = block.find('\n', at);
    // The + 1 takes the line break along, so the lines found can be joined as they are.
    const std::string line = block.substr(at, end - at + 1);
    for (const char* key : keys) {
      if (line.rfind(key, 0) == 0) lines += line;
    }
    at = end + 1;
  }
  return lines;
}

// The new problems and notes, worded as tedinfo prints them.
TEST(PlayCheck, ProblemsAndNotesOfTheNewKinds) {
  auto machine = std::make_unique<ted_machine>();
  file_check check;
  check_ted_file(*machine, "a.ted", tune_file("play_frame", own_interrupts), {}, check);
  EXPECT_EQ(check.problems, std::vector<std::string>{"subtune 1: nothing of the tune runs after init (no play "
                                                     "address and no interrupt of its own: is PlayAddress missing?)"});
  check_ted_file(*machine, "b.ted", tune_file("held_tone", called), {}, check);
  EXPECT_EQ(check.problems, std::vector<std::string>{"subtune 1: the sound never changes (one held tone from the start)"});
  EXPECT_NE(check.block.find("LengthFound: none, one held tone from the start\n"), std::string::npos);
  check_ted_file(*machine, "c.ted", tune_file("brk_main", own_interrupts), {}, check);
  EXPECT_TRUE(check.problems.empty());
  EXPECT_NE(check.block.find("InitReturns: no, the program plays from its init\n"
                             "Brk: BRK at $"), std::string::npos) << check.block;
  check_ted_file(*machine, "d.ted", tune_file("held_end", called), {}, check);
  EXPECT_NE(check.block.find("LengthFound: a tone is held from 0:08\n"), std::string::npos) << check.block;
  check_ted_file(*machine, "e.ted", tune_file("late_calls", called + "FrameSpeed: 4x\nSubTunes: 2\n"), {}, check);
  EXPECT_EQ(check.problems, std::vector<std::string>{"subtune 2: play at $1010 never keeps up: every call for a "
                                                     "second takes longer than a frame"});
  // Every third call of subtune 1 runs past the next slot, whose call then
  // starts late; every call of subtune 2 waits for the one before, from the
  // first slot that passed while it ran.
  EXPECT_EQ(lines_of(check.block, {"LateCalls"}), "LateCalls: 666 play calls late, by up to 1102 cycles\n"
                                                  "LateCalls2: 463 play calls late, by up to 19133 cycles\n");
}

TEST(TedinfoPlay, ProblemsOnErrorBlocksWithNotesInTheOrderOfTheWords) {
  scratch_directory scratch;
  const char* names[] = {"irq_raster", "jam", "play_frame", "never_sounds", "irq_timer", "play_hangs"};
  std::string words = "--play -j 4";
  std::string out;
  std::string err;
  auto machine = std::make_unique<ted_machine>();
  for (const char* name : names) {
    const std::string file = tune_file(name, std::string(name).rfind("irq", 0) == 0 ? own_interrupts : called);
    const std::string path = std::string(name) + ".ted";
    write_test_file(path, file);
    words += " " + path;
    file_check check;
    check_ted_file(*machine, path, file, {}, check);
    out += check.block;
    for (const std::string& problem : check.problems) err += "tedinfo: " + path + ": " + problem + "\n";
  }
  const run_result result = run_tedinfo(words + " missing.ted");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, out);
  // A run over more than one file ends with its summary.
  EXPECT_EQ(result.err, err + "tedinfo: missing.ted: can't read: No such file or directory\n"
                              "tedinfo: 7 files, 6 subtunes, 3 play times suggested, 4 problems\n");
  EXPECT_NE(result.err.find("tedinfo: jam.ted: subtune 1: JAM at $"), std::string::npos);
  EXPECT_NE(result.err.find("tedinfo: never_sounds.ted: subtune 1: never sounds in 10 seconds\n"), std::string::npos);

  const run_result good = run_tedinfo("--play irq_timer.ted play_frame.ted");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "tedinfo: 2 files, 2 subtunes, 2 play times suggested, 0 problems\n");
}

// The subtunes of a file run on all the threads; what is printed is the same
// bytes on any number of them, as blocks and as a patch.
TEST(TedinfoPlay, TheSameOutputOnAnyNumberOfThreads) {
  scratch_directory scratch;
  write_test_file("DRUX-ted/many.ted", tune_file("subtunes", called + "SubTunes: 40\nPlayTime7: 0:30\n"));
  write_test_file("DRUX-ted/jam.ted", tune_file("jam", called + "SubTunes: 3\n"));
  write_test_file("DRUX-ted/three.ted", tune_file("subtunes", called + "SubTunes: 3\n"));
  write_test_file("DRUX-ted/text.ted", "no tune\n");
  write_test_file("edits/three.txt", "SubTunes: 3\nDate: 1990\n");
  write_test_file("edits/many.txt", "SubTunes: 40\nPlayTime7: 0:30\n");
  for (const char* mode : {"--play", "--play --patch --replace-times"}) {
    SCOPED_TRACE(mode);
    const std::string words = std::string(mode) + " DRUX-ted missing.ted DRUX-ted/three.ted";
    const run_result one = run_tedinfo(words + " -j 1");
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.err.find("tedinfo: DRUX-ted/jam.ted: subtune 3: JAM at $"), std::string::npos) << one.err;
    EXPECT_NE(one.err.find("tedinfo: 6 files, 49 subtunes, "), std::string::npos) << one.err;
    for (const char* jobs : {" -j 2", " -j 7", " -j 64"}) {
      const run_result many = run_tedinfo(words + jobs);
      EXPECT_EQ(many.status, one.status) << jobs;
      EXPECT_EQ(many.out, one.out) << jobs;
      EXPECT_EQ(many.err, one.err) << jobs;
    }
  }
  // The second patch of the same edit text is left out, as on one thread.
  const run_result patch = run_tedinfo("--play --patch -j 5 DRUX-ted/three.ted DRUX-ted/three.ted");
  EXPECT_EQ(patch.out.find("--- edits/three.txt"), 0u) << patch.out;
  EXPECT_NE(patch.err.find("edits/three.txt is patched for an earlier file already"), std::string::npos);
}

// The suggestions go into the block's PlayTime lines where the file has none;
// pasted into the edit text, the next conversion stores them.
TEST(TedinfoPlay, SuggestedPlayTimesRoundTrip) {
  scratch_directory scratch;
  const std::string edit = called + "SubTunes: 3\n";
  write_test_file("subtunes.ted", tune_file("subtunes", edit));
  const run_result played = run_tedinfo("--play subtunes.ted");
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(lines_of(played.out, {"PlayTime", "LengthFound", "SuggestedTime"}),
            "PlayTime: 0:04\nPlayTime2: 0:07\nPlayTime3: 0:06\n"
            "LengthFound: silent from 0:04\nLengthFound2: silent from 0:07\n"
            "LengthFound3: loops at 0:06 after a 0:00 intro\n");

  // The whole printed block serves as the edit text, notes included, so the conversion has to cope
  // with lines such as LengthFound besides the play times.
  write_test_file("again.ted", built_ted_file(tune_program("subtunes"), played.out, "", "players/tests/subtunes.prg"));
  // Run without --play, so nothing is suggested and the times shown have to come from the file.
  const run_result shown = run_tedinfo("again.ted");
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(lines_of(shown.out, {"PlayTime"}), "PlayTime: 0:04\nPlayTime2: 0:07\nPlayTime3: 0:06\n");
}

// A play time in the file stays; one that differs from the suggestion by
// more than 2 seconds gets a note with both.
TEST(TedinfoPlay, PlayTimesOfTheFileStay) {
  scratch_directory scratch;
  // The three times cover both sides of the limit. 0:20 is 16 seconds away from the 0:04 found and
  // gets a note; 0:09 is exactly 2 away from 0:07 and gets none; Unlimited isn't a number of
  // seconds to compare, so it gets none either.
  write_test_file("timed.ted", tune_file("subtunes", called + "SubTunes: 3\nPlayTime: 0:20\nPlayTime2: 0:09\n"
                                                                 "PlayTime3: Unlimited\n"));
  const run_result played = run_tedinfo("--play timed.ted");
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(lines_of(played.out, {"PlayTime", "LengthFound", "SuggestedTime"}),
            "PlayTime: 0:20\nPlayTime2: 0:09\nPlayTime3: Unlimited\n"
            "LengthFound: silent from 0:04\nSuggestedTime: 0:04, not the file's 0:20\n"
            "LengthFound2: silent from 0:07\nLengthFound3: loops at 0:06 after a 0:00 intro\n");
}

TEST(TedinfoPlay, Options) {
  scratch_directory scratch;
  write_test_file("late.ted", tune_file("never_sounds", called));
  write_test_file("good.ted", tune_file("play_frame", called));
  const std::string usage = "Usage: tedinfo [--play [--patch [--replace-times]] [--seconds N] [--max-minutes N] [-j N]] [--] FILE.ted|FOLDER...\n";
  struct row {
    const char* words;
    int status;
    std::string err;  // "*" for any message and the usage line
  };
  const row rows[] = {
      {"--play --seconds 3 late.ted", 1, "tedinfo: late.ted: subtune 1: never sounds in 3 seconds\n"},
      {"--play --seconds=2 late.ted", 1, "tedinfo: late.ted: subtune 1: never sounds in 2 seconds\n"},
      {"--pl --sec=2 -j1 late.ted", 1, "tedinfo: late.ted: subtune 1: never sounds in 2 seconds\n"},
      {"--play --jobs=2 -j 3 good.ted good.ted", 0, "tedinfo: 2 files, 2 subtunes, 2 play times suggested, 0 problems\n"},
      {"--play late.ted", 1, "tedinfo: late.ted: subtune 1: never sounds in 10 seconds\n"},  // one file: no summary
      {"--play late.ted good.ted", 1,
       "tedinfo: late.ted: subtune 1: never sounds in 10 seconds\ntedinfo: 2 files, 2 subtunes, 1 play time suggested, 1 problem\n"},
      {"--play --max-minutes 1 good.ted", 0, ""},
      {"--play --max-minutes=60 good.ted", 2, "*"},
      {"--seconds 2 late.ted", 0, ""},  // without --play, only the structure is checked
      {"--play", 2, usage},
      {"--play --seconds 0 good.ted", 2, "*"},
      {"--play --seconds 3601 good.ted", 2, "*"},
      {"--play --seconds x good.ted", 2, "*"},
      {"--play --seconds", 2, "*"},
      {"--play -j 0 good.ted", 2, "*"},
      {"--play=1 good.ted", 2, "*"},
      {"--playing good.ted", 2, "tedinfo: unknown option --playing\n" + usage},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.words);
    const run_result result = run_tedinfo(r.words);
    EXPECT_EQ(result.status, r.status);
    if (r.err == "*") {
      EXPECT_EQ(result.err.rfind("tedinfo: ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find(usage), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, r.err);
    }
  }
  const run_result version = run_tedinfo("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tedinfo (DRUXted) ", 0), 0u) << version.out;
  EXPECT_EQ(run_tedinfo("--he good.ted").out.rfind(usage, 0), 0u);
}

}  // namespace
