// Fuzz target: the harvest of one saved page, in memory.
//
// Input layout, cut at the first two occurrences of the bytes 0x00 0xFF:
//   page bytes  0x00 0xFF  edit text  0x00 0xFF  the page's file name
// The page and the edit text end at their first NUL byte, as when they are
// read from files.
//
// The page's head is read; when it has everything, its information text and
// missing-field list are filled. Both are compared, line by line, with what
// the page's sections give: every field lands in exactly one place (a line
// of the information text, a line of the missing-field list, or nowhere
// because the edit text supplies it), no value adds a line of its own or
// holds a line feed or carriage return, and no search reaches past the
// title's end when that lies after the marker.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "harvest/page_outputs.h"

namespace {

constexpr std::string_view marker = "<!-- REQUEST_URI /drux/";
constexpr std::string_view title_start = "<title>DRUX - ";
constexpr std::string_view title_end = " - Orvendale</title>";

struct field {
  const char* label;
  const char* key;
};
constexpr field page_wide[] = {{"Music by", "Author"}, {"Release Date", "Date"}, {"Player", "Tool"}};
constexpr field first_song[] = {{"Cover of", "Covers"}, {"Notes", "Notes"},     {"Channels", "Channels"},
                                {"Speed", "FrameSpeed"}, {"Length", "PlayTime"}, {"Loops", "Looping"}};
constexpr field later_song[] = {{"Cover of", "Covers"}, {"Channels", "Channels"}, {"Speed", "FrameSpeed"},
                                {"Length", "PlayTime"}, {"Loops", "Looping"}};

// The text from `from` to the first NUL byte after it.
std::string_view text_from(std::string_view text, std::size_t from) {
  if (from >= text.size()) return {};
  std::string_view rest = text.substr(from);
  return rest.substr(0, rest.find('\0'));
}

// A labelled cell's value in a section, or `found` false.
struct cell_value {
  bool found = false;
  std::string_view value;
};

cell_value cell_in(std::string_view section, std::string_view label) {
  std::string search(label);
  search += "</td><td";
  std::size_t at = section.find(search);
  if (at == std::string_view::npos) return {};
  std::size_t begin = at + search.size();
  std::size_t end = section.find("</", begin);
  if (end == std::string_view::npos) return {};
  std::string_view cell = section.substr(begin, end - begin);
  std::size_t last = cell.rfind('>');
  if (last == std::string_view::npos) return {};
  return {true, cell.substr(last + 1)};
}

std::string song_marker(int k) { return "Song " + std::to_string(k) + "</td>"; }

// The section that starts at `start` and ends before the song marker of
// `next_song` (searched from `start`) or at the text's end.
std::string_view section(std::string_view page, std::size_t start, int next_song) {
  std::string_view text = text_from(page, start);
  return text.substr(0, text.find(song_marker(next_song)));
}

std::string line_safe(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

bool unsafe_link(std::string_view link) {
  if (!link.empty() && link[0] == '/') return true;
  for (std::size_t start = 0;;) {
    std::size_t slash = link.find('/', start);
    if (link.substr(start, slash == std::string_view::npos ? slash : slash - start) == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// What the two outputs must hold, built field by field from the sections.
struct expected_outputs {
  std::string info;
  std::string missing;
  std::string_view edit;

  void emit(std::string_view section_text, const field& f, int k) {
    std::string key = f.key;
    if (k > 1) key += std::to_string(k);
    cell_value cell = cell_in(section_text, f.label);
    if (cell.found) {
      info.append(key).append(": ").append(line_safe(cell.value)).append("\n");
    } else if (!fuzz::supplies(edit, key)) {
      missing.append(key).append(": \n");
    }
  }
};

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

struct result {
  page_head_status status = page_head_status::no_marker;
  std::string info;
  std::string missing;
  std::string title;
  std::string link;
};

result harvest(harvest_context& context, std::string_view page, std::string_view edit, std::string_view name) {
  result r;
  const page_head head = read_page_head(page);
  r.status = head.status;
  if (head.status == page_head_status::no_link || head.status == page_head_status::found) r.title.assign(head.title);
  if (head.status != page_head_status::found) return r;
  r.link = head.link;
  context.page = page;
  context.edits_text = edit;
  context.info.clear();
  context.missing.clear();
  fill_page_outputs(context, head, name);
  r.info = context.info;
  r.missing = context.missing;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view separator("\0\xFF", 2);
  const std::string page = fuzz::as_text(fuzz::take_until(rest, separator));
  const std::string edit = fuzz::as_text(fuzz::take_until(rest, separator));
  const std::string name(rest);

  // A context reused from page to page, as in a harvest, and a fresh one.
  static harvest_context reused;
  harvest_context fresh;
  const result r = harvest(reused, page, edit, name);
  const result again = harvest(fresh, page, edit, name);
  FUZZ_CHECK(r.status == again.status && r.info == again.info && r.missing == again.missing);

  // The head, in the order the page is read.
  const std::size_t at_marker = page.find(marker);
  if (at_marker == std::string::npos) {
    FUZZ_CHECK(r.status == page_head_status::no_marker);
    return 0;
  }
  std::size_t begin = page.find(title_start);
  std::size_t end = begin == std::string::npos ? begin : page.find(title_end, begin + title_start.size());
  if (end == std::string::npos) {
    FUZZ_CHECK(r.status == page_head_status::no_title);
    return 0;
  }
  begin += title_start.size();
  FUZZ_CHECK(r.title == std::string_view(page).substr(begin, end - begin));
  // Searches that start before the title's end stop there.
  std::string cut = page;
  cut[end] = '\0';
  const cell_value link = cell_in(text_from(cut, at_marker), "Link");
  if (!link.found) {
    FUZZ_CHECK(r.status == page_head_status::no_link);
    return 0;
  }
  FUZZ_CHECK(r.status == page_head_status::found);
  FUZZ_CHECK(r.link == link.value);
  FUZZ_CHECK(is_unsafe_link(r.link) == unsafe_link(r.link));

  expected_outputs want;
  want.edit = edit;
  want.info = "InfoSource: " + line_safe(name) + "\nTitle: " + line_safe(r.title) + "\n";
  const std::string_view whole = text_from(cut, at_marker);
  for (const field& f : page_wide) want.emit(whole, f, 1);
  const std::string_view song1 = section(cut, at_marker, 2);
  for (const field& f : first_song) want.emit(song1, f, 1);
  int songs = 1;
  std::size_t start = at_marker;
  for (int k = 2; k <= 255; ++k) {
    std::size_t found = text_from(cut, start).find(song_marker(k));
    if (found == std::string_view::npos) break;
    start += found;
    const std::string_view song = section(cut, start, k + 1);
    for (const field& f : later_song) want.emit(song, f, k);
    songs = k;
  }
  if (songs > 1) want.info += "SubTunes: " + std::to_string(songs) + "\n";
  want.info += "\n";

  FUZZ_CHECK(r.info == want.info);
  FUZZ_CHECK(r.missing == want.missing);
  // One line per emitted field and nothing else: the lines of the two
  // outputs add up to the fields' lines, and no value breaks a line.
  FUZZ_CHECK(r.info.find('\r') == std::string::npos);
  FUZZ_CHECK(count_lines(r.missing) + count_lines(r.info) <=
             2 + 3 + 6 + 5 * static_cast<std::size_t>(songs - 1) + (songs > 1 ? 1 : 0) + 1);
  return 0;
}
