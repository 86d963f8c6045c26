// Setting suggested play times in edit texts: what the patched text holds
// or why the tune is left out, one case per line; and the diff of each, as
// `diff -u` writes it, applied by `patch -p0` and accepted by
// `git apply -p0 --check`, on these texts and on generated ones.
#include "patch/edit_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "patch/unified_diff.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;

struct patch_case {
  const char* name;
  std::optional<std::string> edit;
  std::string info;
  std::vector<time_to_set> times;
  std::string expected;  // the patched text, or the reason's start after "left out: "
};

edit_patch patched(const patch_case& c) {
  tune_text_files files{.edit_path = "edits/x.txt", .edit = c.edit, .info = c.info};
  return patch_play_times(files, c.times);
}

const time_to_set first{.subtune = 1, .seconds = 13};
const time_to_set second{.subtune = 2, .seconds = 83};

const std::vector<patch_case> cases = {
    {"no edit text", std::nullopt, "", {first}, "PlayTime: 0:13\n"},
    {"a new last line", "Date: 1986\n"s, "", {first}, "Date: 1986\nPlayTime: 0:13\n"},
    {"the information text's count", std::nullopt, "SubTunes: 2\nPlayTime: 1:00\n", {second}, "PlayTime2: 1:23\n"},
    {"an empty line in place", "SubTunes: 2\nPlayTime2: \nTitle: X\n"s, "", {second},
     "SubTunes: 2\nPlayTime2: 1:23\nTitle: X\n"},
    {"a blank line in place", "SubTunes: 2\nPlayTime2:  \t\n"s, "", {second}, "SubTunes: 2\nPlayTime2: 1:23\n"},
    {"an empty line that is the last", "SubTunes: 2\nPlayTime2: "s, "", {second}, "SubTunes: 2\nPlayTime2: 1:23"},
    {"CR LF", "SubTunes: 2\r\nPlayTime2: \r\nTitle: X\r\n"s, "", {first, second},
     "SubTunes: 2\r\nPlayTime2: 1:23\r\nTitle: X\r\nPlayTime: 0:13\r\n"},
    {"no final line feed", "Title: X"s, "", {first}, "Title: X\nPlayTime: 0:13"},
    {"CR LF and no final line feed", "Title: X\r\nDate: 1"s, "", {first}, "Title: X\r\nDate: 1\nPlayTime: 0:13"},
    {"two new lines, no final line feed", "SubTunes: 2\nTitle: X"s, "", {first, second},
     "SubTunes: 2\nTitle: X\nPlayTime: 0:13\nPlayTime2: 1:23"},
    {"an empty file", ""s, "", {first}, "PlayTime: 0:13\n"},
    {"59:59, which is no Unlimited", ""s, "", {{.subtune = 1, .seconds = 3599}}, "PlayTime: 59:59\n"},
    {"over the information text", "Title: X\n"s, "PlayTime: 9:99\n", {first}, "Title: X\nPlayTime: 0:13\n"},
    {"a time given since", "PlayTime: 2:00\n"s, "", {first}, "PlayTime: 2:00\n"},
    {"a time given since, and one to set", "SubTunes: 2\nPlayTime: 2:00\n"s, "", {first, second},
     "SubTunes: 2\nPlayTime: 2:00\nPlayTime2: 1:23\n"},
    {"the same time", "PlayTime: 0:13\n"s, "", {first}, "PlayTime: 0:13\n"},
    {"a time replaced", "Title: X\nPlayTime: 2:40\r\n"s, "", {{.subtune = 1, .seconds = 26, .replaces = true}},
     "Title: X\nPlayTime: 0:26\r\n"},
    {"a time replaced from the information text", "Title: X\n"s, "PlayTime: 2:40\n",
     {{.subtune = 1, .seconds = 26, .replaces = true}}, "Title: X\nPlayTime: 0:26\n"},
    {"Unlimited stays", "PlayTime: Unlimited\n"s, "", {{.subtune = 1, .seconds = 26, .replaces = true}},
     "PlayTime: Unlimited\n"},
    {"the key inside a value", "Notes: see PlayTime: 3:00\n"s, "", {first},
     "left out: \"PlayTime: \" stands first inside line 1 of edits/x.txt (\"Notes: see PlayTime: 3:00\"), where the "
     "conversion would read it"},
    {"the key at the end of a longer key", "Title: X\nOldPlayTime: \n"s, "", {first},
     "left out: \"PlayTime: \" stands first inside line 2 of edits/x.txt (\"OldPlayTime: \"), where the conversion "
     "would read it"},
    {"a value that reads as none", "PlayTime: soon\r\n"s, "", {first},
     "left out: line 1 of edits/x.txt gives \"PlayTime: soon\\x0D\", which the conversion reads as no play time; put "
     "the time in by hand"},
    {"a NUL byte", "Title: X\n\0junk"s, "", {first},
     "left out: edits/x.txt holds a NUL byte, after which the conversion reads nothing"},
    // Later lines that the conversion never reads, equal to the lines set:
    // diff -u matches equal lines its own way.
    {"later lines equal to the times set", "SubTunes: 2\nPlayTime: \nPlayTime: 0:13\nPlayTime2: \nPlayTime2: 1:23\n"s, "",
     {first, second}, "SubTunes: 2\nPlayTime: 0:13\nPlayTime: 0:13\nPlayTime2: 1:23\nPlayTime2: 1:23\n"},
    {"a last line equal to an earlier one", "Title: X\nTitle: X"s, "", {first}, "Title: X\nTitle: X\nPlayTime: 0:13"},
    {"a subtune the texts do not count", "SubTunes: 1\n"s, "", {second},
     "left out: the conversion would not read PlayTime2 as 1:23 from the patched edits/x.txt"},
};

