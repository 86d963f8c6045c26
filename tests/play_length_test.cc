// The length search on traces made up for it: what counts as an end, a loop,
// and what does not.
#include "play/play_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr int per_second = 50;  // snapshots, one per frame

sound_snapshot note(unsigned n) {
  return {static_cast<std::uint8_t>(n), 0x02, static_cast<std::uint8_t>(n >> 8), 0, 0x38, 0, {}};
}

const sound_snapshot rest{};

// Voice 1 alone at a frequency register of 1018 or more: above hearing.
sound_snapshot above_hearing(std::size_t i) {
  return {static_cast<std::uint8_t>(0xFA + i % 6), 0x03, 0, 0, 0x18, 0, {}};
}

// A melody that never repeats in the time these traces take.
sound_snapshot wandering(std::size_t i) { return note(static_cast<unsigned>((i * 7919 + i * i) % 65521)); }

struct traced {
  play_length length;
  std::size_t snapshots;  // fed before the search ended
};

// Feeds the search one snapshot after the other, each with a state of its
// own unless `state` says otherwise, until it finds the length or `count`.
traced search(std::size_t count, const std::function<sound_snapshot(std::size_t)>& at,
              const std::function<std::uint64_t(std::size_t)>& state = [](std::size_t i) { return i + 1; }) {
  length_search s;
  start_length_search(s, 0, cycles_per_frame);
  std::vector<sound_snapshot> trace;
  for (std::size_t i = 0; i < count; ++i) {
    trace.push_back(at(i));
    if (length_step(s, trace, state(i))) break;
  }
  return {finish_length_search(s, trace.size() * cycles_per_frame, false, true), trace.size()};
}

std::uint64_t frames(std::size_t n) { return n * std::uint64_t{cycles_per_frame}; }

TEST(LengthSearch, FiveSecondsOfSilenceEndTheTune) {
  const traced t = search(2000, [](std::size_t i) { return i < 300 ? wandering(i) : rest; });
  EXPECT_EQ(t.length, (play_length{length_end::silence, frames(300), 0}));
  EXPECT_EQ(t.snapshots, 300u + 5 * per_second + 1);

  // A pause of just under 5 seconds belongs to the tune; so does the silence
  // before it starts, however long.
  const traced paused = search(2000, [](std::size_t i) {
    return i >= 300 && i < 300 + 5 * per_second ? rest : wandering(i);
  });
  EXPECT_EQ(paused.length.how, length_end::no_end);
  const traced late = search(2000, [](std::size_t i) { return i < 20 * per_second ? rest : wandering(i); });
  EXPECT_EQ(late.length.how, length_end::no_end);

  // Voices at frequencies above hearing are silence too.
  const traced high = search(2000, [](std::size_t i) { return i < 300 ? wandering(i) : above_hearing(i); });
  EXPECT_EQ(high.length, (play_length{length_end::silence, frames(300), 0}));
}

TEST(LengthSearch, TheWholeStateAgainIsALoop) {
  // States 0..99, then 40..99 over and over: the loop is found at 100.
  const auto looping = [](std::size_t i) { return i < 100 ? i : 40 + (i - 100) % 60; };
  const traced t = search(2000, wandering, looping);
  EXPECT_EQ(t.length, (play_length{length_end::state_loop, frames(100), frames(40)}));
  EXPECT_EQ(t.snapshots, 101u);

  // A repeating state in which nothing is heard is silence from the last sound.
  const traced quiet = search(2000, [](std::size_t i) { return i < 30 ? wandering(i) : rest; }, looping);
  EXPECT_EQ(quiet.length, (play_length{length_end::silence, frames(30), 0}));
}

TEST(LengthSearch, TheSoundRepeatingThreeTimesIsALoop) {
  // An intro of 2 seconds, then a pass of 7 seconds over and over.
  const std::size_t intro = 2 * per_second;
  const std::size_t pass = 7 * per_second;
  const auto song = [&](std::size_t i) { return i < intro ? wandering(i + 5000) : wandering((i - intro) % pass); };
  const traced t = search(20000, song);
  EXPECT_EQ(t.length, (play_length{length_end::sound_loop, frames(intro + pass), frames(intro)}));
  EXPECT_EQ(t.snapshots, intro + 3 * pass);

  // A verse played twice and then left is no loop; a loop longer than 3
  // minutes is not looked for.
  const traced verse = search(20000, [&](std::size_t i) { return i < 2 * pass ? wandering(i % pass) : wandering(i); });
  EXPECT_EQ(verse.length.how, length_end::no_end);
  const std::size_t long_pass = 181 * per_second;
  const traced long_loop = search(4 * long_pass, [&](std::size_t i) { return wandering(i % long_pass); });
  EXPECT_EQ(long_loop.length.how, length_end::no_end);
}

TEST(LengthSearch, HeldNotesAreNoLoop) {
  // 30 seconds of one note between changing ones, and two notes in turn.
  const traced held = search(5000, [](std::size_t i) { return i >= 500 && i < 2000 ? note(77) : wandering(i); });
  EXPECT_EQ(held.length.how, length_end::no_end);
  // A trill repeats at every even shift: the shortest of at least 5 seconds
  // is its period, and the tune loops one period after it began.
  const traced trill = search(5000, [](std::size_t i) { return i < 100 ? wandering(i) : note(i % 2 == 0 ? 1 : 6); });
  EXPECT_EQ(trill.length.how, length_end::sound_loop);
  EXPECT_EQ(trill.length.intro, frames(100));
  EXPECT_EQ(trill.length.end, frames(100 + 250));
}

TEST(LengthSearch, SuggestionsRoundToWholeSeconds) {
  EXPECT_EQ(suggested_seconds({length_end::silence, ted_clock_hz * 3 / 2 - 1, 0}), 1);
  EXPECT_EQ(suggested_seconds({length_end::silence, ted_clock_hz * 3 / 2 + 1, 0}), 2);
  EXPECT_EQ(suggested_seconds({length_end::state_loop, 10, 0}), 1);
  EXPECT_EQ(suggested_seconds({length_end::sound_loop, ted_clock_hz * 200, 0}), 200);
  EXPECT_EQ(suggested_seconds({length_end::no_end, ted_clock_hz * 900, 0}), 0);
  EXPECT_EQ(suggested_seconds({length_end::stopped, ted_clock_hz * 3, 0}), 0);
  EXPECT_EQ(suggested_seconds({length_end::never_sounds, 0, 0}), 0);
}

}  // namespace
