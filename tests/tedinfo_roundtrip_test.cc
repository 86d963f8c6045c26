// A TED music file's block, taken as the tune's only edit text, converts the
// same tune program into the same file again; and the tedinfo program's
// output, messages and exit status.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/folder_walk.h"
#include "conversion/tune_builder.h"
#include "conversion/tune_converter.h"
#include "harvest/page_harvest.h"
#include "io/file_input.h"
#include "ted/ted_reader.h"
#include "test_support.h"
#include "text/info_text.h"
#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

namespace fs = std::filesystem;

// The data bytes step by 7 (0, 7, 14 and so on, cut to 8 bits), so neighbours differ and a lost or
// shifted byte shows up when two files are compared.
std::string program_at(std::uint16_t load, std::size_t data) {
  std::string program = bytes({load & 0xFF, load >> 8});
  for (std::size_t i = 0; i < data; ++i) program.push_back(static_cast<char>(i * 7));
  return program;
}

// An information text that disagrees with the file on every key a harvest
// writes: the block must win over all of it.
std::string disagreeing_info(const ted_reading& reading) {
  const int subtunes = reading.header.subtune_count;
  // A file on the default timer source runs at 1x and gets 3x here. One on the other source runs
  // faster than that and gets 1x, so the text differs from the file in both cases.
  const int frame_speed = reading.header.timer_source == timer_source_default ? 3 : 1;
  std::string info = "InfoSource: elsewhere.html\nTitle: Not This Title\nAuthor: Not This Author\n"
                     "Date: 1901\nTool: Not This Tool\nCovers: x\nNotes: x\nChannels: 3\n"
                     "FrameSpeed: " + std::to_string(frame_speed) + "x\nPlayTime: 59:58\nLooping: yes\n";
  // Runs one past the file's last subtune, and at least to 2, so there are also keys for a subtune
  // the file doesn't have. With 3 subtunes it writes keys 2 to 4.
  for (int k = 2; k <= std::max(subtunes, 1) + 1; ++k) {
    for (const char* key : {"Covers", "Channels", "FrameSpeed", "PlayTime", "Looping"}) {
      info += key + std::to_string(k) + (std::string(key) == "PlayTime" ? ": 59:58\n" : ": 2x\n");
    }
  }
  // One more than the file's count, wrapped to stay within a byte: 255 becomes 0. The result
  // differs from the real count for every value.
  info += "SubTunes: " + std::to_string((subtunes + 1) % 256) + "\n\n";
  return info;
}

// Converts the tune, reads the file back, converts again with the block as
// the edit text and an information text beside it that disagrees on every
// key, and compares the two files.
void expect_round_trip(const std::string& name, const std::string& program, const std::string& edit,
                       const std::string& info, const std::string& entry_path) {
  // The program must be one that the converter accepts. In this helper a failed ASSERT returns
  // only to the caller's loop, so the remaining cases still run.
  ASSERT_EQ(tune_refusal(static_cast<std::int64_t>(program.size()), program), nullptr) << name;
  std::string first = built_ted_file(program, edit, info, entry_path);
  ted_reading reading = read_ted_file({"DRUX-ted/x.ted", first});
  EXPECT_TRUE(reading.problems.empty()) << name << ": " << (reading.problems.empty() ? "" : reading.problems[0]);
  // The block replaces the case's own edit text completely, and the disagreeing text replaces its
  // information text. Only the program and the entry path are the same as in the first conversion,
  // so whatever else shaped the first file has to come through the block.
  std::string second = built_ted_file(program, reading.block, disagreeing_info(reading), entry_path);
  EXPECT_EQ(first, second) << name << "\n" << reading.block;
}

struct tune_case {
  std::string name;
  std::string program;
  std::string edit;
  std::string info;
  // A default member value lets a row leave out the path. The struct must stay an aggregate,
  // because the rows fill it by position.
  std::string entry_path = "players/demos/lazy_day.prg";
};