TEST(EditPatch, WhatThePatchedTextHolds) {
  for (const patch_case& c : cases) {
    edit_patch p = patched(c);
    if (c.expected.rfind("left out: ", 0) == 0) {
      EXPECT_TRUE(p.left_out) << c.name;
      EXPECT_EQ("left out: " + p.reason, c.expected) << c.name;
    } else {
      EXPECT_FALSE(p.left_out) << c.name << ": " << p.reason;
      EXPECT_EQ(p.text, c.expected) << c.name;
      EXPECT_EQ(p.changed, p.text != c.edit.value_or("") || !c.edit) << c.name;
    }
  }
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The diff from `old_text` (none: no file) to `new_text` as diff -u makes
// it, applied with patch -p0 and checked with git apply -p0.
void check_diff(const std::string& name, const std::optional<std::string>& old_text, const std::string& new_text) {
  scratch_directory dir;
  std::string diff;
  append_unified_diff(diff, old_text ? "edits/x.txt" : "/dev/null", "edits/x.txt", old_text.value_or(""), new_text);
  write_test_file("old", old_text.value_or(""));
  write_test_file("new", new_text);
  run_result made = run_command(std::string("diff -u --label ") + (old_text ? "edits/x.txt" : "/dev/null") +
                                " --label edits/x.txt " + (old_text ? "old" : "/dev/null") + " new");
  EXPECT_EQ(diff, made.out) << name;

  write_test_file("times.patch", diff);
  if (old_text) write_test_file("edits/x.txt", *old_text);
  if (have("git")) {
    run_result checked = run_command("git apply -p0 --check times.patch");
    EXPECT_EQ(checked.status, 0) << name << ": " << checked.err;
  }
  run_result applied = run_command("patch -p0 < times.patch");
  EXPECT_EQ(applied.status, 0) << name << ": " << applied.out << applied.err;
  EXPECT_EQ(read_test_file("edits/x.txt"), new_text) << name;
}

TEST(EditPatch, TheDiffIsDiffUsAndApplies) {
  if (!have("patch") || !have("diff")) GTEST_SKIP() << "needs patch and diff (Debian: patch, diffutils)";
  for (const patch_case& c : cases) {
    edit_patch p = patched(c);
    if (p.left_out || !p.changed) continue;
    check_diff(c.name, c.edit, p.text);
  }
}

// Longer texts, made from a seed: lines of keys and values, CR LF or not, a
// final line feed or not, and play-time lines to fill far apart and close
// together, so that hunks stand alone or share their context.
TEST(EditPatch, GeneratedTexts) {
  if (!have("patch") || !have("diff")) GTEST_SKIP() << "needs patch and diff (Debian: patch, diffutils)";
  unsigned seed = 12345;
  auto next = [&seed](unsigned below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int round = 0; round < 40; ++round) {
    const bool crlf = next(2) == 0;
    const bool final_line_feed = next(3) != 0;
    const int subtunes = 2 + static_cast<int>(next(6));
    const std::string end = crlf ? "\r\n" : "\n";
    std::vector<std::string> lines = {"SubTunes: " + std::to_string(subtunes)};
    std::vector<time_to_set> times;
    for (int k = 1; k <= subtunes; ++k) {
      const unsigned filler = next(9);
      for (unsigned f = 0; f < filler; ++f) lines.push_back("Title" + std::to_string(k) + "x" + std::to_string(f) + ": filler");
      const std::string key = k == 1 ? "PlayTime" : "PlayTime" + std::to_string(k);
      switch (next(3)) {
        case 0: lines.push_back(key + ": "); break;  // filled in place
        case 1: lines.push_back(key + ": 1:0" + std::to_string(k)); continue;  // kept
        default: break;  // a new last line
      }
      times.push_back({.subtune = k, .seconds = 10 + k});
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text.append(lines[i]);
      if (i + 1 < lines.size() || final_line_feed) text.append(end);
    }
    const std::string name = "round " + std::to_string(round);
    edit_patch p = patch_play_times({.edit_path = "edits/x.txt", .edit = text, .info = ""}, times);
    ASSERT_FALSE(p.left_out) << name << ": " << p.reason;
    if (!times.empty()) check_diff(name, text, p.text);
  }
}

// Texts of few distinct lines, many of them repeated (empty lines, later
// play-time lines that the conversion never reads, some equal to the times
// set), where diff -u has a choice of equally short diffs: the patch is the
// one it writes.
TEST(EditPatch, GeneratedTextsOfRepeatedLines) {
  if (!have("patch") || !have("diff")) GTEST_SKIP() << "needs patch and diff (Debian: patch, diffutils)";
  const char* const pool[] = {"", "Title: X", "PlayTime: ", "PlayTime: 0:13", "PlayTime2: ", "PlayTime2: 1:23",
                              "PlayTime3: ", "Notes: y"};
  const std::vector<time_to_set> times = {first, second, {.subtune = 3, .seconds = 200}};
  unsigned seed = 4242;
  auto next = [&seed](unsigned below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  int compared = 0;
  for (int round = 0; round < 80; ++round) {
    const std::string end = next(4) == 0 ? "\r\n" : "\n";
    std::string text = "SubTunes: 3" + end;
    const unsigned count = 2 + next(14);
    for (unsigned k = 0; k < count; ++k) text.append(pool[next(std::size(pool))]).append(end);
    if (next(3) == 0) text.resize(text.size() - end.size());
    edit_patch p = patch_play_times({.edit_path = "edits/x.txt", .edit = text, .info = ""}, times);
    if (p.left_out || !p.changed) continue;
    check_diff("round " + std::to_string(round), text, p.text);
    ++compared;
  }
  EXPECT_GT(compared, 40);
}

}  // namespace
