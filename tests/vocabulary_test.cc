/*
 * Runs tables of words through nearest_key, nearest_name and is_vocabulary_key. The first two give
 * an optional suggestion, empty when nothing is close enough, while the third judges the exact
 * spelling. Each table check prints its word on failure, since one loop covers the whole table.
 */
#include "check/vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ted/ted_format.h"

namespace {

TEST(NearestKey, MisspeltKeys) {
  struct row {
    const char* key;
    const char* expected;  // nullptr: no suggestion
  };
  const row rows[] = {
      // Letter case and blanks at the ends cost nothing.
      {"Playtime", "PlayTime"},
      {"subtunes", "SubTunes"},
      {"Title ", "Title"},
      {" Author\r", "Author"},
      // One or two bytes put in, left out, changed or swapped.
      {"Play Time", "PlayTime"},
      {"Init Address", "InitAddress"},
      {"Titel", "Title"},
      {"Autor", "Author"},
      {"Dat", "Date"},
      {"Cover", "Covers"},
      // A number stays, written as the readers read it.
      {"Titel2", "Title2"},
      {"covers3", "Covers3"},
      {"KeyPres2", "KeyPress2"},
      {"Playtime02", "PlayTime2"},
      {"Playtime1", "PlayTime"},
      {"Keypress", "KeyPress1"},
      {"Author2", "Author"},
      // Too far from every key.
      {"Comment", nullptr},
      {"Composer", nullptr},
      {"Length", nullptr},
      {"X", nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) {
    std::optional<std::string> found = nearest_key(r.key);
    // A null expectation has to branch off here, because comparing a std::string with a null char
    // pointer is undefined.
    if (r.expected == nullptr) {
      EXPECT_FALSE(found) << r.key << " gave " << found.value_or("");
    } else {
      // "(none)" equals no expected key, so a missing suggestion fails and shows up in the
      // message.
      EXPECT_EQ(found.value_or("(none)"), r.expected) << r.key;
    }
  }
}

// Closeness depends on length too: "QQ" is one byte from "Q" yet gets nothing, while the swap in
// "Ecs" still finds "Esc". "Spacebar" is three bytes longer than "Space", which is too far.
TEST(NearestName, KeyNames) {
  const std::vector<std::string_view> names(key_matrix_names.begin(), key_matrix_names.end());
  struct row {
    const char* word;
    const char* expected;
  };
  const row rows[] = {
      {"Spce", "Space"},   {"space ", "Space"}, {"Retrun", "Return"}, {"Stop", "STOP"},
      {"q ", "Q"},         {"Ecs", "Esc"},      {"Enter", nullptr},   {"QQ", nullptr},
      {"F 1", nullptr},    {"Spacebar", nullptr},
  };
  for (const row& r : rows) {
    std::optional<std::string_view> found = nearest_name(r.word, names);
    if (r.expected == nullptr) {
      EXPECT_FALSE(found) << r.word << " gave " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or("(none)"), r.expected) << r.word;
    }
  }
}

// "Dat" is one added byte away from both names, so only their order in the list decides.
TEST(NearestName, EarlierNameWinsATie) {
  const std::vector<std::string_view> names = {"Date", "Data"};
  EXPECT_EQ(nearest_name("Dat", names).value_or(""), "Date");
}

// Matching is exact, letter case included. PlayTime takes its first number unwritten, so
// "PlayTime1" fails and "PlayTime2" passes, whereas KeyPress needs the 1. Zero and leading zeros
// are refused.
TEST(VocabularyKey, NumbersAsTheReadersWriteThem) {
  struct row {
    const char* key;
    bool expected;
  };
  const row rows[] = {
      {"InfoSource", true}, {"Title1", true},       {"Title0", false},     {"PlayTime", true},
      {"PlayTime1", false}, {"PlayTime2", true},    {"PlayTime02", false}, {"Notes1", false},
      {"KeyPress", false},  {"KeyPress1", true},    {"FrameSpeed3", true}, {"Looping255", true},
      {"Author2", false},   {"Channels1", false},   {"Playtime", false},   {"SubTunes2", false},
  };
  for (const row& r : rows) EXPECT_EQ(is_vocabulary_key(r.key), r.expected) << r.key;
}

}  // namespace
