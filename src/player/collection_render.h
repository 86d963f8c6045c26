// druxplay -o DIR/: every subtune of many files rendered into a folder,
// DIR/NAME-N.flac, on worker threads, with a progress line on a terminal.
// Problems are reported on the console and the other files go on.
#pragma once

#include <string>
#include <vector>

#include "player/tune_setup.h"
#include "tool/command_line.h"

// The most threads a collection renders on.
constexpr int max_render_threads = 1024;

// A file to render, and the path its outputs are named after (without
// extension).
struct collection_file {
  std::string path;
  std::string name;
};

// Renders every subtune of the files (only subtune settings.subtune where
// it is given) into `folder`, making the folders below it that the names
// need, on settings.jobs threads (0: one per processor), fewer where no
// more can be made. Two subtunes rendered to one name are a failure for
// the later one. Ends by a stop signal that came in once the renders under
// way have stopped.
druxplay_status render_collection(const player_settings& settings, const std::vector<collection_file>& files,
                                  std::string folder);
