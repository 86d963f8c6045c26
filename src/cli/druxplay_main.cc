// druxplay FILE.ted: plays a subtune of a TED music file through the sound
// device, or renders it to an audio file (-o FILE), or renders every
// subtune of many files into a folder (-o DIR/) on worker threads.
// Exit status: 0 when every file played or was written, 1 when one could
// not be (a message on standard error; the others go on), 2 for a usage
// error.

#include <SDL.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sound/audio_file.h"
#include "sound/tune_render.h"
#include "ted/ted_reader.h"
#include "io/file_input.h"
#include "text/text_ops.h"

#ifndef DRUXTED_VERSION
#define DRUXTED_VERSION "unknown"
#endif

namespace {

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

constexpr int status_clean = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

constexpr int max_jobs = 1024;
constexpr int default_rate = 48'000;
constexpr int min_rate = 8'000;
constexpr int max_rate = 192'000;
// The longest play time: the trailer's 59:59 (which stands for Unlimited).
constexpr int max_seconds = 3599;
constexpr int default_seconds = 180;
// The device's buffer, in samples: about 21 ms at 48 kHz.
constexpr int device_buffer = 1024;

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
  return status_usage;
}

// Writes `text` to standard output and checks that it got there.
int print_and_close(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "druxplay: standard output: %s\n", std::strerror(errno));
    return status_failed;
  }
  return status_clean;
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
    if (name == "help") return print_and_close((std::string(usage_line) + help_text).c_str());
    if (name == "version") return print_and_close("druxplay (DRUXted) " DRUXTED_VERSION "\n");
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
    return status_usage;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- stop signals

volatile sig_atomic_t stop_signal_seen = 0;

void note_stop_signal(int signal) { stop_signal_seen = signal; }

// INT, TERM, HUP and PIPE only mark the run as stopping; it stops where no
// output is half written, removes its temporary files and ends by the signal.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

bool stopping() { return stop_signal_seen != 0; }

[[noreturn]] void end_by_signal(int signal) {
  std::fflush(stdout);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

// ---------------------------------------------------------------- the console

// Control bytes other than the line feed, and the C1 controls in UTF-8, as
// \xHH, so that a title or a path cannot drive the terminal.
std::string for_terminal(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    const bool c1 = c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
      const std::size_t count = c1 ? 2 : 1;
      for (std::size_t k = 0; k < count; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        out.append("\\x").push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
      }
      at += count - 1;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The one line of status or progress on a terminal, and the messages on
// standard error, which clear the line before them and draw it again after.
struct console {
  std::mutex lock;
  bool terminal = ::isatty(STDOUT_FILENO) == 1;
  bool errors_on_terminal = ::isatty(STDERR_FILENO) == 1;
  std::string line;  // what the status line shows
};

console& the_console() {
  static console c;
  return c;
}

unsigned terminal_width() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

// The status line cut to fit the terminal, counting characters, not bytes.
std::string fitted(const std::string& line) {
  const unsigned width = terminal_width() - 1;
  unsigned characters = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
    if (++characters > width) return line.substr(0, at);
  }
  return line;
}

void draw_line_locked(console& c) {
  if (!c.terminal) return;
  std::string out(1, '\r');
  out.append(fitted(c.line)).append("\033[K");
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void show_status(const std::string& line) {
  console& c = the_console();
  std::lock_guard<std::mutex> guard(c.lock);
  if (line == c.line) return;
  c.line = line;
  draw_line_locked(c);
}

// Ends the status line for good.
void close_status() {
  console& c = the_console();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.terminal && !c.line.empty()) {
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }
  c.line.clear();
}

// A message about a file on standard error: "druxplay: PATH: WHAT".
void report(const std::string& path, const std::string& what) {
  console& c = the_console();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.terminal && !c.line.empty()) {
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }
  std::string message = "druxplay: " + path + ": " + what;
  if (c.errors_on_terminal) message = for_terminal(message);
  message.push_back('\n');
  std::fwrite(message.data(), 1, message.size(), stderr);
  if (!c.line.empty()) draw_line_locked(c);
}

