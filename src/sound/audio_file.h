// Writing rendered samples to an audio file: WAV (16-bit PCM), FLAC
// (16-bit) or Ogg (Vorbis), mono, with the tune's tags. A file goes into
// the temporary file of an output_file, so it is replaced as every other
// output is: it takes the final name only once it is written and closed
// without error, and an older file that already holds exactly the new
// bytes is left as it is. A stream (standard output, a named pipe, a
// device) is written into as it is: a WAV as the samples come, its header
// first (the length is known before the first sample), a FLAC or Ogg file
// once it is whole, from a scratch file with no name.
//
// The WAV bytes are written here (a RIFF header, the tags as a LIST INFO
// chunk, the samples); FLAC and Ogg through libsndfile, whose every read and
// write goes through here, so that a failed write says why (a full disk,
// not "Unspecified internal error"). The same samples give the same bytes
// in every format: libsndfile draws an Ogg stream's serial number from the
// clock, so it is set afterwards from the file's own contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/output_file.h"

enum class audio_format : std::uint8_t { none, wav, flac, ogg };

// The format for the path's extension (any letter case): .wav, .flac or
// .ogg; none for any other.
audio_format audio_format_for(std::string_view path);

// The format a word names: "wav", "flac" or "ogg"; none for any other.
audio_format audio_format_named(std::string_view word);

// The extension of the format's files, with its dot.
std::string_view audio_extension(audio_format format);

// FLAC's compression levels, and the one a render uses unless told.
constexpr int max_flac_level = 8;
constexpr int default_flac_level = 0;

// The tags a file carries; an empty one is left out. In a WAV file they
// are INAM, IART, ICRD, IPRD, ITRK and ICMT; in FLAC and Ogg the comments
// TITLE, ARTIST, DATE, ALBUM, TRACKNUMBER and COMMENT.
struct audio_tags {
  std::string title;
  std::string artist;
  std::string date;
  std::string album;
  std::string track_number;
  std::string comment;
};

// The largest WAV data a RIFF header can give the length of: its sizes are
// 32-bit, and the header's own bytes count in them.
constexpr std::uint64_t max_wav_data_bytes = 0xFFFFFFFFu - 4096;

// The most bytes of the tags written: a WAV's header with them stays small.
constexpr std::size_t max_tag_bytes = 1000;

struct audio_file {
  output_file output;      // a file: its temporary file
  int fd = -1;             // where the bytes go: output.fd, the stream, or the stream's scratch file
  int stream_fd = -1;      // a stream that a FLAC or Ogg file is copied into once it is whole
  bool streamed = false;   // written into a stream, not a file
  void* sndfile = nullptr;
  audio_format format = audio_format::none;
  std::string buffer;      // WAV bytes not yet written
  std::uint64_t position = 0;  // libsndfile's place in its file
  int write_error = 0;     // the errno of the first read or write that failed
  std::string page;        // a page of an Ogg file while its serial number is set; reused

  audio_file() = default;
  audio_file(const audio_file&) = delete;
  audio_file& operator=(const audio_file&) = delete;
  ~audio_file();
};

// What the file is to hold: a mono file of `frames` samples at `rate` Hz.
struct audio_shape {
  audio_format format = audio_format::wav;
  int rate = 48'000;
  std::uint64_t frames = 0;
  int flac_level = default_flac_level;
};

// Opens a temporary file that will become `path`. False, with the reason
// in `error`, when it cannot be made.
bool open_audio_file(audio_file& file, std::string_view path, const audio_shape& shape, const audio_tags& tags,
                     std::string& error);

// Starts writing into the stream open for writing at `fd`, which stays the
// caller's. False, with the reason in `error`, when it cannot be done.
bool open_audio_stream(audio_file& file, int fd, const audio_shape& shape, const audio_tags& tags,
                       std::string& error);

// Appends samples. False, with the reason in `error`, when they cannot all
// be written.
bool write_audio(audio_file& file, const std::int16_t* samples, std::size_t count, std::string& error);

// Ends the file and gives it the final name (a stream: writes out what is
// left). False, with the reason in `error`, when that fails; the temporary
// file is then removed and the older file stays as it was.
bool finish_audio_file(audio_file& file, std::string& error);

// Removes the temporary file of an unfinished file (a stream gets nothing
// more). Harmless on one that is not open.
void abandon_audio_file(audio_file& file);
