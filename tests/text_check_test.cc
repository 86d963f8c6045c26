// The text checks, one case per line: a tune's edit text and information
// text, and the finding lines that druxcheck prints for them (the closing
// counts left out). The tune is players/x.prg; its texts are edits/x.txt and
// html/info/x.txt.
#include "check/text_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// The finding lines for the two texts, as druxcheck prints them, without
// the kind that ends each (the report's own tests see to that).
std::string findings_for(std::string_view edit, std::string_view info) {
  // The run is filled by hand and no file is opened for it here. Both texts get the status read
  // even when they are empty, so an empty string in a case stands for a file that was read and
  // holds nothing, not for one that is missing.
  finding_list list;
  text_check_run run;
  // Both paths show up in the expected lines: a finding starts with the path of the text it is
  // about, and one in the information text also ends by sending the keeper to the edit text's
  // path.
  run.edit.path = "edits/x.txt";
  run.info.path = "html/info/x.txt";
  run.edit.read.status = read_status::read;
  run.info.read.status = read_status::read;
  // The texts are copied by length, so a NUL inside one reaches the check; the last test has a
  // case that depends on it.
  run.texts.edit.assign(edit);
  run.texts.info.assign(info);
  // Each cut works on a text that is already in place, and both come before the check, which gets
  // the finished run.
  cut_checked_text(run.edit, run.texts.edit);
  cut_checked_text(run.info, run.texts.info);
  check_loaded_texts(list, run, "players/x.prg", "x.prg", false);

  // The stream allocates the buffer behind `data` itself. `data` and `size` hold good only once
  // the stream is flushed or closed, so the report is copied after fclose, and the buffer then has
  // to be released with free.
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&data, &size);
  write_findings(list, false, out);
  std::fclose(out);
  std::string report(data, size);
  std::free(data);
  // The counts are indented; the finding lines are not.
  std::string lines;
  // Each pass takes one line, with `end` one past its line feed. The report has to end in a line
  // feed: for a last line without one, find gives npos, npos + 1 is 0, and the loop would start
  // over from the beginning.
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at) + 1;
    if (report[at] != ' ') {
      std::string_view line(report.data() + at, end - at);
      // The cut is made at the last " [", so one inside a quoted value stays. It takes the line's
      // own line feed away along with the kind, which is why one is put back: "a [k]\n" becomes
      // "a\n".
      lines.append(line.substr(0, line.rfind(" ["))).push_back('\n');
    }
    at = end;
  }
  return lines;
}

// The views point into string literals, which outlive the list. A view made from a plain literal
// stops at its first NUL, so a text with a NUL inside needs the sv suffix.
struct text_case {
  std::string_view edit;
  std::string_view info;
  std::string expected;
};

// A mismatch does not stop the loop, so one run shows all the failing cases. They all report the
// same source line, which is why the message repeats both texts.
void check_cases(std::initializer_list<text_case> cases) {
  for (const text_case& c : cases) {
    EXPECT_EQ(findings_for(c.edit, c.info), c.expected) << "edit text: " << c.edit << "\ninformation text: " << c.info;
  }
}

// An empty expected string is a strict demand here: a single finding for either text would leave a
// line in the result and fail the case.
TEST(TextCheck, CleanTexts) {
  check_cases({
      {"Title: X\nAuthor: Y\nSubTunes: 2\nPlayTime2: 1:00\n", "", ""},
      {"Title: A\n", "Title: B\n", ""},   // the edit text wins; the information text's line is no later line
      {"Title: \n", "Title: B\n", ""},    // an empty value leaves the key to the information text
      {"Channels: 2\nLooping: Yes\n", "", ""},  // keys that no one reads, but the harvest writes
      {"", "InfoSource: x.html\nTitle: X\n\n", ""},
  });
}

