/*
 * Builds the site folder from a finished catalog: the generated page and its data first, then the
 * assets built into the program, then the engine's files, and last each tune with its notes text.
 * Every output passes through write_output, directly or by way of copy_file, and adds to exactly
 * one count of the tally. A failure is reported and counted and the run goes on, so the caller
 * learns of it from the tally alone. One output_file is reused from file to file.
 */
#include "site/site_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/file_input.h"
#include "io/output_file.h"
#include "site/site_assets.h"
#include "site/site_page.h"
#include "text/text_ops.h"

namespace {

constexpr std::string_view worklet_name = "druxsite-worklet.js";
// Relative to the program's folder: a program in /usr/bin looks in
// /usr/bin/../share/druxted/engine.
constexpr std::string_view installed_engine_folder = "../share/druxted/engine";

void say(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "druxsite: %s: %s\n", shown_text(path).c_str(), what.c_str());
}

bool has_file(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// One output of the site, its folders made where missing.
void write_output(output_file& file, const std::string& path, std::string_view data, site_tally& tally) {
  // Nothing is checked here: a folder that is still missing is left for open_output to report.
  make_directories(dir_part(path));
  if (!open_output(file, path, data)) {
    say(path, std::string("can't create: ") + std::strerror(errno));
    ++tally.failed;
    return;
  }
  // Returning before the commit leaves the file on the disk as it is.
  if (file.unchanged) {
    ++tally.unchanged;
    return;
  }
  const commit_result result = commit_output(file);
  if (result == commit_result::written) {
    ++tally.written;
    return;
  }
  say(path, std::string(result == commit_result::cannot_write ? "can't write: " : "can't create: ") +
                std::strerror(errno));
  ++tally.failed;
}

// A file copied into the site; `bytes` is reused.
void copy_file(output_file& file, const std::string& from, const std::string& to, std::string& bytes,
               site_tally& tally) {
  const read_result read = read_file(from, bytes);
  if (read.status != read_status::read) {
    // A failed read may carry no error number; ENOENT then stands in, so that the message does not
    // name a success.
    say(from, std::string("can't read: ") + std::strerror(read.error != 0 ? read.error : ENOENT));
    ++tally.failed;
    return;
  }
  write_output(file, to, bytes, tally);
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string shown;
  append_escaped(shown, text, escape_set::message);
  return shown;
}

std::string find_engine_folder(const std::string& self) {
  const std::string base(dir_part(self));
  // The folder beside the program is tried first, so a build's own engine wins over an installed
  // one.
  for (const std::string_view below : {site_engine_folder, installed_engine_folder}) {
    const std::string folder = base + "/" + std::string(below);
    // A folder with only one of the two files is passed over, since the engine needs both.
    if (has_file(folder + "/" + std::string(engine_script_name)) &&
        has_file(folder + "/" + std::string(engine_wasm_name))) {
      return folder;
    }
  }
  return {};
}

void write_site(const site_catalog& catalog, std::string_view title, const std::string& out_folder,
                const std::string& ted_folder, const std::string& info_folder, const std::string& engine_folder,
                site_tally& tally) {
  // "site" and "site/" both become "site/", so names can simply be appended.
  const std::string out = out_folder.ends_with('/') ? out_folder : out_folder + "/";
  output_file file;
  std::string bytes;
  const std::string page = index_page(catalog, title);
  write_output(file, out + "index.html", page, tally);
  write_output(file, out + "details.json", details_json(catalog), tally);
  write_output(file, out + "druxsite.css", site_stylesheet, tally);
  write_output(file, out + "druxsite.js", site_script, tally);
  const std::string engine_out = out + std::string(site_engine_folder) + "/";
  write_output(file, engine_out + std::string(worklet_name), site_worklet, tally);
  // Without an engine folder the page, the worklet and the tunes are still written.
  if (!engine_folder.empty()) {
    for (const std::string_view name : {engine_script_name, engine_wasm_name}) {
      copy_file(file, engine_folder + "/" + std::string(name), engine_out + std::string(name), bytes, tally);
    }
  }
  for (const site_tune& tune : catalog.tunes) {
    // ted_folder is both the source and the folder below the output: "DRUX-ted" and "a/b.ted" give
    // OUT/DRUX-ted/a/b.ted. The page's links spell out "DRUX-ted/" and "DRUX-info/", so the
    // folders passed here must have those names for the links to reach the copies.
    copy_file(file, ted_folder + "/" + tune.path, out + ted_folder + "/" + tune.path, bytes, tally);
    if (!tune.has_notes) continue;
    std::string notes = tune.path;
    // "a/b.ted" becomes "a/b.txt", the same name read_catalog looked for when it set has_notes.
    replace_extension(notes, ".txt");
    copy_file(file, info_folder + "/" + notes, out + info_folder + "/" + notes, bytes, tally);
  }
}
