#include "harvest/page_outputs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "text/info_text.h"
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

// The position of song k's marker "Song k</td>" in [from, end), or npos.
std::size_t find_song(std::string_view page, int k, std::size_t from, std::size_t end) {
  char song[32];
  int length = std::snprintf(song, sizeof song, "Song %d</td>", k);
  std::size_t found = page.substr(from, end - from).find(std::string_view(song, static_cast<std::size_t>(length)));
  return found == std::string_view::npos ? found : from + found;
}

// Emits the song's fields in the section from its start to the marker of the
// next song, or to the end of the searched text.
template <std::size_t N>
void emit_song(harvest_context& c, const page_field (&fields)[N], int k, std::size_t start, std::size_t end) {
  std::size_t next = find_song(c.page, k + 1, start, end);
  c.section = {start, next == std::string_view::npos ? end : next};
  for (const page_field& field : fields) emit_field(c, field.label, subtune_key(field.key, k));
}

// The first occurrence of `needle` at or after `from`, or npos, as
// string_view::find gives it; memmem passes over the many '<' of a page
// faster than a search that stops at each of them.
std::size_t first_at(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* found = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace

page_head read_page_head(std::string_view page) {
  page_head head;
  head.marker = first_at(page, marker, 0);
  if (head.marker == std::string_view::npos) return head;
  head.status = page_head_status::no_title;
  std::size_t begin = first_at(page, title_start, 0);
  if (begin == std::string_view::npos) return head;
  begin += title_start.size();
  std::size_t end = first_at(page, title_end, begin);
  if (end == std::string_view::npos) return head;
  head.title = page.substr(begin, end - begin);
  head.end = head.marker < end ? end : page.size();

  std::optional<std::string_view> link = extract_cell(page, {head.marker, head.end}, "Link");
  if (!link) {
    head.status = page_head_status::no_link;
    return head;
  }
  head.link = *link;
  head.status = page_head_status::found;
  return head;
}

void fill_page_outputs(harvest_context& c, const page_head& head, std::string_view entry_name) {
  append_info_line(c.info, "InfoSource", entry_name);
  append_info_line(c.info, "Title", head.title);
  c.section = {head.marker, head.end};
  for (const page_field& field : page_wide_fields) emit_field(c, field.label, field.key);

  emit_song(c, first_song_fields, 1, head.marker, head.end);
  int songs = 1;
  std::size_t start = head.marker;
  for (int k = 2; k <= last_song; ++k) {
    start = find_song(c.page, k, start, head.end);
    if (start == std::string_view::npos) break;
    emit_song(c, later_song_fields, k, start, head.end);
    songs = k;
  }

  if (songs > 1) c.info.append("SubTunes: ").append(std::to_string(songs)).append("\n");
  c.info.push_back('\n');
}

bool is_unsafe_link(std::string_view link) { return (!link.empty() && link[0] == '/') || climbs_out(link); }
