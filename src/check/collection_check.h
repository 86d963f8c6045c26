// The collection check: the player folder walked by the conversion's own
// walk, each tune's texts read by the conversion's own lookups, the saved
// pages read by the harvest's own code, and the working directory's other
// folders held against the tunes. Nothing is written, created or removed.
#pragma once

#include "check/findings.h"
#include "walk/tree_walk.h"

// Checks the collection of the working directory whose player folder the
// word `folder` names, adding what it finds to `list`, and with `todo` the
// to-do lines too. climbs_out and not_folder when the conversion would not
// start either (then nothing is checked).
walk_result check_collection(const char* folder, bool todo, finding_list& list);
