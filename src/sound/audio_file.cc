#include "sound/audio_file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text/text_ops.h"

namespace {

SNDFILE* handle(const audio_file& file) { return static_cast<SNDFILE*>(file.sndfile); }

}  // namespace

int audio_format_for(std::string_view path) {
  if (ends_with_nocase(path, ".wav")) return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (ends_with_nocase(path, ".flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ends_with_nocase(path, ".ogg")) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return 0;
}

audio_file::~audio_file() { abandon_audio_file(*this); }

bool open_audio_file(audio_file& file, std::string_view path, int format, int rate, std::string& error) {
  abandon_audio_file(file);
  if (!open_streamed_output(file.output, path)) {
    error = std::strerror(errno);
    return false;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  // The descriptor stays the output's: libsndfile does not close it.
  file.sndfile = sf_open_fd(file.output.fd, SFM_WRITE, &info, SF_FALSE);
  if (!file.sndfile) {
    error = sf_strerror(nullptr);
    abandon_audio_file(file);
    return false;
  }
  return true;
}

bool write_audio(audio_file& file, const std::int16_t* samples, std::size_t count, std::string& error) {
  const sf_count_t wrote = sf_write_short(handle(file), samples, static_cast<sf_count_t>(count));
  if (wrote == static_cast<sf_count_t>(count)) return true;
  error = sf_strerror(handle(file));
  return false;
}

bool finish_audio_file(audio_file& file, std::string& error) {
  // libsndfile writes the header's final lengths at its close.
  const int closed = sf_close(handle(file));
  file.sndfile = nullptr;
  if (closed != 0) {
    error = sf_error_number(closed);
    abandon_audio_file(file);
    return false;
  }
  if (commit_streamed_output(file.output) != commit_result::written) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void abandon_audio_file(audio_file& file) {
  if (file.sndfile) sf_close(handle(file));
  file.sndfile = nullptr;
  abandon_output(file.output);
}
