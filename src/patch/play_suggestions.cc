/*
 * Forwards play checks, of a whole file or one subtune at a time, to the play code and turns their
 * results into lists of suggested seconds, keeping no state between calls.
 */
#include "patch/play_suggestions.h"

#include "play/play_length.h"

void run_play_check(ted_machine& m, std::string_view path, std::string_view bytes, const play_options& options,
                    file_check& check) {
  check_ted_file(m, path, bytes, options, check);
}

std::vector<int> suggested_times(const file_check& check) {
  std::vector<int> seconds;
  seconds.reserve(check.runs.size());
  // Each run gets an entry, even without a suggestion, since patch_file_times() takes the subtune
  // from the index: entry 0 is subtune 1.
  for (const subtune_run& run : check.runs) seconds.push_back(suggested_seconds(run.length));
  return seconds;
}

void run_subtune_check(ted_machine& m, const ted_tune& tune, const ted_reading& reading, int subtune,
                       const play_options& options, subtune_run& run, subtune_check& out) {
  check_subtune(m, tune, reading, subtune, options, run, out);
}

void finish_play_check(std::string_view path, const ted_reading& reading, std::span<const subtune_check> subtunes,
                       std::string& block, std::vector<std::string>& problems) {
  finish_file_check(path, reading, subtunes, block, problems);
}

std::vector<int> suggested_times(std::span<const subtune_check> subtunes) {
  std::vector<int> seconds;
  seconds.reserve(subtunes.size());
  // Reads the stored suggestion, not a run's length, so each part must already be filled in, in
  // subtune order.
  for (const subtune_check& part : subtunes) seconds.push_back(part.suggestion);
  return seconds;
}

// A view of the keys, not a copy.
std::span<const std::string_view> play_note_keys() { return note_keys; }

int play_time_slack() { return play_time_tolerance; }
