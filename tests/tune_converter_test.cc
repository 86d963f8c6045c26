/*
 * Runs the conversion on small programs in scratch directories and checks the resulting bytes,
 * console text, counters and directory tree. The convert helper captures what one call prints and
 * reads back the TED file it should have written; word_at then picks numbers out of the header,
 * whose fields are addressed from where the program image ends. Smaller tests cover the path, play
 * time and key name parsers that the conversion builds on. A conversion_run carries its tune count
 * and problem count from one call to the next, so tests that share one expect running totals.
 */
#include "conversion/tune_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/output_file.h"
#include "test_support.h"
#include "text/text_ops.h"
#include "text/working_tree.h"

namespace {

// Reads a little-endian word. The casts to unsigned char keep a byte above 0x7F from being
// sign-extended and spoiling the other half.
unsigned word_at(const std::string& file, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8);
}

struct converted {
  int result;
  std::string console;
  std::string file;
};

// The collection path of a tune below a player folder named by one word.
std::string_view collection_of(const std::string& entry_path) {
  return collection_path(entry_path, entry_path.find('/'));
}

// The console is flushed before the capture ends, so that buffered text lands in this result and
// not in the next one. The path to read back is worked out here independently of the converter's
// result; if nothing was written, file holds "<missing>".
converted convert(conversion_run& run, const std::string& entry_path) {
  testing::internal::CaptureStdout();
  int result = convert_tune(run, entry_path, collection_of(entry_path));
  flush_console();
  std::string console = testing::internal::GetCapturedStdout();
  std::string ted = "DRUX-ted/" + std::string(collection_of(entry_path));
  // Cutting at the last dot handles .PRG as well as .prg. The name must have an extension, since
  // replace throws when rfind finds nothing.
  ted.replace(ted.rfind('.'), std::string::npos, ".ted");
  return {result, console, read_test_file(ted)};
}

// The second argument is the length of the folder word as given, with or without its trailing
// slash. All slashes after it are skipped, so "players" and "players/" lead to the same collection
// path.
TEST(CollectionPath, FollowsTheFolderWord) {
  struct row {
    const char* entry;
    const char* folder;
    const char* expected;
  };
  const row rows[] = {
      {"players/demos/x.prg", "players", "demos/x.prg"},
      {"players//demos/x.prg", "players/", "demos/x.prg"},
      {"players///x.prg", "players", "x.prg"},
      {"./players/x.prg", "./players", "x.prg"},
      {"music/players//x.prg", "music/players/", "x.prg"},
      {"/abs/players/x.prg", "/abs/players", "x.prg"},
      {"//etc/x.prg", "/", "etc/x.prg"},
  };
  for (const row& r : rows) EXPECT_EQ(collection_path(r.entry, std::strlen(r.folder)), r.expected) << r.entry;
}

// The result is seconds in 16 bits: 2:30 is 150, -1:0 is -60 and becomes 0xFFC4, and 1092:16 is
// exactly 65536 and becomes 0. Unlimited, in this exact case, is stored as 59:59, or 3599. A blank
// before the colon spoils the value, but one after it does not.
TEST(PlayTimeWord, MinutesAndSeconds) {
  struct row {
    const char* value;
    unsigned expected;
  };
  const row rows[] = {
      {"2:30", 150}, {"Unlimited", 3599}, {"unlimited", 0}, {"3", 0},       {"3:05", 185},
      {"3 :05", 0},  {"3: 05", 185},      {" 1:00", 60},    {"0:59 long", 59}, {"-1:0", 0xFFC4},
      {"1092:16", 0}, // 65536 seconds wrap to 0
      {"", 0},
  };
  for (const row& r : rows) EXPECT_EQ(play_time_word(r.value), r.expected) << r.value;
  EXPECT_EQ(play_time_word(std::nullopt), 0);
}

