// Output files that replace their final name only once they are written
// whole. The bytes go to a temporary file in the target's directory, unnamed
// where the file system allows it, which takes the final name only after a
// clean write and close. A file being replaced is therefore either the old
// one or the new one, whole; a failed write leaves the old one as it was,
// and a run that is killed leaves no temporary file behind (but in the
// instant between naming the new file and renaming it over the old one).
// A final file that already holds exactly the new bytes is left as it is.
// The bytes come from memory (open_output) or are written through the
// temporary file's descriptor by the caller as it makes them
// (open_streamed_output), for files too large to hold or made by a library.
// A failure leaves errno telling why.
#pragma once

#include <string>
#include <string_view>

struct output_file {
  std::string path;        // the final path
  std::string_view data;   // what will be written; the caller keeps it alive
  std::string old_bytes;   // the final file's bytes, read to compare; reused
  std::string dir;         // the directory that dir_fd stands for
  int dir_fd = -1;         // kept open from file to file while the directory stays the same
  int fd = -1;             // the temporary file, while open
  bool unchanged = false;  // the final file already holds the data: nothing to write
  bool final_missing = false;  // nothing stands at the final path
  bool unnamed = false;    // the temporary file has no name (yet)
  std::string temp_name;   // the temporary file's name inside dir, once it has one

  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file();
};

enum class commit_result { written, cannot_create, cannot_write };

// Prepares to replace the final path `path` with `data`, which must stay as
// it is until the commit. When the final file is a regular file with one
// link, the permission bits and owner a new file would get and exactly these
// bytes, nothing needs writing; otherwise the temporary file is made. False
// when it cannot be made (the final file could not be created either), and
// for a final path of PATH_MAX bytes or more, which no other program could
// open by its name.
bool open_output(output_file& file, std::string_view path, std::string_view data);

// Writes the data to the temporary file, closes it and gives it the final
// name. cannot_write: a write or the close failed; cannot_create: it could
// not be named. On failure the temporary file is removed and the old file
// stays as it was.
commit_result commit_output(output_file& file);

// Prepares to replace the final path `path` with what the caller writes to
// `file.fd`, a temporary file open for reading and writing at its start. False
// when it cannot be made (the final file could not be created either), and
// for a final path of PATH_MAX bytes or more.
bool open_streamed_output(output_file& file, std::string_view path);

// Once everything is written to `file.fd`: leaves a final file that already
// holds exactly the written bytes (and is like a new file, as for
// open_output) as it is and removes the temporary file; else closes the
// temporary file and gives it the final name. The results are those of
// commit_output.
commit_result commit_streamed_output(output_file& file);

// Removes the temporary file of an opened output without touching the final
// path. Harmless on a file that is not open.
void abandon_output(output_file& file);

// Makes `path` and every missing directory above it, from the top down, with
// permission bits 0777 less the file-creation mask, as a recursive
// make-directory does: a directory whose path is too long to make (PATH_MAX
// bytes or more) is not made, but those above it are. Directories that
// exist are left as they are (one that exists costs one call); failures
// show when a file below is created.
void make_directories(std::string_view path);
