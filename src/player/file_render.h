// Rendering subtunes into audio files: one subtune into the file or stream
// that -o names, and the rendering of any subtune that the collection's
// render shares. Before a sample is rendered, the play check says whether
// the subtune is heard at all: one that never is gets no file. A render
// that a problem of the tune stops (a JAM, code that was never loaded, ...)
// writes nothing: an older file stays as it was. Problems are reported on
// the console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/tune_setup.h"
#include "sound/audio_file.h"
#include "sound/tune_render.h"
#include "tool/command_line.h"

// Where a render goes: a file, replaced safely, or a stream written into
// as it is (standard output, a named pipe, a device).
struct render_output {
  std::string path;  // "-" for standard output
  audio_format format = audio_format::wav;
  bool stream = false;
};

// Renders subtune `subtune` of the loaded file into `output`, for as long
// as play_seconds() says, with `render` and `block` as working storage.
// False, with the message reported, when the subtune is never heard, a
// problem stops it within its time, the output cannot be written, or a stop
// signal came in; then nothing is written (a stream gets nothing, or, where
// writing failed, what it got so far) and an older file stays as it was.
bool render_subtune(const player_settings& settings, const loaded_tune& tune, int subtune,
                    const render_output& output, tune_render& render, std::vector<std::int16_t>& block);

// How -o names its output: standard output for "-", a stream for a named
// pipe or a character device (in the format of its extension, WAV without
// one), else a file in the format of its extension. False for a file
// without a known extension.
bool output_named(const std::string& word, render_output& output);

// druxplay -o FILE: renders the subtune that `settings` names of the file
// at `tune_path` into `output`, and ends by a stop signal that came in.
druxplay_status render_one_file(const player_settings& settings, const std::string& tune_path,
                                const render_output& output);
