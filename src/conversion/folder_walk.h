// The conversion's walk of a player folder: every selected tune program
// converted, every other entry's folder mirrored under DRUX-ted/ and
// DRUX-info/, the console written out and the stop signals heeded between
// two entries.
#pragma once

#include "conversion/tune_converter.h"
#include "io/console.h"

// "DRUXted: neither html/info/ nor edits/ is here, ..." on standard error
// when the working directory has neither folder: every value would come
// from a default.
void print_working_directory_hint();

// Walks `folder` (walk_folder_tree()) and converts every selected tune
// program, with an optional single-tune name. Not started when the folder
// word climbs out with ".." ("Unsafe player folder %s\n") or names no folder
// that can be opened ("Couldn't find player folder %s\n"); stopped when a
// stop signal came in. A folder that cannot be listed is reported as
// "Can't open folder %s\n". On standard error, a hint when the working
// directory has neither html/info/ nor edits/ (print_working_directory_hint()),
// and one for each tune whose TED music file replaces the one an earlier tune
// of its folder wrote in this run (a.prg and a.PRG): the outputs and the
// status stay as they are.
run_outcome walk_player_folder(conversion_run& run, const char* folder, const char* only_name);
