#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    path = r.path;
    replace_extension(path, ".txt");
    EXPECT_EQ(path, r.as_txt);
  }
}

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
  std::string text("ab\0cd\0", 6);
  EXPECT_EQ(text_from(text), "ab");
  EXPECT_EQ(text_from(text, 3), "cd");
  EXPECT_EQ(text_from(text, 6), "");
  EXPECT_EQ(text_from(text, 99), "");
}

}  // namespace
