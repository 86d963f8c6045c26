#include "text/info_text.h"

#include <gtest/gtest.h>

#include <string>

#include "io/file_input.h"
#include "test_support.h"

namespace {

TEST(FindValue, FirstOccurrenceOfKeyAndSeparator) {
  struct row {
    const char* text;
    const char* key;
    std::size_t expected;  // npos when not found
    bool supplies;
  };
  constexpr std::size_t none = std::string::npos;
  const row rows[] = {
      {"Author: Jane\n", "Author", 8, true},
      {"Author: \nAuthor: Jane\n", "Author", 8, false},  // only the first counts
      {"Author:Jane\n", "Author", none, false},          // no space after the colon
      {"Author : Jane\n", "Author", none, false},
      {"Author:  Jane\n", "Author", 8, true},            // the second space is the value's
      {"CoAuthor: Jane\n", "Author", 10, true},          // a longer key ending in the key
      {"Notes: see Title: x\nTitle: y\n", "Title", 18, true},  // inside another value
      {"Author: Jane", "Author", 8, true},               // no final line feed
      {"Author: ", "Author", 8, false},                  // empty at the end of the text
      {"Author: \r\n", "Author", 8, true},               // the carriage return is the value
      {"Covers2: x\n", "Covers", none, false},
      {"AuthorAuthor: x\n", "Author", 14, true},
      {"", "Author", none, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(find_value(r.text, r.key), r.expected) << r.text;
    EXPECT_EQ(supplies_key(r.text, r.key), r.supplies) << r.text;
  }
}

TEST(SubtuneKey, SubtuneOneCarriesItsNumberOnlyForTitleAndKeyPress) {
  struct row {
    const char* word;
    int subtune;
    const char* expected;
  };
  const row rows[] = {
      {"PlayTime", 1, "PlayTime"},     {"PlayTime", 2, "PlayTime2"}, {"Covers", 12, "Covers12"},
      {"Title", 1, "Title1"},          {"Title", 3, "Title3"},       {"KeyPress", 1, "KeyPress1"},
      {"CallCycles", 1, "CallCycles"}, {"CallCycles", 2, "CallCycles2"},
  };
  for (const row& r : rows) EXPECT_EQ(subtune_key(r.word, r.subtune), r.expected) << r.word << " " << r.subtune;
}

TEST(LoadInfoText, ReadsWholeFilesAndStopsAtNul) {
  scratch_directory dir;
  info_text text = "stale";
  load_info_text("missing.txt", text);
  EXPECT_EQ(text, "");

  std::string big(10015, 'x');
  big += "\nTitle: far away\n";
  write_test_file("big.txt", big);
  load_info_text("big.txt", text);
  EXPECT_EQ(text, big);

  write_test_file("nul.txt", std::string("Title: a\n\0Author: b\n", 20));
  load_info_text("nul.txt", text);
  EXPECT_EQ(text, "Title: a\n");

  write_test_file("folder.txt/inner", "x");
  load_info_text("folder.txt", text);
  EXPECT_EQ(text, "");
}

}  // namespace
