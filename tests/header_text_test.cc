/*
 * Checks two ways a tune's texts leave tune_texts. fill_text_field must write exactly 32 bytes,
 * padded with spaces, from a converted value or, when the key is absent, from a capitalised
 * fallback. append_note copies whole lines unconverted, so UTF-8 bytes and carriage returns
 * survive.
 */
#include "conversion/header_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string padded(std::string text) {
  text.resize(32, ' ');
  return text;
}

TEST(FillTextField, FallbacksGetCapitalsValuesStayAsWritten) {
  struct row {
    const char* name;
    std::string info;
    const char* fallback;
    std::string expected;
  };
  const row rows[] = {
      {"fallback", "", "ice_cave_theme", padded("Ice Cave Theme")},
      {"two spaces", "", "a  b", padded("A  B")},
      {"digit and hyphen", "", "2nd_take drum-and-bass", padded("2nd Take Drum-and-bass")},
      {"inner capitals stay", "", "inTRO_PART", padded("InTRO PART")},
      {"found value", "Title: slow_intro\n", "x", padded("slow intro")},
      {"found empty value", "Title: \n", "fallback", padded("")},
      {"empty fallback", "", "", padded("")},
      {"long fallback", "", "abcdefghijklmnopqrstuvwxyz0123456789", "Abcdefghijklmnopqrstuvwxyz012345"},
      {"UTF-8 fallback kept", "", "\xC5\x82" "za", padded("\xC5\x82" "za")},
      {"long value", "Title: " + std::string(40, 'v') + "\n", "x", std::string(32, 'v')},
      {"converted value", "Title: \xC5\x81\xC3\xB3" "d\xC5\xBA\n", "x", padded("\xA3\xF3" "d\xBC")},
      {"a NUL from an overlong sequence ends the value", "Title: ab\xC0\x80" "cd\n", "x", padded("ab")},
  };
  tune_texts texts;
  for (const row& r : rows) {
    // With the edit text empty, the information text alone decides, and there a present but empty
    // value still beats the fallback.
    texts.edit.clear();
    texts.info = r.info;
    char field[33];
    // Guard byte just past the field: a terminating NUL or a 33rd character would overwrite it.
    field[32] = '#';
    fill_text_field(texts, r.fallback, "Title", field);
    EXPECT_EQ(std::string(field, 32), r.expected) << r.name;
    EXPECT_EQ(field[32], '#') << r.name;
  }
}

TEST(AppendNote, RawLinesForKeysWithValues) {
  tune_texts texts;
  texts.edit = "Title1: Intro\nNotes2: x\xC5\x82y\nCovers: \n";
  texts.info = "Covers: Song\r\nTitle3: Outro\n";
  notes_text notes = "Title0: kept\n";
  for (const char* key : {"Title1", "Notes", "Covers", "Title2", "Notes2", "Covers2", "Title3"}) {
    append_note(texts, key, notes);
  }
  // Lines follow the order of the calls, not of the texts. The empty Covers in the edit text gives
  // way to the information text.
  EXPECT_EQ(notes, "Title0: kept\nTitle1: Intro\nCovers: Song\r\nNotes2: x\xC5\x82y\nTitle3: Outro\n");

  texts.info = "Notes: \n";
  notes.clear();
  append_note(texts, "Notes", notes);
  EXPECT_EQ(notes, "Notes: \n");
}

}  // namespace
