// The engine of druxsite's page: druxplay's rendering (the play check's
// machine and subtune driver, the chip's sound, the resampler) behind a few
// C functions for the page's script, built for WebAssembly with Emscripten.
// Each of a few slots holds a file and renders one of its subtunes; the
// page plays from one and renders for window.druxsite.render() in another.
// The samples are druxplay's 16-bit ones as floats (sample / 32768), so
// that the page plays exactly what druxplay writes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/tune_render.h"
#include "ted/ted_reader.h"

namespace {

struct engine_slot {
  std::string bytes;
  ted_reading reading;
  tune_render render;
  std::vector<std::int16_t> samples;
  bool loaded = false;
  bool started = false;
};

constexpr int slot_count = 4;
std::array<engine_slot, slot_count>* slots = nullptr;

engine_slot* slot_at(int slot) {
  if (slot < 0 || slot >= slot_count) return nullptr;
  if (slots == nullptr) slots = new std::array<engine_slot, slot_count>();
  return &(*slots)[static_cast<std::size_t>(slot)];
}

}  // namespace

extern "C" {

// Takes the bytes of a TED music file into `slot`; its subtune count, or 0
// when it holds no TED music header.
int drux_load(int slot, const std::uint8_t* bytes, int size) {
  engine_slot* s = slot_at(slot);
  if (s == nullptr || size < 0) return 0;
  s->bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  s->reading = read_ted_bytes("tune.ted", s->bytes);
  s->loaded = s->reading.found;
  s->started = false;
  if (!s->loaded) return 0;
  return s->reading.header.subtune_count > 0 ? int{s->reading.header.subtune_count} : 1;
}

// Starts subtune `subtune` (from 1) at `rate` Hz for `seconds` (0: no end),
// faded out over its last `fade_ms` milliseconds, as druxplay does; 1 when
// it started.
int drux_start(int slot, int subtune, int rate, int seconds, int fade_ms) {
  engine_slot* s = slot_at(slot);
  if (s == nullptr || !s->loaded || subtune < 1 || rate < 8'000 || rate > 192'000 || seconds < 0 || fade_ms < 0) {
    return 0;
  }
  render_settings settings;
  settings.rate = rate;
  settings.frames = std::uint64_t(seconds) * std::uint64_t(rate);
  settings.fade_frames = std::min(settings.frames, std::uint64_t(fade_ms) * std::uint64_t(rate) / 1000);
  std::string error;
  s->started = start_render(s->render, s->reading, s->bytes, subtune, settings, error);
  return s->started ? 1 : 0;
}

// Renders up to `count` samples into `out` as floats from -1 to 1; how
// many, fewer only at the subtune's end.
int drux_render(int slot, float* out, int count) {
  engine_slot* s = slot_at(slot);
  if (s == nullptr || !s->started || count <= 0) return 0;
  s->samples.resize(static_cast<std::size_t>(count));
  const std::size_t done = render_samples(s->render, s->samples.data(), s->samples.size());
  for (std::size_t i = 0; i < done; ++i) out[i] = static_cast<float>(s->samples[i]) / 32768.0f;
  return static_cast<int>(done);
}

// Renders `count` samples and drops them: the way to a later place, at the
// engine's speed; how many, fewer only at the end.
int drux_skip(int slot, int count) {
  engine_slot* s = slot_at(slot);
  if (s == nullptr || !s->started || count <= 0) return 0;
  s->samples.resize(static_cast<std::size_t>(count));
  return static_cast<int>(render_samples(s->render, s->samples.data(), s->samples.size()));
}

// 1 once a problem of the play check has stopped the subtune (it plays
// silence from there), else 0.
int drux_stopped(int slot) {
  engine_slot* s = slot_at(slot);
  return s != nullptr && s->started && !tune_problem(s->render.source).empty() ? 1 : 0;
}

}  // extern "C"
