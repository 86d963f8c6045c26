/*
 * Checks that a converted TED music file reads back as a block of "Key: value" lines, and that a
 * damaged one gives exact messages. The tests build a good file from a small tune program and an
 * edit text with built_ted_file, then hand its bytes, whole or altered, to read_ted_file or
 * locate_header. A reading carries both the block and the list of problems, so a test can compare
 * either. The last tests call the helpers for text fields, play times and key names directly.
 * Expected offsets and lengths are written out as numbers, so a change of layout or of basic_tune
 * changes them too.
 */
#include "ted/ted_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/tune_builder.h"
#include "ted/ted_format.h"
#include "test_support.h"

namespace {

// The header follows the tune's image directly, and the image of basic_tune takes 17 bytes with
// its two load address bytes.
constexpr std::size_t tune_header_at = 17;

// Three subtunes, key data, a frame speed and a Polish title.
const char* const full_edit_text =
    "SubTunes: 3\nKeyPress2: Space\nPlayTime: 2:30\nInitAddress: 100D\nPlayAddress: 1010\n"
    "FrameSpeed: 2x\nTitle: \xC5\x81\xC3\xB3\x64\xC5\xBA\n";

std::string converted(const std::string& program, const std::string& edit = "") {
  return built_ted_file(program, edit);
}

// A program loading at `load` with `data` bytes after the load address.
std::string program_at(std::uint16_t load, std::size_t data, char fill = '\xEA') {
  // The size is two more than `data`: program_at(0x0801, 2998) gives 3000 bytes, and a `data` of 0
  // leaves the load address alone.
  std::string program;
  put16le(program, load);
  program.append(data, fill);
  return program;
}

// Overwrites two bytes in place, low byte first, so the length stays as it was. There is no bounds
// check: `at` + 1 must lie inside the file.
void set_word(std::string& file, std::size_t at, std::uint16_t value) {
  put16le(reinterpret_cast<std::uint8_t*>(file.data()) + at, value);
}

std::uint16_t word_of(const std::string& file, std::size_t at) {
  return get16le(reinterpret_cast<const std::uint8_t*>(file.data()) + at);
}

// The fixed path "x.ted" is what the InfoSource line of the block shows.
ted_reading read_bytes(const std::string& file) { return read_ted_file({"x.ted", file}); }

TEST(ReadTedFile, DescribesAConvertedFile) {
  ted_reading reading = read_bytes(converted(basic_tune, full_edit_text));
  EXPECT_TRUE(reading.problems.empty());
  // A field of spaces only decodes to one space, hence two spaces after "Date:" and "Tool:". Keys
  // the edit text leaves out still get a line here, because three subtunes with key data need
  // three play times, a delay and three key presses.
  EXPECT_EQ(reading.block,
            "InfoSource: x.ted\n"
            "Title: \xC5\x81\xC3\xB3\x64\xC5\xBA\n"
            "Author: Demos\n"
            "Date:  \n"
            "Tool:  \n"
            "SubTunes: 3\n"
            "InitAddress: 0x100D\n"
            "PlayAddress: 0x1010\n"
            "FrameSpeed: 2x\n"
            "PlayTime: 2:30\n"
            "PlayTime2: 0:00\n"
            "PlayTime3: 0:00\n"
            "KeyDelay: 10\n"
            "KeyPress1: none\n"
            "KeyPress2: Space\n"
            "KeyPress3: none\n"
            "\n");
}

TEST(ReadTedFile, LinesFollowTheHeaderAndTrailer) {
  struct row {
    const char* edit;
    const char* expected;  // the block from "SubTunes" on
  };
  // The last row shows values that change on the way into the file: a key delay of 300 keeps its
  // low byte, 300 - 256 = 44, a frame speed of 12x comes back as 8x, and "return" comes back in
  // the spelling of the key table.
  const row rows[] = {
      // No key data: no key lines; once per frame for timer source 0.
      {"", "SubTunes: 1\nInitAddress: 0x100D\nPlayAddress: 0x0000\nFrameSpeed: 1x\nPlayTime: 0:00\n\n"},
      // No subtunes: one play time and nothing more.
      {"SubTunes: 0\nPlayTime: Unlimited\n",
       "SubTunes: 0\nInitAddress: 0x100D\nPlayAddress: 0x0000\nFrameSpeed: 1x\nPlayTime: Unlimited\n\n"},
      {"InitAddress: 2000\nPlayAddress: 2003\nFrameSpeed: 12x\nKeyDelay: 300\nKeyPress1: return\n",
       "SubTunes: 1\nInitAddress: 0x2000\nPlayAddress: 0x2003\nFrameSpeed: 8x\nPlayTime: 0:00\nKeyDelay: 44\n"
       "KeyPress1: Return\n\n"},
  };
  for (const row& r : rows) {
    ted_reading reading = read_bytes(converted(basic_tune, r.edit));
    EXPECT_TRUE(reading.problems.empty()) << r.edit;
    // The edit texts set no title or author, so the first "SubTunes: " is the key's own line and
    // the comparison can run from there to the end.
    std::size_t start = reading.block.find("SubTunes: ");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(reading.block.substr(start), r.expected) << r.edit;
  }
}

TEST(ReadTedFile, NoValueStandsInForAKey) {
  // The path's control bytes take the two-byte form, as the fields' do: no
  // line of its own, nothing that drives a terminal.
  struct row {
    std::string path;
    std::string shown;
  };
  // A colon is changed only where a space follows it, since that pair is what ends a key: "a: "
  // becomes "a\xC0\xBA ", while ":1.ted" and a colon before a line break stay. The two-byte form
  // puts the top bits after 0xC0 and the low six after 0x80, so 0x0A gives C0 8A and 0x7F gives C1
  // BF. Literals are split before a letter such as b because a hex escape takes in every hex digit
  // that follows.
  const row rows[] = {
      {"odd\nname\r: a: Title:\nb:\r.ted",
       "odd\xC0\x8Aname\xC0\x8D\xC0\xBA a\xC0\xBA Title:\xC0\x8A" "b:\xC0\x8D.ted"},
      {"x\x1B]2;owned\x07.ted", "x\xC0\x9B]2;owned\xC0\x87.ted"},
      {"tab\there\x7F.ted", "tab\xC0\x89here\xC1\xBF.ted"},
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA:1.ted", "\xC5\x81\xC3\xB3\x64\xC5\xBA:1.ted"},
  };
  ted_reading reading;
  for (const row& r : rows) {
    reading = read_ted_file({r.path, converted(basic_tune)});
    EXPECT_EQ(reading.block.substr(0, reading.block.find('\n') + 1), "InfoSource: " + r.shown + "\n") << r.path;
  }

  // The same rule inside a text field: the colons of "PlayTime: " and "SubTunes: " change, those
  // of "9:59", "a:b" and the one at the end of the field don't.
  reading = read_bytes(converted(basic_tune, "Title: PlayTime: 9:59 SubTunes: 5\nAuthor: a:b :\n"));
  EXPECT_NE(reading.block.find("Title: PlayTime\xC0\xBA 9:59 SubTunes\xC0\xBA 5\n"), std::string::npos);
  EXPECT_NE(reading.block.find("Author: a:b :\n"), std::string::npos);
}

TEST(LocateHeader, FindsTheHeaderOfEveryImageSize) {
  struct row {
    const char* name;
    std::string program;
    std::size_t header_at;
  };
  // The image is laid out from 0x1001. Bytes below that are dropped, so the 3000-byte program at
  // 0x0801 loses 2048 and its header stands at 952. A gap above it is filled, so the 102 bytes at
  // 0x1201 gain 512 and give 614.
  const row rows[] = {
      {"basic tune", basic_tune, tune_header_at},
      // Images of 2 to 5 bytes hold none or part of the first-line number;
      // the header's own bytes stand at offsets 4 and 5.
      {"image of 2 bytes", program_at(0x1001, 0), 2},
      {"image of 3 bytes", program_at(0x1001, 1), 3},
      {"image of 4 bytes", program_at(0x1001, 2), 4},
      {"image of 5 bytes", program_at(0x1001, 3), 5},
      {"image of 6 bytes", program_at(0x1001, 4), 6},
      {"loader at 0x0801", program_at(0x0801, 2998), 952},
      {"filler below 0x1201", program_at(0x1201, 100), 614},
      // Past 64 KiB the first-line number names offset 51807 as well.
      {"image past 64 KiB", program_at(0xF000, 59998), 117343},
      {"image of exactly 64 KiB", program_at(0x1001, 65534), 65536},
  };
  for (const row& r : rows) {
    std::string file = converted(r.program, "SubTunes: 2\nKeyPress2: Q\n");
    std::vector<std::string> problems;
    header_location found = locate_header(file, problems);
    EXPECT_TRUE(found.found) << r.name;
    EXPECT_EQ(found.offset, r.header_at) << r.name;
    EXPECT_TRUE(problems.empty()) << r.name;
    EXPECT_TRUE(read_bytes(file).problems.empty()) << r.name;
  }
}

TEST(LocateHeader, PrefersTheOffsetWhoseLengthFits) {
  // The first-line number is the header's offset plus 0x1001, kept in 16 bits. For 117343 that is
  // 121440 - 65536 = 55904, which fits offset 51807 just as well.
  std::string file = converted(program_at(0xF000, 59998));
  // A copy of the magic at the lower offset that the first-line number names.
  file.replace(51807, 9, std::string("TEDMUSIC\0", 9));
  std::vector<std::string> problems;
  header_location found = locate_header(file, problems);
  EXPECT_EQ(found.offset, 117343u);
  EXPECT_TRUE(problems.empty());
}

// One structural fault each, on a file with 3 subtunes and key data whose
// header stands at offset 17 (284 bytes in all).
TEST(CheckStructure, EachFaultGivesItsMessage) {
  // Both constants are used in the lambdas below without a capture, which works because they are
  // constexpr and only their values are read. The captureless form is needed for the conversion to
  // a plain function pointer in `damage`.
  constexpr std::size_t h = tune_header_at;
  constexpr std::size_t trailer = h + ted_header_size;
  struct row {
    const char* name;
    void (*damage)(std::string&);
    const char* message;
  };
  const row rows[] = {
      {"load address", [](std::string& f) { set_word(f, 0, 0x0801); }, "load address 0x0801, not 0x1001"},
      {"first-line number", [](std::string& f) { set_word(f, 4, word_of(f, 4) + 1); },
       "header at offset 17, but the first-line number names offset 18"},
      {"magic", [](std::string& f) { f[h + 7] = 'K'; }, "not a TED music file"},
      {"a text", [](std::string& f) { f.assign(600, 'a'); }, "not a TED music file"},
      {"a short text", [](std::string& f) { f.assign("hello world\n"); }, "not a TED music file"},
      {"a tune program", [](std::string& f) { f.assign("\x01\x10\xa9\x00\x60"); }, "not a TED music file"},
      {"an empty file", [](std::string& f) { f.clear(); }, "not a TED music file"},
      {"magic's zero byte", [](std::string& f) { f[h + 8] = '!'; }, "no zero byte after TEDMUSIC"},
      {"data offset", [](std::string& f) { set_word(f, h + ted_offset::data_offset, 15); }, "data offset 15, not 14"},
      {"data address", [](std::string& f) { set_word(f, h + ted_offset::data_address, 0x1000); },
       "data address 0x1000, not 0x100D"},
      {"trailer offset", [](std::string& f) { set_word(f, h + ted_offset::trailer_offset, 300); },
       "trailer offset 300, not 274"},
      {"no play times",
       [](std::string& f) {
         // Clears the play time bit and keeps the key data bit. The 6 bytes of three play times go
         // too, or the length would be reported as a second problem.
         f[h + ted_offset::flags] = 0x02;
         f.erase(trailer, 6);
       },
       "flags 0x02: no play times"},
      {"unknown flags", [](std::string& f) { f[h + ted_offset::flags] = 0x43; }, "flags 0x43: unknown bits set"},
      {"timer source", [](std::string& f) { f[h + ted_offset::timer_source] = 1; }, "timer source 1, not 0 or 2"},
      {"timer of source 0", [](std::string& f) { f[h + ted_offset::timer_source] = 0; },
       "timer value 8867, not 17734"},
      {"timer of source 2", [](std::string& f) { set_word(f, h + ted_offset::timer_value, 17734); },
       "timer value 17734 is no frame speed of the table"},
      {"length", [](std::string& f) { f.push_back('\0'); }, "length 285, expected 284"},
      {"key data without subtunes",
       [](std::string& f) {
         // Without subtunes the trailer holds one play time of 2 bytes and the key delay, so it is
         // cut to 3 bytes to keep the length right.
         f[h + ted_offset::subtune_count] = 0;
         f.resize(trailer + 3);
       },
       "key data but no subtunes"},
      {"key byte", [](std::string& f) { f[trailer + 6 + 1 + 1] = 100; }, "key press 2: byte 100 names no key"},
      {"too short for any header", [](std::string& f) { f.resize(100); }, "too short to hold a header (100 bytes)"},
      {"header cut", [](std::string& f) { f.resize(270); }, "too short for the header at offset 17 (270 bytes)"},
      {"too long", [](std::string& f) { f.resize(max_ted_file_size + 1); },
       "longer than 127997 bytes, the most a TED music file holds"},
  };
  // The size is 17 bytes of image, 257 of header, 6 of play times and 4 of key data. The 2x frame
  // speed matters as well: it gives timer source 2 with value 8867, which the two timer rows then
  // set against 17734.
  const std::string valid = converted(basic_tune, full_edit_text);
  ASSERT_EQ(valid.size(), 284u);
  ASSERT_TRUE(read_bytes(valid).problems.empty());
  for (const row& r : rows) {
    std::string file = valid;
    r.damage(file);
    // The whole list is compared, so a damage that upsets a second check fails its row.
    EXPECT_EQ(read_bytes(file).problems, std::vector<std::string>{r.message}) << r.name;
  }
}

TEST(CheckStructure, ReportsEveryProblemOfAFile) {
  std::string file = converted(basic_tune, full_edit_text);
  set_word(file, 0, 0x2000);
  // 0x81 keeps the play time bit, drops the key data bit and sets an unknown one. Without key data
  // the 4 bytes at the end are too many, hence 280 expected.
  file[tune_header_at + ted_offset::flags] = '\x81';
  const std::vector<std::string> expected = {"load address 0x2000, not 0x1001", "flags 0x81: unknown bits set",
                                             "length 284, expected 280"};
  EXPECT_EQ(read_bytes(file).problems, expected);
}

// "not a TED music file" is for a file without TEDMUSIC anywhere; one
// that has it where no header can stand (as its first bytes, say) gets the
// messages of a header that is not where the first-line number says.
TEST(CheckStructure, TedmusicAtTheStartIsNoHeaderWhereTheNumberSays) {
  std::string file(600, 'a');
  file.replace(0, 8, "TEDMUSIC");
  // The magic's own letters are read as numbers, low byte first. "TE" gives the load address
  // 0x4554, and "US" at offset 4 gives the first-line number 0x5355, that is 21333 - 4097 = 17236.
  const std::vector<std::string> expected = {"load address 0x4554, not 0x1001",
                                             "too short for the header at offset 17236 (600 bytes)"};
  EXPECT_EQ(read_bytes(file).problems, expected);
}

// Every shorter copy of a valid file is a problem, read without a fault.
TEST(CheckStructure, EveryTruncationIsAProblem) {
  const std::string files[] = {converted(basic_tune, full_edit_text),
                               converted(program_at(0x1001, 0), "SubTunes: 2\nKeyPress1: A\n")};
  for (const std::string& file : files) {
    // Starts with the empty file and stops one byte short of the whole one, which has no problem
    // to report.
    for (std::size_t length = 0; length < file.size(); ++length) {
      ted_reading reading = read_bytes(file.substr(0, length));
      EXPECT_FALSE(reading.problems.empty()) << "length " << length;
    }
  }
}

TEST(DecodeTextField, GivesUtf8WithoutTrailingSpaces) {
  struct row {
    std::string field;  // padded to 32 bytes below
    std::string expected;
  };
  // Field bytes are ISO-8859-2: 0xA3 is U+0141 and becomes C5 81. A field of spaces keeps one
  // space instead of becoming empty, and a field of 32 letters has no padding to strip.
  const row rows[] = {
      {"Jane Doe", "Jane Doe"},
      {"", " "},
      {"  two leading", "  two leading"},
      {"\xA3\xF3\x64\xBC", "\xC5\x81\xC3\xB3\x64\xC5\xBA"},             // Łódź
      {"P\xF8\xED\x6C\x69\xB9 \xBE\x6C\x75\xBB", "P\xC5\x99\xC3\xAD" "li\xC5\xA1 \xC5\xBElu\xC5\xA5"},  // Příliš žluť
      {"\xA0\xFF", "\xC2\xA0\xCB\x99"},
      {"\x85", "\xC2\x85"},
      {"a\nb\rc", "a\xC0\x8A" "b\xC0\x8D" "c"},
      {std::string("\0\x1F\x7F", 3), "\xC0\x80\xC0\x9F\xC1\xBF"},
      {std::string(32, 'x'), std::string(32, 'x')},
  };
  for (const row& r : rows) {
    std::string field = r.field;
    field.resize(text_field_size, ' ');
    EXPECT_EQ(decode_text_field(field), r.expected) << r.field;
  }
}

TEST(PlayTimeText, MinutesAndTwoDigitSeconds) {
  EXPECT_EQ(play_time_text(0), "0:00");
  EXPECT_EQ(play_time_text(185), "3:05");
  EXPECT_EQ(play_time_text(3598), "59:58");
  // 3599 seconds stands for unlimited, so 59:59 can't be shown as a time, while 3598 and 3600 on
  // either side of it are plain times.
  EXPECT_EQ(play_time_text(3599), "Unlimited");
  EXPECT_EQ(play_time_text(3600), "60:00");
  EXPECT_EQ(play_time_text(65535), "1092:15");
}

TEST(KeyPressName, NamesTheMatrixOrNone) {
  EXPECT_STREQ(key_press_name(0), "Del");
  EXPECT_STREQ(key_press_name(60), "Space");
  EXPECT_STREQ(key_press_name(63), "STOP");
  EXPECT_STREQ(key_press_name(64), unknown_key_name);
  EXPECT_STREQ(key_press_name(255), unknown_key_name);
  // The name shown for an unknown key has to be read back as no key, or a block used as edit text
  // would set one.
  EXPECT_EQ(key_press_index(std::string_view(unknown_key_name)), no_key);
}

}  // namespace
