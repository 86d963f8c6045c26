/*
 * Pins the results of the small string and path helpers, including edge cases where they differ
 * from what a caller might expect, such as a text shorter than the suffix it is tested for. The
 * tests share no state and can run in any order. Where a test walks a table, a failing row does
 * not stop the rest.
 */
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only as many characters as the shorter of the two has are compared, from the end. So "d.prg"
// matches ".ted.prg", "xd.prg" fails where its x meets an e, and an empty text matches any suffix.
// A caller cannot conclude from true that the whole suffix is there.
TEST(EndsWithNocase, ComparesTheShorterTail) {
  struct row {
    const char* text;
    const char* suffix;
    bool expected;
  };
  const row rows[] = {
      {"TUNE.PRG", ".prg", true},      {"tune.ted.prg", ".prg", true},
      {"tune.ted.prg", ".ted.prg", true}, {"xd.prg", ".ted.prg", false},
      {"prg", ".prg", true},           {".prg", ".ted.prg", true},
      {"d.prg", ".ted.prg", true},     {"ted.prg", ".ted.prg", true},
      {"", ".html", true},             {".", ".html", false},
      {"html", ".html", true},         {"tune.htm", ".html", false},
      {"anything", "", true},          {"tune.prg.bak", ".prg", false},
      {"T\xC4.PRG", "t\xE4.prg", false},  // only A to Z fold
  };
  for (const row& r : rows) {
    EXPECT_EQ(ends_with_nocase(r.text, r.suffix), r.expected) << r.text << " / " << r.suffix;
  }
}

// A dot in a directory name counts too: "Musicians/Some.One/Tune" loses "One/Tune" with it.
// Without a dot the extension starts at the end of the path, so stripping changes nothing and
// replacing appends.
TEST(Extensions, CutAtTheLastDotOfTheWholePath) {
  struct row {
    const char* path;
    const char* stripped;
    const char* as_txt;
  };
  const row rows[] = {
      {"Musicians/Some.One/Tune", "Musicians/Some", "Musicians/Some.txt"},
      {"Tune", "Tune", "Tune.txt"},
      {".prg", "", ".txt"},
      {"Musicians/Name/Tune.prg", "Musicians/Name/Tune", "Musicians/Name/Tune.txt"},
      {"a.b.prg", "a.b", "a.b.txt"},
      {"", "", ".txt"},
  };
  for (const row& r : rows) {
    std::string path = r.path;
    EXPECT_EQ(extension_start(path), std::string(r.stripped).size()) << r.path;
    strip_extension(path);
    EXPECT_EQ(path, r.stripped);
    // Stripping changed the path in place, so it is set afresh before the replacement.
    path = r.path;
    replace_extension(path, ".txt");
    EXPECT_EQ(path, r.as_txt);
  }
}

// The long texts first differ at index 1000 and count as equal; the last row's differ at index 999
// and do not.
TEST(EqualsNocase, WholeTextsUpToPosition999) {
  std::string long_a(1000, 'a');
  std::string long_b = long_a;
  long_a += "x";
  long_b += "y";
  struct row {
    std::string a;
    std::string b;
    bool expected;
  };
  const row rows[] = {
      {"Return", "RETURN", true}, {"C=", "c=", true},      {"", "", true},
      {"Return", "Return ", false}, {"Space", "Spac", false}, {long_a, long_b, true},
      {std::string(999, 'a') + "x", std::string(999, 'a') + "y", false},
  };
  for (const row& r : rows) EXPECT_EQ(equals_nocase(r.a, r.b), r.expected) << r.a << " / " << r.b;
}

// Repeated slashes count as one, a trailing slash is ignored, and a path without a slash lies in
// ".".
TEST(PathParts, AsDirnameAndBasenameGiveThem) {
  struct row {
    const char* path;
    const char* dir;
    const char* last;
  };
  const row rows[] = {
      {"DRUX-ted/x.prg", "DRUX-ted", "x.prg"},
      {"DRUX-ted/a/b/c.ted", "DRUX-ted/a/b", "c.ted"},
      {"x.ted", ".", "x.ted"},
      {"a//b", "a", "b"},
      {"/x", "/", "x"},
      {"a/b/", "a", "b"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(dir_part(r.path), r.dir) << r.path;
    EXPECT_EQ(last_component(r.path), r.last) << r.path;
  }
}

TEST(TextFrom, EndsAtTheFirstNul) {
  // The length is given because the literal holds NULs, at indexes 2 and 5. Starting at the end or
  // beyond it gives an empty text.
  std::string text("ab\0cd\0", 6);
  EXPECT_EQ(text_from(text), "ab");
  EXPECT_EQ(text_from(text, 3), "cd");
  EXPECT_EQ(text_from(text, 6), "");
  EXPECT_EQ(text_from(text, 99), "");
}

// The default set escapes line feeds but leaves C1 controls, the terminal set does the reverse,
// and the message set escapes both. A C1 control is 0xC2 followed by 0x80 to 0x9F, so the 0x9B in
// "\xC4\x9B" stays, as does a lone 0xC2.
TEST(AppendEscaped, ControlBytesForLinesAndForTheTerminal) {
  struct row {
    std::string text;
    std::string controls;  // in a finding line
    std::string terminal;  // on the console's terminal
    std::string message;   // in a tool's message on standard error
  };
  // Some literals are split after \x9B because the digits that follow would otherwise be read as
  // part of the escape.
  const row rows[] = {
      {"plain text\n", "plain text\\x0A", "plain text\n", "plain text\\x0A"},
      {"clear \x1B[2J screen", "clear \\x1B[2J screen", "clear \\x1B[2J screen", "clear \\x1B[2J screen"},
      {"title \x1B]0;owned\x07 bar", "title \\x1B]0;owned\\x07 bar", "title \\x1B]0;owned\\x07 bar",
       "title \\x1B]0;owned\\x07 bar"},
      {"tab\tcr\rdel\x7F", "tab\\x09cr\\x0Ddel\\x7F", "tab\\x09cr\\x0Ddel\\x7F", "tab\\x09cr\\x0Ddel\\x7F"},
      {std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end", "nul\\x00end"},
      {"C1 control \xC2\x9B" "31m", "C1 control \xC2\x9B" "31m", "C1 control \\xC2\\x9B31m",
       "C1 control \\xC2\\x9B31m"},
      {"Zden\xC4\x9Bk \xC2\xA0 \xC2\x80", "Zden\xC4\x9Bk \xC2\xA0 \xC2\x80", "Zden\xC4\x9Bk \xC2\xA0 \\xC2\\x80",
       "Zden\xC4\x9Bk \xC2\xA0 \\xC2\\x80"},
      {"cut at the end \xC2", "cut at the end \xC2", "cut at the end \xC2", "cut at the end \xC2"},
      {"line\n\xC2\x85next\xC2\n", "line\\x0A\xC2\x85next\xC2\\x0A", "line\n\\xC2\\x85next\xC2\n",
       "line\\x0A\\xC2\\x85next\xC2\\x0A"},
  };
  for (const row& r : rows) {
    std::string controls, terminal, message;
    append_escaped(controls, r.text);
    append_escaped(terminal, r.text, escape_set::terminal);
    append_escaped(message, r.text, escape_set::message);
    EXPECT_EQ(controls, r.controls) << r.text;
    EXPECT_EQ(terminal, r.terminal) << r.text;
    EXPECT_EQ(message, r.message) << r.text;
  }
}

}  // namespace