// 255 stands for no key, and an unknown name, an empty value and a missing one all give it. It
// cannot be tested as zero, because 0 is the index of "del". Case is ignored but a trailing blank
// is not: "Return " matches nothing.
TEST(KeyPressIndex, NamesWithoutRegardToCase) {
  struct row {
    const char* value;
    unsigned expected;
  };
  const row rows[] = {{"Space", 60}, {"space", 60}, {"RETURN", 1}, {"Return ", 255}, {"stop", 63},
                      {"c=", 61},    {"none", 255}, {"", 255},     {"del", 0}};
  for (const row& r : rows) EXPECT_EQ(key_press_index(r.value), r.expected) << r.value;
  EXPECT_EQ(key_press_index(std::nullopt), 255);
}

TEST(ConvertTune, WritesTheFileAndItsProgressLine) {
  scratch_directory dir;
  write_test_file("players/demos/lazy_day.prg", basic_tune);
  make_directories("DRUX-ted");  // the walk has made the level above
  make_directories("DRUX-info");
  conversion_run run;
  converted c = convert(run, "players/demos/lazy_day.prg");
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.console, "0:Input:players/demos/lazy_day.prg (17 bytes) -> Output: lazy_day.ted\n");
  EXPECT_EQ(run.tune_count, 1);

  const std::size_t header = basic_tune.size();
  // The image is followed by 257 header bytes and, for a single subtune, one two-byte play time.
  ASSERT_EQ(c.file.size(), header + 257 + 2);
  EXPECT_EQ(c.file.substr(0, 4), basic_tune.substr(0, 4));
  // The line number 10 is overwritten with the header's offset plus 0x1001, here 17 + 0x1001 =
  // 0x1012, while the bytes around it stay as they were.
  EXPECT_EQ(word_at(c.file, 4), header + 0x1001);  // the first line's number
  EXPECT_EQ(c.file.substr(6, header - 6), basic_tune.substr(6));
  EXPECT_EQ(c.file.substr(header, 9), std::string("TEDMUSIC\0", 9));
  // This field holds the file offset just past the header, where the play times begin: 17 + 257 =
  // 274.
  EXPECT_EQ(word_at(c.file, header + 23), header + 257);
  EXPECT_EQ(c.file.substr(header + 48, 32), "Lazy Day" + std::string(24, ' '));
  EXPECT_EQ(c.file.substr(header + 80, 32), "Demos" + std::string(27, ' '));
  EXPECT_EQ(c.file.substr(header + 112, 64), std::string(64, ' '));
  // The folder under DRUX-info is made even though the tune has no notes, and no notes file
  // appears in it.
  EXPECT_EQ(list_tree(),
            "DRUX-info/\nDRUX-info/demos/\nDRUX-ted/\nDRUX-ted/demos/\nDRUX-ted/demos/lazy_day.ted\n"
            "players/\nplayers/demos/\nplayers/demos/lazy_day.prg\n");
}

