#include "player/tune_setup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/file_input.h"
#include "player/player_console.h"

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
    report(path, no_tune_problem(tune.reading));
    return false;
  }
  tune.subtunes = std::max(1, int{tune.reading.header.subtune_count});
  return true;
}

bool has_subtune(const loaded_tune& tune, int subtune) {
  if (subtune <= tune.subtunes) return true;
  report(tune.path,
         "has no subtune " + std::to_string(subtune) + " (it has " + std::to_string(tune.subtunes) + ")");
  return false;
}

int play_seconds(const player_settings& settings, const loaded_tune& tune, int subtune, bool rendering,
                 tune_source& checker) {
  if (settings.seconds != 0) return settings.seconds;
  const ted_trailer& trailer = tune.reading.trailer;
  const std::size_t at = static_cast<std::size_t>(subtune - 1);
  const std::uint16_t word = at < trailer.play_time_count ? trailer.play_times[at] : 0;
  if (word == unlimited_play_time) return rendering ? default_seconds : 0;
  if (word != 0) return word;
  const int suggested = suggested_play_time(checker, tune.reading, tune.bytes, subtune);
  return suggested > 0 ? suggested : default_seconds;
}

render_settings settings_for(const player_settings& settings, int seconds) {
  render_settings s;
  s.rate = settings.rate;
  s.frames = std::uint64_t(seconds) * std::uint64_t(settings.rate);
  s.fade_frames = std::min(s.frames, std::uint64_t(settings.fade_ms) * std::uint64_t(settings.rate) / 1000);
  return s;
}
