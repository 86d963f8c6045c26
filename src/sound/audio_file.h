// Writing rendered samples to an audio file through libsndfile, the format
// chosen by the file's extension: .wav (16-bit PCM), .flac (16-bit) or .ogg
// (Vorbis). The samples go to a temporary file beside the final one, which
// takes the final name only once it is written and closed without error,
// so that an older file of that name is either kept whole or replaced
// whole; an older file that already holds exactly the new bytes is left as
// it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// libsndfile's format code for the path's extension (any letter case), or
// 0 when there is none for it.
int audio_format_for(std::string_view path);

struct audio_file {
  std::string path;       // the final path
  std::string temp_path;  // the temporary file, while it is written
  void* sndfile = nullptr;
  int fd = -1;

  audio_file() = default;
  audio_file(const audio_file&) = delete;
  audio_file& operator=(const audio_file&) = delete;
  ~audio_file();
};

// Opens a temporary file for a mono file of `format` at `rate` Hz that will
// become `path`. False, with the reason in `error`, when it cannot be made.
bool open_audio_file(audio_file& file, std::string_view path, int format, int rate, std::string& error);

// Appends samples. False, with the reason in `error`, when they cannot all
// be written.
bool write_audio(audio_file& file, const std::int16_t* samples, std::size_t count, std::string& error);

// Closes the temporary file and gives it the final name. False, with the
// reason in `error`, when that fails; the temporary file is then removed
// and the older file stays as it was.
bool finish_audio_file(audio_file& file, std::string& error);

// Removes the temporary file of an unfinished file. Harmless on one that
// is not open.
void abandon_audio_file(audio_file& file);

// The temporary file being written, if any, for removal by a signal
// handler: a path that stays valid while the file is open, or nullptr.
const char* audio_temp_path(const audio_file& file);
