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

// Voice 1 alone at a frequency register from 1018 to 1022: above hearing,
// or held.
sound_snapshot above_hearing(std::size_t i) {
  return {static_cast<std::uint8_t>(0xFA + i % 5), 0x03, 0, 0, 0x18, 0, {}};
}

// A melody that never repeats in the time these traces take.
sound_snapshot wandering(std::size_t i) { return note(static_cast<unsigned>((i * 7919 + i * i) % 65521)); }

struct traced {
  play_length length;
  std::size_t snapshots;  // fed before the search settled
};

// Feeds the search one snapshot per frame, each with a state of its own
// unless `state` says otherwise, until it settles the length or `count`;
// then finishes it as a run that ended there.
traced search(std::size_t count, const std::function<sound_snapshot(std::size_t)>& at,
              const std::function<std::uint64_t(std::size_t)>& state = [](std::size_t i) { return i + 1; }) {
  length_search s;
  start_length_search(s);
  sound_trace trace;
  for (std::size_t i = 0; i < count; ++i) {
    trace.sounds.push_back(at(i));
    trace.cycles.push_back(i * std::uint64_t{cycles_per_frame});
    if (length_step(s, trace, state(i))) break;
  }
  return {finish_length_search(s, trace, trace.sounds.size() * std::uint64_t{cycles_per_frame}, false),
          trace.sounds.size()};
}

std::uint64_t frames(std::size_t n) { return n * std::uint64_t{cycles_per_frame}; }

TEST(LengthSearch, SilenceForGoodEndsTheTune) {
  // Settled after 30 seconds of it.
  const traced t = search(5000, [](std::size_t i) { return i < 300 ? wandering(i) : rest; });
  EXPECT_EQ(t.length, (play_length{length_end::silence, frames(300), 0}));
  EXPECT_GT(t.snapshots, 300u + 29 * per_second);
  EXPECT_LT(t.snapshots, 300u + 31 * per_second);

  // A pause of 5 or 29 seconds between two passes belongs to the tune; so
  // does the silence before it starts, however long.
  for (int pause : {5, 29}) {
    SCOPED_TRACE(pause);
    const std::size_t end = 300 + std::size_t(pause) * per_second;
    const traced paused = search(5000, [&](std::size_t i) { return i >= 300 && i < end ? rest : wandering(i); });
    EXPECT_EQ(paused.length.how, length_end::no_end);
  }
  const traced late = search(3000, [](std::size_t i) { return i < 40 * per_second ? rest : wandering(i); });
  EXPECT_EQ(late.length.how, length_end::no_end);

  // Voices at frequencies above hearing are silence too.
  const traced high = search(5000, [](std::size_t i) { return i < 300 ? wandering(i) : above_hearing(i); });
  EXPECT_EQ(high.length, (play_length{length_end::silence, frames(300), 0}));

  // At the end of the run, a silence of 5 seconds or more that lasts to it
  // counts; a shorter one does not.
  const traced tail = search(600, [](std::size_t i) { return i < 300 ? wandering(i) : rest; });
  EXPECT_EQ(tail.length, (play_length{length_end::silence, frames(300), 0}));
  const traced short_tail = search(500, [](std::size_t i) { return i < 300 ? wandering(i) : rest; });
  EXPECT_EQ(short_tail.length.how, length_end::no_end);
}

