// The emulated play check of whole TED music files, as `tedinfo --play`
// gives it: the file read and checked as tedinfo reads it, every subtune
// run, the problems as message phrases, and the file's block with the notes
// of the runs added before its closing empty line. A subtune whose file
// holds no play time gets the one its run suggests in its PlayTime line, so
// that the block goes into the tune's edit text and the next conversion
// stores it.
//
// The notes use keys that the conversion never reads and that end in no key
// it reads (a lookup finds a key's first "Key: " anywhere in a text), and
// their values hold no colon followed by a space, so that the block still
// goes into an edit text as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "play/play_run.h"
#include "play/ted_machine.h"

// The note keys, for subtune 1; subtune n >= 2 appends n, as PlayTime does.
constexpr const char* call_cycles_key = "CallCycles";
constexpr const char* late_calls_key = "LateCalls";
constexpr const char* rom_calls_key = "RomCalls";
constexpr const char* undocumented_key = "Undocumented";
constexpr const char* length_found_key = "LengthFound";
constexpr const char* suggested_time_key = "SuggestedTime";
constexpr const char* init_returns_key = "InitReturns";
constexpr const char* brk_key = "Brk";
constexpr const char* time_capped_key = "TimeCapped";
// Every note key, as subtune 1 has it.
constexpr std::array<std::string_view, 9> note_keys = {
    call_cycles_key,    late_calls_key,   rom_calls_key, undocumented_key, length_found_key,
    suggested_time_key, init_returns_key, brk_key,       time_capped_key,
};

// A suggestion that differs from the file's play time by more than this
// many seconds gets a note.
constexpr int play_time_tolerance = 2;

// One file's check.
struct file_check {
  std::string block;                  // as tedinfo prints it; empty without a header
  std::vector<std::string> problems;  // each as it follows "tedinfo: FILE: "
  std::vector<subtune_run> runs;      // one per subtune run
  std::uint64_t emulated_cycles = 0;  // of all the runs
};

// Checks a file's bytes as tedinfo reads them and runs each of its subtunes
// when a header was found; the structural problems come first, then each
// subtune's as "subtune K: WHAT".
void check_ted_file(ted_machine& m, std::string_view path, std::string_view bytes, const play_options& options,
                    file_check& check);

// One subtune's part of a file's check, which check_ted_file() makes for
// each subtune in turn and a run on several threads makes for each on any
// of them: the file's check is the same from its parts, byte for byte.
struct subtune_check {
  std::vector<std::string> problems;  // "subtune K: WHAT"
  std::string notes;                  // the note lines of the block
  int suggestion = 0;                 // the suggested play time in seconds, 0 for none
  std::uint64_t cycles = 0;           // emulated
};

// Runs subtune `subtune` of the tune that `reading` found in its bytes
// (`tune`, tune_of() them) into `run`, whose trace is released afterwards,
// and describes it in `out`.
void check_subtune(ted_machine& m, const ted_tune& tune, const ted_reading& reading, int subtune,
                   const play_options& options, subtune_run& run, subtune_check& out);

// The file's block of a reading that found a header, with the suggestions
// of `subtunes` (subtune k at k - 1) for the play times the file lacks and
// their notes before the closing empty line; and its subtunes' problems,
// appended to `problems` in order.
void finish_file_check(std::string_view path, const ted_reading& reading, std::span<const subtune_check> subtunes,
                       std::string& block, std::vector<std::string>& problems);

// The key of a note for a subtune: the key itself for subtune 1, the key
// and the number for the others.
std::string note_key(const char* key, int subtune);

// Appends the note lines of a subtune's run ("Key: value\n"), for a file
// that holds `play_time` for it (a trailer word).
void append_run_notes(const subtune_run& run, std::uint16_t play_time, const play_options& options,
                      std::string& block);

// How the length was found, as the LengthFound note says it: "silent from
// 3:12", "loops at 2:40 after a 0:20 intro", "no end within 15:00", ...
std::string length_text(const play_length& length, const play_options& options);

// Whole seconds as minutes:seconds with two-digit seconds.
std::string minutes_seconds(int seconds);

// The memory of one worker of the play check: the machine, the buffers, a
// file's bytes and block, and the trace, the cycles and the state table of
// one subtune at most, in bytes per snapshot.
constexpr std::size_t play_worker_fixed_memory = std::size_t{2} << 20;
constexpr std::size_t play_snapshot_memory = 96;
// What the workers of one run may hold together.
constexpr std::size_t play_memory_ceiling = std::size_t{1} << 30;

// The most memory one worker takes with these options.
std::size_t play_worker_memory(const play_options& options);

// The number of workers for `jobs`, lowered so that all of them together
// stay within play_memory_ceiling; at least 1.
int play_workers(int jobs, const play_options& options);
