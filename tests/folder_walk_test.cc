/*
 * Runs the folder walk on small trees built for each test and compares the returned status, the
 * console text and the files left behind. The walking tests create a scratch_directory before
 * anything else, because the relative paths they write, walk and list must all lie inside it. The
 * name filter is tested apart from these, as a pure function that needs no files.
 */
#include "conversion/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"
#include "walk/tree_walk.h"

namespace {

struct walked {
  run_outcome status;
  std::string console;
};

// The console is flushed before the capture ends, so that text still held back by the program is
// part of the result. Each call has its own conversion_run, so nothing kept in it carries over
// when a test walks several times.
walked walk(const char* folder, const char* only_name = nullptr) {
  conversion_run run;
  testing::internal::CaptureStdout();
  run_outcome status = walk_player_folder(run, folder, only_name);
  flush_console();
  return {status, testing::internal::GetCapturedStdout()};
}

TEST(SelectedTune, ByNameAlone) {
  struct row {
    const char* name;
    const char* only;
    bool expected;
  };
  // Without a name to look for, a tail of ".ted.prg" is refused just like a name ending in it:
  // "ed.prg" is such a tail, "xd.prg" is not. With one, the whole name must match, case included;
  // an empty string is a name that matches nothing here, unlike nullptr.
  const row rows[] = {
      {"x.prg", nullptr, true},         {"TUNE.PRG", nullptr, true},    {".x.prg", nullptr, true},
      {"tune.ted.prg", nullptr, false}, {"readme.txt", nullptr, false}, {"tune.prg.bak", nullptr, false},
      {".prg", nullptr, false},         {"d.prg", nullptr, false},      {"ed.prg", nullptr, false},
      {"ted.prg", nullptr, false},      {"xd.prg", nullptr, true},      {"tune.prg", "tune.prg", true},
      {"Tune.prg", "tune.prg", false},  {"tune.prg", "-h", false},      {"tune.prg", "", false},
      {"tune.prg", "a/tune.prg", false},
  };
  for (const row& r : rows) EXPECT_EQ(is_selected_tune(r.name, r.only), r.expected) << r.name;
}

TEST(WalkPlayerFolder, DepthFirstWithMirrorDirectories) {
  scratch_directory dir;
  write_test_file("players/a/b/one.prg", basic_tune);
  write_test_file("players/a/c/readme.txt", "");
  write_test_file("players/a/c/d/two.prg", basic_tune);
  // Made by hand, since the other folders come into being only with a file inside them.
  ASSERT_EQ(::mkdir("players/empty", 0777), 0);
  walked w = walk("players");
  EXPECT_EQ(w.status, run_outcome::clean);
  EXPECT_NE(w.console.find("Output: one.ted\n"), std::string::npos);
  EXPECT_NE(w.console.find("Output: two.ted\n"), std::string::npos);
  // a/b holds only a tune, so the converter makes its mirror; the empty
  // folder gets none, as nothing inside it is met.
  EXPECT_EQ(list_tree(),
            "DRUX-info/\nDRUX-info/a/\nDRUX-info/a/b/\nDRUX-info/a/c/\nDRUX-info/a/c/d/\n"
            "DRUX-ted/\nDRUX-ted/a/\nDRUX-ted/a/b/\nDRUX-ted/a/b/one.ted\nDRUX-ted/a/c/\nDRUX-ted/a/c/d/\n"
            "DRUX-ted/a/c/d/two.ted\n"
            "players/\nplayers/a/\nplayers/a/b/\nplayers/a/b/one.prg\nplayers/a/c/\nplayers/a/c/d/\n"
            "players/a/c/d/two.prg\nplayers/a/c/readme.txt\nplayers/empty/\n");
}

TEST(WalkPlayerFolder, SingleTuneNameStillWalksEverything) {
  scratch_directory dir;
  write_test_file("players/a/tune.prg", basic_tune);
  write_test_file("players/b/c/tune.prg", basic_tune);
  write_test_file("players/b/c/other.prg", basic_tune);
  write_test_file("players/b/Tune.prg", basic_tune);
  walked w = walk("players", "tune.prg");
  EXPECT_EQ(w.status, run_outcome::clean);
  EXPECT_NE(w.console.find("players/a/tune.prg (17 bytes) -> Output: tune.ted\n"), std::string::npos);
  EXPECT_NE(w.console.find("players/b/c/tune.prg (17 bytes) -> Output: tune.ted\n"), std::string::npos);
  EXPECT_EQ(w.console.find("other"), std::string::npos);
  EXPECT_EQ(w.console.find("Tune.prg"), std::string::npos);
  EXPECT_EQ(read_test_file("DRUX-ted/b/c/other.ted"), "<missing>");
  // The folder is mirrored although the tune beside the wanted one is passed over.
  EXPECT_EQ(list_tree().find("DRUX-info/b/c/\n") != std::string::npos, true);
}

TEST(WalkPlayerFolder, TrailingSlashNamesTheSameFiles) {
  scratch_directory dir;
  write_test_file("players/demos/x.prg", basic_tune);
  walked w = walk("players/");
  // The folder is printed as given, with another slash after it, while the mirror path below has
  // none doubled.
  EXPECT_EQ(w.console, "0:Input:players//demos/x.prg (17 bytes) -> Output: x.ted\n");
  EXPECT_NE(read_test_file("DRUX-ted/demos/x.ted"), "<missing>");
}

TEST(WalkPlayerFolder, LinkLoopsEnd) {
  scratch_directory dir;
  write_test_file("players/a/x.prg", basic_tune);
  // Link targets count from the folder holding the link, so "up" leads to players and "self" to
  // players/a. The exact console text shows that x.prg is converted once, though
  // players/a/up/a/x.prg reaches it too.
  ASSERT_EQ(::symlink("..", "players/a/up"), 0);
  ASSERT_EQ(::symlink(".", "players/a/self"), 0);
  walked w = walk("players");
  EXPECT_EQ(w.status, run_outcome::clean);
  EXPECT_EQ(w.console, "0:Input:players/a/x.prg (17 bytes) -> Output: x.ted\n");
}

TEST(WalkPlayerFolder, TopLevelFolderThatCannotBeOpened) {
  scratch_directory dir;
  write_test_file("plain", "x");
  for (const char* folder : {"missing", "plain", "PLAYERS"}) {
    walked w = walk(folder);
    EXPECT_EQ(w.status, run_outcome::not_started) << folder;
    EXPECT_EQ(w.console, "Couldn't find player folder " + std::string(folder) + "\n");
  }
  // None of the three failed walks may leave an output folder behind.
  EXPECT_EQ(list_tree(), "plain\n");
}

TEST(WalkPlayerFolder, ProblemsSetTheStatus) {
  scratch_directory dir;
  // An empty tune is found and reported, so the walk ends with problems, not with not_started.
  write_test_file("players/x.prg", "");
  walked w = walk("players");
  EXPECT_EQ(w.status, run_outcome::problems);
  EXPECT_EQ(w.console, "0:Input:players/x.prg (0 bytes) Can't convert players/x.prg: no load address\n");
}

}  // namespace
