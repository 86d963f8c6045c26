// What an install and the Debian package hold: the programs, the manual
// pages gzipped (each the page of the source tree), and the licence, LICENSE
// at the root, as Debian's machine-readable copyright file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path source_dir = SOURCE_DIR;
const fs::path build_dir = BUILD_DIR;

// Single quotes keep the shell from splitting the path at spaces or expanding anything in it.
std::string quoted(const fs::path& path) {
  std::string out(1, '\'');
  out.append(path.string()).push_back('\'');
  return out;
}

// The copyright file that LICENSE gives.
std::string expected_copyright() {
  const std::string licence = read_test_file((source_dir / "LICENSE").string());
  EXPECT_EQ(licence.rfind("MIT License\n\nCopyright (c) 2027 The DRUXted developers\n\n", 0), 0u);
  std::string text = " ";
  for (std::size_t at = licence.find("Permission"); at < licence.size(); ++at) {
    const char c = licence[at];
    if (c == '\n' && at + 1 < licence.size()) {
      // Continuation lines start with a space and an empty line is written as " .", so "a\n\nb"
      // becomes " a\n .\n b": the first line feed adds the dot, the second the indent for b. The
      // file's last line feed has nothing after it and is copied bare.
      text += licence[at + 1] == '\n' ? "\n ." : "\n ";
    } else {
      text += c;
    }
  }
  return "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: DRUXted\n\nFiles: *\nCopyright: 2027 The DRUXted developers\nLicense: Expat\n" + text;
}

// The files below `root` that an install of this build puts there.
void expect_installed_tree(const fs::path& root) {
  for (const char* program : {"DRUXted", "tedinfo", "druxcheck"}) {
    EXPECT_TRUE(fs::is_regular_file(root / "bin" / program)) << program;
  }
  EXPECT_EQ(read_test_file((root / "share/doc/druxted/copyright").string()), expected_copyright());
  std::vector<std::string> pages;
  for (const char* page : {"DRUXted.1", "tedinfo.1", "druxcheck.1", "druxplay.1"}) {
    const fs::path packed = root / "share/man/man1" / (std::string(page) + ".gz");
    // druxplay is optional: its page is required only where the program itself was installed.
    if (std::string(page) == "druxplay.1" && !fs::exists(root / "bin/druxplay")) continue;
    ASSERT_TRUE(fs::is_regular_file(packed)) << packed;
    EXPECT_FALSE(fs::exists(root / "share/man/man1" / page)) << page;
    // With -c gzip writes to standard output and leaves the installed page in place, so the text
    // can be compared byte for byte with the source page.
    const run_result unpacked = run_command("gzip -dc " + quoted(packed));
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(unpacked.out, read_test_file((source_dir / "man" / page).string())) << page;
  }
}

TEST(Package, InstallHoldsTheProgramsGzippedPagesAndTheLicence) {
  // expect_installed_tree unpacks the pages with gzip, so the test can't run without it.
  if (run_command("command -v gzip").status != 0) GTEST_SKIP() << "no gzip";
  scratch_directory dir;
  const run_result install =
      run_command("cmake --install " + quoted(build_dir) + " --prefix \"$PWD/prefix\" >/dev/null");
  ASSERT_EQ(install.status, 0) << install.err;
  expect_installed_tree(fs::current_path() / "prefix");
}

TEST(Package, DebianPackageHoldsTheSame) {
  if (run_command("command -v dpkg-deb && command -v gzip").status != 0) GTEST_SKIP() << "no dpkg-deb";
  scratch_directory dir;
  // dpkg-deb -x only unpacks the files and installs nothing. It takes one archive and then the
  // target folder, so the pattern must match a single package.
  const run_result packed = run_command("cpack -G DEB --config " + quoted(build_dir / "CPackConfig.cmake") +
                                        " -B \"$PWD/deb\" >/dev/null 2>&1 && dpkg-deb -x deb/*.deb tree");
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  // The package's files lie below usr, which takes the place of the prefix in the test above.
  expect_installed_tree(fs::current_path() / "tree/usr");
}

}  // namespace
