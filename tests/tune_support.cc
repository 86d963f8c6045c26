/*
 * Loads a test tune's assembled program from TUNES_DIR and has it wrapped, with the edit text,
 * into a TED music file.
 */
#include "tune_support.h"

#include <stdexcept>

#include "test_support.h"

#ifndef TUNES_DIR
#error "TUNES_DIR must name the folder of the assembled test tunes"
#endif

std::string tune_program(const std::string& name) {
  std::string program = read_test_file(std::string(TUNES_DIR) + "/" + name + ".prg");
  // Throwing here keeps the marker text from being converted as a tune.
  if (program == "<missing>") throw std::runtime_error("no assembled tune " + name);
  return program;
}

std::string tune_file(const std::string& name, const std::string& edit) {
  return built_ted_file(tune_program(name), edit, "", "players/tests/" + name + ".prg");
}
