#include "play/play_length.h"

#include <algorithm>

namespace {

constexpr std::size_t first_table_size = 1024;
constexpr std::size_t not_found = SIZE_MAX;

constexpr std::uint64_t seconds(int n) { return std::uint64_t(n) * ted_clock_hz; }

void grow_state_table(length_search& s) {
  std::vector<std::uint64_t> keys(std::max(first_table_size, 2 * s.state_keys.size()), 0);
  std::vector<std::uint32_t> index(keys.size(), 0);
  const std::size_t mask = keys.size() - 1;
  for (std::size_t i = 0; i < s.state_keys.size(); ++i) {
    if (s.state_index[i] == 0) continue;
    std::size_t at = s.state_keys[i] & mask;
    while (index[at] != 0) at = (at + 1) & mask;
    keys[at] = s.state_keys[i];
    index[at] = s.state_index[i];
  }
  s.state_keys.swap(keys);
  s.state_index.swap(index);
}

// The snapshot index of an earlier state with this hash, or not_found after
// adding it as `index`. The hashes are well mixed already: their low bits
// make the slot. A slot's index is kept plus 1, so that 0 marks it empty.
std::size_t find_or_add_state(length_search& s, std::uint64_t hash, std::size_t index) {
  if (2 * (s.state_count + 1) > s.state_keys.size()) grow_state_table(s);
  const std::size_t mask = s.state_keys.size() - 1;
  std::size_t at = hash & mask;
  while (s.state_index[at] != 0) {
    if (s.state_keys[at] == hash) return s.state_index[at] - 1u;
    at = (at + 1) & mask;
  }
  s.state_keys[at] = hash;
  s.state_index[at] = static_cast<std::uint32_t>(index + 1);
  ++s.state_count;
  return not_found;
}

// Snapshots taken at a tune's own interrupts may come a few cycles late, and
// the raster counts by its line: within this, two snapshots are as far apart
// as two others.
constexpr std::uint64_t span_tolerance = cycles_per_line;
// Passes of a sound that start up to half a frame off their period (steps
// of uneven lengths, two a frame, and an odd number of them in a pass) are
// a loop to the ear.
constexpr std::uint64_t pass_tolerance = cycles_per_frame / 2;

// True when snapshot i + q follows snapshot i by `span` cycles, within
// `tolerance`: so that a period counted in snapshots is one in time, too,
// where interrupts of two kinds or a late lookup made the snapshots uneven.
bool spans(const sound_trace& t, std::size_t i, std::size_t q, std::uint64_t span,
           std::uint64_t tolerance = span_tolerance) {
  const std::uint64_t d = t.cycles[i + q] - t.cycles[i];
  return d + tolerance >= span && d <= span + tolerance;
}

// The earliest snapshot from which on, up to `from`, each equals the one
// `period` later, `span` cycles after it within `tolerance`.
std::size_t repeat_start(const sound_trace& t, std::size_t from, std::size_t period, std::uint64_t span,
                         std::uint64_t tolerance) {
  std::size_t start = from;
  while (start > 0 && t.sounds[start - 1] == t.sounds[start - 1 + period] &&
         spans(t, start - 1, period, span, tolerance)) {
    --start;
  }
  return start;
}

// The shortest period of the sound that repeats for ever as the snapshots
// from `first` on, `period` of them at a time: the smallest rotation period
// of that window (from its failure function), which divides `period`.
std::size_t shortest_period(length_search& s, const std::vector<sound_snapshot>& sounds, std::size_t first,
                            std::size_t period) {
  std::vector<std::uint32_t>& fail = s.scratch;
  fail.assign(period, 0);
  for (std::size_t i = 1; i < period; ++i) {
    std::size_t k = fail[i - 1];
    while (k > 0 && !(sounds[first + i] == sounds[first + k])) k = fail[k - 1];
    if (sounds[first + i] == sounds[first + k]) ++k;
    fail[i] = static_cast<std::uint32_t>(k);
  }
  const std::size_t shortest = period - fail[period - 1];
  return period % shortest == 0 ? shortest : period;
}

// The answer from the state at snapshot k being that at snapshot j: from j
// on, the snapshots after it repeat every k - j (snapshot j itself holds
// what was heard before it, which need not repeat).
play_length judge_repeat(length_search& s, const sound_trace& t, std::size_t j, std::size_t k) {
  if (s.last_heard <= j) return {length_end::silence, t.cycles[s.last_heard + 1], 0};
  if (s.last_change <= j + 1) {
    if (!s.changed_after_heard) return {length_end::never_changes, 0, 0};
    return {length_end::held_tone, t.cycles[s.last_change], 0};
  }
  // The sound may repeat more often than the state (a muted track with an
  // order list of another length): the shortest of its periods that divide
  // the state's and last a second makes the loop, where the snapshots are
  // evenly spaced over it; its start moves back to where the sound first
  // repeats with it.
  const std::size_t whole = k - j;
  const std::uint64_t span = t.cycles[k] - t.cycles[j];
  const std::size_t shortest = shortest_period(s, t.sounds, j + 1, whole);
  std::size_t period = whole;
  std::uint64_t period_span = span;
  for (std::size_t p = shortest; p < whole; p += shortest) {
    if (whole % p != 0 || t.cycles[j + 1 + p] - t.cycles[j + 1] < seconds(min_loop_seconds)) continue;
    const std::uint64_t p_span = span / whole * p + span % whole * p / whole;
    bool even = true;
    for (std::size_t i = j + 1; even && i + p <= k; ++i) even = spans(t, i, p, p_span, pass_tolerance);
    if (even) {
      period = p;
      period_span = p_span;
    }
    break;
  }
  const std::size_t start = repeat_start(t, j + 1, period, period_span, s.start_tolerance);
  // The snapshot after k comes as long after it as the one after j did.
  const std::uint64_t end = start + period <= k ? t.cycles[start + period]
                                                : t.cycles[k] + (t.cycles[j + 1] - t.cycles[j]);
  return {length_end::state_loop, end, t.cycles[start]};
}

// The loop of the sound alone over the whole run, if any: the earliest
// start, then the shortest period. Read backwards, the snapshots from a
// start on are a prefix of the reversed trace, which has period p as far as
// p plus its common prefix with itself shifted by p reaches (the Z-function).
play_length sound_loop_of(length_search& s, const sound_trace& t) {
  const std::vector<sound_snapshot>& sounds = t.sounds;
  const std::size_t n = sounds.size();
  if (n < 2) return {};
  const auto back = [&](std::size_t i) -> const sound_snapshot& { return sounds[n - 1 - i]; };
  std::vector<std::uint32_t>& z = s.scratch;
  z.assign(n, 0);
  std::size_t left = 0;
  std::size_t right = 0;  // the window [left, right) matches the prefix
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t length = i < right ? std::min<std::size_t>(right - i, z[i - left]) : 0;
    while (i + length < n && back(length) == back(i + length)) ++length;
    z[i] = static_cast<std::uint32_t>(length);
    if (i + length > right) {
      left = i;
      right = i + length;
    }
  }
  const std::size_t held = n - s.last_change;  // the equal snapshots at the end
  std::size_t best_length = 0;
  std::size_t best_period = 0;
  for (std::size_t period = 1; 2 * period <= n; ++period) {
    if (t.cycles[n - 1] - t.cycles[n - 1 - period] < seconds(min_loop_seconds)) continue;
    if (z[period] < period || period <= held || s.last_heard + period < n) continue;
    const std::size_t length = period + z[period];
    if (length > best_length) {
      best_length = length;
      best_period = period;
    }
  }
  if (best_period == 0) return {};
  const std::size_t start = n - best_length;
  return {length_end::sound_loop, t.cycles[start + best_period], t.cycles[start]};
}

}  // namespace

