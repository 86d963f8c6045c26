#include "player/device_play.h"

#include <SDL.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "io/run_signals.h"
#include "player/player_console.h"
#include "sound/tune_render.h"
#include "text/text_ops.h"

namespace {

// The device's buffer, in samples: about 21 ms at 48 kHz.
constexpr int device_buffer = 1024;
// How often the keys and the status line are looked at.
constexpr int poll_ms = 20;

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

// SDL's own log (the disk driver, for one, announces itself) goes nowhere:
// standard error carries druxplay's messages alone, and a failure is told
// through SDL_GetError.
void drop_sdl_log(void*, int, SDL_LogPriority, const char*) {}

// The header's title, else the file's name (the status line escapes it).
std::string tune_title(const loaded_tune& tune) {
  std::string title = decode_text_field(std::string_view(tune.reading.header.title, text_field_size));
  if (title == " ") title = std::string(last_component(tune.path));
  return title;
}

}  // namespace

druxplay_status play_on_device(const player_settings& settings, const std::string& tune_path) {
  loaded_tune tune;
  if (!load_tune(tune_path, tune) || !has_subtune(tune, settings.subtune)) return druxplay_status::failed;
  SDL_LogSetOutputFunction(drop_sdl_log, nullptr);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    report(tune.path, std::string("can't start the sound: ") + SDL_GetError());
    return druxplay_status::failed;
  }
  auto p = std::make_unique<player>();
  auto checker = std::make_unique<tune_source>();
  const std::string title = tune_title(tune);
  int subtune = settings.subtune;
  bool paused = false;
  bool quit = false;
  bool failed = false;
  int seconds = 0;
  std::string reported;
  // Starts a subtune: its length found before the device is locked, since
  // the play check's suggestion takes a moment.
  auto start = [&](int k) {
    seconds = play_seconds(settings, tune, k, false, *checker);
    std::string error;
    if (p->device != 0) SDL_LockAudioDevice(p->device);
    const bool started =
        start_render(p->render, tune.reading, tune.bytes, k, settings_for(settings, seconds), error);
    p->finished = !started;
    p->finished_at = p->callbacks;
    if (p->device != 0) SDL_UnlockAudioDevice(p->device);
    if (!started) {
      report(tune.path, "can't resample: " + error);
      failed = true;
      quit = true;
    }
    subtune = k;
    reported.clear();
  };
  // The first subtune is made ready before the device is opened: an open
  // device plays silence until it is started, as long as the play check's
  // suggestion takes.
  start(subtune);
  if (quit) {
    SDL_Quit();
    return druxplay_status::failed;
  }
  SDL_AudioSpec want{};
  want.freq = settings.rate;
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
    return druxplay_status::failed;
  }
  SDL_PauseAudioDevice(p->device, 0);
  key_reader keys;
  start_keys(keys);
  while (!quit) {
    if (stop_signal() != 0) break;
    const char key = next_key(keys, poll_ms);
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
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 * device_buffer / settings.rate + 1));
      break;
    }
    if (status_on_terminal()) {
      std::string line = title + "  subtune " + std::to_string(subtune) + "/" + std::to_string(tune.subtunes) +
                         "  " + minutes_seconds(frames / std::uint64_t(settings.rate)) + " / " +
                         (seconds == 0 ? std::string("Unlimited") : minutes_seconds(std::uint64_t(seconds)));
      if (paused) line += "  (paused)";
      show_status(line);
    }
  }
  SDL_CloseAudioDevice(p->device);
  SDL_Quit();
  stop_keys(keys);
  close_status();
  end_if_stopped();
  return failed ? druxplay_status::failed : druxplay_status::clean;
}
