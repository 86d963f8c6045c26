// Rendering subtunes into audio files: one subtune into the file that -o
// names, and the rendering of any subtune into a file that the collection's
// render shares. Problems are reported on the console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/tune_setup.h"
#include "sound/tune_render.h"
#include "tool/command_line.h"

// Renders subtune `subtune` of the loaded file with `settings` into `path`,
// in libsndfile's `format`, with `render` and `block` as working storage;
// false, with the message reported, when it could not be rendered or
// written, or a problem stopped the tune (the file is written all the
// same), or a stop signal came in (nothing is written).
bool render_to_file(const loaded_tune& tune, int subtune, const render_settings& settings, const std::string& path,
                    int format, tune_render& render, std::vector<std::int16_t>& block);

// druxplay -o FILE: renders the subtune that `settings` names of the file
// at `tune_path` into `output`, in the format of its extension (which the
// command line has checked), and ends by a stop signal that came in.
druxplay_status render_one_file(const player_settings& settings, const std::string& tune_path,
                                const std::string& output);
