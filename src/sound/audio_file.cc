#include "sound/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/text_ops.h"

namespace {

SNDFILE* handle(const audio_file& file) { return static_cast<SNDFILE*>(file.sndfile); }

// An Ogg page: "OggS", the version, the header type, the granule position,
// the stream's serial number, the page's number, its CRC, the count of
// segments and their lengths, then the segments.
constexpr std::string_view ogg_capture = "OggS";
constexpr std::size_t ogg_serial_at = 14;
constexpr std::size_t ogg_crc_at = 22;
constexpr std::size_t ogg_segment_count_at = 26;
constexpr std::size_t ogg_header_size = 27;

void put32le(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Ogg's CRC: the polynomial 0x04C11DB7, most significant bit first, from 0.
std::uint32_t ogg_crc(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? r << 1 ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  for (char c : bytes) crc = crc << 8 ^ table[(crc >> 24 ^ static_cast<unsigned char>(c)) & 0xFF];
  return crc;
}

// Appends the `count` bytes at `at` of the file to `out`; false at the
// file's end or an error.
bool append_from(int fd, std::uint64_t at, std::size_t count, std::string& out) {
  const std::size_t from = out.size();
  out.resize(from + count);
  for (std::size_t got = 0; got < count;) {
    const ssize_t n = ::pread(fd, out.data() + from + got, count - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `bytes` over the file from `at` on; false on an error.
bool write_at(int fd, std::uint64_t at, const std::string& bytes) {
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(at + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the whole page at `at` of the Ogg file into `page`; false where
// none is whole.
bool read_ogg_page(int fd, std::uint64_t at, std::string& page) {
  page.clear();
  if (!append_from(fd, at, ogg_header_size, page) || page.compare(0, ogg_capture.size(), ogg_capture) != 0) {
    return false;
  }
  const std::size_t segments = static_cast<unsigned char>(page[ogg_segment_count_at]);
  if (!append_from(fd, at + ogg_header_size, segments, page)) return false;
  std::size_t body = 0;
  for (std::size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(page[ogg_header_size + i]);
  return append_from(fd, at + page.size(), body, page);
}

// Gives every page of the Ogg file in `fd` (of `size` bytes) the serial
// number that its contents hash to (FNV-1a of all but the serial numbers
// and CRCs), and its CRC anew; a page at a time, in `page`.
bool set_ogg_serial(int fd, std::uint64_t size, std::string& page, std::string& error) {
  std::uint32_t serial = 2166136261u;
  for (std::uint64_t at = 0; at < size; at += page.size()) {
    if (!read_ogg_page(fd, at, page)) {
      error = "libsndfile wrote no whole Ogg page";
      return false;
    }
    for (std::size_t i = 0; i < page.size(); ++i) {
      const bool stamped = (i >= ogg_serial_at && i < ogg_serial_at + 4) || (i >= ogg_crc_at && i < ogg_crc_at + 4);
      if (!stamped) serial = (serial ^ static_cast<unsigned char>(page[i])) * 16777619u;
    }
  }
  for (std::uint64_t at = 0; at < size; at += page.size()) {
    if (!read_ogg_page(fd, at, page)) {
      error = "libsndfile wrote no whole Ogg page";
      return false;
    }
    put32le(page, ogg_serial_at, serial);
    put32le(page, ogg_crc_at, 0);
    put32le(page, ogg_crc_at, ogg_crc(page));
    if (!write_at(fd, at, page)) {
      error = std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
  }
  return true;
}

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
  file.format = format;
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
  if ((file.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
    struct stat info {};
    if (::fstat(file.output.fd, &info) != 0) {
      error = std::strerror(errno);
      abandon_audio_file(file);
      return false;
    }
    if (!set_ogg_serial(file.output.fd, static_cast<std::uint64_t>(info.st_size), file.page, error)) {
      abandon_audio_file(file);
      return false;
    }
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