TEST(LengthSearch, TheWholeStateAgainIsALoopThatStartsWhereTheSoundRepeats) {
  // States 0..99, then 40..99 over and over: the state repeats at 100.
  const auto looping = [](std::size_t i) { return i < 100 ? i : 40 + (i - 100) % 60; };
  const traced t = search(2000, [&](std::size_t i) { return wandering(looping(i)); }, looping);
  EXPECT_EQ(t.length, (play_length{length_end::state_loop, frames(100), frames(40)}));
  EXPECT_EQ(t.snapshots, 101u);

  // The sound of 10..39 is that of 70..99, though the states differ (a muted
  // track's position): the loop starts at 10.
  const traced late_state = search(2000, [](std::size_t i) { return i < 10 ? wandering(i + 900) : wandering(10 + (i - 10) % 60); }, looping);
  EXPECT_EQ(late_state.length, (play_length{length_end::state_loop, frames(70), frames(10)}));

  // A repeating state in which nothing is heard is silence from the last
  // sound; one in which one tone holds is a held tone from where it froze.
  const traced quiet = search(2000, [](std::size_t i) { return i < 30 ? wandering(i) : rest; }, looping);
  EXPECT_EQ(quiet.length, (play_length{length_end::silence, frames(30), 0}));
  const traced held = search(2000, [](std::size_t i) { return i < 30 ? wandering(i) : note(5); }, looping);
  EXPECT_EQ(held.length, (play_length{length_end::held_tone, frames(30), 0}));
  // Samples played up to the snapshot whose state then repeats belong to the
  // stretch before it: what repeats is silent.
  const auto sampled = [](std::size_t i) {
    sound_snapshot s = i < 30 ? wandering(i) : rest;
    if (i == 40) s.sampled = 1;
    return s;
  };
  const traced after_samples = search(2000, sampled, looping);
  EXPECT_EQ(after_samples.length, (play_length{length_end::silence, frames(41), 0}));

  // The sound repeats twice within the state's loop of 120 snapshots (an
  // order list that plays the same patterns twice, a muted track of another
  // length): the loop is the sound's, of 60 snapshots from 10 on.
  const auto longer = [](std::size_t i) { return i < 200 ? i : 80 + (i - 200) % 120; };
  const traced twice = search(2000, [](std::size_t i) { return i < 10 ? wandering(i + 900) : wandering(10 + (i - 10) % 60); }, longer);
  EXPECT_EQ(twice.length, (play_length{length_end::state_loop, frames(70), frames(10)}));
}

TEST(LengthSearch, TheSoundAloneLoopsWhenItHoldsToTheEndOfTheRun) {
  // An intro of 2 seconds, then a pass of 7 seconds over and over.
  const std::size_t intro = 2 * per_second;
  const std::size_t pass = 7 * per_second;
  const auto song = [&](std::size_t i) { return i < intro ? wandering(i + 5000) : wandering((i - intro) % pass); };
  const traced t = search(20 * pass, song);
  EXPECT_EQ(t.length, (play_length{length_end::sound_loop, frames(intro + pass), frames(intro)}));
  EXPECT_EQ(t.snapshots, 20 * pass);

  // A phrase played four times before the song moves on is no loop of its
  // own: the song's loop is.
  const std::size_t phrase = 3 * per_second;
  const std::size_t song_pass = 4 * phrase + 10 * per_second;
  const auto tracker = [&](std::size_t i) {
    const std::size_t at = i % song_pass;
    return at < 4 * phrase ? wandering(at % phrase) : wandering(at + 7000);
  };
  const traced whole = search(5 * song_pass, tracker);
  EXPECT_EQ(whole.length, (play_length{length_end::sound_loop, frames(song_pass), 0}));

  // Loops of a second or more count; a verse played twice and then left is
  // no loop.
  const std::size_t short_pass = per_second + 5;
  const traced short_loop = search(3000, [&](std::size_t i) { return wandering(i % short_pass); });
  EXPECT_EQ(short_loop.length, (play_length{length_end::sound_loop, frames(short_pass), 0}));
  const traced verse = search(3000, [&](std::size_t i) { return i < 2 * pass ? wandering(i % pass) : wandering(i); });
  EXPECT_EQ(verse.length.how, length_end::no_end);

  // A run that ends in a pause of 6 seconds that the loop holds is no end.
  const auto paused = [&](std::size_t i) { return (i - intro) % pass >= pass - 6 * per_second ? rest : song(i); };
  const traced pause_at_end = search(intro + 3 * pass, paused);
  EXPECT_EQ(pause_at_end.length, (play_length{length_end::sound_loop, frames(intro + pass), frames(intro)}));
}

