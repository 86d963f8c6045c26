// Writing the site into its folder: the page, the stylesheet and the
// script, the engine with its loader and worklet, and the tunes' files with
// their notes texts beside the page in the folders they have below DRUX-ted/
// and DRUX-info/. Every file goes through the project's safe outputs: a
// file that already holds the new bytes is left as it is, so a re-run over
// an unchanged collection writes nothing.
#pragma once

#include <string>
#include <string_view>

#include "site/site_catalog.h"

// The engine's files, as the Emscripten build makes them, and the folder
// of the site they go to.
constexpr std::string_view engine_script_name = "druxsite-engine.js";
constexpr std::string_view engine_wasm_name = "druxsite-engine.wasm";
constexpr std::string_view site_engine_folder = "engine";

// What a run wrote, and what went wrong, said on standard error as
// "druxsite: PATH: WHAT".
struct site_tally {
  int written = 0;
  int unchanged = 0;
  int failed = 0;
};

// A path or text as a message shows it: its control bytes (the line feed
// among them) and the C1 controls in UTF-8 as \xHH, so that a file name can
// neither forge a line nor drive the terminal.
std::string shown_text(std::string_view text);

// The folder that holds the engine's two files for the program at `self`
// (the running program's path): `engine` beside it, as the build leaves
// them, or `../share/druxted/engine` above it, as an installation puts them.
// Empty when neither holds both.
std::string find_engine_folder(const std::string& self);

// Writes the site for `catalog` into `out_folder` (made with the folders
// above it where missing), the page titled `title`; the tunes' files are
// copied from `ted_folder` and `info_folder`, the engine's from
// `engine_folder` when it is not empty.
void write_site(const site_catalog& catalog, std::string_view title, const std::string& out_folder,
                const std::string& ted_folder, const std::string& info_folder, const std::string& engine_folder,
                site_tally& tally);