std::string minutes_seconds(std::uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

// ---------------------------------------------------------------- files and play times

// A file read and its header found.
struct loaded_tune {
  std::string path;
  std::string bytes;
  ted_reading reading;
  int subtunes = 1;
};

// Reads the file; false, with the message reported, when it cannot be
// played.
bool load_tune(const std::string& path, loaded_tune& tune) {
  tune.path = path;
  const read_result read = read_file(path, tune.bytes, max_ted_file_size + 1);
  if (read.status == read_status::not_regular) {
    report(path, "not a regular file");
    return false;
  }
  if (read.status == read_status::directory) {
    report(path, "is a folder");
    return false;
  }
  if (read.status != read_status::read) {
    report(path, std::string("can't read: ") + std::strerror(read.error != 0 ? read.error : ENOENT));
    return false;
  }
  tune.reading = read_ted_bytes(path, tune.bytes);
  if (!tune.reading.found) {
    report(path, "not a TED music file");
    return false;
  }
  tune.subtunes = std::max(1, int{tune.reading.header.subtune_count});
  return true;
}

// How long a subtune plays, in seconds; 0 for no end (Unlimited, when
// playing).
int play_seconds(const options& opts, loaded_tune& tune, int subtune, bool rendering, tune_source& checker) {
  if (opts.seconds != 0) return opts.seconds;
  const ted_trailer& trailer = tune.reading.trailer;
  const std::size_t at = static_cast<std::size_t>(subtune - 1);
  const std::uint16_t word = at < trailer.play_time_count ? trailer.play_times[at] : 0;
  if (word == unlimited_play_time) return rendering ? default_seconds : 0;
  if (word != 0) return word;
  const int suggested = suggested_play_time(checker, tune.reading, tune.bytes, subtune);
  return suggested > 0 ? suggested : default_seconds;
}

render_settings settings_for(const options& opts, int seconds) {
  render_settings s;
  s.rate = opts.rate;
  s.frames = std::uint64_t(seconds) * std::uint64_t(opts.rate);
  s.fade_frames = std::min(s.frames, std::uint64_t(opts.fade_ms) * std::uint64_t(opts.rate) / 1000);
  return s;
}

// ---------------------------------------------------------------- rendering to a file

// The samples handed to libsndfile at a time.
constexpr std::size_t write_block = 8192;

// Renders one subtune into `path`; false, with the message reported, when it
// could not be written.
bool render_to_file(loaded_tune& tune, int subtune, const render_settings& settings, const std::string& path,
                    int format, tune_render& render, std::vector<std::int16_t>& block) {
  std::string error;
  if (!start_render(render, tune.reading, tune.bytes, subtune, settings, error)) {
    report(tune.path, "can't resample: " + error);
    return false;
  }
  audio_file file;
  if (!open_audio_file(file, path, format, settings.rate, error)) {
    report(path, "can't create: " + error);
    return false;
  }
  block.resize(write_block);
  while (!render_done(render)) {
    if (stopping()) return false;  // the file's destructor removes the temporary file
    const std::size_t got = render_samples(render, block.data(), block.size());
    if (!write_audio(file, block.data(), got, error)) {
      report(path, "can't write: " + error);
      return false;
    }
  }
  if (!finish_audio_file(file, error)) {
    report(path, "can't write: " + error);
    return false;
  }
  const std::string problem = tune_problem(render.source);
  if (!problem.empty()) {
    report(tune.path, "subtune " + std::to_string(subtune) + ": " + problem);
    return false;
  }
  return true;
}

int render_one(const options& opts) {
  const int format = audio_format_for(opts.output);
  if (format == 0) return usage_error("can't tell the format of " + opts.output + ": name it .wav, .flac or .ogg");
  loaded_tune tune;
  if (!load_tune(opts.files[0], tune)) return status_failed;
  if (opts.subtune > tune.subtunes) {
    report(tune.path, "has no subtune " + std::to_string(opts.subtune) + " (it has " + std::to_string(tune.subtunes) + ")");
    return status_failed;
  }
  auto render = std::make_unique<tune_render>();
  const int seconds = play_seconds(opts, tune, opts.subtune, true, render->source);
  std::vector<std::int16_t> block;
  const bool written =
      render_to_file(tune, opts.subtune, settings_for(opts, seconds), opts.output, format, *render, block);
  if (stopping()) end_by_signal(stop_signal_seen);
  return written ? status_clean : status_failed;
}

// ---------------------------------------------------------------- rendering a collection

// A file to render, and the path its outputs are named after (without
// extension).
struct collection_file {
  std::string path;
  std::string name;
};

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

// Makes the folders above `path` that are missing; failures show when the
// file is created.
void make_folders_above(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0777);
  }
}

struct render_job {
  std::size_t file;
  int subtune;
  std::string output;
};

struct collection_run {
  const options* opts;
  std::vector<collection_file> files;
  std::vector<render_job> jobs;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
};

void show_progress(const collection_run& run) {
  if (!the_console().terminal) return;
  show_status("druxplay: " + std::to_string(run.done.load()) + " of " + std::to_string(run.jobs.size()) +
              " subtunes rendered");
}

