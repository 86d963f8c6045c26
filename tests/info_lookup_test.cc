/*
 * Pins down how a key's value is found and turned into Latin-2. A lookup searches the edit text
 * first and moves on to the information text when the value is absent or empty. lookup_raw yields
 * the bytes up to the line feed, while lookup_converted passes them through the UTF-8 decoding and
 * latin2_table, and stops at 32 characters. The last two tests check the table and the
 * single-sequence decoder directly, since a mistake there would show up in converted values.
 */
#include "conversion/info_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "text/latin2.h"

namespace {

constexpr const char* none = nullptr;  // stands for "no value" in the tables

TEST(LookupInfo, EditTextFirstInformationTextSecond) {
  struct row {
    const char* name;
    std::string edit;
    std::string info;
    const char* key;
    const char* expected;
  };
  // The search takes the first "Key: " anywhere in a text, even in the middle of a line. With edit
  // text "Title: \nTitle: Mine\n" the first match is empty, so the second is not tried and
  // "Theirs" comes from the information text.
  const row rows[] = {
      {"empty edit value falls through", "Author: \n", "Author: Jane\n", "Author", "Jane"},
      {"empty edit value, no info", "Author: \n", "", "Author", none},
      {"empty info value counts", "", "Notes: \n", "Notes", ""},
      {"first edit occurrence decides", "Title: \nTitle: Mine\n", "Title: Theirs\n", "Title", "Theirs"},
      {"first info occurrence decides", "", "Title: \nTitle: Later\n", "Title", ""},
      {"edit wins", "Date: 1990\n", "Date: 1989\n", "Date", "1990"},
      {"no final line feed", "Author: Jane", "", "Author", "Jane"},
      {"no space after the colon", "Title:Tune\n", "", "Title", none},
      {"two spaces", "Title:  Tune\n", "", "Title", " Tune"},
      {"carriage return stays", "Covers: Song\r\n", "", "Covers", "Song\r"},
      {"inside another value", "Notes: try Title: X\n", "", "Title", "X"},
      {"longer key ending in the key", "SongNotes: x\n", "", "Notes", "x"},
      {"case-sensitive", "title: x\n", "", "Title", none},
      {"nothing anywhere", "", "", "Tool", none},
  };
  tune_texts texts;
  for (const row& r : rows) {
    texts.edit = r.edit;
    texts.info = r.info;
    std::optional<std::string_view> value = lookup_raw(texts, r.key);
    // Compares pointers, not characters: an expected "" is a found, empty value and takes the
    // other branch.
    if (r.expected == none) {
      EXPECT_FALSE(value) << r.name;
    } else {
      ASSERT_TRUE(value) << r.name;
      EXPECT_EQ(*value, r.expected) << r.name;
    }
  }
}

TEST(LookupInfo, RawValuesAreNeverCut) {
  tune_texts texts;
  std::string long_value(5000, 'v');
  texts.info = "Notes: " + long_value + "\nTitle: t\n";
  EXPECT_EQ(lookup_raw(texts, "Notes"), long_value);
  EXPECT_EQ(lookup_raw(texts, "Title"), "t");
}

TEST(LookupInfo, ConvertsUtf8ToLatin2) {
  struct row {
    const char* name;
    std::string value;
    std::string expected;
  };
  // A two-byte sequence is decoded, then looked up: C5 81 gives 0x141, which the table holds at
  // index 3, so the byte is A0 + 3 = A3. A code point without an entry leaves its lead byte, as C4
  // 81 leaves C4. The limit counts characters written, not bytes read: 40 two-byte sequences take
  // 80 bytes and still yield 32 characters.
  const row rows[] = {
      {"town name", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xA3\xF3" "d\xBC"},
      {"below 256 as itself", "\xC3\xB1", "\xF1"},
      {"A with grave", "\xC3\x80", "\xC0"},
      {"not in the table", "\xC4\x81", "\xC4"},
      {"three bytes", "\xE2\x82\xAC" "u", "\xE2" "u"},
      {"four bytes", "\xF0\x9F\x8E\xB5" "x", "\xF0" "x"},
      {"lone continuation", "\xA9", "\xA9"},
      {"0xFF", "\xFF", "\xFF"},
      {"overlong slash", "\xC0\xAF", "/"},
      {"continuation unexamined", "\xC5" "A", "\xA3"},  // read as U+0141, L with stroke
      {"Czech", "\xC5\x99\xC4\x8D\xC5\xA1", "\xF8\xE8\xB9"},
      {"cut two-byte lead", "ab\xC5", "ab\xC5"},
      {"cut three-byte lead", "ab\xE2\x82", "ab\xE2"},
      {"cut four-byte lead", "\xF0\x9F\x8E", "\xF0"},
      {"40 ASCII characters", std::string(40, 'a'), std::string(32, 'a')},
      {"32 two-byte sequences", [] { std::string s; for (int i = 0; i < 40; ++i) s += "\xC3\xA9"; return s; }(),
       std::string(32, '\xE9')},
  };
  tune_texts texts;
  for (const row& r : rows) {
    texts.edit = "Author: " + r.value + "\nTool: after\n";
    EXPECT_EQ(lookup_converted(texts, "Author")->view(), r.expected) << r.name;
  }
  // A sequence cut by the line feed never reads past it.
  texts.edit = "Author: x\xC5\nTool: y\n";
  // The value ends before the line feed, so C5 has no second byte and is kept as it stands.
  EXPECT_EQ(lookup_converted(texts, "Author")->view(), "x\xC5");
  EXPECT_FALSE(lookup_converted(texts, "Date"));
}

TEST(Utf8ToLatin2, TableIsTheIsoMapping) {
  EXPECT_EQ(latin2_table[0], 0x00A0u);
  EXPECT_EQ(latin2_table[1], 0x0104u);
  EXPECT_EQ(latin2_table[2], 0x02D8u);
  EXPECT_EQ(latin2_table[3], 0x0141u);
  EXPECT_EQ(latin2_table[95], 0x02D9u);
  int below_256 = 0;
  for (std::size_t i = 0; i < latin2_table.size(); ++i) {
    // Index i stands for byte 0xA0 + i, so an entry below 0x100 must map to its own byte.
    if (latin2_table[i] < 0x100) {
      EXPECT_EQ(latin2_table[i], 0xA0 + i);
      ++below_256;
    }
    // A code point listed twice would make the reverse lookup from code point to byte ambiguous.
    for (std::size_t j = i + 1; j < latin2_table.size(); ++j) EXPECT_NE(latin2_table[i], latin2_table[j]);
  }
  EXPECT_EQ(below_256, 39);
}

TEST(Utf8ToLatin2, LengthOfEachSequence) {
  struct row {
    std::string value;
    std::uint8_t byte;
    std::size_t length;
  };
  const row rows[] = {
      {"a", 'a', 1},           {"\x80", 0x80, 1},        {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0xE2, 3}, {"\xF0\x9F\x8E\xB5", 0xF0, 4}, {"\xF8", 0xF8, 1},
      {"\xC3", 0xC3, 1},       {"\xF0\x9F", 0xF0, 2},    // cut: the rest of the value
  };
  for (const row& r : rows) {
    // The length is how far a caller moves on. A cut sequence counts just the bytes left, so F0 9F
    // gives 2, not 4, and the next position stays within the value.
    latin2_char c = utf8_to_latin2(r.value, 0);
    EXPECT_EQ(c.byte, r.byte) << r.value;
    EXPECT_EQ(c.length, r.length) << r.value;
  }
}

}  // namespace
