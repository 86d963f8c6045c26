/*
 * Runs the whole harvest on small pages in a scratch folder and compares the outcome, the console
 * text and the files left behind. harvest_pages takes no paths, so a test makes its
 * scratch_directory first, writes its input below it and only then calls harvest. The link check
 * is tested apart from that, on a table of links.
 */
#include "harvest/page_harvest.h"
#include "harvest/page_outputs.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

struct harvested {
  run_outcome status;
  std::string console;
};

harvested harvest() {
  testing::internal::CaptureStdout();
  run_outcome status = harvest_pages();
  // Has to come before the captured text is read, or console output still waiting in a buffer
  // would be absent from it.
  flush_console();
  return {status, testing::internal::GetCapturedStdout()};
}

// Supplies the marker and both ends of the title, so a page made here gets past those two checks
// and the body decides the rest.
std::string page(const std::string& title, const std::string& body) {
  return "<html><head><title>DRUX - " + title + " - Orvendale</title></head><body>\n"
         "<!-- REQUEST_URI /drux/x -->\n<table>\n" + body + "</table></body></html>\n";
}

std::string row(const std::string& label, const std::string& value) {
  return "<tr><td>" + label + "</td><td>" + value + "</td></tr>\n";
}

TEST(UnsafeLink, LeadsOutOfTheHarvestFolders) {
  struct entry {
    const char* link;
    bool unsafe;
  };
  // Only a whole path part of two dots counts: "a/..b/c" passes, while "a/.." is unsafe although
  // it climbs no higher than the start. A leading slash is enough by itself.
  const entry rows[] = {
      {"musicians/x.prg", false}, {"", false},          {"...", false},     {"a/..b/c", false},
      {"..", true},               {"../x.prg", true},   {"a/../../x", true}, {"a/..", true},
      {"/etc/x", true},           {"a//../x", true},    {".../x", false},   {"./x", false},
  };
  for (const entry& r : rows) EXPECT_EQ(is_unsafe_link(r.link), r.unsafe) << r.link;
}

TEST(HarvestPages, WritesTheInformationTextAndMissingList) {
  scratch_directory dir;
  // The Song cells divide the page into subtunes. The notes stand after Song 2, but Notes is
  // sought for the first subtune alone, so it ends up missing and no Notes2 appears.
  write_test_file("html/tune.html",
                  page("Ice Cave", row("Link", "<a href=\"x\">musicians/Jan/ice.prg</a>") +
                                       row("Music by", "Jan") + row("Player", "TEDzak") +
                                       row("Length", "1:00") + "<td>Song 2</td>" + row("Length", "2:00") +
                                       row("Notes", "only song 1 has notes") + "<td>Song 3</td>" +
                                       row("Speed", "2x")));
  // The page has no date. As the edit text gives one, Date is in neither of the files below.
  write_test_file("edits/musicians/Jan/ice.txt", "Date: 1991\n");
  harvested h = harvest();
  EXPECT_EQ(h.status, run_outcome::clean);
  EXPECT_EQ(h.console, "html/tune.html\nTitle: Ice Cave\nLink: musicians/Jan/ice.prg\n\n");
  EXPECT_EQ(read_test_file("html/info/musicians/Jan/ice.txt"),
            "InfoSource: tune.html\nTitle: Ice Cave\nAuthor: Jan\nTool: TEDzak\nPlayTime: 1:00\n"
            "PlayTime2: 2:00\nFrameSpeed3: 2x\nSubTunes: 3\n\n");
  EXPECT_EQ(read_test_file("edits/missing-info/musicians/Jan/ice.txt"),
            "Covers: \nNotes: \nChannels: \nFrameSpeed: \nLooping: \n"
            "Covers2: \nChannels2: \nFrameSpeed2: \nLooping2: \n"
            "Covers3: \nChannels3: \nPlayTime3: \nLooping3: \n");
}

TEST(HarvestPages, SkipsPagesThatLackWhatTheHarvestNeeds) {
  struct entry {
    const char* name;
    std::string page;
    std::string console;
  };
  // The console text shows how far each page got: marker, title, link and the link's safety are
  // checked in that order, and the first failure ends the page.
  const entry rows[] = {
      {"no marker", "<title>DRUX - T - Orvendale</title>", "html/p.html\nSkipped html/p.html: no marker\n\n"},
      {"no title", "<!-- REQUEST_URI /drux/ --><title>DRUX - T</title>",
       "html/p.html\nSkipped html/p.html: no title\n\n"},
      {"no link", page("T", row("Music by", "x")), "html/p.html\nTitle: T\nSkipped html/p.html: no link\n\n"},
      {"unsafe link", page("T", row("Link", "../x.prg")),
       "html/p.html\nTitle: T\nLink: ../x.prg\nSkipped html/p.html: unsafe link\n\n"},
  };
  for (const entry& r : rows) {
    scratch_directory dir;
    write_test_file("html/p.html", r.page);
    harvested h = harvest();
    EXPECT_EQ(h.status, run_outcome::problems) << r.name;
    EXPECT_EQ(h.console, r.console) << r.name;
    EXPECT_EQ(list_tree(), "html/\nhtml/p.html\n") << r.name;
  }
}

TEST(HarvestPages, MissingHtmlFolder) {
  scratch_directory dir;
  harvested h = harvest();
  EXPECT_EQ(h.status, run_outcome::not_started);
  EXPECT_EQ(h.console, "Couldn't find html folderhtml");
  EXPECT_EQ(list_tree(), "");
}

TEST(HarvestPages, MissingListThatCannotBeCreatedKeepsTheOldInformationText) {
  scratch_directory dir;
  write_test_file("html/p.html", page("T", row("Link", "x.prg")));
  write_test_file("html/info/x.txt", "older\n");
  // A plain file of this name keeps any folder from being made below it.
  write_test_file("edits", "a plain file");
  harvested h = harvest();
  EXPECT_EQ(h.status, run_outcome::problems);
  EXPECT_EQ(h.console, "html/p.html\nTitle: T\nLink: x.prg\nCouldn't create file: edits/missing-info/x.txt\n\n");
  // Holds only if the missing list is created before the old information text is replaced.
  EXPECT_EQ(read_test_file("html/info/x.txt"), "older\n");
  EXPECT_EQ(list_tree(), "edits\nhtml/\nhtml/info/\nhtml/info/x.txt\nhtml/p.html\n");
}

}  // namespace