void render_worker(collection_run& run) {
  auto render = std::make_unique<tune_render>();
  loaded_tune tune;
  std::size_t loaded = SIZE_MAX;
  std::vector<std::int16_t> block;
  const int format = audio_format_for(".flac");
  for (;;) {
    if (stopping()) return;
    const std::size_t i = run.next++;
    if (i >= run.jobs.size()) return;
    const render_job& job = run.jobs[i];
    try {
      bool ok = true;
      if (loaded != job.file) {
        loaded = SIZE_MAX;
        ok = load_tune(run.files[job.file].path, tune);
        if (ok) loaded = job.file;
      }
      if (ok) {
        make_folders_above(job.output);
        const int seconds = play_seconds(*run.opts, tune, job.subtune, true, render->source);
        ok = render_to_file(tune, job.subtune, settings_for(*run.opts, seconds), job.output, format, *render, block);
      }
      if (!ok) run.failed = true;
    } catch (const std::bad_alloc&) {
      // Only allocations throw: this subtune fails, the others go on.
      report(run.files[job.file].path, "out of memory");
      run.failed = true;
      loaded = SIZE_MAX;
    }
    ++run.done;
    show_progress(run);
  }
}

int default_jobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, max_jobs));
}

int render_collection(const options& opts) {
  collection_run run;
  run.opts = &opts;
  run.files = collection_files(opts.files);
  std::string folder = opts.output;
  if (folder.back() != '/') folder.push_back('/');
  // Every file is read once here for its subtunes; the workers read it again.
  std::set<std::string> outputs;
  loaded_tune tune;
  for (std::size_t f = 0; f < run.files.size(); ++f) {
    if (stopping()) end_by_signal(stop_signal_seen);
    if (!load_tune(run.files[f].path, tune)) {
      run.failed = true;
      continue;
    }
    int first = 1;
    int last = tune.subtunes;
    if (opts.subtune_given) {
      if (opts.subtune > tune.subtunes) {
        report(tune.path, "has no subtune " + std::to_string(opts.subtune) + " (it has " +
                              std::to_string(tune.subtunes) + ")");
        run.failed = true;
        continue;
      }
      first = last = opts.subtune;
    }
    for (int k = first; k <= last; ++k) {
      std::string output = folder + run.files[f].name + "-" + std::to_string(k) + ".flac";
      if (!outputs.insert(output).second) {
        report(tune.path, "subtune " + std::to_string(k) + " would be rendered to " + output +
                              ", as a file before it was");
        run.failed = true;
        continue;
      }
      run.jobs.push_back({f, k, std::move(output)});
    }
  }
  tune = loaded_tune{};
  if (!run.jobs.empty()) ::mkdir(folder.c_str(), 0777);
  show_progress(run);
  const int jobs = opts.jobs != 0 ? opts.jobs : default_jobs();
  std::vector<std::thread> threads;
  const std::size_t count = std::min(run.jobs.size(), static_cast<std::size_t>(jobs));
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(render_worker, std::ref(run));
    } catch (const std::system_error&) {
      break;  // the threads made so far do the work
    }
  }
  if (threads.empty() && !run.jobs.empty()) render_worker(run);
  for (std::thread& thread : threads) thread.join();
  close_status();
  if (stopping()) end_by_signal(stop_signal_seen);
  return run.failed ? status_failed : status_clean;
}

// ---------------------------------------------------------------- playing

// What the device's callback and the main thread share, under the device's
// lock.
struct player {
  SDL_AudioDeviceID device = 0;
  tune_render render;
  bool finished = false;           // every sample of the subtune has been handed over
  std::uint64_t callbacks = 0;     // buffers asked for
  std::uint64_t finished_at = 0;   // the buffer that held the last samples
};

void fill_device(void* data, Uint8* stream, int length) {
  player& p = *static_cast<player*>(data);
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  const std::size_t count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
  ++p.callbacks;
  std::size_t got = 0;
  if (!p.finished) {
    got = render_samples(p.render, samples, count);
    if (render_done(p.render)) {
      p.finished = true;
      p.finished_at = p.callbacks;
    }
  }
  std::fill(samples + got, samples + count, std::int16_t{0});
}

// The terminal's settings while keys are read, given back at the end.
struct key_reader {
  bool active = false;
  termios saved{};
};

void start_keys(key_reader& keys) {
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &keys.saved) != 0) return;
  termios raw = keys.saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  keys.active = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void stop_keys(key_reader& keys) {
  if (keys.active) ::tcsetattr(STDIN_FILENO, TCSANOW, &keys.saved);
  keys.active = false;
}

// The next key pressed within `wait_ms`, or 0.
char next_key(const key_reader& keys, int wait_ms) {
  if (!keys.active) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    return 0;
  }
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, wait_ms) <= 0) return 0;
  char key = 0;
  return ::read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

