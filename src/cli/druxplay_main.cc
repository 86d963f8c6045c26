// druxplay FILE.ted: plays a subtune of a TED music file through the sound
// device, or renders it to an audio file (-o FILE), or renders every
// subtune of many files into a folder (-o DIR/) on worker threads. This is
// the command line: its options, the usage and the choice of the three;
// src/player/ does each.
// Exit status: 0 when every file played or was written, 1 when one could
// not be (a message on standard error; the others go on), 2 for a usage
// error.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/run_signals.h"
#include "player/collection_render.h"
#include "player/device_play.h"
#include "player/file_render.h"
#include "player/player_console.h"
#include "player/render_tags.h"
#include "sound/audio_file.h"
#include "ted/ted_format.h"
#include "text/text_ops.h"
#include "tool/command_line.h"

#ifndef DRUXTED_VERSION
#define DRUXTED_VERSION "unknown"
#endif

namespace {

constexpr const char* program = "druxplay";

constexpr const char* usage_line =
    "Usage: druxplay [-s N] [-t M:SS] [--fade S] [--rate HZ] [-o FILE | -o DIR/ [-j N]] [--] FILE.ted...\n";
constexpr const char* help_text =
    "Plays a subtune of a TED music file through the sound device, or renders it to an audio file.\n"
    "\n"
    "  -s, --subtune N    the subtune to play (default 1)\n"
    "  -t, --time M:SS    how long to play; without it the file's play time, else the\n"
    "                     play check's suggestion, else 3:00 (Unlimited plays until\n"
    "                     stopped, or 3:00 when rendering)\n"
    "      --fade S       fade out over the last S seconds (default 0)\n"
    "      --rate HZ      the output's sample rate (default 48000)\n"
    "  -o, --output FILE  render to FILE instead of playing: .wav (16-bit PCM), .flac\n"
    "                     or .ogg (Vorbis); a named pipe or a device is written into\n"
    "                     as a stream (WAV where its name has no such extension)\n"
    "  -o -               render a WAV to standard output\n"
    "  -o, --output DIR/  render every subtune of every FILE (folders are searched for\n"
    "                     .ted files) to DIR/PATH-N.flac, PATH the file's path below\n"
    "                     DRUX-ted/, below the folder named, or its name\n"
    "      --format F     the format of -o DIR/'s files: flac (default), ogg or wav\n"
    "      --flac-level N FLAC's compression, 0 (fastest; default) to 8 (smallest)\n"
    "  -j, --jobs N       render on N threads (default: one per processor)\n"
    "  -h, --help         this help\n"
    "      --version      the version\n"
    "\n"
    "Keys while playing on a terminal: space pauses, n and p go to the next and the\n"
    "previous subtune, q quits.\n"
    "\n"
    "Exit status: 0 when all went well, 1 when a file could not be played or written,\n"
    "2 for a usage error.\n";

constexpr int max_jobs = max_render_threads;
constexpr int default_rate = 48'000;
constexpr int min_rate = 8'000;
constexpr int max_rate = 192'000;
// The longest play time: the trailer's 59:59 (which stands for Unlimited).
constexpr int max_seconds = 3599;
// So no WAV is ever longer than a RIFF header can say.
static_assert(std::uint64_t{max_seconds} * max_rate * 2 <= max_wav_data_bytes);

// ---------------------------------------------------------------- options

struct options {
  int subtune = 1;
  bool subtune_given = false;
  int seconds = 0;  // 0: not given
  int fade_ms = 0;
  int rate = default_rate;
  std::string output;
  bool output_given = false;
  int jobs = 0;
  audio_format format = audio_format::flac;
  bool format_given = false;
  int flac_level = default_flac_level;
  std::vector<const char*> files;
};

// M:SS (seconds below 60) or whole seconds, from 1 second to 59:59.
std::optional<int> read_play_time(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return read_count(text, 1, max_seconds);
  const std::optional<int> minutes = read_count(text.substr(0, colon), 0, 59);
  const std::string_view rest = text.substr(colon + 1);
  const std::optional<int> seconds = rest.size() == 2 ? read_count(rest, 0, 59) : std::nullopt;
  if (!minutes || !seconds || *minutes * 60 + *seconds == 0) return std::nullopt;
  return *minutes * 60 + *seconds;
}

// Seconds with up to three decimals, from 0 to 59:59's worth, as milliseconds.
std::optional<int> read_fade(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::optional<int> whole = read_count(text.substr(0, dot), 0, max_seconds);
  if (!whole) return std::nullopt;
  int ms = *whole * 1000;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 3) return std::nullopt;
    const std::optional<int> digits = read_count(fraction, 0, 999);
    if (!digits) return std::nullopt;
    ms += *digits * (fraction.size() == 1 ? 100 : fraction.size() == 2 ? 10 : 1);
  }
  return ms;
}