// A row names only what differs from the defaults, which describe a tune without an edit text. The
// trailer has a two-byte play time per subtune, low byte first, so 3599 is 0F 0E. When a key press
// applies, flags becomes 3 and a delay byte and one key per subtune follow. The delay defaults to
// 10 and keeps its low byte: 300 becomes 44. The timer value is 17734 divided by the speed,
// rounded down, so 12x is capped at 8x and gives 2216. With a subtune byte of 0, one play time is
// still written.
TEST(ConvertTune, HeaderNumbersFromTheTexts) {
  struct row {
    const char* name;
    const char* edit;
    unsigned init = 0x100D;
    unsigned play = 0;
    unsigned subtunes = 1;
    unsigned timer_source = 0;
    unsigned timer_value = 17734;
    unsigned flags = 1;
    std::string trailer;
  };
  const row rows[] = {
      {.name = "defaults", .edit = "", .trailer = bytes({0, 0})},
      {.name = "play times", .edit = "SubTunes: 3\nPlayTime: 2:30\nPlayTime3: Unlimited\n",
        .subtunes = 3, .trailer = bytes({150, 0, 0, 0, 0x0F, 0x0E})},
      {.name = "key presses", .edit = "SubTunes: 2\nKeyPress2: space\n",
        .subtunes = 2, .flags = 3, .trailer = bytes({0, 0, 0, 0, 10, 255, 60})},
      {.name = "key press past the count", .edit = "SubTunes: 2\nKeyPress3: space\n",
        .subtunes = 2, .trailer = bytes({0, 0, 0, 0})},
      {.name = "unknown key", .edit = "KeyPress1: Return \nKeyDelay: 300\n",
        .flags = 3, .trailer = bytes({0, 0, 44, 255})},
      {.name = "key delay -1", .edit = "KeyPress1: Return\nKeyDelay: -1\n",
        .flags = 3, .trailer = bytes({0, 0, 255, 1})},
      {.name = "addresses and speed", .edit = "InitAddress: 0x2000\nPlayAddress: 2003\nFrameSpeed: 2x\n",
        .init = 0x2000, .play = 0x2003, .timer_source = 2, .timer_value = 8867, .trailer = bytes({0, 0})},
      {.name = "speed above 8", .edit = "InitAddress: 100d\nPlayAddress: 1010\nFrameSpeed: 12x\n",
        .play = 0x1010, .timer_source = 2, .timer_value = 2216, .trailer = bytes({0, 0})},
      {.name = "speed without x", .edit = "InitAddress: 100d\nPlayAddress: 1010\nFrameSpeed: 2\n",
        .play = 0x1010, .timer_source = 2, .timer_value = 8867, .trailer = bytes({0, 0})},
      {.name = "speed 1x", .edit = "InitAddress: 100d\nPlayAddress: 1010\nFrameSpeed: 1x\n",
        .play = 0x1010, .trailer = bytes({0, 0})},
      {.name = "speed x2", .edit = "InitAddress: 100d\nPlayAddress: 1010\nFrameSpeed: x2\n",
        .play = 0x1010, .trailer = bytes({0, 0})},
      {.name = "no init address", .edit = "PlayAddress: 1010\nFrameSpeed: 2x\n", .trailer = bytes({0, 0})},
      {.name = "init address that does not parse", .edit = "InitAddress: $2000\nPlayAddress: 1010\n",
        .play = 0x1010, .trailer = bytes({0, 0})},
      {.name = "no subtunes", .edit = "SubTunes: 0\nKeyPress1: Space\nPlayTime: 0:01\n",
        .subtunes = 0, .trailer = bytes({1, 0})},
      {.name = "256 subtunes", .edit = "SubTunes: 256\nPlayTime2: 0:01\n",
        .subtunes = 0, .trailer = bytes({0, 0})},
      {.name = "subtunes that do not parse", .edit = "SubTunes: many\n", .trailer = bytes({0, 0})},
      {.name = "subtunes with words", .edit = "SubTunes: 2 songs\n",
        .subtunes = 2, .trailer = bytes({0, 0, 0, 0})},
  };
  for (const row& r : rows) {
    // A new directory and a new run for each row keep one row's edit text and counters from
    // reaching the next.
    scratch_directory dir;
    write_test_file("players/x.prg", basic_tune);
    write_test_file("edits/x.txt", r.edit);
    conversion_run run;
    converted c = convert(run, "players/x.prg");
    const std::size_t h = basic_tune.size();
    // The checks below index into the file, so a failed conversion has to end the test here.
    ASSERT_EQ(c.result, 1) << r.name;
    EXPECT_EQ(word_at(c.file, h + 13), r.init) << r.name;
    EXPECT_EQ(word_at(c.file, h + 15), r.play) << r.name;
    EXPECT_EQ(static_cast<unsigned char>(c.file[h + 17]), r.subtunes) << r.name;
    EXPECT_EQ(static_cast<unsigned char>(c.file[h + 18]), r.timer_source) << r.name;
    EXPECT_EQ(word_at(c.file, h + 19), r.timer_value) << r.name;
    EXPECT_EQ(static_cast<unsigned char>(c.file[h + 22]), r.flags) << r.name;
    EXPECT_EQ(c.file.substr(h + 257), r.trailer) << r.name;
  }
}