// Subtune 1 has the plain key for a play time but the numbered one for a key press, so PlayTime1
// and KeyPress are both wrong, in opposite ways. SubTunes sets the highest number that is read,
// and without it that number is 1. Some keys are read only beside others: PlayAddress needs
// InitAddress, a FrameSpeed other than 1x needs both addresses, and KeyDelay needs a KeyPress
// line.
TEST(TextCheck, KeysThatAreNeverRead) {
  check_cases({
      {"Playtime: 1:00\n", "", "edits/x.txt:1: \"Playtime\" is never read; did you mean \"PlayTime\"?\n"},
      {"", "Comment: nice\n", "html/info/x.txt:1: \"Comment\" is never read: no such key; put the fix in edits/x.txt\n"},
      {"PlayTime1: 1:00\n", "", "edits/x.txt:1: \"PlayTime1\" is never read: subtune 1's key is \"PlayTime\"\n"},
      {"Covers0: x\n", "", "edits/x.txt:1: \"Covers0\" is never read: songs and subtunes count from 1\n"},
      {"SubTunes: 2\nPlayTime02: 1:00\n", "",
       "edits/x.txt:2: \"PlayTime02\" is never read; numbers have no leading zeros: \"PlayTime2\"\n"},
      {"KeyPress: Space\n", "", "edits/x.txt:1: \"KeyPress\" is never read: subtune 1's key is \"KeyPress1\"\n"},
      {"SubTunes: 3\nPlayTime4: 1:00\n", "", "edits/x.txt:2: \"PlayTime4\" is never read: the tune has 3 subtunes\n"},
      {"Title2: Second\n", "",
       "edits/x.txt:1: \"Title2\" is never read: the tune has 1 subtune (no \"SubTunes\")\n"},
      {"PlayAddress: 1003\n", "", "edits/x.txt:1: \"PlayAddress\" is never read without \"InitAddress\"\n"},
      {"FrameSpeed: 2x\n", "",
       "edits/x.txt:1: \"FrameSpeed: 2x\" is never read without \"InitAddress\" and \"PlayAddress\"\n"},
      {"InitAddress: 1000\nFrameSpeed: 2x\n", "",
       "edits/x.txt:2: \"FrameSpeed: 2x\" is never read without \"PlayAddress\"\n"},
      {"FrameSpeed: 1x\n", "", ""},  // once per frame is what the tune gets anyway
      {"KeyDelay: 5\n", "", "edits/x.txt:1: \"KeyDelay\" is never read without a \"KeyPress\" line for a subtune\n"},
  });
}

// A key counts wherever "Key: " first stands in the text, not just at the start of a line. So
// "CoAuthor: Jane" supplies the author, and a title mentioned in the value of Notes hides the real
// Title line below it. An empty first value still ends the search in that text: the second Title
// line is not used, and the information text decides.
TEST(TextCheck, LinesThatAreNotTheFirst) {
  check_cases({
      {"Title: A\nTitle: B\n", "", "edits/x.txt:2: \"Title\" is never read: line 1 has it first\n"},
      {"Title: \nTitle: B\n", "",
       "edits/x.txt:2: \"Title\" is never read: its first line, 1, is empty, which leaves it to the information "
       "text\n"},
      {"", "Date: 1990\nDate: 1991\n", "html/info/x.txt:2: \"Date\" is never read: line 1 has it first; put the fix in edits/x.txt\n"},
      {"CoAuthor: Jane\n", "", "edits/x.txt:1: \"Author\" is read from here, at the end of the key \"CoAuthor\"\n"},
      {"Notes: see Title: A\nTitle: B\n", "",
       "edits/x.txt:1: \"Title\" is read from here, inside the value of \"Notes\"\n"
       "edits/x.txt:2: \"Title\" is never read: \"Title: \" stands first inside line 1\n"},
  });
}

