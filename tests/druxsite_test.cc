// druxsite: the page's text and JSON escapes, the catalog of the example
// collection (play times from the file and from the play check), the
// files of the site, a re-run that writes nothing, and the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "site/site_catalog.h"
#include "site/site_files.h"
#include "site/site_page.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(SitePage, JsonStringsStayInsideTheirScriptAndValid) {
  struct json_case {
    std::string text;
    std::string json;
  } cases[] = {
      {"Night Train", "\"Night Train\""},
      {"Ji\xC5\x99\xC3\xAD \xC5\x98" "ez\xC3\xA1\xC4\x8D", "\"Ji\xC5\x99\xC3\xAD \xC5\x98" "ez\xC3\xA1\xC4\x8D\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\nb\tc\x7F", "\"a\\nb\\u0009c\\u007f\""},
      {"</script><!--&", "\"\\u003c/script\\u003e\\u003c!--\\u0026\""},
      // The two-byte forms of a decoded header field, and other bytes that
      // are no UTF-8 (an overlong form, a surrogate, a cut sequence).
      {"A\xC0\x8A" "B", "\"A\xEF\xBF\xBD\xEF\xBF\xBD" "B\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"end\xE2\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},
  };
  for (const json_case& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

TEST(SitePage, UrlPathsReachEveryName) {
  EXPECT_EQ(url_path("DRUX-ted/demos/Party_Intro.ted"), "DRUX-ted/demos/Party_Intro.ted");
  EXPECT_EQ(url_path("DRUX-ted/a b/#1?%.ted"), "DRUX-ted/a%20b/%231%3F%25.ted");
  EXPECT_EQ(url_path("DRUX-ted/Sk\xE1la.ted"), "DRUX-ted/Sk%E1la.ted");  // no UTF-8
}

TEST(SitePage, HtmlTextEscapesMarkup) {
  std::string out;
  append_html_text(out, "Tom & Jerry's <b>\"best\"</b>\xFF");
  EXPECT_EQ(out, "Tom &amp; Jerry&#39;s &lt;b&gt;&quot;best&quot;&lt;/b&gt;\xEF\xBF\xBD");
}

// The example collection, converted, in a scratch working directory.
class ExampleSite : public ::testing::Test {
 protected:
  scratch_directory dir;
  void SetUp() override {
    fs::copy(EXAMPLES_DIR, ".", fs::copy_options::recursive);
    ASSERT_EQ(run_command(std::string(DRUXTED_BINARY) + " players").status, 0);
  }
};

const site_tune* tune_at(const site_catalog& catalog, const std::string& path) {
  for (const site_tune& tune : catalog.tunes) {
    if (tune.path == path) return &tune;
  }
  return nullptr;
}

TEST_F(ExampleSite, CatalogHasEveryTuneWithItsTimes) {
  site_catalog catalog;
  read_catalog("DRUX-ted", "DRUX-info", play_options{}, 4, catalog);
  EXPECT_TRUE(catalog.left_out.empty());
  ASSERT_EQ(catalog.tunes.size(), 9u);
  EXPECT_EQ(catalog.tunes.front().path, "Menu_Jingle.ted");  // sorted by path

  const site_tune* dance = tune_at(catalog, "musicians/Jiri_Rezac/Moravian_Dance.ted");
  ASSERT_NE(dance, nullptr);
  EXPECT_EQ(dance->title, "Moravian Dance");
  EXPECT_EQ(dance->author, "Ji\xC5\x99\xC3\xAD \xC5\x98" "ez\xC3\xA1\xC4\x8D");
  ASSERT_EQ(dance->times.size(), 3u);
  EXPECT_EQ(dance->times[0].seconds, 160);
  EXPECT_EQ(dance->times[0].source, time_source::file);
  EXPECT_EQ(dance->times[2].source, time_source::unlimited);
  EXPECT_TRUE(dance->has_notes);

  // No play time in the file: the play check's suggestion, marked as one.
  const site_tune* check = tune_at(catalog, "demos/Sound_Check.ted");
  ASSERT_NE(check, nullptr);
  ASSERT_EQ(check->times.size(), 1u);
  EXPECT_GT(check->times[0].seconds, 0);
  EXPECT_EQ(check->times[0].source, time_source::suggested);
  EXPECT_TRUE(check->problems.empty());

  const std::string json = catalog_json(catalog);
  EXPECT_NE(json.find("\"path\":\"demos/Sound_Check.ted\""), std::string::npos);
  EXPECT_NE(json.find("\"href\":\"DRUX-ted/demos/Sound_Check.ted\",\"notes\":false"), std::string::npos);
  EXPECT_NE(json.find("\"notes\":\"DRUX-info/musicians/Jiri_Rezac/Moravian_Dance.txt\""), std::string::npos);
  EXPECT_NE(json.find("\"times\":[[" + std::to_string(check->times[0].seconds) + ",\"s\"]]"), std::string::npos);
  EXPECT_NE(json.find("\"times\":[[160,\"f\"],[115,\"f\"],[0,\"u\"]]"), std::string::npos);
}

TEST_F(ExampleSite, FilesThatAreNoTunesAreLeftOut) {
  write_test_file("DRUX-ted/broken.ted", "no header here, only words, words and more words to be long enough");
  site_catalog catalog;
  read_catalog("DRUX-ted", "DRUX-info", play_options{}, 2, catalog);
  ASSERT_EQ(catalog.left_out.size(), 1u);
  EXPECT_EQ(catalog.left_out[0].path, "DRUX-ted/broken.ted");
  EXPECT_EQ(catalog.left_out[0].reason, "not a TED music file");
  EXPECT_EQ(catalog.tunes.size(), 9u);
}

// The header's text fields as a reader sees them: ": " as it is, and a
// field filled with NUL bytes where spaces belong ends at its text.
TEST_F(ExampleSite, HeaderFieldsReadAsText) {
  struct field_case {
    std::string field;  // the 32 bytes' start; the rest is `fill`
    char fill;
    std::string shown;
  } cases[] = {
      {"Part 1: Intro", ' ', "Part 1: Intro"},
      {"Broken Jingle", '\0', "Broken Jingle"},
      {"", '\0', " "},
      {"A\nB", ' ', "A\xC0\x8A" "B"},  // a line feed stays in its two-byte form
  };
  std::string bytes = read_test_file("DRUX-ted/Menu_Jingle.ted");
  const std::size_t title = bytes.find("TEDMUSIC") + 48;
  for (const field_case& c : cases) {
    std::string field = c.field;
    field.resize(32, c.fill);
    bytes.replace(title, 32, field);
    write_test_file("DRUX-ted/Menu_Jingle.ted", bytes);
    site_catalog catalog;
    read_catalog("DRUX-ted", "DRUX-info", play_options{}, 2, catalog);
    const site_tune* tune = tune_at(catalog, "Menu_Jingle.ted");
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(tune->title, c.shown) << c.field;
  }
}

// A file name is shown with its control bytes as \xHH: a line feed would
// forge a line, an escape (or CSI in UTF-8) would drive the terminal.
TEST_F(ExampleSite, MessagesShowNamesEscaped) {
  write_test_file("DRUX-ted/bad\x1B[2J\n\xC2\x9B.ted", "no header here, only words, and more words");
  const run_result r = run_command(std::string(DRUXSITE_BINARY) + " out");
  EXPECT_EQ(r.status, 1);
  const std::string line =
      "druxsite: DRUX-ted/bad\\x1B[2J\\x0A\\xC2\\x9B.ted: not a TED music file; left out of the site\n";
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
  const run_result inside = run_command(std::string(DRUXSITE_BINARY) + " \"$(printf 'DRUX-ted/\\033[2J')\"");
  EXPECT_EQ(inside.status, 2);
  EXPECT_NE(inside.err.find("DRUX-ted/\\x1B[2J lies inside"), std::string::npos) << inside.err;
}

TEST_F(ExampleSite, SiteFilesAndAQuietRerun) {
  const run_result first = run_command(std::string(DRUXSITE_BINARY) + " --title 'Plus/4 <tunes>' out");
  EXPECT_EQ(first.err.find("left out"), std::string::npos) << first.err;
  for (const char* file :
       {"out/index.html", "out/details.json", "out/druxsite.css", "out/druxsite.js", "out/engine/druxsite-worklet.js",
        "out/DRUX-ted/demos/Sound_Check.ted", "out/DRUX-info/musicians/Jiri_Rezac/Moravian_Dance.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  EXPECT_EQ(read_test_file("out/DRUX-ted/demos/Sound_Check.ted"), read_test_file("DRUX-ted/demos/Sound_Check.ted"));
  const std::string page = read_test_file("out/index.html");
  EXPECT_NE(page.find("<title>Plus/4 &lt;tunes&gt;</title>"), std::string::npos);
  // Nothing on the page comes from elsewhere.
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);

  const auto written = fs::last_write_time("out/index.html");
  const run_result again = run_command(std::string(DRUXSITE_BINARY) + " --title 'Plus/4 <tunes>' out");
  EXPECT_NE(again.out.find("9 tunes; 0 files written"), std::string::npos) << again.out;
  EXPECT_EQ(fs::last_write_time("out/index.html"), written);

  // A new title changes the page alone.
  const run_result retitled = run_command(std::string(DRUXSITE_BINARY) + " out");
  EXPECT_NE(retitled.out.find("9 tunes; 1 file written"), std::string::npos) << retitled.out;
}

TEST_F(ExampleSite, CommandLine) {
  struct line_case {
    std::string words;
    int status;
    std::string err;  // a part of standard error
  } cases[] = {
      {"", 2, "Usage: druxsite"},
      {"--frobnicate out", 2, "unknown option --frobnicate"},
      {"-j 0 out", 2, "--jobs needs a number from 1 to 1024, not 0"},
      {"a b", 2, "one OUTDIR"},
      {"DRUX-ted/site", 2, "DRUX-ted/site lies inside DRUX-ted"},
      {"DRUX-info", 2, "DRUX-info lies inside DRUX-info"},
  };
  for (const line_case& c : cases) {
    const run_result r = run_command(std::string(DRUXSITE_BINARY) + " " + c.words);
    EXPECT_EQ(r.status, c.status) << c.words;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.words << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists("DRUX-ted/site"));
  const run_result help = run_command(std::string(DRUXSITE_BINARY) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--title TEXT"), std::string::npos);
  const run_result version = run_command(std::string(DRUXSITE_BINARY) + " --version");
  EXPECT_EQ(version.out, "druxsite (DRUXted) 1.0.0\n");
  fs::remove_all("DRUX-ted");
  const run_result no_collection = run_command(std::string(DRUXSITE_BINARY) + " out");
  EXPECT_EQ(no_collection.status, 2);
  EXPECT_NE(no_collection.err.find("no DRUX-ted folder here"), std::string::npos);
}

}  // namespace
