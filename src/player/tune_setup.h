// A TED music file made ready for druxplay: read, its header found, its
// subtune checked, and how long each subtune plays, by the command line's
// settings. Problems are reported on the console; the callers only learn
// that the file cannot be played.
#pragma once

#include <cstdint>
#include <string>

#include "sound/audio_file.h"
#include "sound/tune_render.h"
#include "sound/tune_source.h"
#include "ted/ted_reader.h"

// What the command line asks of every subtune played or rendered.
struct player_settings {
  int subtune = 1;
  bool subtune_given = false;  // -s: a collection renders that subtune alone
  int seconds = 0;             // how long each subtune plays; 0: its own play time
  int fade_ms = 0;             // faded out over its last milliseconds
  int rate = 48'000;           // the output's sample rate
  int jobs = 0;                // a collection's threads; 0: one per processor
  audio_format format = audio_format::flac;  // a collection's files
  int flac_level = default_flac_level;
};

// A subtune without a play time of its own or a suggestion plays this long,
// and an Unlimited one when it is rendered.
constexpr int default_seconds = 180;

// A file read and its header found.
struct loaded_tune {
  std::string path;
  std::string bytes;
  ted_reading reading;
  int subtunes = 1;
  std::string notes;  // the notes text beside a file below DRUX-ted/, where there is one
};

// Reads the file, and the notes text beside it; false, with the message
// reported, when it cannot be played.
bool load_tune(const std::string& path, loaded_tune& tune);

// False, with the message reported, when the file has no subtune `subtune`.
bool has_subtune(const loaded_tune& tune, int subtune);

// How long a subtune plays, in seconds: -t, else the file's play time, else
// the play check's suggestion (run on `checker`'s machine), else
// default_seconds; 0 for no end (Unlimited, when not `rendering`). A play
// time above 59:59 is outside the format: that is reported, and the
// suggestion or default_seconds is taken instead. With `verdict`, the play
// check runs in any case and says there whether the subtune is heard.
int play_seconds(const player_settings& settings, const loaded_tune& tune, int subtune, bool rendering,
                 tune_source& checker, tune_verdict* verdict = nullptr);

// The rendering's settings for a subtune that plays `seconds` (0: no end).
render_settings settings_for(const player_settings& settings, int seconds);
