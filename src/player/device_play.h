// druxplay FILE.ted: a subtune played through the sound device (SDL2's
// audio; SDL_AUDIODRIVER chooses the driver), the samples exactly those that
// a render to a file gets. On a terminal a status line shows the title, the
// subtune and the time; where standard input is a terminal, keys are read:
// space pauses, n and p go to the next and the previous subtune, q quits.
#pragma once

#include <string>

#include "player/tune_setup.h"
#include "tool/command_line.h"

// Plays the file at `tune_path` from the subtune that `settings` names,
// until its time is up or q; failed, with the message reported, when it
// cannot be played or a problem stopped the tune. Ends by a stop signal that
// came in, with the terminal as it was.
druxplay_status play_on_device(const player_settings& settings, const std::string& tune_path);
