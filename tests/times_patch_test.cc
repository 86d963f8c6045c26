// Which edit text the patch of a TED music file sets, by the file's path
// however it is written, and the tunes left out because a patch could not
// be applied there.
#include "patch/times_patch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(TimesPatch, TheEditTextOfEachWayToNameTheFile) {
  scratch_directory dir;
  write_test_file("DRUX-ted/demos/x.ted", "");
  write_test_file("elsewhere/demos/x.ted", "");
  fs::create_directory_symlink("DRUX-ted", "link");
  // A link's target is resolved from the directory that holds the link, so this one leads to
  // elsewhere/demos. The ".." in "DRUX-ted/away/.." then means elsewhere, which is why a row
  // through it is left out though its spelling seems to stay in DRUX-ted.
  fs::create_directory_symlink("../elsewhere/demos", "DRUX-ted/away");
  // Both names are taken after the scratch directory has become the working directory; before that
  // they would name another place.
  const std::string here = fs::current_path().string();
  const std::string own = fs::current_path().filename().string();
  struct row {
    std::string path;
    std::optional<std::string> edit;  // none: left out
  };
  const std::vector<row> rows = {
      {"DRUX-ted/demos/x.ted", "edits/demos/x.txt"},
      {"./DRUX-ted//demos/./x.ted", "edits/demos/x.txt"},
      {here + "/DRUX-ted/demos/x.ted", "edits/demos/x.txt"},
      {"../" + own + "/DRUX-ted/demos/x.ted", "edits/demos/x.txt"},
      {"link/demos/x.ted", "edits/demos/x.txt"},
      {"elsewhere/demos/x.ted", std::nullopt},
      {"/DRUX-ted/demos/x.ted", std::nullopt},
      {"DRUX-ted/../DRUX-ted/demos/x.ted", "edits/demos/x.txt"},
      {"DRUX-ted/demos/../demos/x.ted", "edits/demos/x.txt"},
      {"DRUX-ted/link/../DRUX-ted/demos/x.ted", std::nullopt},  // DRUX-ted/link does not exist
      {"DRUX-ted/away/../demos/x.ted", std::nullopt},           // elsewhere/demos/x.ted
      {"link/../link/demos/x.ted", "edits/demos/x.txt"},
      {"elsewhere/../DRUX-ted/demos/x.ted", "edits/demos/x.txt"},
      {"DRUX-ted/demos/x.TED", std::nullopt},
      {"DRUX-ted/", std::nullopt},
  };
  for (const row& r : rows) {
    std::optional<tune_text_paths> paths = text_paths_of(r.path);
    // This has to stop the test on a mismatch, since the expected edit text is dereferenced below
    // whenever a path came back.
    ASSERT_EQ(paths.has_value(), r.edit.has_value()) << r.path;
    if (!paths) continue;
    EXPECT_EQ(paths->edit, *r.edit) << r.path;
    EXPECT_EQ(paths->info, "html/info/demos/x.txt") << r.path;
  }
}

// Two kinds of link are told apart: the edit text itself being one, and a directory above it being
// one. Each leaves a reason and an empty diff.
TEST(TimesPatch, AnEditTextReachedThroughALinkIsLeftOut) {
  scratch_directory dir;
  write_test_file("shared.txt", "Date: 1\n");
  write_test_file("real/b/x.txt", "Date: 1\n");
  // This file is there for its directory: creating a link does not make the directories above it.
  write_test_file("edits/c/keep.txt", "");
  fs::create_symlink("../../shared.txt", "edits/c/x.txt");
  fs::create_directory_symlink("../real/b", "edits/b");
  ted_trailer trailer;
  trailer.play_time_count = 1;
  // One suggestion for the one play time, in seconds: 13 becomes 0:13 in the diff.
  const std::vector<int> suggested = {13};
  struct row {
    const char* ted_path;
    const char* left_out;
  };
  const row rows[] = {
      {"DRUX-ted/c/x.ted", "edits/c/x.txt is a symbolic link, which patch -p0 and git apply do not follow"},
      {"DRUX-ted/b/x.ted", "edits/b/x.txt lies beyond the symbolic link edits/b, which git apply does not follow"},
  };
  for (const row& r : rows) {
    file_patch out;
    patch_file_times(r.ted_path, trailer, suggested, false, 2, out);
    EXPECT_EQ(out.left_out, r.left_out) << r.ted_path;
    EXPECT_EQ(out.diff, "") << r.ted_path;
  }
  // The same directory with a name that does not exist yet is not left out; the diff creates the
  // file, from no lines to one.
  file_patch out;
  patch_file_times("DRUX-ted/c/new.ted", trailer, suggested, false, 2, out);
  EXPECT_EQ(out.left_out, "");
  EXPECT_EQ(out.diff, "--- /dev/null\n+++ edits/c/new.txt\n@@ -0,0 +1 @@\n+PlayTime: 0:13\n");
}

}  // namespace
