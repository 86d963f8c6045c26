// Writing rendered samples to an audio file through libsndfile, the format
// chosen by the file's extension: .wav (16-bit PCM), .flac (16-bit) or .ogg
// (Vorbis). libsndfile writes into the temporary file of an output_file, so
// the file is replaced as every other output is: it takes the final name
// only once it is written and closed without error, and an older file that
// already holds exactly the new bytes is left as it is. The same samples
// give the same bytes in every format: libsndfile draws an Ogg stream's
// serial number from the clock, so it is set afterwards from the file's
// own contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/output_file.h"

// libsndfile's format code for the path's extension (any letter case), or
// 0 when there is none for it.
int audio_format_for(std::string_view path);

struct audio_file {
  output_file output;
  void* sndfile = nullptr;
  int format = 0;
  std::string page;  // a page of an Ogg file while its serial number is set; reused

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

// Ends the file and gives it the final name. False, with the reason in
// `error`, when that fails; the temporary file is then removed and the
// older file stays as it was.
bool finish_audio_file(audio_file& file, std::string& error);

// Removes the temporary file of an unfinished file. Harmless on one that
// is not open.
void abandon_audio_file(audio_file& file);