// The title comes from the file name and the author from the folders, with underscores turned into
// blanks and words capitalized. A first folder that starts with lower-case "musicians" is dropped,
// so "musicians2/Ann" gives "Ann", whereas "Musicians" stays part of the author. A tune with no
// folder left gets a blank author.
TEST(ConvertTune, TextDefaultsFromThePath) {
  struct row {
    const char* entry;
    const char* title;
    const char* author;
  };
  const row rows[] = {
      {"players/musicians/Some_One/tune.prg", "Tune", "Some One"},
      {"players/musicians/Some_One/early/tune.prg", "Tune", "Some One/early"},
      {"players/Musicians/Some_One/tune.prg", "Tune", "Musicians/Some One"},
      {"players/musicians2/Ann/tune.prg", "Tune", "Ann"},
      {"players/musicians/tune.prg", "Tune", ""},
      {"players/musicians_theme.prg", "Musicians Theme", ""},
      {"players/top.prg", "Top", ""},
      {"players/a.b/c_d.PRG", "C D", "A.b"},
  };
  for (const row& r : rows) {
    scratch_directory dir;
    write_test_file(r.entry, basic_tune);
    // The output folders must exist before the call, since some rows lie several levels deep. The
    // view from collection_of is copied within the same expression, while the temporary string
    // made from r.entry still exists.
    make_directories(std::string(dir_part("DRUX-ted/" + std::string(collection_of(r.entry)))));
    conversion_run run;
    converted c = convert(run, r.entry);
    ASSERT_EQ(c.result, 1) << r.entry << c.console;
    const std::size_t h = basic_tune.size();
    std::string title = r.title, author = r.author;
    // Header texts are padded with blanks to 32 characters, with no terminating NUL.
    title.resize(32, ' ');
    author.resize(32, ' ');
    EXPECT_EQ(c.file.substr(h + 48, 32), title) << r.entry;
    EXPECT_EQ(c.file.substr(h + 80, 32), author) << r.entry;
  }
}

// The last row loads one byte at 0x0FFF, so its data ends before 0x1001, where the image has to
// start. A refusal returns 0, counts one problem and no tune, and the unchanged tree shows that it
// creates no output folder.
TEST(ConvertTune, RefusesProgramsWithoutAnImage) {
  struct row {
    const char* name;
    std::string program;
    std::string console;
  };
  const row rows[] = {
      {"empty", "", "0:Input:players/x.prg (0 bytes) Can't convert players/x.prg: no load address\n"},
      {"one byte", "\x01", "0:Input:players/x.prg (1 bytes) Can't convert players/x.prg: no load address\n"},
      {"too long", std::string(65537, '\x10'),
       "0:Input:players/x.prg (65537 bytes) Can't convert players/x.prg: longer than 65536 bytes\n"},
      {"ends below 0x1001", bytes({0xFF, 0x0F, 0xAA}),
       "0:Input:players/x.prg (3 bytes) Can't convert players/x.prg: no data from 0x1001 on\n"},
  };
  for (const row& r : rows) {
    scratch_directory dir;
    write_test_file("players/x.prg", r.program);
    conversion_run run;
    converted c = convert(run, "players/x.prg");
    EXPECT_EQ(c.result, 0) << r.name;
    EXPECT_EQ(c.console, r.console) << r.name;
    EXPECT_EQ(run.report.problems, 1) << r.name;
    EXPECT_EQ(run.tune_count, 0) << r.name;
    EXPECT_EQ(list_tree(), "players/\nplayers/x.prg\n") << r.name;
  }
}