TEST(LengthSearch, HeldTones) {
  // A melody that ends on a note held for good (a clock runs on in the
  // state): the end is where it froze, found at the end of the run; at
  // least 5 seconds of it there count, as of silence.
  const traced frozen = search(5000, [](std::size_t i) { return i < 400 ? wandering(i) : note(77); });
  EXPECT_EQ(frozen.length, (play_length{length_end::held_tone, frames(400), 0}));
  EXPECT_EQ(frozen.snapshots, 5000u);
  const traced short_hold = search(400 + 4 * per_second, [](std::size_t i) { return i < 400 ? wandering(i) : note(77); });
  EXPECT_EQ(short_hold.length.how, length_end::no_end);
  // 29 or 45 seconds of one note between changing ones are part of the tune.
  for (int hold : {29, 45}) {
    SCOPED_TRACE(hold);
    const std::size_t end = 500 + std::size_t(hold) * per_second;
    const traced between = search(5000, [&](std::size_t i) { return i >= 500 && i < end ? note(77) : wandering(i); });
    EXPECT_EQ(between.length.how, length_end::no_end);
  }
  // Held through a state repeat, it is the end at once.
  const auto looping = [](std::size_t i) { return i < 2000 ? i : 1000 + (i - 2000) % 1000; };
  const traced repeated = search(5000, [](std::size_t i) { return i < 400 ? wandering(i) : note(77); }, looping);
  EXPECT_EQ(repeated.length, (play_length{length_end::held_tone, frames(400), 0}));
  EXPECT_EQ(repeated.snapshots, 2001u);
  // One tone from the first sound on is no length at all.
  const traced one = search(5000, [](std::size_t i) { return i < 100 ? rest : note(9); });
  EXPECT_EQ(one.length.how, length_end::never_changes);
  // A trill is no held tone: it loops with its shortest period of a second.
  const traced trill = search(5000, [](std::size_t i) { return i < 100 ? wandering(i) : note(i % 2 == 0 ? 1 : 6); });
  EXPECT_EQ(trill.length.how, length_end::sound_loop);
  EXPECT_EQ(trill.length.intro, frames(100));
  EXPECT_EQ(trill.length.end, frames(100 + per_second));
}

TEST(LengthSearch, SuggestionsRoundToWholeSeconds) {
  EXPECT_EQ(suggested_seconds({length_end::silence, ted_clock_hz * 3 / 2 - 1, 0}), 1);
  EXPECT_EQ(suggested_seconds({length_end::silence, ted_clock_hz * 3 / 2 + 1, 0}), 2);
  EXPECT_EQ(suggested_seconds({length_end::state_loop, 10, 0}), 1);
  EXPECT_EQ(suggested_seconds({length_end::sound_loop, ted_clock_hz * 200, 0}), 200);
  EXPECT_EQ(suggested_seconds({length_end::held_tone, ted_clock_hz * 20, 0}), 20);
  // Never 59:59, which stands for Unlimited, nor 60:00 and more, outside the format.
  EXPECT_EQ(suggested_seconds({length_end::silence, ted_clock_hz * 3598, 0}), 3598);
  EXPECT_EQ(suggested_seconds({length_end::silence, ted_clock_hz * 3599, 0}), 3598);
  EXPECT_EQ(suggested_seconds({length_end::sound_loop, ted_clock_hz * 3600, 0}), 3598);
  EXPECT_EQ(suggested_seconds({length_end::no_end, ted_clock_hz * 900, 0}), 0);
  EXPECT_EQ(suggested_seconds({length_end::stopped, ted_clock_hz * 3, 0}), 0);
  EXPECT_EQ(suggested_seconds({length_end::never_sounds, 0, 0}), 0);
  EXPECT_EQ(suggested_seconds({length_end::never_changes, 0, 0}), 0);
  EXPECT_EQ(suggested_seconds({length_end::nothing_runs, 0, 0}), 0);
}

}  // namespace
