/*
 * Checks that an output appears under its final name complete or not at all. An output_file goes
 * through open, then commit or abandon, and can be used again afterwards; the streamed kind is
 * filled through its descriptor between those steps, where open_output takes all bytes at once.
 * Inode numbers show whether a commit replaced the file or left an identical one in place, which
 * the contents cannot tell. Directory listings after successes and failures show that no temporary
 * file is left over. The last tests cover the making of folder chains, up to the path length
 * limit.
 */
#include "io/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <cerrno>

#include <climits>
#include <string>

#include "test_support.h"

namespace {

ino_t inode(const char* path) {
  struct stat info {};
  ::stat(path, &info);
  return info.st_ino;
}

// Merges a failed open into cannot_create, so a test need not know whether the open or the commit
// noticed the obstacle.
commit_result write_whole(output_file& file, const std::string& path, const std::string& bytes) {
  if (!open_output(file, path, bytes)) return commit_result::cannot_create;
  return commit_output(file);
}

TEST(OutputFile, ReplacesTheFinalNameOnlyWhenWritten) {
  scratch_directory dir;
  output_file file;
  write_test_file("out/a.txt", "old");
  ASSERT_TRUE(open_output(file, "out/a.txt", "new"));
  EXPECT_EQ(read_test_file("out/a.txt"), "old");  // nothing replaced before the commit
  EXPECT_EQ(commit_output(file), commit_result::written);
  EXPECT_EQ(read_test_file("out/a.txt"), "new");
  EXPECT_EQ(list_tree(), "out/\nout/a.txt\n");  // no temporary file stays

  ASSERT_TRUE(open_output(file, "out/b.txt", "never"));
  // Abandoning takes the place of the commit: neither the final name nor a temporary file may
  // remain.
  abandon_output(file);
  EXPECT_EQ(list_tree(), "out/\nout/a.txt\n");
}

TEST(OutputFile, LeavesAnIdenticalFileInPlace) {
  scratch_directory dir;
  output_file file;
  ASSERT_EQ(write_whole(file, "same.txt", "bytes"), commit_result::written);
  ino_t first = inode("same.txt");
  ASSERT_EQ(write_whole(file, "same.txt", "bytes"), commit_result::written);
  EXPECT_EQ(inode("same.txt"), first);  // nothing to replace
  // The same length with one byte changed, so a comparison of sizes alone would wrongly keep the
  // old file.
  ASSERT_EQ(write_whole(file, "same.txt", "bytez"), commit_result::written);
  EXPECT_EQ(read_test_file("same.txt"), "bytez");

  // Whatever a new file would not be like is replaced, although the bytes agree.
  ASSERT_EQ(::chmod("same.txt", 0600), 0);
  ASSERT_EQ(write_whole(file, "same.txt", "bytez"), commit_result::written);
  struct stat info {};
  ASSERT_EQ(::stat("same.txt", &info), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  // A second hard link makes the file unlike a fresh one. The commit must give same.txt a new
  // inode and leave other-name.txt on the old one.
  ASSERT_EQ(::link("same.txt", "other-name.txt"), 0);
  ASSERT_EQ(write_whole(file, "same.txt", "bytez"), commit_result::written);
  EXPECT_NE(inode("same.txt"), inode("other-name.txt"));
  EXPECT_EQ(list_tree(), "other-name.txt\nsame.txt\n");
}

TEST(OutputFile, GetsThePermissionsOfAPlainCreate) {
  scratch_directory dir;
  output_file file;
  // A plain create asks for 0666, and the mask 027 takes away group write and all access for
  // others: 0640. A temporary file made with private permissions would show here if they were not
  // widened.
  mode_t old_mask = ::umask(027);
  EXPECT_EQ(write_whole(file, "a.txt", "x"), commit_result::written);
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat("a.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(OutputFile, ReportsWhatCannotBeCreated) {
  scratch_directory dir;
  output_file file;
  EXPECT_FALSE(open_output(file, "no/such/dir/a.txt", "x"));
  write_test_file("plain", "x");
  EXPECT_FALSE(open_output(file, "plain/a.txt", "x"));
  write_test_file("taken/inner", "x");
  EXPECT_EQ(write_whole(file, "taken", "x"), commit_result::cannot_create);  // a directory stands there
  EXPECT_EQ(list_tree(), "plain\ntaken/\ntaken/inner\n");
}

TEST(OutputFile, LongFinalNamesWork) {
  scratch_directory dir;
  output_file file;
  // 255 bytes is the usual limit for one file name on Linux, so a temporary name made by
  // lengthening the final one would not fit.
  std::string name(255, 'n');
  EXPECT_EQ(write_whole(file, name, "x"), commit_result::written);
  EXPECT_EQ(read_test_file(name), "x");
}

TEST(OutputFile, WriteErrorsKeepTheOldFile) {
  scratch_directory dir;
  output_file file;
  write_test_file("a.ted", "old bytes");
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 4;
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the commit can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  commit_result result = write_whole(file, "a.ted", "more than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  // Checked only after the limit and the handler are back, since the limit holds for every file
  // the process writes, test reports included.
  EXPECT_EQ(result, commit_result::cannot_write);
  EXPECT_EQ(read_test_file("a.ted"), "old bytes");
  EXPECT_EQ(list_tree(), "a.ted\n");
}

// Writes `bytes` through the descriptor of a streamed output, in two pieces
// and with a seek back to the start between them, as a library that patches
// its header at the end does.
commit_result stream_whole(output_file& file, const std::string& path, const std::string& bytes) {
  if (!open_streamed_output(file, path)) return commit_result::cannot_create;
  // For an odd size the tail gets the extra byte: 5 bytes become 2 placeholders and 3 of tail.
  const std::string tail = bytes.substr(bytes.size() / 2);
  const std::string blank(bytes.size() / 2, '?');
  // The operands run in order: placeholders, tail, then the true first half over the placeholders.
  // A commit that missed the late write would leave question marks in the file.
  if (::write(file.fd, blank.data(), blank.size()) != static_cast<ssize_t>(blank.size()) ||
      ::write(file.fd, tail.data(), tail.size()) != static_cast<ssize_t>(tail.size()) ||
      ::pwrite(file.fd, bytes.data(), blank.size(), 0) != static_cast<ssize_t>(blank.size())) {
    abandon_output(file);
    return commit_result::cannot_write;
  }
  return commit_streamed_output(file);
}

TEST(StreamedOutputFile, ReplacesTheFinalFileOnlyWhereItDiffers) {
  scratch_directory dir;
  output_file file;
  const std::string large(200'000, 'a');  // more than one piece of the comparison
  ASSERT_EQ(stream_whole(file, "out.wav", large), commit_result::written);
  EXPECT_EQ(read_test_file("out.wav"), large);
  const ino_t first = inode("out.wav");
  struct case_row {
    std::string bytes;
    bool replaced;
  };
  // Each row is judged against the file the row before it left, so their order matters: the last
  // one is shorter only because the third wrote 200,001 bytes.
  const case_row rows[] = {
      {large, false},                        // the same bytes: left as it is
      {large.substr(1) + "b", true},         // the same size, another last byte
      {large + "a", true},                   // one byte longer
      {large, true},                         // one byte shorter
  };
  ino_t before = first;
  for (const case_row& row : rows) {
    SCOPED_TRACE(row.bytes.size());
    ASSERT_EQ(stream_whole(file, "out.wav", row.bytes), commit_result::written);
    EXPECT_EQ(read_test_file("out.wav"), row.bytes);
    EXPECT_EQ(inode("out.wav") != before, row.replaced);
    // Compared with the immediate predecessor only, because a file system may reuse the inode
    // number of a file replaced earlier.
    before = inode("out.wav");
  }
  EXPECT_EQ(list_tree(), "out.wav\n");  // no temporary file stays

  ASSERT_TRUE(open_streamed_output(file, "out.wav"));
  ASSERT_EQ(::write(file.fd, "x", 1), 1);
  abandon_output(file);
  EXPECT_EQ(read_test_file("out.wav"), large);
  EXPECT_EQ(list_tree(), "out.wav\n");
}

TEST(StreamedOutputFile, SaysWhyItCannotBeCreated) {
  scratch_directory dir;
  output_file file;
  write_test_file("taken/inner", "x");
  struct case_row {
    std::string path;
    int error;
  };
  // The open itself must refuse these, before a caller streams anything. PATH_MAX counts the
  // terminating NUL, so a path of that many bytes is already too long.
  const case_row rows[] = {
      {"no/such/dir/a.wav", ENOENT},
      {"taken", EISDIR},  // a directory stands at the final path
      {std::string(PATH_MAX, 'p'), ENAMETOOLONG},
  };
  for (const case_row& row : rows) {
    SCOPED_TRACE(row.path.substr(0, 20));
    // Cleared so that an error left by the previous row cannot pass for this one's.
    errno = 0;
    EXPECT_FALSE(open_streamed_output(file, row.path));
    EXPECT_EQ(errno, row.error);
  }
  EXPECT_EQ(list_tree(), "taken/\ntaken/inner\n");
}

TEST(MakeDirectories, MakesTheWholeChain) {
  scratch_directory dir;
  make_directories("html/info/a/b");
  make_directories("html/info/a/b");  // existing folders are left alone
  make_directories("html/info//c");
  EXPECT_EQ(list_tree(), "html/\nhtml/info/\nhtml/info/a/\nhtml/info/a/b/\nhtml/info/c/\n");
}

TEST(MakeDirectories, MakesTheFoldersAboveOneWhosePathIsTooLong) {
  scratch_directory dir;
  // 25 folders of 199 bytes: paths of 199, 399, ... 4999 bytes, of which
  // the first 20 are shorter than PATH_MAX.
  const std::string name(199, 'd');
  std::string path = name;
  for (int k = 2; k <= 25; ++k) path += "/" + name;
  make_directories(path);
  std::string prefix = name;
  for (int k = 1; k <= 20; ++k) {
    struct stat info {};
    ASSERT_EQ(::stat(prefix.c_str(), &info), 0) << "folder " << k;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    if (k < 20) prefix += "/" + name;
  }
  // Confirms the arithmetic: 20 folders take 20 * 199 + 19 = 3999 bytes, and one more makes 4199,
  // past the 4096 of Linux.
  ASSERT_LT(prefix.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_GE(prefix.size() + 1 + name.size(), static_cast<std::size_t>(PATH_MAX));
  // Folder 21 is looked up relative to its parent's descriptor. By its full path the lookup would
  // fail for length alone, whether or not the folder existed.
  int deepest = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(deepest, 0);
  struct stat info {};
  EXPECT_NE(::fstatat(deepest, name.c_str(), &info, 0), 0) << "folder 21, too long for a path, is made";
  ::close(deepest);
}

}  // namespace
