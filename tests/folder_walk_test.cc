/*
 * Runs the folder walk on small trees of tunes and compares what it printed, the status it
 * returned and the files it left. The walking tests make a scratch directory first, since their
 * paths are relative, then write the tunes, call walk() and check its result, some of them also
 * the tree on disk. Selection by file name is tested apart, without files.
 */
#include "conversion/folder_walk.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "walk/tree_walk.h"

namespace {

struct walked {
  run_outcome status;
  std::string console;
  std::string hints;  // standard error
};

walked walk(const char* folder, const char* only_name = nullptr) {
  conversion_run run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run_outcome status = walk_player_folder(run, folder, only_name);
  // Has to come before the captured texts are taken: console text still held back would be absent
  // from the result and could turn up in the next capture.
  flush_console();
  std::string hints = testing::internal::GetCapturedStderr();
  // Taking the text also ends the capture of standard output, so a test may call walk() again, as
  // the loops below do.
  return {status, testing::internal::GetCapturedStdout(), hints};
}

// The tunes' entry paths in the order the walk converted them.
std::vector<std::string> converted_in_order(const std::string& console) {
  std::vector<std::string> paths;
  for (std::size_t at = console.find(":Input:"); at != std::string::npos; at = console.find(":Input:", at + 1)) {
    // The marker ":Input:" is 7 characters long and the path runs to the next space:
    // "0:Input:players/x.prg (17 bytes)" gives "players/x.prg". A path with a space in it would
    // come out cut.
    std::size_t begin = at + 7;
    paths.push_back(console.substr(begin, console.find(' ', begin) - begin));
  }
  return paths;
}

const std::string no_texts_hint =
    "DRUXted: neither html/info/ nor edits/ is here, so every value will be a default; run the conversion in the "
    "collection's working directory\n";

TEST(SelectedTune, ByNameAlone) {
  struct row {
    const char* name;
    const char* only;
    bool expected;
  };
  // A null `only` accepts names by their ending, in either case; the refused "d.prg", "ed.prg" and
  // "ted.prg" are tails of ".ted.prg", while "xd.prg" is not. A given `only` must equal the whole
  // name, case included, so an empty one selects nothing here.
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
  // Differs from the wanted name in case alone, so it must not be converted.
  write_test_file("players/b/Tune.prg", basic_tune);
  walked w = walk("players", "tune.prg");
  EXPECT_EQ(w.status, run_outcome::clean);
  EXPECT_NE(w.console.find("players/a/tune.prg (17 bytes) -> Output: tune.ted\n"), std::string::npos);
  EXPECT_NE(w.console.find("players/b/c/tune.prg (17 bytes) -> Output: tune.ted\n"), std::string::npos);
  EXPECT_EQ(w.console.find("other"), std::string::npos);
  EXPECT_EQ(w.console.find("Tune.prg"), std::string::npos);
  EXPECT_EQ(read_test_file("DRUX-ted/b/c/other.ted"), "<missing>");
  EXPECT_EQ(list_tree().find("DRUX-info/b/c/\n") != std::string::npos, true);
}

TEST(WalkPlayerFolder, TrailingSlashNamesTheSameFiles) {
  scratch_directory dir;
  write_test_file("players/demos/x.prg", basic_tune);
  walked w = walk("players/");
  // The folder is printed as it was given, hence the double slash, which the system reads as a
  // single one.
  EXPECT_EQ(w.console, "0:Input:players//demos/x.prg (17 bytes) -> Output: x.ted\n");
  EXPECT_NE(read_test_file("DRUX-ted/demos/x.ted"), "<missing>");
}

TEST(WalkPlayerFolder, LinkLoopsEnd) {
  scratch_directory dir;
  write_test_file("players/a/x.prg", basic_tune);
  // A link's target counts from the link's own folder: "up" leads back to players and "self" to
  // players/a. Following either would print x.prg a second time and break the exact comparison
  // below.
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
  // A walk that does not start leaves no mirror folders behind.
  EXPECT_EQ(list_tree(), "plain\n");
}

TEST(WalkPlayerFolder, ProblemsSetTheStatus) {
  scratch_directory dir;
  // An empty file has no bytes for a load address, so its line ends in the reason instead of an
  // output name.
  write_test_file("players/x.prg", "");
  walked w = walk("players");
  EXPECT_EQ(w.status, run_outcome::problems);
  EXPECT_EQ(w.console, "0:Input:players/x.prg (0 bytes) Can't convert players/x.prg: no load address\n");
}

// Every value comes from a default where the working directory has neither
// folder of texts; one of them is enough to say nothing.
TEST(WalkPlayerFolder, HintForAWorkingDirectoryWithoutTexts) {
  struct row {
    std::vector<const char*> folders;
    std::string expected;
  };
  const row rows[] = {
      {{}, no_texts_hint},
      {{"edits"}, ""},
      {{"html/info"}, ""},
      {{"html"}, no_texts_hint},
  };
  for (const row& r : rows) {
    // Made anew for each row, so that the folders of one row are not there for the next.
    scratch_directory dir;
    write_test_file("players/x.prg", basic_tune);
    for (const char* folder : r.folders) std::filesystem::create_directories(folder);
    walked w = walk("players");
    EXPECT_EQ(w.hints, r.expected) << (r.folders.empty() ? "none" : r.folders.front());
    EXPECT_EQ(w.console, "0:Input:players/x.prg (17 bytes) -> Output: x.ted\n");
    EXPECT_EQ(w.status, run_outcome::clean);
  }
  scratch_directory dir;
  // No hint about texts is given when the player folder itself cannot be opened.
  EXPECT_EQ(walk("missing").hints, "");
}

// Names that the mirror maps to one output path: each tune whose TED music
// file replaces one that another tune of its folder wrote says so, naming
// both. Tunes of other folders, and a tune that writes nothing, do not.
TEST(WalkPlayerFolder, HintForTunesWithTheSameOutputs) {
  scratch_directory dir;
  // Keeps the hint about absent texts out of standard error, which is compared whole below.
  std::filesystem::create_directories("edits");
  for (const char* name : {"players/a.prg", "players/a.PRG", "players/a.Prg", "players/sub/a.prg", "players/b.prg"}) {
    write_test_file(name, basic_tune);
  }
  write_test_file("players/b.PRG", "");
  walked w = walk("players");
  // The order in which a folder's entries are read is up to the file system, so the expected hints
  // are built from the order the console shows.
  std::vector<std::string> order = converted_in_order(w.console);
  std::string expected;
  std::string last;
  for (const std::string& path : order) {
    if (path.rfind("players/a.", 0) != 0) continue;
    // The first tune replaces nothing. With the order p, q, r the hints name p and q, then q and
    // r.
    if (!last.empty()) {
      expected += "DRUXted: " + last + " and " + path + " have the same outputs; DRUX-ted/a.ted is now that of " +
                  path + "\n";
    }
    last = path;
  }
  // Three names share a.ted, which makes two hints; without this check, an empty expectation would
  // match an empty output.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 2);
  EXPECT_EQ(w.hints, expected);
  EXPECT_EQ(w.status, run_outcome::problems);  // b.PRG is refused
}

}  // namespace
