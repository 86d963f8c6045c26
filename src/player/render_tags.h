// What a render is named and tagged after: the place of a file below
// DRUX-ted/, the notes text beside it under DRUX-info/, and the tags of a
// subtune's render.
#pragma once

#include <string>
#include <string_view>

#include "player/tune_setup.h"
#include "sound/audio_file.h"

// The path below the last DRUX-ted folder of `path`, or an empty string.
std::string below_collection(std::string_view path);

// The notes text that a conversion wrote beside a file below DRUX-ted/:
// DRUX-info/PATH.txt for DRUX-ted/PATH.ted; an empty string for a file
// elsewhere.
std::string notes_path(std::string_view path);

// The tags of subtune `subtune`'s render: TITLE the subtune's title in the
// notes text (Title1, Title2, ...), else the header's title, else the file's
// name; ARTIST, DATE the header's author and date; ALBUM the folder of the
// file below DRUX-ted/; TRACKNUMBER the subtune; COMMENT the header's tool.
void tags_for(const loaded_tune& tune, int subtune, audio_tags& tags);