// A finding here names the value that is stored in the end, so these expectations also pin the
// conversion's arithmetic: addresses keep 16 bits (12345 becomes 0x2345), the subtune count keeps
// 8 (257 becomes 1), and play times are counted in seconds modulo 65536.
TEST(TextCheck, ValuesThatDoNotReadAsMeant) {
  // Worked play times: 3:75 is 180 + 75 = 255 seconds, or 4:15. 1092:16 is exactly 65536 and wraps
  // to 0. 1152:15 is 69135, which wraps to 3599, the same number as 59:59, and is reported as
  // Unlimited, while 59:59 written out gives no finding. -1:00 wraps to 65476, or 1091:16.
  check_cases({
      {"InitAddress: $1234\n", "",
       "edits/x.txt:1: \"InitAddress: $1234\" is not a hexadecimal number; the program's own init address is "
       "used\n"},
      {"InitAddress: 12345\n", "", "edits/x.txt:1: \"InitAddress: 12345\" is stored as 0x2345\n"},
      {"SubTunes: many\n", "", "edits/x.txt:1: \"SubTunes: many\" is not a number; the tune gets 1 subtune\n"},
      {"SubTunes: 257\n", "", "edits/x.txt:1: \"SubTunes: 257\" is stored as 1 (one byte)\n"},
      {"SubTunes: 0\n", "", "edits/x.txt:1: \"SubTunes: 0\" leaves the tune without subtunes\n"},
      {"PlayTime: 3:75\n", "", "edits/x.txt:1: \"PlayTime: 3:75\" is stored as 4:15\n"},
      {"PlayTime: 59:59\n", "", ""},
      {"PlayTime: 300:00\n", "",
       "edits/x.txt:1: \"PlayTime: 300:00\" is 18000 seconds (5:00:00), above 59:59; a player plays it that long\n"},
      {"", "PlayTime: 59:60\n",
       "html/info/x.txt:1: \"PlayTime: 59:60\" is 3600 seconds (1:00:00), above 59:59; a player plays it that long; "
       "put the fix in edits/x.txt\n"},
      {"PlayTime: 1092:16\n", "", "edits/x.txt:1: \"PlayTime: 1092:16\" wraps at 65536 seconds and is stored as 0:00\n"},
      {"PlayTime: 1152:15\n", "",
       "edits/x.txt:1: \"PlayTime: 1152:15\" wraps at 65536 seconds and is stored as Unlimited\n"},
      {"PlayTime: -1:00\n", "", "edits/x.txt:1: \"PlayTime: -1:00\" wraps at 65536 seconds and is stored as 1091:16\n"},
      {"SubTunes: 2\nPlayTime2: 300:00\n", "",
       "edits/x.txt:2: \"PlayTime2: 300:00\" is 18000 seconds (5:00:00), above 59:59; a player plays it that long\n"},
      {"PlayTime: unlimited\n", "",
       "edits/x.txt:1: \"PlayTime: unlimited\" is not read as a play time; did you mean \"Unlimited\"?\n"},
      {"PlayTime: long\n", "",
       "edits/x.txt:1: \"PlayTime: long\" is not minutes:seconds or \"Unlimited\"; no play time is stored\n"},
      {"KeyPress1: Spce\n", "", "edits/x.txt:1: \"KeyPress1: Spce\" names no key; did you mean \"Space\"?\n"},
      {"KeyPress1: Escape\n", "", "edits/x.txt:1: \"KeyPress1: Escape\" names no key; the subtune gets none\n"},
      {"KeyPress1: none\nKeyPress2: Space\nSubTunes: 2\n", "", ""},
      {"KeyPress1: Space\nKeyDelay: soon\n", "", "edits/x.txt:2: \"KeyDelay: soon\" is not a number; 10 is used\n"},
      {"InitAddress: 1000\nPlayAddress: 1003\nFrameSpeed: 9x\n", "",
       "edits/x.txt:3: \"FrameSpeed: 9x\" is taken as 8x, the fastest the header holds\n"},
  });
}

// A value that the conversion reads only in part says what is stored; what
// follows the number is never seen. Blanks and a CR after it are no part.
// A line of an edit text that begins with '#' is the keeper's own, but a
// key inside it is read as anywhere else.
TEST(TextCheck, CommentLinesInEditTexts) {
  // The '#' only silences the finding for a line without a key; it does not hide the line from the
  // search. A "Title: " in a comment above the real line therefore wins, while one below it is
  // harmless and goes unreported. In an information text '#' means nothing, and the line is
  // reported like any other without a key.
  check_cases({
      {"# fixed the author by ear\nAuthor: Jan\n", "", ""},
      {"#Playtime was wrong\r\n# see: the forum\n#\nTitle: A\n", "", ""},
      {"# the page said Title: Wrong\nTitle: Right\n", "",
       "edits/x.txt:1: \"Title\" is read from here, inside a comment line\n"
       "edits/x.txt:2: \"Title\" is never read: \"Title: \" stands first inside line 1\n"},
      {"#Title: Wrong\n", "", "edits/x.txt:1: \"Title\" is read from here, inside a comment line\n"},
      {"Title: Right\n# the page said Title: Wrong\n", "", ""},
      {"", "# a page's own line\n", "html/info/x.txt:1: no \"Key: value\" on this line; it is never read; put the fix "
       "in edits/x.txt\n"},
  });
}

