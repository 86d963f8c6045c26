/*
 * Checks cell extraction and field output on small HTML strings. extract_cell gets a page, a
 * section and a label and yields a value or nothing; emit_field works on a harvest_context that
 * carries page, section and edit text, and leaves a line in its info or its missing text. The
 * cases stand in tables, and a row's name is printed when it fails.
 */
#include "harvest/page_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* none = nullptr;  // stands for "no value" in the tables
constexpr std::size_t page_end = std::string::npos;

TEST(ExtractCell, ValueAfterTheLastTagOfTheCell) {
  struct row {
    const char* name;
    std::string page;
    const char* label;
    const char* expected;
    std::size_t section_end = page_end;
  };
  const row rows[] = {
      {"plain", "<td>Music by</td><td>Jane</td>", "Music by", "Jane"},
      {"attributes", "<td>Music by</td><td class=\"v\">Jane</td>", "Music by", "Jane"},
      {"link around the name", "<td>Music by</td><td><a href=\"/m/1\">Jane</a></td>", "Music by", "Jane"},
      {"text then an element", "<td>Notes</td><td>Jane <b>bold</b></td>", "Notes", "bold"},
      {"element then text", "<td>Notes</td><td><i>first</i> then more</td>", "Notes", "first"},
      {"empty cell", "<td>Length</td><td></td>", "Length", ""},
      {"label suffix", "<td>Play Speed</td><td>2x</td>", "Speed", "2x"},
      {"white space between cells", "<td>Speed</td> <td>2x</td>", "Speed", none},
      {"first row counts", "<td>Loops</td><td>yes</td><td>Loops</td><td>no</td>", "Loops", "yes"},
      {"no cell end", "<td>Loops</td><td>yes", "Loops", none},
      {"no tag end in the cell", "<td>Loops</td><td</td>", "Loops", none},
      {"missing label", "<td>Other</td><td>x</td>", "Loops", none},
      {"entities stay", "<td>Notes</td><td>a &amp; b </td>", "Notes", "a &amp; b "},
      {"cell past the section's end", "<td>a</td><td>Notes</td><td>x</td>", "Notes", none, 10},
      {"cell end past the section's end", "<td>Notes</td><td>x</td>", "Notes", none, 20},
  };
  for (const row& r : rows) {
    // With an end of 20 the section stops inside the last tag: the label's cell fills 0 to 13, the
    // x is at 18 and its closing tag runs from 19 to 23, so the cell isn't complete and has no
    // value.
    page_section section{0, r.section_end == page_end ? r.page.size() : r.section_end};
    std::optional<std::string_view> value = extract_cell(r.page, section, r.label);
    // Compares pointers, not text. The empty cell's expected "" is not null, so that row still
    // demands a value.
    if (r.expected == none) {
      EXPECT_FALSE(value) << r.name;
    } else {
      ASSERT_TRUE(value) << r.name;
      EXPECT_EQ(*value, r.expected) << r.name;
    }
  }
}

TEST(ExtractCell, SearchesFromTheSectionStart) {
  std::string page = "<td>Length</td><td>1:00</td> Song 2</td><td>Length</td><td>2:00</td>";
  EXPECT_EQ(extract_cell(page, {page.find("Song 2"), page.size()}, "Length"), "2:00");
}

TEST(EmitField, InformationTextOrMissingList) {
  struct row {
    const char* name;
    std::string page;
    std::string edit;
    // At most one of these two is filled. Both stay empty when the page lacks the value but the
    // edit text supplies it.
    std::string info_line;
    std::string missing_line;
  };
  const row rows[] = {
      {"found", "<td>Music by</td><td>Jane</td>", "", "Author: Jane\n", ""},
      {"found and edited", "<td>Music by</td><td>Jane</td>", "Author: Joe\n", "Author: Jane\n", ""},
      {"found empty", "<td>Music by</td><td></td>", "", "Author: \n", ""},
      {"missing", "", "", "", "Author: \n"},
      {"supplied by the edit text", "", "Author: Joe\n", "", ""},
      {"empty edit value", "", "Author: \n", "", "Author: \n"},
      {"no space in the edit text", "", "Author:Joe\n", "", "Author: \n"},
      {"carriage return supplies", "", "Author: \r\n", "", ""},
      {"first edit entry empty", "", "Author: \nAuthor: Joe\n", "", "Author: \n"},
      {"longer key supplies", "", "CoAuthor: Joe\n", "", ""},
      {"line breaks become spaces", "<td>Music by</td><td>Ja\r\nne</td>", "", "Author: Ja  ne\n", ""},
  };
  harvest_context context;
  for (const row& r : rows) {
    context.page = r.page;
    context.section = {0, r.page.size()};
    context.edits_text = r.edit;
    context.info.clear();
    context.missing.clear();
    emit_field(context, "Music by", "Author");
    EXPECT_EQ(context.info, r.info_line) << r.name;
    EXPECT_EQ(context.missing, r.missing_line) << r.name;
  }
  context.page = "";
  context.section = {};
  // The digit stands between the key and its colon, so a value for the second subtune doesn't
  // supply the first one's. CoAuthor above does supply Author, because it ends in the same key and
  // colon.
  context.edits_text = "Covers2: x\n";
  context.missing.clear();
  emit_field(context, "Cover of", "Covers");
  EXPECT_EQ(context.missing, "Covers: \n");
}

}  // namespace
