// druxplay -o DIR/: every subtune of many files rendered into a folder,
// DIR/NAME-N.flac (or .ogg, .wav), on worker threads, with a progress line
// on a terminal. Problems are reported on the console and the other files
// go on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "player/tune_setup.h"
#include "tool/command_line.h"

// The most threads a collection renders on.
constexpr int max_render_threads = 1024;

// The memory of one render worker beside its play check's: the machine,
// the rendering's buffers, a file's bytes and the output's.
constexpr std::size_t render_fixed_memory = std::size_t{8} << 20;

// A file to render, and the path its outputs are named after (without
// extension). The render fills in the rest.
struct collection_file {
  std::string path;
  std::string name;
  int first = 1;  // the subtunes rendered, first to last; none when last < first
  int last = 0;
  std::size_t same_name = static_cast<std::size_t>(-1);  // the file before it with the same name, or none
  int name_taken = 0;  // the subtunes of its name that it and the files before it render: 1 to this
};

// The number of render workers for `jobs`, lowered so that all of them
// together stay within the play check's memory ceiling; at least 1.
unsigned render_workers(unsigned jobs);

// Renders every subtune of the files (only subtune settings.subtune where
// it is given) into `folder`, making the folders below it that the names
// need, on settings.jobs threads (0: one per processor), fewer where no
// more can be made or memory would not hold them. Two subtunes rendered to
// one name are a failure for the later one. Ends by a stop signal that
// came in once the renders under way have stopped.
druxplay_status render_collection(const player_settings& settings, std::vector<collection_file>& files,
                                  std::string folder);