void start_length_search(length_search& search) {
  search.found = {};
  std::fill(search.state_index.begin(), search.state_index.end(), 0);
  search.state_count = 0;
  search.heard = false;
  search.first_heard = search.last_heard = 0;
  search.last_change = 0;
  search.changed_after_heard = false;
  search.start_tolerance = cycles_per_line;
}

bool length_step(length_search& s, const sound_trace& t, std::uint64_t state_hash) {
  if (s.found.how != length_end::searching) return true;
  const std::size_t k = t.sounds.size() - 1;
  const sound_snapshot& now = t.sounds[k];
  if (k > 0 && !(now == t.sounds[k - 1])) {
    s.last_change = k;
    if (s.heard) s.changed_after_heard = true;
  }
  const bool heard_now = snapshot_heard(now);
  if (heard_now) {
    if (!s.heard) s.first_heard = k;
    s.heard = true;
    s.last_heard = k;
  }

  const std::size_t earlier = find_or_add_state(s, state_hash, k);
  // Before anything is heard, a state that repeats settles nothing: the state
  // leaves the KERNAL's clock out, and a tune may wait on it in silence.
  if (earlier != not_found && s.heard) {
    s.found = judge_repeat(s, t, earlier, k);
    return true;
  }
  const std::uint64_t cycle = t.cycles[k];
  if (s.heard && !heard_now && cycle - t.cycles[s.last_heard + 1] >= seconds(settle_seconds)) {
    s.found = {length_end::silence, t.cycles[s.last_heard + 1], 0};
    return true;
  }
  // A held tone settles nothing while the run goes on: a song may hold a
  // note for longer than any silence that ends one, and then go on.
  return false;
}

bool state_seen(const length_search& s, std::uint64_t hash) {
  if (s.state_keys.empty()) return false;
  const std::size_t mask = s.state_keys.size() - 1;
  for (std::size_t at = hash & mask; s.state_index[at] != 0; at = (at + 1) & mask) {
    if (s.state_keys[at] == hash) return true;
  }
  return false;
}

play_length finish_length_search(length_search& s, const sound_trace& t, std::uint64_t cycle, bool stopped) {
  if (s.found.how != length_end::searching) return s.found;
  if (stopped) return {length_end::stopped, cycle, 0};
  if (!s.heard) return {length_end::never_sounds, 0, 0};
  // A loop that holds to the end of the run comes first: a pause of the loop
  // that the run ends in is no end.
  const play_length loop = sound_loop_of(s, t);
  if (loop.how != length_end::searching) return loop;
  const std::size_t n = t.sounds.size();
  if (s.last_heard + 1 < n && cycle - t.cycles[s.last_heard + 1] >= seconds(min_silence_seconds)) {
    return {length_end::silence, t.cycles[s.last_heard + 1], 0};
  }
  // A tone held to the end of the run, as long as a silence that would end
  // it there.
  if (s.last_heard + 1 == n && cycle - t.cycles[s.last_change] >= seconds(min_silence_seconds)) {
    return s.changed_after_heard ? play_length{length_end::held_tone, t.cycles[s.last_change], 0}
                                 : play_length{length_end::never_changes, 0, 0};
  }
  return {length_end::no_end, cycle, 0};
}

int rounded_seconds(std::uint64_t cycles) {
  return static_cast<int>((cycles + ted_clock_hz / 2) / ted_clock_hz);
}

int suggested_seconds(const play_length& length) {
  switch (length.how) {
    case length_end::silence:
    case length_end::state_loop:
    case length_end::sound_loop:
    case length_end::held_tone:
      return std::clamp(rounded_seconds(length.end), 1, longest_suggestion);
    default:
      return 0;
  }
}
