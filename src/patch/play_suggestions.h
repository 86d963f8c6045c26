// The one place where the keeper's tools meet the play check: running it on
// a file, the play time its run suggests for each subtune, and the keys of
// the notes it adds to a block.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "play/play_check.h"

// Runs the play check of a file's bytes (check_ted_file()).
void run_play_check(ted_machine& m, std::string_view path, std::string_view bytes, const play_options& options,
                    file_check& check);

// The same check in parts, for a run that spreads a file's subtunes over
// several threads: each subtune's (check_subtune()), then the file's block
// and problems from them (finish_file_check()).
void run_subtune_check(ted_machine& m, const ted_tune& tune, const ted_reading& reading, int subtune,
                       const play_options& options, subtune_run& run, subtune_check& out);
void finish_play_check(std::string_view path, const ted_reading& reading, std::span<const subtune_check> subtunes,
                       std::string& block, std::vector<std::string>& problems);

// The play time the check suggests for each subtune, in whole seconds, 0
// where it suggests none; subtune k at index k - 1.
std::vector<int> suggested_times(const file_check& check);
std::vector<int> suggested_times(std::span<const subtune_check> subtunes);

// The keys of the notes for subtune 1; subtune n >= 2 appends n.
std::span<const std::string_view> play_note_keys();

// The most that a suggestion may differ from a play time the file holds
// before it counts as another time.
int play_time_slack();
