/*
 * Renders a subtune block by block into an audio file, either alone or as one job of a collection.
 * The render state and the sample block come from the caller, so a worker can reuse them from job
 * to job. Failures are reported where they occur, while a stop signal ends the loop without a
 * message.
 */
#include "player/file_render.h"

#include <memory>

#include "io/run_signals.h"
#include "player/player_console.h"
#include "sound/audio_file.h"

namespace {

// The samples handed to libsndfile at a time.
constexpr std::size_t write_block = 8192;

}  // namespace

bool render_to_file(const loaded_tune& tune, int subtune, const render_settings& settings, const std::string& path,
                    int format, tune_render& render, std::vector<std::int16_t>& block) {
  std::string error;
  // Started before the output is opened, so a render that can't start creates no file.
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
    if (stop_signal() != 0) return false;  // the file's destructor removes the temporary file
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
  // Looked at only after the file is finished: a tune that ran into a problem counts as failed
  // although its samples were written.
  const std::string problem = tune_problem(render.source);
  if (!problem.empty()) {
    report(tune.path, "subtune " + std::to_string(subtune) + ": " + problem);
    return false;
  }
  return true;
}

druxplay_status render_one_file(const player_settings& settings, const std::string& tune_path,
                                const std::string& output) {
  loaded_tune tune;
  if (!load_tune(tune_path, tune) || !has_subtune(tune, settings.subtune)) return druxplay_status::failed;
  auto render = std::make_unique<tune_render>();
  const int seconds = play_seconds(settings, tune, settings.subtune, true, render->source);
  std::vector<std::int16_t> block;
  const bool written = render_to_file(tune, settings.subtune, settings_for(settings, seconds), output,
                                      audio_format_for(output), *render, block);
  // By now render_to_file has returned and its audio file is destroyed, so a stop leaves no
  // temporary file behind.
  end_if_stopped();
  return written ? druxplay_status::clean : druxplay_status::failed;
}
