// The walk of a player folder: depth-first, in the order the listings give,
// converting every selected tune program and mirroring every other entry's
// folder under DRUX-ted/ and DRUX-info/.
#pragma once

#include <string_view>

#include "conversion/tune_converter.h"

// True for a name that the walk hands to the converter: it ends with ".prg"
// but not with ".ted.prg" (without regard to case), and equals `only_name`
// exactly when one is given.
bool is_selected_tune(std::string_view name, const char* only_name);

// Walks `folder` with an optional single-tune name. Not started when the
// folder word climbs out with ".." ("Unsafe player folder %s\n") or names no
// folder that can be opened ("Couldn't find player folder %s\n"); stopped
// when a stop signal came in.
run_outcome walk_player_folder(conversion_run& run, const char* folder, const char* only_name);