// Probes both ends of the accepted range. The full program has 65536 bytes and loads at 0x1000, so
// its first data byte is dropped and the image is 65535 long. The tiny one has no data but ends
// exactly at 0x1001, which is enough. It gets the default init address 0x100D, though no code is
// there.
TEST(ConvertTune, TakesTheLargestAndSmallestImages) {
  scratch_directory dir;
  write_test_file("players/full.prg", bytes({0x00, 0x10}) + std::string(65534, '\xEA'));
  write_test_file("players/tiny.prg", bytes({0x01, 0x10}));
  write_test_file("players/high.prg", bytes({0xFF, 0xFF}) + std::string(65534, '\xEA'));
  conversion_run run;
  converted full = convert(run, "players/full.prg");
  EXPECT_EQ(full.console, "0:Input:players/full.prg (65536 bytes) -> Output: full.ted\n");
  EXPECT_EQ(full.file.size(), 65535u + 257 + 2);

  converted tiny = convert(run, "players/tiny.prg");
  ASSERT_EQ(tiny.file.size(), 2u + 257 + 2);
  EXPECT_EQ(tiny.file.substr(0, 2), bytes({0x01, 0x10}));
  EXPECT_EQ(word_at(tiny.file, 2 + 13), 0x100Du);
  EXPECT_EQ(word_at(tiny.file, 2 + 23), 259u);

  converted high = convert(run, "players/high.prg");
  // A program loading at 0xFFFF needs 0xFFFF - 0x1001 = 61438 bytes of gap before its data, so the
  // image grows to 126974 bytes. The two words that hold offsets keep only their low 16 bits.
  const std::size_t length = 65536 + 0xFFFF - 0x1001;
  ASSERT_EQ(high.file.size(), length + 257 + 2);
  EXPECT_EQ(word_at(high.file, 4), (length + 0x1001) & 0xFFFF);
  EXPECT_EQ(word_at(high.file, length + 23), (length + 257) & 0xFFFF);
  // The load address takes two bytes, so memory address A stands at offset A - 0x0FFF.
  EXPECT_EQ(high.file[0xFFFF - 0x0FFF], '\xEA');  // the first data byte at its address
}

// The copy under edits supplies the bytes, which shows in the size of 17 + 4 = 21, but the
// progress line still names the path under players.
TEST(ConvertTune, PrefersTheEditedCopy) {
  scratch_directory dir;
  make_directories("DRUX-ted");
  write_test_file("players/demos/x.prg", basic_tune);
  write_test_file("edits/demos/x.prg", basic_tune + "EDIT");
  conversion_run run;
  converted c = convert(run, "players/demos/x.prg");
  EXPECT_EQ(c.console, "0:Input:players/demos/x.prg (21 bytes) -> Output: x.ted\n");
  EXPECT_EQ(c.file.substr(17, 4), "EDIT");
}

TEST(ConvertTune, ReportsWhatCannotBeOpenedOrCreated) {
  scratch_directory dir;
  // Writing a file below it makes dir.prg a directory, which cannot be read as a program.
  write_test_file("players/dir.prg/inner", "x");
  write_test_file("players/y.prg", basic_tune);
  // A plain file in the place of the output folder makes creating anything below it fail.
  write_test_file("DRUX-ted", "a plain file");
  conversion_run run;
  converted c = convert(run, "players/dir.prg");
  EXPECT_EQ(c.console, "0:Input:players/dir.prg Can't open players/dir.prg\n");
  c = convert(run, "players/y.prg");
  EXPECT_EQ(c.console, "0:Input:players/y.prg (17 bytes) Can't create DRUX-ted/y.ted\n");
  EXPECT_EQ(run.report.problems, 2);
  EXPECT_EQ(run.tune_count, 0);
}

// Notes are written by subtune, not in the order of the text: Notes2 comes before Title3. The
// plain Covers key sorts with subtune 1 and is taken from the information text, while plain Title
// belongs to the header and is left out. The CR after "Two" is kept as part of the value.
TEST(ConvertTune, NotesTextForSubtunes) {
  scratch_directory dir;
  write_test_file("players/x.prg", basic_tune);
  write_test_file("edits/x.txt", "SubTunes: 3\nTitle1: One\nTitle3: Three\nNotes2: Two\r\nTitle: Header\n");
  write_test_file("html/info/x.txt", "Covers: Someone's song\n");
  conversion_run run;
  convert(run, "players/x.prg");
  EXPECT_EQ(read_test_file("DRUX-info/x.txt"),
            "Title1: One\nCovers: Someone's song\nNotes2: Two\r\nTitle3: Three\n");

  // Without note keys, an older notes file stays as it was.
  write_test_file("edits/x.txt", "Title: Header\n");
  write_test_file("html/info/x.txt", "");
  write_test_file("DRUX-info/x.txt", "older");
  convert(run, "players/x.prg");
  EXPECT_EQ(read_test_file("DRUX-info/x.txt"), "older");
  // Both calls count as converted tunes, including the one that wrote no notes.
  EXPECT_EQ(run.tune_count, 2);
}

}  // namespace
