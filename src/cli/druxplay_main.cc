// druxplay FILE.ted: plays a subtune of a TED music file through the sound
// device, or renders it to an audio file (-o FILE), or renders every
// subtune of many files into a folder (-o DIR/) on worker threads. This is
// the command line: its options, the usage and the choice of the three;
// src/player/ does each.
// Exit status: 0 when every file played or was written, 1 when one could
// not be (a message on standard error; the others go on), 2 for a usage
// error.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_support.h"
#include "io/run_signals.h"
#include "player/collection_render.h"
#include "player/device_play.h"
#include "player/file_render.h"
#include "player/player_console.h"
#include "sound/audio_file.h"
#include "ted/ted_format.h"
#include "text/text_ops.h"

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
    "                     or .ogg (Vorbis)\n"
    "  -o, --output DIR/  render every subtune of every FILE (folders are searched for\n"
    "                     .ted files) to DIR/PATH-N.flac, PATH the file's path below\n"
    "                     DRUX-ted/, below the folder named, or its name\n"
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
  std::vector<std::string> files;
};

// A whole decimal number from `low` to `high`, or none.
std::optional<int> read_count(std::string_view text, int low, int high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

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

struct long_option {
  const char* name;
  bool takes_value;
};

constexpr long_option long_options[] = {
    {"help", false}, {"version", false}, {"subtune", true}, {"time", true}, {"fade", true},
    {"rate", true},  {"output", true},   {"jobs", true},
};

// The long option that `name` names in full or as an unambiguous start.
const long_option* find_long_option(std::string_view name) {
  const long_option* found = nullptr;
  for (const long_option& option : long_options) {
    if (name == option.name) return &option;
    if (std::string_view(option.name).substr(0, name.size()) == name) {
      if (found) return nullptr;
      found = &option;
    }
  }
  return found;
}

// The long name of a short option that takes a value, or nullptr.
const char* short_option_name(char letter) {
  switch (letter) {
    case 's': return "subtune";
    case 't': return "time";
    case 'o': return "output";
    case 'j': return "jobs";
    default: return nullptr;
  }
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "druxplay: %s\n", message.c_str());
  std::fputs(usage_line, stderr);
  return static_cast<int>(druxplay_status::usage);
}

// Reads the words into `opts`; a status to end with when they say so
// (help, version, a usage error).
std::optional<int> read_options(int argc, char** argv, options& opts) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (options_ended || word[0] != '-' || word[1] == '\0') {
      opts.files.emplace_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      options_ended = true;
      continue;
    }
    std::string_view name;
    std::optional<std::string_view> value;
    if (word[1] == '-') {
      name = word + 2;
      if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      const long_option* option = find_long_option(name);
      if (!option) return usage_error(std::string("unknown option ") + word);
      name = option->name;
      if (option->takes_value && !value) {
        if (i + 1 == argc) return usage_error(std::string("option ") + word + " needs a value");
        value = argv[++i];
      } else if (!option->takes_value && value) {
        return usage_error(std::string("option ") + word + " takes no value");
      }
    } else if (std::strcmp(word, "-h") == 0) {
      name = "help";
    } else if (const char* long_name = short_option_name(word[1])) {
      name = long_name;
      if (word[2] != '\0') {
        value = word + 2;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usage_error(std::string("option ") + word + " needs a value");
      }
    } else {
      return usage_error(std::string("unknown option ") + word);
    }

    const std::string text = value ? std::string(*value) : std::string();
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
    }
  }
  if (opts.files.empty()) {
    std::fputs(usage_line, stderr);
    return static_cast<int>(druxplay_status::usage);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the files named

constexpr std::string_view collection_folder = "DRUX-ted";

// The path below the last DRUX-ted folder of `path`, or an empty string.
std::string below_collection(const std::string& path) {
  std::size_t found = std::string::npos;
  for (std::size_t at = 0; (at = path.find(collection_folder, at)) != std::string::npos; ++at) {
    const bool starts = at == 0 || path[at - 1] == '/';
    const std::size_t end = at + collection_folder.size();
    if (starts && end < path.size() && path[end] == '/') found = end + 1;
  }
  if (found == std::string::npos) return {};
  std::size_t from = found;
  while (from < path.size() && path[from] == '/') ++from;
  return path.substr(from);
}

// What a file's outputs are named after: its path below DRUX-ted/, else
// below the folder it was found in (`below`, empty for a file named
// itself), else its name; without the .ted.
std::string output_stem(const std::string& path, const std::string& below) {
  std::string name = below_collection(path);
  if (name.empty()) name = below;
  if (name.empty()) {
    const std::size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  if (ends_with_nocase(name, ".ted") && name.size() > 4) name.resize(name.size() - 4);
  return name;
}

struct folder_id {
  dev_t device;
  ino_t inode;
};

// Appends the .ted files below `folder`, sorted by name at each level;
// `below` is the path from the folder named on the command line. Folders
// already on the way down (a link back up) are not entered again.
void walk_folder(const std::string& folder, const std::string& below, std::vector<folder_id>& above,
                 std::vector<collection_file>& files) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    report(folder, std::string("can't open folder: ") + std::strerror(errno));
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const bool looped = std::any_of(above.begin(), above.end(), [&](const folder_id& id) {
        return id.device == info.st_dev && id.inode == info.st_ino;
      });
      if (looped) continue;
      above.push_back({info.st_dev, info.st_ino});
      walk_folder(path, below + name + "/", above, files);
      above.pop_back();
    } else if (ends_with_nocase(name, ".ted")) {
      files.push_back({path, output_stem(path, below + name)});
    }
  }
}

// The files the words name: files as they are, folders walked.
std::vector<collection_file> collection_files(const std::vector<std::string>& words) {
  std::vector<collection_file> files;
  for (const std::string& word : words) {
    struct stat info {};
    if (::stat(word.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::vector<folder_id> above{{info.st_dev, info.st_ino}};
      walk_folder(word, "", above, files);
    } else {
      files.push_back({word, output_stem(word, "")});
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
  if (to_folder) return static_cast<int>(render_collection(settings, collection_files(opts.files), opts.output));
  if (opts.files.size() > 1) return usage_error("one file to play or render; -o DIR/ renders many");
  if (opts.output_given) {
    if (audio_format_for(opts.output) == 0) {
      return usage_error("can't tell the format of " + opts.output + ": name it .wav, .flac or .ogg");
    }
    return static_cast<int>(render_one_file(settings, opts.files[0], opts.output));
  }
  return static_cast<int>(play_on_device(settings, opts.files[0]));
}

}  // namespace

int main(int argc, char** argv) {
  // No exception leaves the program: only allocations throw.
  return run_program<druxplay_status>(program, [&] { return druxplay(argc, argv); });
}
