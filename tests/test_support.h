// Helpers for tests that run operations inside a fresh working directory.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// A byte string from a list of byte values.
std::string bytes(std::initializer_list<int> list);

// A small tune at 0x1001: "10 SYS4109", the end of the BASIC text, then a
// little code: 17 bytes, so the header of its TED music file stands at
// offset 17.
extern const std::string basic_tune;

// The TED music file that the conversion builds from the program and the
// two texts, for the tune at `entry_path`.
std::string built_ted_file(const std::string& program, const std::string& edit = "", const std::string& info = "",
                           const std::string& entry_path = "players/demos/lazy_day.prg");

// Makes a fresh temporary directory and makes it the working directory for
// the object's lifetime; removes it afterwards.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

 private:
  std::string previous_;
  std::string path_;
};

// Writes `bytes` to `path`, making the missing directories above it.
void write_test_file(const std::string& path, std::string_view bytes);

// The whole file, or "<missing>" when it cannot be read.
std::string read_test_file(const std::string& path);

// Every path below the working directory, sorted, directories with a
// trailing '/', joined by line feeds.
std::string list_tree();

// What a program run from the tests gave.
struct run_result {
  int status;  // the exit status, or -1 when it did not exit
  std::string out;
  std::string err;
};

// Runs a shell command line in the working directory, its output caught
// in out.txt and err.txt there.
run_result run_command(const std::string& command);

// Runs tedinfo with the words (a shell command line's words, quoted as the
// shell wants them) in the working directory.
run_result run_tedinfo(const std::string& words);
