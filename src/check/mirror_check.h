// The folders that mirror the player folder (edits/, html/info/, DRUX-ted/,
// DRUX-info/) held against the tunes the walk met, and the harvest's
// missing-field lists looked through for temporary files.
#pragma once

#include "check/check_run.h"

// When the walk leaves a folder: holds the folder's mirror folders against
// the tunes the walk met in it (orphan, no-page, stale-output, temp-file,
// unreadable for an edited copy passed over, folder), and the tunes against
// each other (same-output). Mirror folders of no walked folder are kept in
// `run.unwalked` for check_unwalked_folders().
void check_mirrors(check_run& run, const folder_state& folder);

// Once the walk is done: every file in the folders of `run.unwalked`
// belongs to no tune.
void check_unwalked_folders(check_run& run);

// Looks through edits/missing-info/ for temporary files; needs nothing of
// the walk.
void check_missing_lists(finding_list& list);
