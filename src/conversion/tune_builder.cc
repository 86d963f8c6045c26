#include "conversion/tune_builder.h"

#include <algorithm>
#include <cstring>

#include "text/text_ops.h"

namespace {

void fill_header_numbers(ted_header& h, const tune_texts& texts, std::string_view image) {
  std::memcpy(h.magic, ted_magic, sizeof h.magic);
  h.init_address = default_init_address(image);
  h.data_address = tune_data_address;
  h.data_offset = tune_data_offset;
  h.play_address = 0;
  h.subtune_count = 1;
  if (std::optional<std::string_view> value = lookup_raw(texts, "SubTunes")) {
    if (std::optional<int> number = read_decimal(*value)) h.subtune_count = static_cast<std::uint8_t>(*number);
  }

  h.timer_source = timer_source_default;
  h.timer_value = default_timer_value;
  h.zero_byte = 0;
  h.flags = flag_play_times;
  h.trailer_offset = trailer_offset_for(image.size());

  for (int k = 1; k <= h.subtune_count; ++k) {
    if (lookup_raw(texts, subtune_key("KeyPress", k))) {
      h.flags |= flag_key_data;
      break;
    }
  }

  // The play address counts only with an init address, and the frame speed
  // only with both. A value that does not parse still opens the next lookup.
  std::optional<std::string_view> value = lookup_raw(texts, "InitAddress");
  if (!value) return;
  if (std::optional<unsigned> address = read_hexadecimal(*value)) h.init_address = static_cast<std::uint16_t>(*address);
  value = lookup_raw(texts, "PlayAddress");
  if (!value) return;
  if (std::optional<unsigned> address = read_hexadecimal(*value)) h.play_address = static_cast<std::uint16_t>(*address);
  value = lookup_raw(texts, "FrameSpeed");
  if (!value) return;
  std::optional<int> speed = read_frame_speed(*value);
  if (speed && *speed > 1) {
    h.timer_source = timer_source_frame_multiple;
    h.timer_value = frame_speed_timer(std::min(*speed, max_frame_speed));
  }
}

void fill_header_texts(tune_build& build, const tune_texts& texts, std::string_view entry_path,
                       std::string_view collection) {
  title_fallback(build.fallback, entry_path);
  fill_text_field(texts, build.fallback, "Title", build.header.title);
  author_fallback(build.fallback, collection);
  fill_text_field(texts, build.fallback, "Author", build.header.author);
  fill_text_field(texts, "", "Date", build.header.date);
  fill_text_field(texts, "", "Tool", build.header.tool);
}

void fill_trailer(ted_trailer& trailer, const ted_header& header, const tune_texts& texts) {
  std::size_t subtunes = header.subtune_count;
  // A play time for each subtune, and one for subtune 1 when the count is 0.
  trailer.play_time_count = std::max<std::size_t>(subtunes, 1);
  for (std::size_t k = 1; k <= trailer.play_time_count; ++k) {
    trailer.play_times[k - 1] = play_time_word(lookup_raw(texts, subtune_key("PlayTime", static_cast<int>(k))));
  }
  trailer.has_key_data = (header.flags & flag_key_data) != 0;
  trailer.key_press_count = 0;
  if (!trailer.has_key_data) return;

  trailer.key_delay = default_key_delay;
  if (std::optional<std::string_view> value = lookup_raw(texts, "KeyDelay")) {
    if (std::optional<int> number = read_decimal(*value)) trailer.key_delay = static_cast<std::uint8_t>(*number);
  }
  trailer.key_press_count = subtunes;
  for (std::size_t k = 1; k <= subtunes; ++k) {
    trailer.key_presses[k - 1] = key_press_index(lookup_raw(texts, subtune_key("KeyPress", static_cast<int>(k))));
  }
}

}  // namespace

const char* tune_refusal(std::int64_t n, std::string_view program) {
  if (n < static_cast<std::int64_t>(load_address_size)) return "no load address";
  if (n > static_cast<std::int64_t>(max_program_size)) return "longer than 65536 bytes";
  if (image_length(n, program_load_address(program)) < static_cast<std::int64_t>(load_address_size)) {
    return "no data from 0x1001 on";
  }
  return nullptr;
}

void fill_from_texts(tune_build& build, const tune_texts& texts, std::string_view image,
                     std::string_view entry_path, std::string_view collection) {
  build.header = ted_header{};
  fill_header_numbers(build.header, texts, image);
  fill_header_texts(build, texts, entry_path, collection);
  fill_trailer(build.trailer, build.header, texts);
}

void build_ted_file(tune_build& build, const tune_texts& texts, std::string_view program,
                    std::string_view entry_path, std::string_view collection, std::string& out) {
  rebase_program(program, build.image);
  fill_from_texts(build, texts, build.image, entry_path, collection);
  patch_first_line(build.image);
  out.append(build.image);
  serialise_header(build.header, out);
  serialise_trailer(build.trailer, out);
}

void gather_notes(const tune_texts& texts, int subtune_count, notes_text& notes) {
  notes.clear();
  // Subtune 1's notes are gathered also when the count is 0.
  for (int k = 1; k <= std::max(subtune_count, 1); ++k) {
    append_note(texts, subtune_key("Title", k), notes);
    append_note(texts, subtune_key("Notes", k), notes);
    append_note(texts, subtune_key("Covers", k), notes);
  }
}

void title_fallback(std::string& fallback, std::string_view entry_path) {
  fallback.assign(entry_path);
  strip_extension(fallback);
  if (ends_with_nocase(fallback, ".ted")) strip_extension(fallback);
  // The entry path never ends in '/', so its last component follows the last '/'.
  std::size_t slash = fallback.rfind('/');
  if (slash != std::string::npos) fallback.erase(0, slash + 1);
}

void author_fallback(std::string& fallback, std::string_view collection) {
  std::string_view rest = collection;
  if (rest.substr(0, 9) == "musicians") {
    std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  std::size_t last = rest.rfind('/');
  fallback.assign(last == std::string_view::npos ? std::string_view() : rest.substr(0, last));
}

std::uint16_t play_time_word(std::optional<std::string_view> value) {
  if (!value) return 0;
  if (*value == "Unlimited") return unlimited_play_time;
  std::optional<play_time> time = read_play_time(*value);
  if (!time) return 0;
  // Wraps like the 16-bit word it becomes.
  return static_cast<std::uint16_t>(static_cast<unsigned>(time->minutes) * 60u + static_cast<unsigned>(time->seconds));
}

std::uint8_t key_press_index(std::optional<std::string_view> value) {
  if (!value) return no_key;
  for (std::size_t i = 0; i < key_matrix_names.size(); ++i) {
    if (equals_nocase(*value, key_matrix_names[i])) return static_cast<std::uint8_t>(i);
  }
  return no_key;
}
