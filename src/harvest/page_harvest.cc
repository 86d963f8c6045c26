#include "harvest/page_harvest.h"

#include <dirent.h>

#include <cstdio>
#include <string>

#include "text/file_input.h"
#include "text/text_ops.h"

namespace {

constexpr std::string_view marker = "<!-- REQUEST_URI /drux/";
constexpr std::string_view title_start = "<title>DRUX - ";
constexpr std::string_view title_end = " - Orvendale</title>";
constexpr int last_song = 255;

struct page_field {
  const char* label;
  const char* key;
};

constexpr page_field page_wide_fields[] = {
    {"Music by", "Author"}, {"Release Date", "Date"}, {"Player", "Tool"}};
constexpr page_field first_song_fields[] = {
    {"Cover of", "Covers"}, {"Notes", "Notes"},     {"Channels", "Channels"},
    {"Speed", "FrameSpeed"}, {"Length", "PlayTime"}, {"Loops", "Looping"}};
// Songs 2 and later carry their number after the key; "Notes" is the first
// song's only.
constexpr page_field later_song_fields[] = {
    {"Cover of", "Covers"}, {"Channels", "Channels"}, {"Speed", "FrameSpeed"},
    {"Length", "PlayTime"}, {"Loops", "Looping"}};

// The position of song k's marker at or after `from` in the text that ends
// at the next NUL, or npos.
std::size_t find_song(harvest_context& c, int k, std::size_t from) {
  c.song.assign("Song ").append(std::to_string(k)).append("</td>");
  std::size_t found = text_from(c.page, from).find(c.song);
  return found == std::string_view::npos ? found : from + found;
}

// Emits the song's fields in the section from `section_start` to the marker
// of the next song, which is cut off with a NUL while the section is read.
template <std::size_t N>
void emit_song(harvest_context& c, const page_field (&fields)[N], int k) {
  std::size_t next = find_song(c, k + 1, c.section_start);
  char saved = 0;
  if (next != std::string::npos) std::swap(saved, c.page[next]);
  for (const page_field& field : fields) {
    c.key.assign(field.key);
    if (k > 1) c.key.append(std::to_string(k));
    emit_field(c, field.label, c.key);
  }
  if (next != std::string::npos) c.page[next] = saved;
}

// What a harvest run keeps from page to page.
struct harvest_run {
  harvest_context context;
  std::string page_path;
  std::string path;       // scratch: output paths, the edit text's path
  std::string text_path;  // the link with ".txt", after which the tune's files are named
  int problems = 0;
};

void print_view(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void skip_page(harvest_run& run, const char* reason) {
  std::printf("Skipped %s: %s\n", run.page_path.c_str(), reason);
  ++run.problems;
}

void report_file(harvest_run& run, const char* message, const std::string& path) {
  std::printf(message, path.c_str());
  ++run.problems;
}

bool open_tune_output(harvest_run& run, output_file& file, std::string_view folder) {
  run.path.assign(folder).append(run.text_path);
  // The directories are made only when the file cannot be created without them.
  if (open_output(file, run.path)) return true;
  make_directories(dir_part(run.path));
  if (open_output(file, run.path)) return true;
  report_file(run, "Couldn't create file: %s\n", run.path);
  return false;
}

void finish_output(harvest_run& run, output_file& file) {
  commit_result result = commit_output(file);
  if (result == commit_result::cannot_write) report_file(run, "Couldn't write file: %s\n", file.path);
  if (result == commit_result::cannot_create) report_file(run, "Couldn't create file: %s\n", file.path);
}

void harvest_page(harvest_run& run, std::string_view entry_name) {
  harvest_context& c = run.context;
  run.page_path.assign("html/").append(entry_name);
  std::printf("%s\n", run.page_path.c_str());
  if (read_file(run.page_path, c.page) < 0) {
    report_file(run, "Couldn't read file: %s\n", run.page_path);
    return;
  }
  c.page.resize(text_from(c.page).size());  // the page ends at its first NUL byte

  std::string_view title;
  const char* link = no_value;
  page_head head = read_page_head(c, title, link);
  if (head == page_head::no_marker) return skip_page(run, "no marker");
  if (head == page_head::no_title) return skip_page(run, "no title");
  std::printf("Title: ");
  print_view(title);
  std::fputc('\n', stdout);
  if (head == page_head::no_link) return skip_page(run, "no link");
  std::printf("Link: %s\n", link);
  if (is_unsafe_link(link)) return skip_page(run, "unsafe link");
  run.text_path.assign(link);
  replace_extension(run.text_path, ".txt");

  if (!open_tune_output(run, c.info_file, "html/info/")) return;
  if (!open_tune_output(run, c.missing_file, "edits/missing-info/")) {
    abandon_output(c.info_file);
    return;
  }
  run.path.assign("edits/").append(run.text_path);
  load_info_text(run.path, c.edits_text);
  fill_page_outputs(c, entry_name, title);
  // Each file is replaced on its own: a failure with one keeps the other.
  finish_output(run, c.info_file);
  finish_output(run, c.missing_file);
}

}  // namespace

page_head read_page_head(harvest_context& c, std::string_view& title, const char*& link) {
  c.section_start = c.page.find(marker);
  if (c.section_start == std::string::npos) return page_head::no_marker;
  std::size_t begin = c.page.find(title_start);
  if (begin == std::string::npos) return page_head::no_title;
  begin += title_start.size();
  std::size_t end = c.page.find(title_end, begin);
  if (end == std::string::npos) return page_head::no_title;
  // The title's end stays cut off: later searches that start before it stop there.
  c.page[end] = '\0';
  title = std::string_view(c.page.data() + begin, end - begin);
  link = extract_cell(c, "Link");
  return link == no_value ? page_head::no_link : page_head::found;
}

void fill_page_outputs(harvest_context& c, std::string_view entry_name, std::string_view title) {
  append_info_line(c.info_file.data, "InfoSource", entry_name);
  append_info_line(c.info_file.data, "Title", title);
  for (const page_field& field : page_wide_fields) emit_field(c, field.label, field.key);

  const std::size_t page_marker = c.section_start;
  emit_song(c, first_song_fields, 1);
  int songs = 1;
  for (int k = 2; k <= last_song; ++k) {
    std::size_t start = find_song(c, k, c.section_start);
    if (start == std::string::npos) break;
    c.section_start = start;
    emit_song(c, later_song_fields, k);
    songs = k;
  }
  c.section_start = page_marker;

  if (songs > 1) c.info_file.data.append("SubTunes: ").append(std::to_string(songs)).append("\n");
  c.info_file.data.push_back('\n');
}

bool is_unsafe_link(std::string_view link) {
  if (!link.empty() && link[0] == '/') return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = link.find('/', start);
    std::string_view component = link.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (component == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

int harvest_pages() {
  DIR* listing = ::opendir("html");
  if (listing == nullptr) {
    std::fputs("Couldn't find html folderhtml", stdout);
    return 255;
  }
  harvest_run run;
  while (const dirent* entry = ::readdir(listing)) {
    if (ends_with_nocase(entry->d_name, ".html")) harvest_page(run, entry->d_name);
  }
  std::fputc('\n', stdout);
  ::closedir(listing);
  return run.problems > 0 ? 1 : 0;
}
