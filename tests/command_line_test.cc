// tedinfo and druxcheck with standard output on a full disk: every path,
// the help and the version included, says so on standard error and ends
// with status 2.
#include "tool/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

const std::string druxcheck_binary = DRUXCHECK_BINARY;

// The shell sends output to /dev/full, where each write fails with ENOSPC, and keeps standard
// error in err.txt under the working directory, read back once the program has ended.
run_result run_into_full_disk(const std::string& binary, const std::string& words) {
  // Only the binary's path is quoted; `words` stays bare so that the shell splits "--play
  // --seconds 1 x.ted" into four arguments.
  std::string command = "'" + binary + "' " + words + " >/dev/full 2>err.txt";
  int status = std::system(command.c_str());
  // A run that did not exit normally gives -1, which matches no expected status.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", read_test_file("err.txt")};
}

TEST(StandardOutput, AWriteThatFailsIsNeverAQuietSuccess) {
  scratch_directory dir;
  write_test_file("x.ted", built_ted_file(basic_tune));
  write_test_file("players/x.prg", basic_tune);
  // `binary` is a reference, so the string it names must outlive the rows.
  struct row {
    const std::string& binary;
    const char* words;
  };
  const std::string tedinfo = TEDINFO_BINARY;
  const row rows[] = {
      {tedinfo, "--help"},         {tedinfo, "--version"},       {tedinfo, "x.ted"},
      {tedinfo, "--play --seconds 1 x.ted"},
      {druxcheck_binary, "--help"}, {druxcheck_binary, "--version"}, {druxcheck_binary, "players"},
  };
  for (const row& r : rows) {
    const std::string name = std::filesystem::path(r.binary).filename().string();
    run_result result = run_into_full_disk(r.binary, r.words);
    // tedinfo's enum serves druxcheck's rows too, since `failed` is 2 in both.
    EXPECT_EQ(result.status, static_cast<int>(tedinfo_status::failed)) << name << " " << r.words;
    EXPECT_NE(result.err.find(name + ": standard output: No space left on device\n"), std::string::npos)
        << name << " " << r.words << ": " << result.err;
  }
}

}  // namespace
