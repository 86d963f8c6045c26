// Output files that replace their final name only once they are written
// whole: the bytes go to a temporary file in the target's directory, which is
// renamed over the final name after a clean close. A file being replaced is
// therefore either the old one or the new one, whole, and a failed write
// leaves the old one as it was.
#pragma once

#include <string>
#include <string_view>

struct output_file {
  std::string path;       // the final path
  std::string_view data;  // what will be written; the caller keeps it alive
  std::string temp_name;  // the temporary file's name inside the directory
  std::string dir;        // the directory that dir_fd stands for
  int dir_fd = -1;        // kept open from file to file while the directory stays the same
  int fd = -1;            // the temporary file, while open

  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file();
};

enum class commit_result { written, cannot_create, cannot_write };

// Prepares to replace the final path `path` with `data`, which must stay as
// it is until the commit: makes the temporary file. False when it cannot be
// made (the final file could not be created either), and for a final path of
// PATH_MAX bytes or more, which no other program could open by its name.
bool open_output(output_file& file, std::string_view path, std::string_view data);

// Writes the data to the temporary file, closes it and renames it over the
// final path. cannot_write: a write or the close failed; cannot_create: the
// rename failed. On failure the temporary file is removed.
commit_result commit_output(output_file& file);

// Removes the temporary file of an opened output without touching the final
// path. Harmless on a file that is not open.
void abandon_output(output_file& file);

// Makes `path` and every missing directory above it, with permission bits
// 0777 less the file-creation mask. Directories that exist are left as they
// are; failures show when a file below is created.
void make_directories(std::string_view path);