constexpr option_rule known_options[] = {
    {.name = "help", .letter = 'h', .takes_value = false},
    {.name = "version", .letter = '\0', .takes_value = false},
    {.name = "subtune", .letter = 's', .takes_value = true},
    {.name = "time", .letter = 't', .takes_value = true},
    {.name = "fade", .letter = '\0', .takes_value = true},
    {.name = "rate", .letter = '\0', .takes_value = true},
    {.name = "output", .letter = 'o', .takes_value = true},
    {.name = "jobs", .letter = 'j', .takes_value = true},
    {.name = "format", .letter = '\0', .takes_value = true},
    {.name = "flac-level", .letter = '\0', .takes_value = true},
};

int usage_error(const std::string& message) {
  const std::string line = "druxplay: " + shown(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputs(usage_line, stderr);
  return static_cast<int>(druxplay_status::usage);
}

// Reads the words into `opts`; a status to end with when they say so
// (help, version, a usage error).
std::optional<int> read_options(int argc, char** argv, options& opts) {
  option_reader reader{.argc = argc, .argv = argv, .rules = known_options};
  for (option_word word = next_option(reader); word.kind != option_word::done; word = next_option(reader)) {
    if (word.kind == option_word::error) return usage_error(word.value);
    if (word.kind == option_word::operand) {
      opts.files.push_back(argv[reader.next - 1]);
      continue;
    }
    const std::string_view name = word.rule->name;
    const std::string& text = word.value;
    if (name == "help") {
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
      return exit_status(program, druxplay_status::clean);
    }
    if (name == "version") {
      std::fputs("druxplay (DRUXted) " DRUXTED_VERSION "\n", stdout);
      return exit_status(program, druxplay_status::clean);
    }
    if (name == "subtune") {
      const std::optional<int> n = read_count(text, 1, static_cast<int>(max_subtunes));
      if (!n) return usage_error("--subtune needs a subtune from 1 to 255, not " + text);
      opts.subtune = *n;
      opts.subtune_given = true;
    } else if (name == "time") {
      const std::optional<int> seconds = read_play_time(text);
      if (!seconds) return usage_error("--time needs M:SS from 0:01 to 59:59, not " + text);
      opts.seconds = *seconds;
    } else if (name == "fade") {
      const std::optional<int> ms = read_fade(text);
      if (!ms) return usage_error("--fade needs seconds from 0 to 3599, not " + text);
      opts.fade_ms = *ms;
    } else if (name == "rate") {
      const std::optional<int> rate = read_count(text, min_rate, max_rate);
      if (!rate) return usage_error("--rate needs a rate from 8000 to 192000 Hz, not " + text);
      opts.rate = *rate;
    } else if (name == "output") {
      if (text.empty()) return usage_error("--output needs a file or a folder");
      opts.output = text;
      opts.output_given = true;
    } else if (name == "jobs") {
      const std::optional<int> count = read_count(text, 1, max_jobs);
      if (!count) return usage_error("--jobs needs a number from 1 to 1024, not " + text);
      opts.jobs = *count;
    } else if (name == "format") {
      opts.format = audio_format_named(text);
      if (opts.format == audio_format::none) return usage_error("--format needs flac, ogg or wav, not " + text);
      opts.format_given = true;
    } else if (name == "flac-level") {
      const std::optional<int> level = read_count(text, 0, max_flac_level);
      if (!level) return usage_error("--flac-level needs a level from 0 to 8, not " + text);
      opts.flac_level = *level;
    }
  }
  if (opts.files.empty()) {
    std::fputs(usage_line, stderr);
    return static_cast<int>(druxplay_status::usage);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the files named

// What a file's outputs are named after: its path below DRUX-ted/, else
// below the folder it was found in (`below`, empty for a file named
// itself), else its name; without the .ted. A path below DRUX-ted/ that
// climbs out of it with ".." would put the render outside the output
// folder: the file's name stands in for it.
std::string output_stem(const std::string& path, const std::string& below) {
  std::string name = below_collection(path);
  if (climbs_out(name)) name.clear();
  if (name.empty()) name = below;
  if (name.empty()) {
    const std::size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  if (ends_with_nocase(name, ".ted") && name.size() > 4) name.resize(name.size() - 4);
  return name;
}

// The files the words name, each with the name of its outputs: a file as
// it is, a folder's .ted files below it. A folder that gives none is
// reported, and `clean` cleared.
std::vector<collection_file> collection_files(const std::vector<const char*>& words, bool& clean) {
  std::vector<collection_file> files;
  for (const char* word : words) {
    const std::string_view named_word = word;
    for (const named_file& named : ted_files_named(std::span(&word, 1))) {
      if (!named.problem.empty()) {
        report(named.path, named.problem);
        clean = false;
        continue;
      }
      // A file found below a folder: its path there.
      std::string below;
      if (named.path.size() > named_word.size() && named.path.starts_with(named_word)) {
        below = named.path.substr(named_word.size() + (named_word.back() == '/' ? 0 : 1));
      }
      collection_file file;
      file.path = named.path;
      file.name = output_stem(named.path, below);
      files.push_back(std::move(file));
    }
  }
  return files;
}

// ---------------------------------------------------------------- the choice

player_settings settings_of(const options& opts) {
  player_settings settings;
  settings.subtune = opts.subtune;
  settings.subtune_given = opts.subtune_given;
  settings.seconds = opts.seconds;
  settings.fade_ms = opts.fade_ms;
  settings.rate = opts.rate;
  settings.jobs = opts.jobs;
  settings.format = opts.format;
  settings.flac_level = opts.flac_level;
  return settings;
}

int druxplay(int argc, char** argv) {
  options opts;
  if (std::optional<int> end = read_options(argc, argv, opts)) return *end;
  catch_stop_signals();
  const player_settings settings = settings_of(opts);
  const bool to_folder = opts.output_given && (opts.output.back() == '/' || [&] {
                           struct stat info {};
                           return ::stat(opts.output.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                         }());
  if (opts.format_given && !to_folder) {
    return usage_error("--format is for -o DIR/; a file's format is its name's extension, and -o - writes WAV");
  }
  if (to_folder) {
    bool clean = true;
    std::vector<collection_file> files = collection_files(opts.files, clean);
    const druxplay_status status = render_collection(settings, files, opts.output);
    return static_cast<int>(clean || status != druxplay_status::clean ? status : druxplay_status::failed);
  }
  if (opts.files.size() > 1) return usage_error("one file to play or render; -o DIR/ renders many");
  if (opts.output_given) {
    render_output output;
    if (!output_named(opts.output, output)) {
      return usage_error("can't tell the format of " + opts.output + ": name it .wav, .flac or .ogg");
    }
    return static_cast<int>(render_one_file(settings, opts.files[0], output));
  }
  return static_cast<int>(play_on_device(settings, opts.files[0]));
}

}  // namespace

int main(int argc, char** argv) {
  // No exception leaves the program: only allocations throw.
  return run_program<druxplay_status>(program, [&] { return druxplay(argc, argv); });
}
