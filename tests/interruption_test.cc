// Runs interrupted at random moments by INT, TERM, HUP and KILL, in both
// modes: every output stays either the old file or the new one, whole; no
// temporary file stays behind (but after a KILL in the instant between
// naming a new file and renaming it over the old one); and what the run
// printed is whole lines of what a run to the end prints, all of them for
// the outputs it wrote.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Every regular file below `root` by its path below it.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(root)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = read_test_file(entry.path());
  }
  return files;
}

struct ended {
  int status = 0;  // as waitpid gives it
  std::string out;
};

// Runs DRUXted with one word in `dir`; with a signal, sends it `delay_us`
// microseconds after the start.
ended run_program(const fs::path& dir, const char* word, int signal = 0, long delay_us = 0) {
  const fs::path out_path = dir.parent_path() / (dir.filename().string() + ".out");
  // Made before the fork: a signal may end the child before it gets to it.
  write_test_file(out_path.string(), "");
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(DRUXTED_BINARY, DRUXTED_BINARY, word, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (signal != 0) {
    timespec pause{delay_us / 1000000, (delay_us % 1000000) * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(pid, signal);
  }
  ended result;
  ::waitpid(pid, &result.status, 0);
  result.out = read_test_file(out_path.string());
  return result;
}

// A collection of tunes and pages, with older outputs of every one that a
// new run replaces.
void make_collection(const fs::path& dir) {
  constexpr int folders = 6;
  constexpr int tunes = 20;
  auto file = [&dir](const std::string& path, const std::string& bytes) { write_test_file((dir / path).string(), bytes); };
  for (int f = 0; f < folders; ++f) {
    for (int t = 0; t < tunes; ++t) {
      std::string tune = "musicians/Composer_" + std::to_string(f) + "/Tune_" + std::to_string(t);
      file("players/" + tune + ".prg", basic_tune + std::string(static_cast<std::size_t>(t * 40), 'x'));
      file("html/info/" + tune + ".txt", "Title: Old\nNotes: old notes\n");
      file("html/page_" + std::to_string(f) + "_" + std::to_string(t) + ".html",
                      "<title>DRUX - Tune " + std::to_string(t) +
                          " - Orvendale</title><!-- REQUEST_URI /drux/x --><td>Link</td><td>" + tune +
                          ".prg</td><td>Music by</td><td>Composer " + std::to_string(f) + "</td>");
      file("edits/" + tune + ".txt", "Date: " + std::to_string(1980 + t) + "\n");
    }
  }
}

void expect_whole_lines_of(const std::string& out, const std::string& full, const std::string& what) {
  EXPECT_TRUE(out.empty() || out.back() == '\n') << what << ": a line is cut:\n" << out.substr(0, 400);
  EXPECT_EQ(full.compare(0, out.size(), out), 0)
      << what << ": not the start of a whole run's output:\n" << out.substr(0, 400) << "\nbut:\n" << full.substr(0, 400);
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Interruption, OutputsStayWholeAndNoTemporaryFileStays) {
  scratch_directory scratch;
  const fs::path base = fs::absolute("base");
  make_collection(base);
  // The older outputs: a conversion and a harvest of the collection as it
  // was, after which the texts and pages change so that every output is
  // made anew.
  ASSERT_EQ(run_program(base, "players").status, 0);
  ASSERT_EQ(run_program(base, "html").status, 0);
  for (const auto& [path, bytes] : files_below(base / "html/info")) {
    write_test_file((base / "html/info" / path).string(), "Title: New\nNotes: new notes\n");
  }
  for (const auto& [path, bytes] : files_below(base / "html")) {
    if (path.find('/') != std::string::npos) continue;
    std::string page = bytes;
    page.replace(page.find("Composer "), 9, "Someone ");
    write_test_file((base / "html" / path).string(), page);
  }

  struct mode {
    const char* word;
    std::vector<const char*> outputs;
  };
  const mode modes[] = {{"players", {"DRUX-ted", "DRUX-info"}}, {"html", {"html/info", "edits/missing-info"}}};
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
  for (const mode& m : modes) {
    const fs::path whole = fs::absolute(std::string("whole-") + m.word);
    fs::copy(base, whole, fs::copy_options::recursive);
    std::map<std::string, std::string> old_files, new_files;
    for (const char* folder : m.outputs) {
      for (auto& [path, bytes] : files_below(base / folder)) old_files[std::string(folder) + "/" + path] = bytes;
    }
    const ended full = run_program(whole, m.word);
    ASSERT_TRUE(WIFEXITED(full.status) && WEXITSTATUS(full.status) == 0) << m.word;
    for (const char* folder : m.outputs) {
      for (auto& [path, bytes] : files_below(whole / folder)) new_files[std::string(folder) + "/" + path] = bytes;
    }

    for (int round = 0; round < 12; ++round) {
      const int signal = signals[round % 4];
      // Moments spread over a run, the same in every test run.
      const long delay_us = 300 + 1500L * round + 97L * (round * round % 7);
      const std::string what = std::string(m.word) + " round " + std::to_string(round) + " signal " +
                               std::to_string(signal) + " after " + std::to_string(delay_us) + " us";
      const fs::path work = fs::absolute(std::string("work-") + m.word + "-" + std::to_string(round));
      fs::copy(base, work, fs::copy_options::recursive);
      const ended run = run_program(work, m.word, signal, delay_us);
      const bool finished = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
      EXPECT_TRUE(finished || (WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal)) << what;

      std::size_t replaced = 0;
      for (const char* folder : m.outputs) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work / folder)) {
          const std::string path = std::string(folder) + "/" + entry.path().lexically_relative(work / folder).string();
          if (entry.path().filename().string().rfind(".drux", 0) == 0) {
            if (signal != SIGKILL) {
              ADD_FAILURE() << what << ": temporary file " << path;
            }
            continue;
          }
          if (!entry.is_regular_file()) continue;
          const std::string bytes = read_test_file(entry.path().string());
          auto old_file = old_files.find(path);
          auto new_file = new_files.find(path);
          bool is_new = new_file != new_files.end() && bytes == new_file->second;
          bool is_old = old_file != old_files.end() && bytes == old_file->second;
          EXPECT_TRUE(is_new || is_old) << what << ": " << path << " is neither the old file nor the new one";
          if (is_new && !is_old && path.rfind("DRUX-ted/", 0) == 0) ++replaced;
        }
      }
      if (signal == SIGKILL) continue;  // its buffered progress is lost with it
      expect_whole_lines_of(run.out, full.out, what);
      // Every TED music file written has its progress line.
      if (m.word == std::string("players")) {
        EXPECT_EQ(count(run.out, "-> Output: "), replaced) << what;
      }

    }
  }
}

}  // namespace
