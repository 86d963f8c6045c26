/*
 * Passes calls and constants through from the play check; only suggested_times builds something,
 * one entry per run in the order of check.runs, zeros included so that indexes still match
 * subtunes.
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
  for (const subtune_run& run : check.runs) seconds.push_back(suggested_seconds(run.length));
  return seconds;
}

std::span<const std::string_view> play_note_keys() { return note_keys; }

int play_time_slack() { return play_time_tolerance; }
