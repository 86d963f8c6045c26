#include "patch/times_patch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/file_input.h"
#include "patch/edit_patch.h"
#include "patch/unified_diff.h"
#include "text/working_tree.h"

namespace {

// Why a text that is there cannot be used, or nothing.
std::optional<std::string> reading_problem(const read_result& read) {
  switch (read.status) {
    case read_status::read:
    case read_status::missing: return std::nullopt;
    case read_status::directory: return std::string("is a folder");
    case read_status::not_regular: return std::string("is not a regular file");
    case read_status::too_large: return std::string("is larger than 256 MiB");
    case read_status::failed: break;
  }
  return std::string("can't be read: ") + std::strerror(read.error);
}

}  // namespace

std::optional<tune_text_paths> text_paths_of(std::string_view ted_path) {
  // The path's components, "." and empty ones left out.
  std::string below;
  bool in_collection = false;
  std::size_t start = 0;
  while (start <= ted_path.size()) {
    std::size_t end = ted_path.find('/', start);
    if (end == std::string_view::npos) end = ted_path.size();
    std::string_view part = ted_path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!in_collection) {
      if (part != "DRUX-ted") return std::nullopt;
      in_collection = true;
      continue;
    }
    if (!below.empty()) below.push_back('/');
    below.append(part);
  }
  if (below.size() <= 4 || below.substr(below.size() - 4) != ".ted" || ted_path.back() == '/') return std::nullopt;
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
    const int held = at < trailer.play_time_count ? trailer.play_times[at] : 0;
    const bool missing = held == 0;
    const bool differs = held != unlimited_play_time && std::abs(seconds - held) > slack;
    if (missing || (replace_times && differs)) {
      times.push_back({.subtune = static_cast<int>(at + 1), .seconds = seconds, .replaces = !missing});
    }
  }
  if (times.empty()) return;

  std::optional<tune_text_paths> paths = text_paths_of(ted_path);
  if (!paths) {
    out.left_out = "not below DRUX-ted/ in the working directory, so it has no edit text to patch";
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
    files.edit = bytes;
  } else if (edit.error != ENOENT) {
    out.left_out = paths->edit + " can't be made: " + std::strerror(edit.error);
    return;
  }
  read_result info = read_info_file(paths->info, files.info);
  if (std::optional<std::string> problem = reading_problem(info)) {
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
  append_unified_diff(out.diff, files.edit ? std::string_view(paths->edit) : std::string_view("/dev/null"),
                      paths->edit, files.edit.value_or(""), patched.text);
}
