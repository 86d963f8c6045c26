#include "text/working_tree.h"

#include "text/text_ops.h"

std::string_view collection_path(std::string_view entry_path) {
  std::size_t start = entry_path.find('/');
  start = start == std::string_view::npos ? 0 : start + 1;
  while (start < entry_path.size() && entry_path[start] == '/') ++start;
  return entry_path.substr(start);
}

void tune_file_path(std::string& out, std::string_view prefix, std::string_view collection,
                    std::string_view extension) {
  out.assign(prefix).append(collection);
  if (!extension.empty()) replace_extension(out, extension);
}

void mirror_directory(std::string& out, std::string_view prefix, std::string_view entry_path) {
  out.assign(prefix).append(collection_path(entry_path));
  out.resize(dir_part(out).size());  // the directory part is a prefix of the path
}