// Many rows hold values that the first conversion changes, cuts or ignores. The block has to state
// what was stored, not what was asked for: a key delay of 300 is stored as 44, is written as
// "KeyDelay: 44" and must come back as 44. The case name is printed on a failure, so keep it
// unique.
std::vector<tune_case> generated_cases() {
  std::vector<tune_case> cases = {
      {"defaults from the path", basic_tune, "", "", "players/musicians/Some_One/early/ice_cave_theme.prg"},
      {"author default without folders", basic_tune, "", "", "players/tune.prg"},
      {"several subtunes and key presses", basic_tune,
       "SubTunes: 4\nPlayTime: 2:30\nPlayTime3: Unlimited\nPlayTime4: 0:00\nKeyDelay: 300\n"
       "KeyPress1: space\nKeyPress2: Return \nKeyPress4: STOP\n",
       ""},
      {"unknown key names only", basic_tune, "SubTunes: 2\nKeyPress1: Enter\nKeyPress2: none\n", ""},
      {"key delay that does not parse", basic_tune, "KeyPress1: F1\nKeyDelay: soon\n", ""},
      {"Polish and Czech letters", basic_tune,
       "Title: \xC5\x81\xC3\xB3\x64\xC5\xBA o \xC5\x9Bwicie\n"                      // Łódź o świcie
       "Author: Ji\xC5\x99\xC3\xAD \xC5\x98\x65\xC5\xBE\xC3\xA1\xC4\x8D\n",          // Jiří Řežáč
       "Tool: P\xC5\x99\xC3\xAD\x6C\x69\xC5\xA1 \xC5\xBE\x6C\x75\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 "
       "\xC3\xBAp\xC4\x9Bl \xC4\x8F\xC3\xA1\x62\x65lsk\xC3\xA9 \xC3\xB3\x64y\n"},  // cut at 32 letters
      {"letters ISO-8859-2 lacks", basic_tune, "Title: \xE2\x82\xAC 5 \xC3\xB1 \xC4\x81 \xF0\x9F\x8E\xB5\n", ""},
      {"fields of spaces only", basic_tune, "Title:    \nAuthor: _\n", "Date: \nTool: \n"},
      {"a field of 32 letters and more", basic_tune,
       "Title: " + std::string(40, 'T') + "\nAuthor: " + std::string(31, 'A') + " x\n", ""},
      {"control bytes in the fields", basic_tune, "Title: a\xC0\x8A" "b\xC0\x8D\x63\x09\x64\x7F\nDate: 1990\r\n", "",
       "players/demos/new\nline/tab\tname.prg"},
      {"leading spaces", basic_tune, "Title:   two spaces\n", ""},
      {"keys inside the text fields", basic_tune,
       "Title: PlayTime: 9:59 SubTunes: 3\nAuthor: FrameSpeed: 4x\nDate: Title: x\nTool: InitAddress: 0x2000\n", ""},
      {"play times 0 and unlimited", basic_tune, "SubTunes: 2\nPlayTime: 0:00\nPlayTime2: Unlimited\n", ""},
      {"play time that wraps", basic_tune, "PlayTime: 1200:00\n", ""},
      {"subtune count 0", basic_tune, "SubTunes: 0\nKeyPress1: Space\nPlayTime: 1:00\n", ""},
      {"subtune count 256", basic_tune, "SubTunes: 256\n", ""},
      {"255 subtunes", basic_tune, "SubTunes: 255\nKeyPress255: Q\nPlayTime255: 9:09\n", ""},
      {"addresses", basic_tune, "InitAddress: 0x2000\nPlayAddress: ffff\nFrameSpeed: 1x\n", ""},
      {"init address alone", basic_tune, "InitAddress: 1234\nFrameSpeed: 4x\n", ""},
      {"frame speed without addresses", basic_tune, "PlayAddress: 2000\nFrameSpeed: 3x\n", ""},
      {"edit text over information text", basic_tune, "Author: \nTitle: Edited\n",
       "Author: Harvested\nTitle: Harvested\nSubTunes: 2\nPlayTime2: 3:05\n"},
      {"loader at 0x0801", program_at(0x0801, 3000), "", ""},
      {"filler up to 0x2000", program_at(0x2000, 500), "", ""},
      {"image of 2 bytes", program_at(0x1001, 0), "SubTunes: 2\nKeyPress2: A\n", ""},
      {"image of 5 bytes", program_at(0x1001, 3), "", ""},
      {"image past 64 KiB", program_at(0xF000, 59998), "SubTunes: 3\nKeyPress3: 1\n", ""},
      {"image of exactly 64 KiB", program_at(0x1001, 65534), "", ""},
  };
  // Goes beyond the speeds a file can keep: 12x is stored as 8x, so the block says 8x and the
  // second conversion must arrive at the same timer value.
  for (int speed = 2; speed <= 12; ++speed) {
    cases.push_back({"frame speed " + std::to_string(speed), basic_tune,
                     "InitAddress: 100D\nPlayAddress: 1010\nFrameSpeed: " + std::to_string(speed) + "x\n", ""});
  }
  return cases;
}

TEST(TedinfoRoundTrip, GeneratedTunes) {
  for (const tune_case& c : generated_cases()) expect_round_trip(c.name, c.program, c.edit, c.info, c.entry_path);
}

