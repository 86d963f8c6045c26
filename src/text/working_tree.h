// The working directory's folders and how every per-tune file is named after
// the tune's collection path (its path below the player folder).
#pragma once

#include <string>
#include <string_view>

// The saved pages, and the folders below the working directory that the two
// modes read and write. Folder names with a '/' are prefixes of paths.
constexpr const char* html_folder = "html";
constexpr std::string_view pages_prefix = "html/";
constexpr std::string_view info_prefix = "html/info/";
constexpr std::string_view edits_prefix = "edits/";
constexpr std::string_view missing_prefix = "edits/missing-info/";
constexpr std::string_view ted_prefix = "DRUX-ted/";
constexpr std::string_view notes_prefix = "DRUX-info/";

constexpr std::string_view text_extension = ".txt";
constexpr std::string_view ted_extension = ".ted";

// The collection path of an entry path that the walk built below a player
// folder named by a word of `folder_length` bytes: what follows the word and
// the '/'s right after it. So "players", "players/", "./players" and an
// absolute path to the same folder name the same files.
std::string_view collection_path(std::string_view entry_path, std::size_t folder_length);

// `prefix` + the collection path, with its extension replaced by `extension`
// (cut at the last '.' of the whole path); kept as it is when `extension` is
// empty.
void tune_file_path(std::string& out, std::string_view prefix, std::string_view collection,
                    std::string_view extension);

// The mirror directory of an entry under one of the output folders: the
// directory part of `prefix` + its collection path.
void mirror_directory(std::string& out, std::string_view prefix, std::string_view collection);
