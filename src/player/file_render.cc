#include "player/file_render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "io/run_signals.h"
#include "play/ted_machine.h"
#include "player/player_console.h"
#include "player/render_tags.h"

namespace {

// The samples handed to the file at a time.
constexpr std::size_t write_block = 8192;

// The cycle at which a render of `frames` samples at `rate` Hz ends: a
// problem of the tune from there on is past everything it plays.
std::uint64_t end_cycle(std::uint64_t frames, int rate) {
  return frames * std::uint64_t{ted_clock_hz} / std::uint64_t(rate);
}

// Opens the stream that `output` names for writing; -1, with the message
// reported, when it cannot be. A named pipe waits here for its reader.
int open_stream(const render_output& output) {
  int fd = STDOUT_FILENO;
  if (output.path != "-") {
    do fd = ::open(output.path.c_str(), O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR && stop_signal() == 0);
    if (fd < 0) {
      report(output.path, std::string("can't open: ") + std::strerror(errno));
      return -1;
    }
  }
  if (::isatty(fd) == 1) {
    report(output.path, "is a terminal: the samples go to a file or a pipe");
    if (fd != STDOUT_FILENO) ::close(fd);
    return -1;
  }
  return fd;
}

// Closes a stream that open_stream() opened; standard output stays open.
void close_stream(int fd) {
  if (fd >= 0 && fd != STDOUT_FILENO) ::close(fd);
}

// A render that gives nothing: a reader already waiting at a named pipe gets
// its end at once rather than waiting for ever; none waiting, nothing is
// opened.
void end_waiting_reader(const render_output& output) {
  if (!output.stream || output.path == "-") return;
  struct stat info {};
  if (::stat(output.path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  const int fd = ::open(output.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

bool render_into(const player_settings& settings, const loaded_tune& tune, int subtune,
                 const render_output& output, tune_render& render, std::vector<std::int16_t>& block) {
  tune_verdict verdict;
  const int seconds = play_seconds(settings, tune, subtune, true, render.source, &verdict);
  const std::string named = "subtune " + std::to_string(subtune) + ": ";
  if (!verdict.unheard.empty()) {
    report(tune.path, named + verdict.unheard);
    return false;
  }
  const render_settings wanted = settings_for(settings, seconds);
  const std::uint64_t end = end_cycle(wanted.frames, wanted.rate);
  // A stream cannot be taken back: the tune is run through its time first,
  // which costs little beside the sound, so that a problem stops it before
  // the first byte.
  if (output.stream) {
    const std::string problem = problem_before(render.source, tune.reading, tune.bytes, subtune, end, render.writes);
    if (!problem.empty()) {
      report(tune.path, named + problem);
      return false;
    }
  }
  std::string error;
  if (!start_render(render, tune.reading, tune.bytes, subtune, wanted, error)) {
    report(tune.path, "can't resample: " + error);
    return false;
  }
  audio_tags tags;
  tags_for(tune, subtune, tags);
  audio_shape shape;
  shape.format = output.format;
  shape.rate = wanted.rate;
  shape.frames = wanted.frames;
  shape.flac_level = settings.flac_level;
  audio_file file;
  int stream_fd = -1;
  if (output.stream) {
    stream_fd = open_stream(output);
    if (stream_fd < 0) return false;
    if (!open_audio_stream(file, stream_fd, shape, tags, error)) {
      report(output.path, "can't write: " + error);
      close_stream(stream_fd);
      return false;
    }
  } else if (!open_audio_file(file, output.path, shape, tags, error)) {
    report(output.path, "can't create: " + error);
    return false;
  }
  block.resize(write_block);
  bool written = true;
  std::string problem;
  while (written && !render_done(render)) {
    if (stop_signal() != 0) {
      written = false;  // the file's destructor removes the temporary file
      break;
    }
    const std::size_t got = render_samples(render, block.data(), block.size());
    problem = tune_problem(render.source, end);
    if (!problem.empty()) break;
    if (!write_audio(file, block.data(), got, error)) {
      report(output.path, "can't write: " + error);
      written = false;
    }
  }
  if (written && problem.empty()) problem = tune_problem(render.source, end);
  if (!problem.empty()) {
    report(tune.path, named + problem);
    written = false;
  }
  if (written && !finish_audio_file(file, error)) {
    report(output.path, "can't write: " + error);
    written = false;
  }
  if (!written) abandon_audio_file(file);
  close_stream(stream_fd);
  return written;
}

}  // namespace

bool render_subtune(const player_settings& settings, const loaded_tune& tune, int subtune,
                    const render_output& output, tune_render& render, std::vector<std::int16_t>& block) {
  const bool written = render_into(settings, tune, subtune, output, render, block);
  if (!written) end_waiting_reader(output);
  return written;
}

bool output_named(const std::string& word, render_output& output) {
  output.path = word;
  output.stream = false;
  output.format = audio_format_for(word);
  struct stat info {};
  if (word == "-" || (::stat(word.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)))) {
    output.stream = true;
    if (word == "-" || output.format == audio_format::none) output.format = audio_format::wav;
  }
  return output.format != audio_format::none;
}

druxplay_status render_one_file(const player_settings& settings, const std::string& tune_path,
                                const render_output& output) {
  loaded_tune tune;
  bool written = false;
  if (load_tune(tune_path, tune) && has_subtune(tune, settings.subtune)) {
    auto render = std::make_unique<tune_render>();
    std::vector<std::int16_t> block;
    written = render_subtune(settings, tune, settings.subtune, output, *render, block);
  } else {
    end_waiting_reader(output);
  }
  end_if_stopped();
  return written ? druxplay_status::clean : druxplay_status::failed;
}
