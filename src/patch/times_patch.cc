#include "patch/times_patch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/file_input.h"
#include "io/folders.h"
#include "patch/edit_patch.h"
#include "patch/unified_diff.h"
#include "text/working_tree.h"

namespace {

// Why a text that is there cannot be used, or nothing.
std::optional<std::string> reading_problem(const read_result& read) {
  switch (read.status) {
    case read_status::read:
    // A missing text is no problem here; the caller tells it from a read one by the status.
    case read_status::missing: return std::nullopt;
    case read_status::directory: return std::string("is a folder");
    case read_status::not_regular: return std::string("is not a regular file");
    case read_status::too_large: return std::string("is larger than 256 MiB");
    case read_status::failed: break;
  }
  return std::string("can't be read: ") + std::strerror(read.error);
}

// The first folder of `path` below the working directory, or the file
// itself, that is a symbolic link, if any: a patch does not apply there
// (git apply refuses any path beyond a link, patch a link in its place).
std::optional<std::string> symbolic_link_on_the_way(const std::string& path) {
  // For edits/a/x.txt this looks at edits, edits/a and then the whole path, which substr gives
  // once find returns npos.
  for (std::size_t end = path.find('/'); ; end = path.find('/', end + 1)) {
    std::string leading = path.substr(0, end);
    struct stat info {};
    if (::lstat(leading.c_str(), &info) != 0) return std::nullopt;  // what follows is made by the patch
    if (S_ISLNK(info.st_mode)) return leading;
    if (end == std::string::npos) return std::nullopt;
  }
}

}  // namespace

std::optional<tune_text_paths> text_paths_of(std::string_view ted_path) {
  // The path's components, "." and empty ones left out; the collection
  // starts after the last leading part that is the working directory's
  // DRUX-ted/: by its name at the start, or, for a path that reaches it
  // otherwise (an absolute path, through ".." or a link, such as
  // DRUX-ted/../DRUX-ted/x.ted), by the folder itself.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= ted_path.size();) {
    std::size_t end = std::min(ted_path.find('/', start), ted_path.size());
    std::string_view part = ted_path.substr(start, end - start);
    start = end + 1;
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  if (ted_path.empty() || ted_path.back() == '/') return std::nullopt;
  const std::string_view folder = ted_prefix.substr(0, ted_prefix.size() - 1);
  std::size_t first = 0;
  if (ted_path.front() != '/' && !parts.empty() && parts[0] == folder) first = 1;
  struct stat own {};
  if (::stat(std::string(folder).c_str(), &own) == 0) {
    std::string leading = ted_path.front() == '/' ? "/" : "";
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
      leading.append(parts[k]).push_back('/');
      struct stat info {};
      if (::stat(leading.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && folder_id_of(info) == folder_id_of(own)) {
        first = k + 1;
      }
    }
  }
  if (first == 0) return std::nullopt;
  std::string below;
  for (std::size_t k = first; k < parts.size(); ++k) {
    if (parts[k] == "..") return std::nullopt;
    if (!below.empty()) below.push_back('/');
    below.append(parts[k]);
  }
  if (below.size() <= ted_extension.size() || !below.ends_with(ted_extension)) return std::nullopt;
  tune_text_paths paths;
  tune_file_path(paths.edit, edits_prefix, below, text_extension);
  tune_file_path(paths.info, info_prefix, below, text_extension);
  return paths;
}

void patch_file_times(std::string_view ted_path, const ted_trailer& trailer, std::span<const int> suggested,
                      bool replace_times, int slack, file_patch& out) {
  out = file_patch{};
  std::vector<time_to_set> times;
  for (std::size_t at = 0; at < suggested.size(); ++at) {
    const int seconds = suggested[at];
    if (seconds <= 0) continue;
    // A subtune beyond the trailer's count is treated like one with a stored 0: it has no time.
    const int held = at < trailer.play_time_count ? trailer.play_times[at] : 0;
    const bool missing = held == 0;
    // With a slack of 2, a held 100 stands against a suggested 102 but not against 103.
    const bool differs = held != unlimited_play_time && std::abs(seconds - held) > slack;
    if (missing || (replace_times && differs)) {
      times.push_back({.subtune = static_cast<int>(at + 1), .seconds = seconds, .replaces = !missing});
    }
  }
  // Decided before the path is looked at, so a tune that needs nothing is never reported as left
  // out.
  if (times.empty()) return;

  std::optional<tune_text_paths> paths = text_paths_of(ted_path);
  if (!paths) {
    out.left_out = "not below DRUX-ted/ in the working directory, so it has no edit text to patch";
    return;
  }
  if (std::optional<std::string> link = symbolic_link_on_the_way(paths->edit)) {
    out.left_out = *link == paths->edit
                       ? paths->edit + " is a symbolic link, which patch -p0 and git apply do not follow"
                       : paths->edit + " lies beyond the symbolic link " + *link + ", which git apply does not follow";
    return;
  }
  tune_text_files files;
  files.edit_path = paths->edit;
  std::string bytes;
  read_result edit = read_info_file(paths->edit, bytes);
  if (std::optional<std::string> problem = reading_problem(edit)) {
    out.left_out = paths->edit + " " + *problem;
    return;
  }
  if (edit.status == read_status::read) {
    // Set only when the file was read: an empty file and an absent one give different diffs.
    files.edit = bytes;
  } else if (edit.error != ENOENT) {
    // The status is missing here, but for another reason than a plain absent name, so a patch
    // could not create the file either.
    out.left_out = paths->edit + " can't be made: " + std::strerror(edit.error);
    return;
  }
  read_result info = read_info_file(paths->info, files.info);
  if (std::optional<std::string> problem = reading_problem(info)) {
    // A folder in the information text's place does not stop the patch; the tune counts as having
    // no such text.
    if (info.status != read_status::directory) {
      out.left_out = paths->info + " " + *problem + ", so the conversion skips the tune";
      return;
    }
  }
  if (info.status != read_status::read) files.info.clear();

  edit_patch patched = patch_play_times(files, times);
  if (patched.left_out) {
    out.left_out = patched.reason;
    return;
  }
  if (!patched.changed) return;
  out.edit_path = paths->edit;
  // An old path of /dev/null marks the edit text as a new file for the tool that applies the diff.
  append_unified_diff(out.diff, files.edit ? std::string_view(paths->edit) : std::string_view("/dev/null"),
                      paths->edit, files.edit.value_or(""), patched.text);
}
