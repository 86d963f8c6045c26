/*
 * Builds paths as plain text without asking the file system; the two output functions overwrite
 * `out`, so one string can serve many entries.
 */
#include "text/working_tree.h"

#include <algorithm>

#include "text/text_ops.h"

std::string_view collection_path(std::string_view entry_path, std::size_t folder_length) {
  // The clamp keeps substr() from throwing; "players//a/x.prg" with length 7 starts at 9 and gives
  // "a/x.prg".
  std::size_t start = std::min(folder_length, entry_path.size());
  while (start < entry_path.size() && entry_path[start] == '/') ++start;
  return entry_path.substr(start);
}

void tune_file_path(std::string& out, std::string_view prefix, std::string_view collection,
                    std::string_view extension) {
  out.assign(prefix).append(collection);
  if (!extension.empty()) replace_extension(out, extension);
}

void mirror_directory(std::string& out, std::string_view prefix, std::string_view collection) {
  out.assign(prefix).append(collection);
  out.resize(dir_part(out).size());  // the directory part is a prefix of the path
}
