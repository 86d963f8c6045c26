#include "play/play_check.h"

#include <cstdio>

namespace {

void append_line(std::string& block, const char* key, int subtune, const std::string& value) {
  block.append(note_key(key, subtune)).append(": ").append(value).push_back('\n');
}

std::string hex_word(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", value);
  return text;
}

}  // namespace

std::string note_key(const char* key, int subtune) {
  std::string name = key;
  if (subtune != 1) name += std::to_string(subtune);
  return name;
}

void append_run_notes(const subtune_run& run, std::string& block) {
  if (run.longest_call > 0) {
    append_line(block, call_cycles_key, run.subtune,
                std::string(run.own_interrupts ? "longest interrupt " : "longest play call ") +
                    std::to_string(run.longest_call) + " of the frame's " + std::to_string(cycles_per_frame));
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
}

void check_ted_file(ted_machine& m, std::string_view path, std::string_view bytes, const play_options& options,
                    file_check& check) {
  ted_reading reading = read_ted_bytes(path, bytes);
  check.problems = std::move(reading.problems);
  check.emulated_cycles = 0;
  check.runs.clear();
  check.block.clear();
  if (!reading.found) return;

  const ted_tune tune = tune_of(reading, bytes);
  check.runs.resize(static_cast<std::size_t>(tune.subtune_count));
  std::string notes;
  for (int k = 1; k <= tune.subtune_count; ++k) {
    subtune_run& run = check.runs[static_cast<std::size_t>(k - 1)];
    run_subtune(m, tune, k, options, run);
    check.emulated_cycles += run.cycles;
    for (const play_problem& problem : run.problems) {
      check.problems.push_back("subtune " + std::to_string(k) + ": " + problem_text(problem, tune, options));
    }
    append_run_notes(run, notes);
  }
  // The notes go before the block's closing empty line.
  check.block = std::move(reading.block);
  check.block.insert(check.block.size() - 1, notes);
}
