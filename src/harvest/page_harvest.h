// The harvest of the working directory's saved pages (html/*.html) into
// information texts (html/info/) and missing-field lists (edits/missing-info/):
// the files and the console. The texts themselves are built by page_outputs.
#pragma once

#include "io/console.h"

// Harvests every page. Not started when the html folder cannot be opened
// (after "Couldn't find html folderhtml").
run_outcome harvest_pages();
