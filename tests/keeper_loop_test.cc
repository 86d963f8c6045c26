// The keeper's loop on the example collection, with edit texts made to
// show what a patch must keep: convert, let tedinfo --play --patch write the
// suggested play times as a patch, check it with git apply -p0, apply it
// with patch -p0, convert again. The TED music files then hold the
// suggestions, every other byte of every edit text is as it was, the tune
// whose key stands inside a value is left out with its note, and druxcheck
// finds nothing new.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string druxted = DRUXTED_BINARY;
const std::string tedinfo = TEDINFO_BINARY;
const std::string druxcheck = DRUXCHECK_BINARY;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

bool is_play_time_line(const std::string& line) { return line.rfind("PlayTime", 0) == 0; }

std::string line_end(const std::string& line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return "\r\n";
  return !line.empty() && line.back() == '\n' ? "\n" : "";
}

// Every edit text below edits/, by path.
std::map<std::string, std::string> edit_texts() {
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator("edits")) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt") {
      texts[entry.path().string()] = read_test_file(entry.path().string());
    }
  }
  return texts;
}

// Fails unless `after` is `before` with only play times set: PlayTime lines
// changed in place (with their line ends), PlayTime lines added at the end,
// and the old last line given a line feed when it had none.
void expect_only_play_times(const std::string& path, const std::string& before, const std::string& after) {
  std::vector<std::string> old_lines = lines_of(before);
  std::vector<std::string> new_lines = lines_of(after);
  ASSERT_GE(new_lines.size(), old_lines.size()) << path;
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    const std::string& line = new_lines[i];
    if (i >= old_lines.size()) {
      EXPECT_TRUE(is_play_time_line(line)) << path << ": added " << line;
      continue;
    }
    const std::string& old = old_lines[i];
    if (line == old) continue;
    if (i + 1 == old_lines.size() && line_end(old).empty() && line == old + "\n") continue;
    EXPECT_TRUE(is_play_time_line(old) && is_play_time_line(line)) << path << ": " << old << " became " << line;
    EXPECT_EQ(old.substr(0, old.find(": ")), line.substr(0, line.find(": "))) << path;
    EXPECT_EQ(line_end(old), line_end(line)) << path;
  }
}

// The value of every "KEY: value" line of tedinfo's blocks, by file and key.
std::map<std::string, std::map<std::string, std::string>> blocks_of(const std::string& out) {
  std::map<std::string, std::map<std::string, std::string>> blocks;
  std::string file;
  for (const std::string& line : lines_of(out)) {
    std::size_t sep = line.find(": ");
    if (sep == std::string::npos) continue;
    std::string key = line.substr(0, sep);
    std::string value = line.substr(sep + 2, line.size() - sep - 3);
    if (key == "InfoSource") file = value;
    blocks[file][key] = value;
  }
  return blocks;
}

