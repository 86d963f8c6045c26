/*
 * Works out from a file's path, header and notes what its render is named and tagged after. The
 * path functions share one search for the collection folder. load_tune() uses notes_path() to
 * fetch the notes that tags_for() later takes the title from, so the tune must be loaded before it
 * is tagged.
 */
#include "player/render_tags.h"

#include "io/file_input.h"
#include "text/info_text.h"
#include "text/text_ops.h"

namespace {

constexpr std::string_view collection_folder = "DRUX-ted";
constexpr std::string_view notes_folder = "DRUX-info";

// Where the last DRUX-ted folder of `path` begins, and where the path below
// it does; npos for both when there is none.
struct collection_place {
  std::size_t folder = std::string_view::npos;
  std::size_t below = std::string_view::npos;
};

collection_place place_in_collection(std::string_view path) {
  collection_place place;
  // A later match replaces an earlier one: in DRUX-ted/a/DRUX-ted/b.ted the path below is b.ted.
  // Only a whole folder name counts, so MyDRUX-ted/ is passed over.
  for (std::size_t at = 0; (at = path.find(collection_folder, at)) != std::string_view::npos; ++at) {
    const bool starts = at == 0 || path[at - 1] == '/';
    const std::size_t end = at + collection_folder.size();
    if (starts && end < path.size() && path[end] == '/') place = {at, end + 1};
  }
  if (place.below == std::string_view::npos) return place;
  while (place.below < path.size() && path[place.below] == '/') ++place.below;
  return place;
}

// A text field of the header as UTF-8, without its trailing spaces; empty
// for a field of spaces only.
std::string header_text(const char* field) {
  std::string text = decode_text_field(std::string_view(field, text_field_size));
  // A blank field is decoded as one space; turned into an empty string, it lets tags_for() go on
  // to the next source of a title.
  return text == " " ? std::string() : text;
}

}  // namespace

std::string below_collection(std::string_view path) {
  const collection_place place = place_in_collection(path);
  return place.below == std::string_view::npos ? std::string() : std::string(path.substr(place.below));
}

std::string notes_path(std::string_view path) {
  const collection_place place = place_in_collection(path);
  // A path that ends at the collection folder names no file below it, so it has no notes.
  if (place.below == std::string_view::npos || place.below == path.size()) return {};
  std::string notes(path.substr(0, place.folder));
  notes.append(notes_folder).push_back('/');
  notes.append(path.substr(place.below));
  replace_extension(notes, ".txt");
  return notes;
}

void tags_for(const loaded_tune& tune, int subtune, audio_tags& tags) {
  const ted_header& header = tune.reading.header;
  tags.title.clear();
  if (const auto title = first_value(text_from(tune.notes), subtune_key("Title", subtune))) {
    std::string_view value = *title;
    if (!value.empty() && value.back() == '\r') value.remove_suffix(1);  // a notes text with CR LF line ends
    append_escaped(tags.title, value);
  }
  if (tags.title.empty()) tags.title = header_text(header.title);
  if (tags.title.empty()) {
    tags.title = std::string(last_component(tune.path));
    // The size test keeps a file named just .ted from losing its whole title.
    if (ends_with_nocase(tags.title, ".ted") && tags.title.size() > 4) tags.title.resize(tags.title.size() - 4);
  }
  tags.artist = header_text(header.author);
  tags.date = header_text(header.date);
  tags.comment = header_text(header.tool);
  const std::string below = below_collection(tune.path);
  const std::string_view folder = dir_part(below);
  // A file outside the collection folder gets an empty album.
  tags.album = below.empty() || folder == "." ? std::string() : std::string(folder);
  tags.track_number = std::to_string(subtune);
}
