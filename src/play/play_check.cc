/*
 * Plays each subtune of a TED file on the emulated machine and writes up what the runs showed: a
 * text block with notes, a list of problems and suggested play times. check_ted_file reads the
 * file, has check_subtune fill one part per subtune, and passes the parts in subtune order to
 * finish_file_check, which joins them under the file's description. The last two functions work
 * out how many such workers fit in memory.
 */
#include "play/play_check.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "text/info_text.h"

// A suggestion is a play-time word that is neither Unlimited nor beyond it.
static_assert(longest_suggestion == unlimited_play_time - 1);

namespace {

// Ends its own line, so the notes of several subtunes can be joined by plain appending.
void append_line(std::string& block, const char* key, int subtune, const std::string& value) {
  block.append(note_key(key, subtune)).append(": ").append(value).push_back('\n');
}

std::string hex_word(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", value);
  return text;
}

}  // namespace

std::string note_key(const char* key, int subtune) { return subtune_key(key, subtune); }

// Minutes don't carry into hours: 125 gives 2:05 and 3700 gives 61:40.
std::string minutes_seconds(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

std::string length_text(const play_length& length, const play_options& options) {
  const std::string end = minutes_seconds(rounded_seconds(length.end));
  const std::string intro = minutes_seconds(rounded_seconds(length.intro));
  switch (length.how) {
    case length_end::held_tone:
      return "a tone is held from " + end;
    case length_end::never_changes:
      return "none, one held tone from the start";
    case length_end::nothing_runs:
      return "none, nothing of the tune runs after init";
    case length_end::silence:
      return "silent from " + end;
    case length_end::state_loop:
      return "loops at " + end + " after a " + intro + " intro";
    case length_end::sound_loop:
      return "the sound loops at " + end + " after a " + intro + " intro";
    case length_end::stopped:
      return "no end, the run stopped at " + end;
    case length_end::never_sounds:
      return "none, the tune never sounds";
    case length_end::searching:
    case length_end::no_end:
      break;
  }
  // Reached by a run still searching as well as by one with no end; both are described by how far
  // the options let a run go, not by length.end.
  return "no end within " + minutes_seconds(rounded_seconds(run_horizon(options)));
}

// Appends to the block without clearing it. The length line is written for every run, the others
// only when their condition holds. A play_time of 0 stands for no stored time.
void append_run_notes(const subtune_run& run, std::uint16_t play_time, const play_options& options,
                      std::string& block) {
  if (!run.init_returns) append_line(block, init_returns_key, run.subtune, "no, the program plays from its init");
  if (run.brk_notes > 0) {
    append_line(block, brk_key, run.subtune,
                "BRK at " + hex_word(run.brk_address) + " into the monitor, which waits with interrupts on");
  }
  if (run.longest_call > 0) {
    append_line(block, call_cycles_key, run.subtune,
                std::string(run.own_interrupts ? "longest interrupt " : "longest play call ") +
                    std::to_string(run.longest_call) + " of the frame's " + std::to_string(cycles_per_frame));
  }
  if (run.late_calls > 0) {
    append_line(block, late_calls_key, run.subtune,
                std::to_string(run.late_calls) + (run.late_calls == 1 ? " play call" : " play calls") +
                    " late, by up to " + std::to_string(run.latest_call) + " cycles");
  }
  if (!run.rom_calls.empty()) {
    std::string value = "calls ROM at ";
    for (std::size_t i = 0; i < run.rom_calls.size(); ++i) {
      if (i > 0) value += ", ";
      value += hex_word(run.rom_calls[i]);
    }
    append_line(block, rom_calls_key, run.subtune, value);
  }
  if (!run.undocumented.empty()) {
    std::string value;
    for (std::size_t i = 0; i < run.undocumented.size(); ++i) {
      if (i > 0) value += ", ";
      char text[16];
      std::snprintf(text, sizeof text, "%s $%02X", opcode_table[run.undocumented[i]].mnemonic, run.undocumented[i]);
      value += text;
    }
    append_line(block, undocumented_key, run.subtune, value);
  }
  append_line(block, length_found_key, run.subtune, length_text(run.length, options));
  const int suggestion = suggested_seconds(run.length);
  // The second test tells a cut length from one that is exactly 59:59: 3700 seconds found gives
  // "61:40 found, cut to 59:59", while 3599 gives no note.
  if (suggestion == longest_suggestion && rounded_seconds(run.length.end) > longest_suggestion) {
    append_line(block, time_capped_key, run.subtune,
                minutes_seconds(rounded_seconds(run.length.end)) + " found, cut to " +
                    minutes_seconds(longest_suggestion) + ", the longest time below Unlimited (59:59)");
  }
  // Without a suggestion, or with a stored time that is 0 or Unlimited, there is nothing to
  // compare. A difference equal to the tolerance still passes without a note.
  if (suggestion > 0 && play_time != 0 && play_time != unlimited_play_time &&
      std::abs(suggestion - int{play_time}) > play_time_tolerance) {
    append_line(block, suggested_time_key, run.subtune,
                minutes_seconds(suggestion) + ", not the file's " + minutes_seconds(play_time));
  }
}

// Subtunes count from 1. Everything in `out` is replaced, so it can be used again; `run` stays
// filled for the caller except for its trace, which is emptied at the end.
void check_subtune(ted_machine& m, const ted_tune& tune, const ted_reading& reading, int subtune,
                   const play_options& options, subtune_run& run, subtune_check& out) {
  run_subtune(m, tune, subtune, options, run);
  out.cycles = run.cycles;
  out.problems.clear();
  for (const play_problem& problem : run.problems) {
    out.problems.push_back("subtune " + std::to_string(subtune) + ": " + problem_text(problem, tune, options));
  }
  // The trailer holds a play time for each subtune, one for subtune 1
  // when the count is 0.
  const std::size_t at = static_cast<std::size_t>(subtune - 1);
  // A subtune beyond the stored times gets 0, which keeps append_run_notes from comparing its
  // suggestion with anything.
  const std::uint16_t play_time = at < reading.trailer.play_time_count ? reading.trailer.play_times[at] : 0;
  out.notes.clear();
  append_run_notes(run, play_time, options, out.notes);
  out.suggestion = suggested_seconds(run.length);
  // The trace has served; a worker keeps no more than one subtune's.
  std::vector<sound_snapshot>().swap(run.trace.sounds);
  std::vector<std::uint64_t>().swap(run.trace.cycles);
}

// The parts must be in subtune order, as the index picks the play time to fill in. The block is
// rebuilt, but problems are appended after those already in the list.
void finish_file_check(std::string_view path, const ted_reading& reading, std::span<const subtune_check> subtunes,
                       std::string& block, std::vector<std::string>& problems) {
  ted_trailer suggested = reading.trailer;
  std::size_t notes_size = 0;
  for (std::size_t at = 0; at < subtunes.size(); ++at) {
    const subtune_check& part = subtunes[at];
    problems.insert(problems.end(), part.problems.begin(), part.problems.end());
    notes_size += part.notes.size();
    // Only a time of 0 is filled in; one that the file already holds stays, and a differing
    // suggestion shows up only in the notes. The change is made in a copy, so the reading keeps
    // the file's own times.
    if (at < suggested.play_time_count && suggested.play_times[at] == 0) {
      suggested.play_times[at] = static_cast<std::uint16_t>(part.suggestion);
    }
  }
  block.clear();
  describe_ted_file(path, reading.header, suggested, block);
  // The notes go before the block's closing empty line.
  block.pop_back();
  block.reserve(block.size() + notes_size + 1);
  for (const subtune_check& part : subtunes) block.append(part.notes);
  block.push_back('\n');
}

void check_ted_file(ted_machine& m, std::string_view path, std::string_view bytes, const play_options& options,
                    file_check& check) {
  ted_reading reading = read_ted_bytes(path, bytes);
  // The reading's problems go first and those of the subtunes follow. When no tune is found, they
  // are all the result holds, with the block and runs left empty.
  check.problems = std::move(reading.problems);
  check.emulated_cycles = 0;
  check.runs.clear();
  check.block.clear();
  if (!reading.found) return;

  const ted_tune tune = tune_of(reading, bytes);
  // The runs were cleared above, so each element starts fresh even when `check` is used for file
  // after file. Subtune k goes to index k - 1 in both vectors.
  check.runs.resize(static_cast<std::size_t>(tune.subtune_count));
  std::vector<subtune_check> parts(check.runs.size());
  for (int k = 1; k <= tune.subtune_count; ++k) {
    const std::size_t at = static_cast<std::size_t>(k - 1);
    check_subtune(m, tune, reading, k, options, check.runs[at], parts[at]);
    check.emulated_cycles += parts[at].cycles;
  }
  finish_file_check(path, reading, parts, check.block, check.problems);
}

// Allows for one full trace at a time, which holds because check_subtune frees each trace before
// the next subtune runs.
std::size_t play_worker_memory(const play_options& options) {
  return play_worker_fixed_memory + max_snapshots(options) * play_snapshot_memory;
}

int play_workers(int jobs, const play_options& options) {
  // The division rounds down, so room for three and a half workers gives 3. At least one is
  // allowed even if it alone needs more than the ceiling.
  const std::size_t fit = std::max<std::size_t>(1, play_memory_ceiling / play_worker_memory(options));
  // Raising jobs to 1 before the cast matters, since a negative count would become a huge unsigned
  // one. With room for 3, 8 jobs give 3 workers and 0 jobs give 1.
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), fit));
}