TEST(KeeperLoop, SuggestedTimesReachTheFilesAndNothingElseChanges) {
  scratch_directory dir;
  fs::copy(EXAMPLES_DIR, ".", fs::copy_options::recursive);
  // No final line feed; CR LF with an empty PlayTime2 line; a key inside a
  // value, which the conversion reads there.
  write_test_file("edits/demos/Sound_Check.txt", "Date: 1986");
  std::string party;
  for (const std::string& line : lines_of(read_test_file("edits/demos/Party_Intro.txt"))) {
    party.append(line.substr(0, line.size() - 1)).append("\r\n");
    if (line.rfind("Title2", 0) == 0) party.append("PlayTime2: \r\n");
  }
  write_test_file("edits/demos/Party_Intro.txt", party);
  write_test_file("edits/musicians/Jan_Kowalski/Polar_Night.txt", "Comment: it ran for PlayTime: 5:00 once\n");

  ASSERT_EQ(run_command("'" + druxted + "' players").status, 0);
  const run_result found_before = run_command("'" + druxcheck + "' players");
  const std::map<std::string, std::string> before = edit_texts();

  // The times that the files lack, then with --replace-times those that
  // differ; each patch checked by git apply and applied by patch.
  const run_result played = run_command("'" + tedinfo + "' --play DRUX-ted");
  const auto suggested = blocks_of(played.out);
  run_result missing = run_command("'" + tedinfo + "' --play --patch DRUX-ted");
  EXPECT_EQ(missing.status, 0) << missing.err;
  // PlayTime2's line in the CR LF text holds a CR, which the conversion
  // reads as a value that is no play time: the line is filled in.
  EXPECT_EQ(missing.out,
            "--- edits/demos/Party_Intro.txt\n+++ edits/demos/Party_Intro.txt\n@@ -1,6 +1,6 @@\n Title1: Loader\r\n"
            " Title2: Scroller\r\n-PlayTime2: \r\n+PlayTime2: " +
                suggested.at("DRUX-ted/demos/Party_Intro.ted").at("PlayTime2") +
                "\r\n Notes2: Plays while the greetings scroll by.\r\n KeyPress1: Space\r\n KeyPress2: Return\r\n"
                "--- edits/demos/Sound_Check.txt\n+++ edits/demos/Sound_Check.txt\n@@ -1 +1,2 @@\n-Date: 1986\n"
                "\\ No newline at end of file\n+Date: 1986\n+PlayTime: " +
                suggested.at("DRUX-ted/demos/Sound_Check.ted").at("PlayTime") + "\n\\ No newline at end of file\n");
  run_result replacing = run_command("'" + tedinfo + "' --play --patch --replace-times DRUX-ted");
  EXPECT_EQ(replacing.status, 1);
  EXPECT_EQ(replacing.err,
            "tedinfo: DRUX-ted/musicians/Jan_Kowalski/Polar_Night.ted: left out of the patch: \"PlayTime: \" stands "
            "first inside line 1 of edits/musicians/Jan_Kowalski/Polar_Night.txt (\"Comment: it ran for PlayTime: 5:00 "
            "once\"), where the conversion would read it\n"
            "tedinfo: 9 files, 14 subtunes, 14 play times suggested, 1 problem\n");
  write_test_file("times.patch", replacing.out);
  run_result checked = run_command("git apply -p0 --check times.patch");
  EXPECT_EQ(checked.status, 0) << checked.err;
  run_result applied = run_command("patch -p0 < times.patch");
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;

  const std::map<std::string, std::string> after = edit_texts();
  for (const auto& [path, text] : before) {
    ASSERT_TRUE(after.count(path)) << path;
    expect_only_play_times(path, text, after.at(path));
  }
  EXPECT_EQ(after.size(), before.size() + 3) << "new edit texts for Menu_Jingle, First_Steps and Skala";
  EXPECT_EQ(after.at("edits/demos/Party_Intro.txt").find("PlayTime2: \r\n"), std::string::npos);

  ASSERT_EQ(run_command("'" + druxted + "' players").status, 0);
  const auto converted = blocks_of(run_command("'" + tedinfo + "' DRUX-ted").out);
  int set = 0;
  for (const auto& [file, keys] : suggested) {
    // A PlayTime line that the block filled in, or "SuggestedTime2: 0:19,
    // not the file's 1:55", names the time the file now holds.
    std::map<std::string, std::string> expected;
    for (const auto& [key, value] : keys) {
      if (key.rfind("PlayTime", 0) == 0 && !expected.count(key)) expected[key] = value;
      if (key.rfind("SuggestedTime", 0) == 0) expected["PlayTime" + key.substr(13)] = value.substr(0, value.find(','));
    }
    if (file == "DRUX-ted/musicians/Jan_Kowalski/Polar_Night.ted") expected["PlayTime"] = "5:00";
    for (const auto& [key, time] : expected) {
      EXPECT_EQ(converted.at(file).at(key), time) << file << " " << key;
      ++set;
    }
  }
  EXPECT_GT(set, 10);

  // Nothing new for druxcheck (a line-end finding counts the lines, one
  // more now), and nothing for the notes of a block pasted in whole, the
  // loop as it went before.
  auto findings = [](const std::string& report) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(report)) {
      if (line[0] != ' ' && line.find("[line-end]") == std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  const std::vector<std::string> known = findings(found_before.out);
  for (const std::string& line : findings(run_command("'" + druxcheck + "' players").out)) {
    EXPECT_NE(std::find(known.begin(), known.end(), line), known.end()) << line;
  }
  ASSERT_EQ(run_command("'" + tedinfo + "' --play DRUX-ted/demos/Party_Intro.ted > edits/demos/Party_Intro.txt").status, 0);
  EXPECT_EQ(run_command("'" + druxcheck + "' players").out.find("edits/demos/Party_Intro.txt"), std::string::npos);
}

}  // namespace
