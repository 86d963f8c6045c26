/*
 * Loads a tune with its notes and decides how long a subtune plays. load_tune() has to succeed
 * first, since has_subtune() and play_seconds() rely on the subtune count and trailer it fills in.
 * play_seconds() gives whole seconds, 0 standing for Unlimited, and settings_for() turns them into
 * frames at the chosen rate.
 */
#include "player/tune_setup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/file_input.h"
#include "player/player_console.h"
#include "player/render_tags.h"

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
    // A failure that carries no error number is told as ENOENT, since strerror(0) would describe a
    // success.
    report(path, std::string("can't read: ") + std::strerror(read.error != 0 ? read.error : ENOENT));
    return false;
  }
  tune.reading = read_ted_bytes(path, tune.bytes);
  if (!tune.reading.found) {
    report(path, no_tune_problem(tune.reading));
    return false;
  }
  // A header count of 0 is taken as one subtune.
  tune.subtunes = std::max(1, int{tune.reading.header.subtune_count});
  // A notes text that cannot be read only leaves the titles to the header.
  const std::string notes = notes_path(path);
  // Clearing also drops what an earlier file left in a reused loaded_tune, so that its titles are
  // not given to this one.
  if (notes.empty() || read_info_file(notes, tune.notes).status != read_status::read) tune.notes.clear();
  return true;
}

bool has_subtune(const loaded_tune& tune, int subtune) {
  if (subtune <= tune.subtunes) return true;
  report(tune.path,
         "has no subtune " + std::to_string(subtune) + " (it has " + std::to_string(tune.subtunes) + ")");
  return false;
}

// The length in the settings wins, then the file's own play time, then the play check's
// suggestion, then default_seconds. An Unlimited subtune gets default_seconds when rendering,
// because an output file needs an end.
int play_seconds(const player_settings& settings, const loaded_tune& tune, int subtune, bool rendering,
                 tune_source& checker, tune_verdict* verdict) {
  const ted_trailer& trailer = tune.reading.trailer;
  const std::size_t at = static_cast<std::size_t>(subtune - 1);
  const std::uint16_t word = at < trailer.play_time_count ? trailer.play_times[at] : 0;
  // A word above 59:59 (which stands for Unlimited) is no play time the
  // format has: a typo of 300:00 would play five hours.
  const bool outside = settings.seconds == 0 && word > unlimited_play_time;
  int seconds = 0;
  bool find_length = false;
  if (settings.seconds != 0) {
    seconds = settings.seconds;
  } else if (word == unlimited_play_time) {
    seconds = rendering ? default_seconds : 0;
  } else if (word != 0 && !outside) {
    seconds = word;
  } else {
    find_length = true;
  }
  int suggested = 0;
  // A caller that wants a verdict gets the check even where the length is known; otherwise it runs
  // only to find a length.
  if (verdict) {
    check_tune(checker, tune.reading, tune.bytes, subtune, find_length, *verdict);
    suggested = verdict->suggested;
  } else if (find_length) {
    suggested = suggested_play_time(checker, tune.reading, tune.bytes, subtune);
  }
  if (find_length) seconds = suggested > 0 ? suggested : default_seconds;
  if (outside) {
    const std::string used = minutes_seconds(std::uint64_t(seconds));
    report(tune.path, "subtune " + std::to_string(subtune) + ": the file's play time " +
                          minutes_seconds(word) + " is outside the format, which ends at 59:59; " +
                          (suggested > 0 ? "the play check's suggestion " + used : used) + " is used");
  }
  return seconds;
}

render_settings settings_for(const player_settings& settings, int seconds) {
  render_settings s;
  s.rate = settings.rate;
  s.frames = std::uint64_t(seconds) * std::uint64_t(settings.rate);
  // The fade is at most the whole render: 2 seconds at 48000 Hz are 96000 frames, so a fade of
  // 3000 ms, 144000 frames, is cut to 96000.
  s.fade_frames = std::min(s.frames, std::uint64_t(settings.fade_ms) * std::uint64_t(settings.rate) / 1000);
  return s;
}
