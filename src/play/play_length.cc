#include "play/play_length.h"

#include <algorithm>

namespace {

constexpr std::size_t first_table_size = 1024;
constexpr std::size_t not_found = SIZE_MAX;

// Snapshots in that many seconds, rounded up.
std::size_t snapshots_in(const length_search& s, int seconds) {
  const std::uint64_t cycles = std::uint64_t(seconds) * ted_clock_hz;
  return static_cast<std::size_t>((cycles + s.period - 1) / s.period);
}

std::uint64_t cycle_of(const length_search& s, std::size_t index) { return s.first_cycle + index * s.period; }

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

bool window_is_loop_material(const std::vector<sound_snapshot>& trace, std::size_t from, std::size_t to) {
  // A stretch that never changes is a held note, not a loop; one in which
  // nothing is heard is silence, which has its own rule.
  bool changes = false;
  bool heard = false;
  for (std::size_t i = from; i < to && !(changes && heard); ++i) {
    changes = changes || !(trace[i] == trace[from]);
    heard = heard || snapshot_heard(trace[i]);
  }
  return changes && heard;
}

// Looks for the smallest period whose last pass repeats the one before it,
// and notes it, with where the repetition starts, to be confirmed by a
// third pass.
void look_for_sound_loop(length_search& s, const std::vector<sound_snapshot>& trace) {
  const std::size_t n = trace.size();
  const std::size_t shortest = std::max<std::size_t>(1, snapshots_in(s, min_loop_seconds));
  const std::size_t longest = std::min(snapshots_in(s, max_loop_seconds), n / 2);
  // A window within the run of equal snapshots at the end is a held note:
  // periods that short are passed over without comparing.
  std::size_t equal_run = 1;
  while (equal_run < n && trace[n - 1 - equal_run] == trace[n - 1]) ++equal_run;
  for (std::size_t period = std::max(shortest, equal_run + 1); period <= longest; ++period) {
    std::size_t i = 1;
    while (i <= period && trace[n - i] == trace[n - i - period]) ++i;
    if (i <= period || !window_is_loop_material(trace, n - period, n)) continue;
    std::size_t start = n - 2 * period;
    while (start > 0 && trace[start - 1] == trace[start - 1 + period]) --start;
    s.loop_start = start;
    s.loop_period = period;
    return;
  }
}

}  // namespace

void start_length_search(length_search& search, std::uint64_t first_cycle, std::uint64_t period) {
  search.first_cycle = first_cycle;
  search.period = period;
  search.found = {};
  std::fill(search.state_index.begin(), search.state_index.end(), 0);
  search.state_count = 0;
  search.heard = false;
  search.last_heard = 0;
  search.first_heard = never;
  search.loop_start = search.loop_period = 0;
  search.next_loop_check = 0;
}

bool length_step(length_search& s, const std::vector<sound_snapshot>& trace, std::uint64_t state_hash) {
  if (s.found.how != length_end::searching) return true;
  const std::size_t k = trace.size() - 1;
  const bool heard_now = snapshot_heard(trace[k]);
  if (heard_now) {
    if (!s.heard) s.first_heard = cycle_of(s, k);
    s.heard = true;
    s.last_heard = k;
  }

  // The whole machine as it was before: from here on it repeats. With
  // nothing heard in the stretch that repeats, the tune has fallen silent for good.
  const std::size_t earlier = find_or_add_state(s, state_hash, k);
  if (earlier != not_found) {
    if (s.heard && s.last_heard >= earlier) {
      s.found = {length_end::state_loop, cycle_of(s, k), cycle_of(s, earlier)};
    } else if (s.heard) {
      s.found = {length_end::silence, cycle_of(s, s.last_heard + 1), 0};
    } else {
      s.found = {length_end::never_sounds, 0, 0};
    }
    return true;
  }

  // Silence after the tune has been heard.
  if (s.heard && !heard_now && (k - s.last_heard - 1) * s.period >= std::uint64_t(silence_seconds) * ted_clock_hz) {
    s.found = {length_end::silence, cycle_of(s, s.last_heard + 1), 0};
    return true;
  }

  // A loop of the sound waits for its third pass; a change ends it.
  if (s.loop_period != 0) {
    if (!(trace[k] == trace[k - s.loop_period])) {
      s.loop_period = 0;
    } else if (k + 1 >= s.loop_start + 3 * s.loop_period) {
      s.found = {length_end::sound_loop, cycle_of(s, s.loop_start + s.loop_period), cycle_of(s, s.loop_start)};
      return true;
    }
  }
  // Looked for once per emulated second.
  if (s.loop_period == 0 && trace.size() >= s.next_loop_check) {
    s.next_loop_check = trace.size() + snapshots_in(s, 1);
    look_for_sound_loop(s, trace);
    if (s.loop_period != 0 && k + 1 >= s.loop_start + 3 * s.loop_period) {
      s.found = {length_end::sound_loop, cycle_of(s, s.loop_start + s.loop_period), cycle_of(s, s.loop_start)};
      return true;
    }
  }
  return false;
}

play_length finish_length_search(const length_search& s, std::uint64_t cycle, bool stopped, bool sounded) {
  if (s.found.how != length_end::searching) return s.found;
  if (stopped) return {length_end::stopped, cycle, 0};
  if (!sounded) return {length_end::never_sounds, 0, 0};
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
      return std::max(1, rounded_seconds(length.end));
    default:
      return 0;
  }
}