// The example collection, harvested and converted as a keeper would; then
// every file's block becomes its tune's edit text, an information text that
// disagrees on every key stands beside it, and a second conversion must give
// the same files.
TEST(TedinfoRoundTrip, ExampleCollection) {
  const fs::path collection = EXAMPLES_DIR;
  // Without the examples there is nothing to compare, so the test is skipped instead of failing.
  if (!fs::is_directory(collection / "players")) GTEST_SKIP() << "no example collection";
  // Has to come before the copy to ".", since that and every later relative path count on the
  // scratch directory being the current one. The harvest and the conversions then write beside the
  // copy, not into the examples.
  scratch_directory dir;
  fs::copy(collection, ".", fs::copy_options::recursive);
  // GoogleTest allows one capture of standard output at a time, so this one must be fetched before
  // the next begins below.
  testing::internal::CaptureStdout();
  EXPECT_EQ(harvest_pages(), run_outcome::clean);
  conversion_run first_run;
  EXPECT_EQ(walk_player_folder(first_run, "players", nullptr), run_outcome::clean);
  // Buffered console text has to be out before the capture ends, or it would be missing from the
  // text shown with a failure.
  flush_console();
  std::string console = testing::internal::GetCapturedStdout();
  // With no tunes the comparisons below would pass without having checked anything.
  ASSERT_GT(first_run.tune_count, 0) << console;

  // The bytes are kept in memory because the second run writes to the same paths under DRUX-ted.
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  // The loop writes only below edits and html/info, so the folder being walked doesn't change
  // under the iterator.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator("DRUX-ted")) {
    if (!entry.is_regular_file()) continue;
    std::string path = entry.path().lexically_normal().string();
    std::string bytes = read_test_file(path);
    ted_reading reading = read_ted_file({path, bytes});
    EXPECT_TRUE(reading.problems.empty()) << path;
    // The edit and information texts share the tune's path without the output folder:
    // DRUX-ted/a/b.ted gives a/b.txt, stored once below edits and once below html/info.
    std::string tune = path.substr(std::string("DRUX-ted/").size());
    replace_extension(tune, ".txt");
    write_test_file("edits/" + tune, reading.block);
    write_test_file("html/info/" + tune, disagreeing_info(reading));
    files.emplace_back(path, bytes);
  }
  // Each tune counted must have left a file of its own. Two tunes writing to one path, or a stray
  // file, would make the numbers differ.
  ASSERT_EQ(files.size(), static_cast<std::size_t>(first_run.tune_count));

  testing::internal::CaptureStdout();
  // A fresh run object keeps the second count apart from the first, so the two can be compared.
  conversion_run second_run;
  EXPECT_EQ(walk_player_folder(second_run, "players", nullptr), run_outcome::clean);
  flush_console();
  console = testing::internal::GetCapturedStdout();
  // Equal bytes alone would also result from a second run that converted nothing, since the first
  // run's files are still there. The count rules that out.
  EXPECT_EQ(second_run.tune_count, first_run.tune_count) << console;
  for (const auto& [path, bytes] : files) EXPECT_EQ(read_test_file(path), bytes) << path;
}


