#include "patch/edit_patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "conversion/info_lookup.h"
#include "conversion/tune_builder.h"
#include "text/info_text.h"
#include "text/text_ops.h"

namespace {

bool is_blank(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

std::size_t line_number(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  out.push_back('"');
  return out;
}

// The line end that new lines get: CR LF when the text's first line ends so.
std::string_view line_end_of(std::string_view text) {
  std::size_t newline = text.find('\n');
  return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

// Sets one time in `text`, or leaves the time that the text gives since the
// file was made; `set` says which. The reason why the tune is left out, or
// nothing.
std::optional<std::string> set_time(std::string& text, bool exists, const std::string& path, const time_to_set& time,
                                    bool& set) {
  set = false;
  const std::string key = subtune_key("PlayTime", time.subtune);
  const std::string value = play_time_value(time.seconds);
  const std::size_t at = find_value(text, key);
  if (at == std::string::npos) {
    if (exists && !text.empty() && text.back() != '\n') {
      // The last line gets a line end and the new one none, as before. A
      // line feed alone: a CR before it would join that line's value.
      text.append("\n").append(key).append(": ").append(value);
    } else {
      text.append(key).append(": ").append(value).append(exists ? line_end_of(text) : "\n");
    }
    set = true;
    return std::nullopt;
  }
  const std::size_t key_at = at - key.size() - 2;
  std::size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  const std::size_t line = line_number(text, key_at);
  if (key_at > 0 && text[key_at - 1] != '\n') {
    std::size_t start = text.rfind('\n', key_at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return quoted(key + ": ") + " stands first inside line " + std::to_string(line) + " of " + path + " (" +
           quoted(std::string_view(text).substr(start, end - start)) + "), where the conversion would read it";
  }
  std::string_view old_value = std::string_view(text).substr(at, end - at);
  // A carriage return before the line feed stays where it is.
  std::size_t value_end = end;
  if (value_end > at && text[value_end - 1] == '\r') --value_end;
  if (!is_blank(old_value)) {
    const std::uint16_t word = play_time_word(old_value);
    if (word == time.seconds) return std::nullopt;
    if (word == 0) {
      return "line " + std::to_string(line) + " of " + path + " gives " + quoted(key + ": " + std::string(old_value)) +
             ", which the conversion reads as no play time; put the time in by hand";
    }
    // A time given since the file was made stands, and "Unlimited" always.
    if (!time.replaces || word == unlimited_play_time) return std::nullopt;
  }
  text.replace(at, value_end - at, value);
  set = true;
  return std::nullopt;
}

// What the conversion makes of two texts: the header and trailer of the file
// and its notes text.
struct conversion_view {
  tune_build build;
  notes_text notes;
  std::string header;
};

void convert_texts(conversion_view& view, std::string_view edit, std::string_view info) {
  tune_texts texts;
  texts.edit.assign(text_from(edit));
  texts.info.assign(text_from(info));
  // The entry path only gives the title's default, the same for both.
  fill_from_texts(view.build, texts, {}, "DRUX-ted/x.prg", "x.prg");
  gather_notes(texts, view.build.header.subtune_count, view.notes);
  view.header.clear();
  serialise_header(view.build.header, view.header);
}

// Why the patched text is not read as it must be, or nothing.
std::optional<std::string> check_patched(const tune_text_files& files, std::string_view patched,
                                         std::span<const time_to_set> times) {
  conversion_view before;
  conversion_view after;
  convert_texts(before, files.edit.value_or(""), files.info);
  convert_texts(after, patched, files.info);
  ted_trailer expected = before.build.trailer;
  for (const time_to_set& time : times) {
    const auto at = static_cast<std::size_t>(time.subtune - 1);
    if (at >= after.build.trailer.play_time_count || after.build.trailer.play_times[at] != time.seconds) {
      std::string key = subtune_key("PlayTime", time.subtune);
      return "the conversion would not read " + key + " as " + play_time_value(time.seconds) + " from the patched " +
             files.edit_path;
    }
    if (at < expected.play_time_count) expected.play_times[at] = static_cast<std::uint16_t>(time.seconds);
  }
  std::string trailer_before;
  std::string trailer_after;
  serialise_trailer(expected, trailer_before);
  serialise_trailer(after.build.trailer, trailer_after);
  if (before.header != after.header || trailer_before != trailer_after || before.notes != after.notes) {
    return "the patched " + files.edit_path + " would change more than the play times for the conversion";
  }
  return std::nullopt;
}

}  // namespace

std::string play_time_value(int seconds) {
  // Never "Unlimited", which is no suggestion, even for the 59:59 that the
  // file stores alike.
  char text[24];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

edit_patch patch_play_times(const tune_text_files& files, std::span<const time_to_set> times) {
  edit_patch out;
  out.text = files.edit.value_or("");
  if (files.edit && std::memchr(files.edit->data(), '\0', files.edit->size()) != nullptr) {
    out.left_out = true;
    out.reason = files.edit_path + " holds a NUL byte, after which the conversion reads nothing";
    return out;
  }
  // Only the times set are read back: a time that the edit text gives
  // stands, and the conversion reads that one.
  std::vector<time_to_set> set_times;
  for (const time_to_set& time : times) {
    bool set = false;
    if (std::optional<std::string> reason = set_time(out.text, files.edit.has_value(), files.edit_path, time, set)) {
      out.left_out = true;
      out.reason = *reason;
      return out;
    }
    if (set) set_times.push_back(time);
  }
  out.changed = out.text != files.edit.value_or("") || (!files.edit && !out.text.empty());
  if (!out.changed) return out;
  if (std::optional<std::string> reason = check_patched(files, out.text, set_times)) {
    out.left_out = true;
    out.reason = *reason;
  }
  return out;
}