// Reading stops at the first character that does not fit: "10 0D" gives 0x0010 and not 0x100D, and
// "1:30:00" gives one and a half minutes. Limits apply after that, so 12.5x is read as 12 and
// stored as 8x, in a single finding. The last case shows what passes: a blank after the colon of a
// play time, a whole 0x prefix, and trailing blanks or tabs.
TEST(TextCheck, ValuesReadOnlyInPart) {
  check_cases({
      {"PlayTime: 1:30:00\n", "", "edits/x.txt:1: \"PlayTime: 1:30:00\" is read only as far as \"1:30\"; 1:30 is stored\n"},
      {"InitAddress: 10 0D\n", "", "edits/x.txt:1: \"InitAddress: 10 0D\" is read only as far as \"10\"; 0x0010 is stored\n"},
      {"InitAddress: 0x\n", "", "edits/x.txt:1: \"InitAddress: 0x\" is read only as far as \"0\"; 0x0000 is stored\n"},
      {"InitAddress: 1000\nPlayAddress: 1003\nFrameSpeed: 2.5x\n", "",
       "edits/x.txt:3: \"FrameSpeed: 2.5x\" is read only as far as \"2\"; 2x is stored\n"},
      {"InitAddress: 1000\nPlayAddress: 1003\nFrameSpeed: 12.5x\n", "",
       "edits/x.txt:3: \"FrameSpeed: 12.5x\" is read only as far as \"12\"; 8x is stored\n"},
      {"SubTunes: 3.5\n", "", "edits/x.txt:1: \"SubTunes: 3.5\" is read only as far as \"3\"; 3 is stored\n"},
      {"SubTunes: 3x\n", "", "edits/x.txt:1: \"SubTunes: 3x\" is read only as far as \"3\"; 3 is stored\n"},
      {"KeyPress1: Space\nKeyDelay: 10ms\n", "",
       "edits/x.txt:2: \"KeyDelay: 10ms\" is read only as far as \"10\"; 10 is stored\n"},
      {"", "PlayTime: 2:30 approx.\n",
       "html/info/x.txt:1: \"PlayTime: 2:30 approx.\" is read only as far as \"2:30\"; 2:30 is stored; put the fix "
       "in edits/x.txt\n"},
      {"PlayTime: 3: 05\nInitAddress: 0x100D \nSubTunes: 2\t\nPlayTime2: 1:00 \n", "", ""},
  });
}

// The note lines of a block from tedinfo --play are known keys, for
// subtune 1 plain and numbered from 2 on, as PlayTime.
TEST(TextCheck, NotesOfThePlayCheck) {
  // SubTunes: 2 makes room for the notes numbered 2. The form numbered 1 is simply unknown, with
  // no hint at the plain key such as PlayTime1 gets.
  check_cases({
      {"SubTunes: 2\nCallCycles: longest play call 52 of the frame's 17784\nRomCalls: calls ROM at $FF4F\n"
       "Undocumented: LAX $AF\nLengthFound: silent from 0:04\nSuggestedTime: 0:04, not the file's 0:20\n"
       "LengthFound2: loops at 0:06 after a 0:00 intro\nSuggestedTime2: 0:06, not the file's 0:20\n"
       "InitReturns2: no, the program plays from its init\nBrk2: BRK at $1234, into the monitor\n",
       "", ""},
      {"CallCycles1: x\n", "", "edits/x.txt:1: \"CallCycles1\" is never read: no such key\n"},
  });
}

// The cut title is exactly 32 characters long. A character that ISO-8859-2 lacks goes in by its
// code: U+00D1 becomes the byte 0xD1, which that character set shows as U+0143, the letter in the
// finding. The stray byte 0xFF likewise shows as U+02D9. The name in the last case fits the set,
// so nothing is reported.
TEST(TextCheck, HeaderTexts) {
  check_cases({
      {"Title: A Title Of Forty Characters, Far Too Long\n", "",
       "edits/x.txt:1: \"Title\" is longer than 32 characters; the header keeps \"A Title Of Forty Characters, "
       "Far\"\n"},
      {"Author: \xc3\x91o\n", "",
       "edits/x.txt:1: \"Author\" has \"\xc3\x91\", which ISO-8859-2 cannot show; the header gets \"\xc5\x83\"\n"},
      {"Author: Bad \xff byte\n", "",
       "edits/x.txt:1: \"Author\" has the byte 0xFF, which is not UTF-8; the header gets \"\xcb\x99\"\n"},
      {"Tool: a\tb\n", "", "edits/x.txt:1: \"Tool\" has the control character 0x09, which the header gets as it is\n"},
      {"Date: Zdeněk\n", "", ""},
  });
}

TEST(TextCheck, LinesAndBytes) {
  check_cases({
      {"Title: X\r\n", "", "edits/x.txt:1: the line ends in CR LF; the CR is read as part of its value\n"},
      {"", "Title: X\r\nDate: 1990\r\n",
       "html/info/x.txt:1: 2 lines end in CR LF; the CR is read as part of each value; put the fix in "
       "edits/x.txt\n"},
      {"Title: X\n\0Date: 1990\n"sv, "",
       "edits/x.txt:2: a NUL byte ends the text here; the 12 bytes from it on are never read\n"},
      {"just words\n", "", "edits/x.txt:1: no \"Key: value\" on this line; it is never read\n"},
      {"Title:X\n", "", "edits/x.txt:1: no space after the colon; the line is never read\n"},
      {"Title:\n\n", "", ""},  // a key with nothing after the colon, and an empty line
  });
}

}  // namespace