TEST(TedinfoProgram, UsageAndOptions) {
  scratch_directory scratch;
  const std::string usage = "Usage: tedinfo [--play [--patch [--replace-times]] [--seconds N] [--max-minutes N] [-j N]] [--] FILE.ted|FOLDER...\n";
  struct row {
    const char* words;
    int status;
    std::string out;  // "help" for the usage line and the help
    std::string err;
  };
  // Usage errors give status 2 and print on the error output only, while help gives 0 and prints
  // on standard output. No x.ted is created here, so the rows also show that the options are
  // judged before a file is opened. "--" by itself leaves no file and gets the plain usage line.
  const row rows[] = {
      {"", 2, "", usage},
      {"-h", 0, "help", ""},
      {"--help x.ted", 0, "help", ""},
      {"-x x.ted", 2, "", "tedinfo: unknown option -x\n" + usage},
      {"--", 2, "", usage},
      {"--patch x.ted", 2, "", "tedinfo: --patch works with --play only\n" + usage},
      {"--play --replace-times x.ted", 2, "", "tedinfo: --replace-times works with --patch only\n" + usage},
      {"--p x.ted", 2, "", "tedinfo: unknown option --p\n" + usage},  // --play or --patch
  };
  for (const row& r : rows) {
    run_result result = run_tedinfo(r.words);
    EXPECT_EQ(result.status, r.status) << r.words;
    EXPECT_EQ(result.err, r.err) << r.words;
    // For a help row only the beginning and the option entries are compared, so the wording of the
    // explanations can change freely.
    if (r.out != "help") {
      EXPECT_EQ(result.out, r.out) << r.words;
      continue;
    }
    EXPECT_EQ(result.out.substr(0, usage.size()), usage) << r.words;
    // Every option is explained.
    for (const char* option : {"--play", "--patch", "--replace-times", "--seconds N", "--max-minutes N",
                               "-j, --jobs N", "-h, --help", "--version"}) {
      // The line break and two spaces in front, and the space behind, match an option only where
      // its own help entry begins, not where another entry mentions it.
      EXPECT_NE(result.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
  }
}

TEST(TedinfoProgram, BlocksOnOutputProblemsOnErrorAndStatus) {
  scratch_directory scratch;
  std::string good = built_ted_file(basic_tune, "Title: Good\n", "", "players/good.prg");
  std::string bad = good;
  // The data offset follows the 9 bytes of the magic and its zero byte. Its low byte goes from 14
  // to 15, a fault that leaves the rest of the header readable.
  bad[17 + 9] = 15;  // the data offset
  write_test_file("good.ted", good);
  write_test_file("bad.ted", bad);
  // A name beginning with a dash, which the program can take as a file only after "--".
  write_test_file("-dash.ted", good);
  write_test_file("short.ted", "\x01\x10");
  fs::create_directory("folder.ted");
  ASSERT_EQ(::mkfifo("pipe.ted", 0600), 0);  // never opened for good: it would hang the run
  // Reading /dev/zero has no end, so the link has to be refused by the type of what it points to.
  ASSERT_EQ(::symlink("/dev/zero", "zero.ted"), 0);

  run_result clean = run_tedinfo("good.ted -- -dash.ted");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
  std::string block = read_ted_file({"good.ted", good}).block;
  EXPECT_EQ(clean.out, block + read_ted_file({"-dash.ted", good}).block);

  // One bad argument doesn't stop the run: the messages come in the order of the arguments, the
  // good file at the end is still printed, and the status is 1.
  run_result mixed = run_tedinfo("bad.ted short.ted missing.ted folder.ted pipe.ted zero.ted good.ted");
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err,
            "tedinfo: bad.ted: data offset 15, not 14\n"
            "tedinfo: short.ted: not a TED music file\n"
            "tedinfo: missing.ted: can't read: No such file or directory\n"
            "tedinfo: folder.ted: no .ted file below this folder\n"
            "tedinfo: pipe.ted: not a regular file\n"
            "tedinfo: zero.ted: not a regular file\n");
  // bad.ted has a problem and still gives its block, because its header was found. The other
  // failing arguments add nothing to the output.
  EXPECT_EQ(mixed.out, read_ted_file({"bad.ted", bad}).block + block);

  // A folder gives its .ted files in any case, as a conversion takes .PRG.
  write_test_file("col/b.TED", good);
  write_test_file("col/a.ted", good);
  write_test_file("col/sub/c.Ted", good);
  write_test_file("col/notes.txt", "Title: x\n");
  // A name that is nothing but the extension isn't taken as a TED file. If it were, this empty
  // file would give a message and status 1.
  write_test_file("col/.ted", "");
  run_result folder = run_tedinfo("col");
  EXPECT_EQ(folder.status, 0);
  EXPECT_EQ(folder.err, "");
  // The files come in order of their paths, not in the order they were written above, and each
  // block names its file with the folder in front.
  EXPECT_EQ(folder.out, read_ted_file({"col/a.ted", good}).block + read_ted_file({"col/b.TED", good}).block +
                            read_ted_file({"col/sub/c.Ted", good}).block);

  // A name's control bytes reach neither the terminal nor a line of their
  // own: \xHH in the messages, the two-byte form in the block.
  const std::string odd = "odd/a\nb\x1B]2;x\xC2\x9B\x07";
  // The number is added at run time because "\x07" directly followed by 1 in a literal would be
  // read as the single escape \x71.
  write_test_file(odd + "1.ted", "text\n");
  write_test_file(odd + "2.ted", bad);
  for (const char* words : {"odd", "--play -j1 odd"}) {
    SCOPED_TRACE(words);
    run_result named = run_tedinfo(words);
    EXPECT_EQ(named.status, 1);
    const std::string expected =
        "tedinfo: odd/a\\x0Ab\\x1B]2;x\\xC2\\x9B\\x071.ted: not a TED music file\n"
        "tedinfo: odd/a\\x0Ab\\x1B]2;x\\xC2\\x9B\\x072.ted: data offset 15, not 14\n";  // --play adds its run's
    // Only the start is compared, since with --play further messages may follow these two.
    EXPECT_EQ(named.err.substr(0, expected.size()), expected);
    // The first file is plain text and has no block, so the output begins with the second one's.
    // The bytes C2 9B are escaped in the messages but stay as they are in the block, where only
    // the single control bytes take the two-byte form.
    EXPECT_EQ(named.out.substr(0, named.out.find('\n') + 1),
              "InfoSource: odd/a\xC0\x8A" "b\xC0\x9B]2;x\xC2\x9B\xC0\x87" "2.ted\n");
  }
}

}  // namespace
