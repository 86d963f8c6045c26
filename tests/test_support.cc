/*
 * Supplies a sample tune, an in-memory conversion, a temporary working directory, and ways to
 * write, read, list and run things there. Relative paths resolve against the working directory, so
 * a test keeps a scratch_directory alive while it uses them. The command runners leave out.txt and
 * err.txt behind, and a later list_tree shows them.
 */
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "conversion/tune_builder.h"
#include "text/working_tree.h"

namespace fs = std::filesystem;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// After the two load address bytes, data starts at 0x1001: the link 0x100B, line number 10, the
// SYS token and the digits fill 0x1001 to 0x1009. Three zeros end the line and the program, so the
// code starts at 0x100D, which is 4109.
const std::string basic_tune = bytes({0x01, 0x10, 0x0B, 0x10, 0x0A, 0x00, 0x9E}) + "4109" +
                               bytes({0x00, 0x00, 0x00, 0xA9, 0x00, 0x60});

std::string built_ted_file(const std::string& program, const std::string& edit, const std::string& info,
                           const std::string& entry_path) {
  tune_build build;
  tune_texts texts;
  texts.edit = edit;
  texts.info = info;
  std::string out;
  build_ted_file(build, texts, program, entry_path, collection_path(entry_path, entry_path.find('/')), out);
  return out;
}

scratch_directory::scratch_directory() {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "druxted-unit-XXXXXX").string();
  // mkdtemp replaces the six X's inside the string itself, so path_ can only be taken from it
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::current_path(path_);
}

scratch_directory::~scratch_directory() {
  // The working directory moves back before the tree it stood in is deleted. The error code keeps
  // a failed removal from throwing out of the destructor.
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void write_test_file(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_test_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string list_tree() {
  std::vector<std::string> paths;
  // The iterator does not descend into links to directories, and such a link is listed without the
  // slash.
  for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator(); ++it) {
    std::string path = it->path().lexically_relative(".").string();
    if (it->is_directory() && !it->is_symlink()) path += '/';
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  std::string joined;
  for (const std::string& path : paths) joined += path + "\n";
  return joined;
}

run_result run_command(const std::string& command) {
  int status = std::system((command + " >out.txt 2>err.txt").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_test_file("out.txt"), read_test_file("err.txt")};
}

run_result run_tedinfo(const std::string& words) {
  std::string command = std::string("'") + TEDINFO_BINARY + "' " + words + " >out.txt 2>err.txt";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_test_file("out.txt"), read_test_file("err.txt")};
}