std::string tune_title(const loaded_tune& tune) {
  std::string title = decode_text_field(std::string_view(tune.reading.header.title, text_field_size));
  if (title == " ") {
    const std::size_t slash = tune.path.rfind('/');
    title = slash == std::string::npos ? tune.path : tune.path.substr(slash + 1);
  }
  return for_terminal(title);
}

int play(const options& opts) {
  loaded_tune tune;
  if (!load_tune(opts.files[0], tune)) return status_failed;
  if (opts.subtune > tune.subtunes) {
    report(tune.path, "has no subtune " + std::to_string(opts.subtune) + " (it has " + std::to_string(tune.subtunes) + ")");
    return status_failed;
  }
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    report(tune.path, std::string("can't start the sound: ") + SDL_GetError());
    return status_failed;
  }
  auto p = std::make_unique<player>();
  SDL_AudioSpec want{};
  want.freq = opts.rate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = device_buffer;
  want.callback = fill_device;
  want.userdata = p.get();
  SDL_AudioSpec have{};
  // No changes allowed: the device takes the samples as they are rendered,
  // and SDL converts them where the hardware wants another format.
  p->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (p->device == 0) {
    report(tune.path, std::string("can't open the sound device: ") + SDL_GetError());
    SDL_Quit();
    return status_failed;
  }

  auto checker = std::make_unique<tune_source>();
  const std::string title = tune_title(tune);
  key_reader keys;
  start_keys(keys);
  int subtune = opts.subtune;
  bool paused = false;
  bool quit = false;
  bool failed = false;
  int seconds = 0;
  std::string reported;
  // Starts a subtune: its length found before the device is locked, since
  // the play check's suggestion takes a moment.
  auto start = [&](int k) {
    seconds = play_seconds(opts, tune, k, false, *checker);
    std::string error;
    SDL_LockAudioDevice(p->device);
    const bool started = start_render(p->render, tune.reading, tune.bytes, k, settings_for(opts, seconds), error);
    p->finished = !started;
    p->finished_at = p->callbacks;
    SDL_UnlockAudioDevice(p->device);
    if (!started) {
      report(tune.path, "can't resample: " + error);
      failed = true;
      quit = true;
    }
    subtune = k;
    reported.clear();
  };
  start(subtune);
  SDL_PauseAudioDevice(p->device, 0);
  while (!quit) {
    if (stopping()) break;
    const char key = next_key(keys, 20);
    if (key == 'q' || key == 'Q') break;
    if (key == ' ') {
      paused = !paused;
      SDL_PauseAudioDevice(p->device, paused ? 1 : 0);
    }
    if ((key == 'n' || key == 'N') && subtune < tune.subtunes) start(subtune + 1);
    if ((key == 'p' || key == 'P') && subtune > 1) start(subtune - 1);
    SDL_LockAudioDevice(p->device);
    const std::uint64_t frames = p->render.frames_out;
    // The last samples are out once the device has asked for the buffer
    // after them.
    const bool ended = p->finished && p->callbacks > p->finished_at + 1;
    const std::string problem = tune_problem(p->render.source);
    SDL_UnlockAudioDevice(p->device);
    if (!problem.empty() && reported.empty()) {
      reported = problem;
      report(tune.path, "subtune " + std::to_string(subtune) + ": " + problem);
      failed = true;
    }
    if (ended) {
      // The device plays out the buffer it holds.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 * device_buffer / opts.rate + 1));
      break;
    }
    if (the_console().terminal) {
      std::string line = title + "  subtune " + std::to_string(subtune) + "/" + std::to_string(tune.subtunes) + "  " +
                         minutes_seconds(frames / std::uint64_t(opts.rate)) + " / " +
                         (seconds == 0 ? std::string("Unlimited") : minutes_seconds(std::uint64_t(seconds)));
      if (paused) line += "  (paused)";
      show_status(line);
    }
  }
  SDL_CloseAudioDevice(p->device);
  SDL_Quit();
  stop_keys(keys);
  close_status();
  if (stopping()) end_by_signal(stop_signal_seen);
  return failed ? status_failed : status_clean;
}

int druxplay(int argc, char** argv) {
  options opts;
  if (std::optional<int> end = read_options(argc, argv, opts)) return *end;
  catch_stop_signals();
  const bool to_folder = opts.output_given && (opts.output.back() == '/' || [&] {
                           struct stat info {};
                           return ::stat(opts.output.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                         }());
  if (to_folder) return render_collection(opts);
  if (opts.files.size() > 1) return usage_error("one file to play or render; -o DIR/ renders many");
  if (opts.output_given) return render_one(opts);
  return play(opts);
}

}  // namespace

int main(int argc, char** argv) {
  // No exception leaves the program: only allocations throw.
  try {
    return druxplay(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("druxplay: out of memory\n", stderr);
    return status_failed;
  }
}
