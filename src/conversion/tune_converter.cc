#include "conversion/tune_converter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "text/file_input.h"
#include "text/text_ops.h"

namespace {

void print_view(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A per-subtune key such as "PlayTime3"; subtune numbers stay below 256.
struct numbered_key {
  char text[32];
  numbered_key(const char* key, int k) { std::snprintf(text, sizeof text, "%s%d", key, k); }
};

bool given(const char* value) { return value != no_value; }

void fill_header_numbers(conversion_run& run) {
  ted_header& h = run.header;
  tune_texts& texts = run.texts;
  std::memcpy(h.magic, "TEDMUSIC", 9);
  h.init_address = default_init_address(run.image);
  h.data_address = tune_data_address;
  h.data_offset = tune_data_offset;
  h.play_address = 0;
  h.subtune_count = 1;

  int number = 0;
  unsigned address = 0;
  const char* value = lookup_info(texts, "SubTunes", false);
  if (given(value) && std::sscanf(value, "%d", &number) == 1) h.subtune_count = static_cast<std::uint8_t>(number);

  h.timer_source = timer_source_default;
  h.timer_value = default_timer_value;
  h.zero_byte = 0;
  h.flags = flag_play_times;
  h.trailer_offset = static_cast<std::uint16_t>(run.image.size() + ted_header_size);

  for (int k = 1; k <= h.subtune_count; ++k) {
    if (given(lookup_info(texts, numbered_key("KeyPress", k).text, false))) {
      h.flags |= flag_key_data;
      break;
    }
  }

  // The play address counts only with an init address, and the frame speed
  // only with both.
  value = lookup_info(texts, "InitAddress", false);
  if (!given(value)) return;
  if (std::sscanf(value, "%X", &address) == 1) h.init_address = static_cast<std::uint16_t>(address);
  value = lookup_info(texts, "PlayAddress", false);
  if (!given(value)) return;
  if (std::sscanf(value, "%X", &address) == 1) h.play_address = static_cast<std::uint16_t>(address);
  value = lookup_info(texts, "FrameSpeed", false);
  if (!given(value)) return;
  if (std::sscanf(value, "%dx", &number) == 1 && number > 1) {
    h.timer_source = timer_source_frame_multiple;
    h.timer_value = frame_speed_timer(std::min(number, max_frame_speed));
  }
}

// The title default: the entry's file name without ".prg" (and ".ted").
void title_fallback(std::string& fallback, std::string_view entry_path) {
  fallback.assign(entry_path);
  strip_extension(fallback);
  if (ends_with_nocase(fallback, ".ted")) strip_extension(fallback);
  // The entry path never ends in '/', so its last component follows the last '/'.
  std::size_t slash = fallback.rfind('/');
  if (slash != std::string::npos) fallback.erase(0, slash + 1);
}

// The author default: the folders between the player folder (or its
// "musicians" folder) and the tune, or empty when there are none.
void author_fallback(std::string& fallback, std::string_view collection) {
  std::string_view rest = collection;
  if (rest.substr(0, 9) == "musicians") {
    std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  std::size_t last = rest.rfind('/');
  fallback.assign(last == std::string_view::npos ? std::string_view() : rest.substr(0, last));
}

void fill_header_texts(conversion_run& run, std::string_view entry_path, std::string_view collection) {
  title_fallback(run.fallback, entry_path);
  fill_text_field(run.texts, run.fallback.c_str(), "Title", run.header.title);
  author_fallback(run.fallback, collection);
  fill_text_field(run.texts, run.fallback.c_str(), "Author", run.header.author);
  fill_text_field(run.texts, "", "Date", run.header.date);
  fill_text_field(run.texts, "", "Tool", run.header.tool);
}

void append_trailer(conversion_run& run, std::string& out) {
  tune_texts& texts = run.texts;
  int subtunes = run.header.subtune_count;
  put16le(out, play_time_word(lookup_info(texts, "PlayTime", false)));
  for (int k = 2; k <= subtunes; ++k) {
    put16le(out, play_time_word(lookup_info(texts, numbered_key("PlayTime", k).text, false)));
  }
  if (!(run.header.flags & flag_key_data)) return;

  std::uint8_t delay = default_key_delay;
  int number = 0;
  const char* value = lookup_info(texts, "KeyDelay", false);
  if (given(value) && std::sscanf(value, "%d", &number) == 1) delay = static_cast<std::uint8_t>(number);
  out.push_back(static_cast<char>(delay));
  for (int k = 1; k <= subtunes; ++k) {
    out.push_back(static_cast<char>(key_press_index(lookup_info(texts, numbered_key("KeyPress", k).text, false))));
  }
}

// Writes the prepared file.data under its final path; prints and counts a
// failure. True when the file stands.
bool write_output(conversion_run& run, output_file& file) {
  commit_result result = commit_output(file);
  if (result == commit_result::written) return true;
  std::printf(result == commit_result::cannot_write ? "Can't write %s\n" : "Can't create %s\n",
              file.path.c_str());
  ++run.problems;
  return false;
}

bool open_for_writing(conversion_run& run, output_file& file, const std::string& path) {
  if (open_output(file, path)) return true;
  std::printf("Can't create %s\n", path.c_str());
  ++run.problems;
  return false;
}

}  // namespace

const char* tune_refusal(std::int64_t n, std::string_view program) {
  if (n < 2) return "no load address";
  if (n > static_cast<std::int64_t>(max_program_size)) return "longer than 65536 bytes";
  if (image_length(n, program_load_address(program)) < 2) return "no data from 0x1001 on";
  return nullptr;
}

void build_ted_file(conversion_run& run, std::string_view entry_path, std::string& out) {
  run.header = ted_header{};
  rebase_program(run.program, run.image);
  fill_header_numbers(run);
  fill_header_texts(run, entry_path, collection_path(entry_path));
  patch_first_line(run.image);
  out.append(run.image);
  serialise_header(run.header, out);
  append_trailer(run, out);
}

void gather_notes(conversion_run& run) {
  run.notes.clear();
  append_note(run.texts, "Title1", run.notes);
  append_note(run.texts, "Notes", run.notes);
  append_note(run.texts, "Covers", run.notes);
  for (int k = 2; k <= run.header.subtune_count; ++k) {
    append_note(run.texts, numbered_key("Title", k).text, run.notes);
    append_note(run.texts, numbered_key("Notes", k).text, run.notes);
    append_note(run.texts, numbered_key("Covers", k).text, run.notes);
  }
}

std::string_view collection_path(std::string_view entry_path) {
  std::size_t start = entry_path.find('/');
  start = start == std::string_view::npos ? 0 : start + 1;
  while (start < entry_path.size() && entry_path[start] == '/') ++start;
  return entry_path.substr(start);
}

void make_mirror_directory(conversion_run& run, std::string_view root, std::string_view entry_path) {
  run.path.assign(root).append("/").append(collection_path(entry_path));
  run.path.resize(dir_part(run.path).size());  // the directory part is a prefix of the path
  ::mkdir(run.path.c_str(), 0777);
}

std::uint16_t play_time_word(const char* value) {
  if (value == no_value) return 0;
  if (std::strcmp(value, "Unlimited") == 0) return unlimited_play_time;
  int minutes = 0;
  int seconds = 0;
  if (std::sscanf(value, "%d:%d", &minutes, &seconds) != 2) return 0;
  // Wraps like the 16-bit word it becomes.
  return static_cast<std::uint16_t>(static_cast<unsigned>(minutes) * 60u + static_cast<unsigned>(seconds));
}

std::uint8_t key_press_index(const char* value) {
  if (value == no_value) return no_key;
  for (std::size_t i = 0; i < key_matrix_names.size(); ++i) {
    if (equals_nocase(value, key_matrix_names[i])) return static_cast<std::uint8_t>(i);
  }
  return no_key;
}

int convert_tune(conversion_run& run, const std::string& entry_path) {
  std::printf("%d:Input:", run.tune_count);
  print_view(entry_path);
  std::string_view collection = collection_path(entry_path);

  // The edited copy under edits/ takes the place of the player folder's.
  run.path.assign("edits/").append(collection);
  std::int64_t n = read_file(run.path, run.program, max_program_size);
  if (n < 0) n = read_file(entry_path, run.program, max_program_size);
  if (n < 0) {
    std::printf(" Can't open %s\n", entry_path.c_str());
    ++run.problems;
    return 0;
  }
  std::printf(" (%" PRId64 " bytes) ", n);
  if (const char* reason = tune_refusal(n, run.program)) {
    std::printf("Can't convert %s: %s\n", entry_path.c_str(), reason);
    ++run.problems;
    return 0;
  }

  make_mirror_directory(run, "DRUX-ted", entry_path);
  make_mirror_directory(run, "DRUX-info", entry_path);
  run.ted_path.assign("DRUX-ted/").append(collection);
  replace_extension(run.ted_path, ".ted");
  run.notes_path.assign("DRUX-info/").append(collection);
  replace_extension(run.notes_path, ".txt");

  run.path.assign("html/info/").append(collection);
  replace_extension(run.path, ".txt");
  load_info_text(run.path, run.texts.info);
  run.path.assign("edits/").append(collection);
  replace_extension(run.path, ".txt");
  load_info_text(run.path, run.texts.edit);

  if (!open_for_writing(run, run.ted_file, run.ted_path)) return 0;
  build_ted_file(run, entry_path, run.ted_file.data);
  if (!write_output(run, run.ted_file)) return 0;
  std::fputs("-> Output: ", stdout);
  print_view(last_component(run.ted_path));
  std::fputc('\n', stdout);
  ++run.tune_count;

  // A tune without notes leaves any older notes file as it was.
  gather_notes(run);
  if (!run.notes.empty() && open_for_writing(run, run.notes_file, run.notes_path)) {
    run.notes_file.data.swap(run.notes);
    write_output(run, run.notes_file);
  }
  return 1;
}
