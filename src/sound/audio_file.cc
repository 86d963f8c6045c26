#include "sound/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/text_ops.h"

namespace {

SNDFILE* handle(const audio_file& file) { return static_cast<SNDFILE*>(file.sndfile); }

// The reason of a failed call: the errno of the write or read that failed
// under it, where there was one, else `fallback`.
std::string reason(const audio_file& file, const char* fallback) {
  return file.write_error != 0 ? std::strerror(file.write_error) : std::string(fallback);
}

// ---------------------------------------------------------------- writing a descriptor

// Writes all of `bytes` at the descriptor's place; false, with errno, when
// they cannot all be written.
bool write_all(int fd, std::string_view bytes) {
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    put += static_cast<std::size_t>(n);
  }
  return true;
}

// WAV bytes are gathered and written a block at a time.
constexpr std::size_t wav_block = 64 * 1024;

bool flush_wav(audio_file& file) {
  if (file.buffer.empty()) return true;
  if (!write_all(file.fd, file.buffer)) {
    if (file.write_error == 0) file.write_error = errno;
    return false;
  }
  file.buffer.clear();
  return true;
}

// ---------------------------------------------------------------- the WAV header

void put16(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void put32(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

constexpr unsigned wav_pcm = 1;
constexpr unsigned wav_bits = 16;
constexpr unsigned wav_frame_bytes = 2;  // mono, 16 bits
constexpr std::uint64_t wav_fmt_size = 16;

// The LIST INFO chunk of the tags, empty when there is none: each tag a
// sub-chunk of its text and a NUL, padded to an even length.
std::string wav_info_chunk(const audio_tags& tags) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"INAM", &tags.title}, {"IART", &tags.artist},       {"ICRD", &tags.date},
      {"IPRD", &tags.album}, {"ITRK", &tags.track_number}, {"ICMT", &tags.comment},
  };
  std::string body = "INFO";
  for (const auto& [id, text] : fields) {
    if (text->empty()) continue;
    const std::string_view value = std::string_view(*text).substr(0, max_tag_bytes);
    body.append(id);
    put32(body, value.size() + 1);
    body.append(value).push_back('\0');
    if (body.size() % 2 != 0) body.push_back('\0');
  }
  if (body.size() == 4) return {};
  std::string chunk = "LIST";
  put32(chunk, body.size());
  return chunk + body;
}

// The header of a WAV file of `frames` samples, up to the first sample;
// false when its data would be more than a RIFF file can give the length of.
bool wav_header(const audio_shape& shape, const audio_tags& tags, std::string& out) {
  const std::uint64_t data = shape.frames * wav_frame_bytes;
  if (data > max_wav_data_bytes) return false;
  const std::string info = wav_info_chunk(tags);
  out.clear();
  out.append("RIFF");
  put32(out, 4 + (8 + wav_fmt_size) + info.size() + 8 + data);
  out.append("WAVE");
  out.append("fmt ");
  put32(out, wav_fmt_size);
  put16(out, wav_pcm);
  put16(out, 1);
  put32(out, static_cast<std::uint64_t>(shape.rate));
  put32(out, static_cast<std::uint64_t>(shape.rate) * wav_frame_bytes);
  put16(out, wav_frame_bytes);
  put16(out, wav_bits);
  out.append(info);
  out.append("data");
  put32(out, data);
  return true;
}

// ---------------------------------------------------------------- libsndfile's file

// libsndfile reads and writes its file at a place of its own through these,
// with pread and pwrite on the descriptor; the first failure's errno is
// kept.
sf_count_t vio_length(void* data) {
  auto& file = *static_cast<audio_file*>(data);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return -1;
  return static_cast<sf_count_t>(info.st_size);
}

sf_count_t vio_seek(sf_count_t offset, int whence, void* data) {
  auto& file = *static_cast<audio_file*>(data);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<sf_count_t>(file.position);
  if (whence == SEEK_END) base = vio_length(data);
  if (base < 0 || base + offset < 0) return -1;
  file.position = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

sf_count_t vio_read(void* to, sf_count_t count, void* data) {
  auto& file = *static_cast<audio_file*>(data);
  sf_count_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(file.fd, static_cast<char*>(to) + got, static_cast<std::size_t>(count - got),
                              static_cast<off_t>(file.position));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && file.write_error == 0) file.write_error = errno;
    if (n <= 0) break;
    got += n;
    file.position += static_cast<std::uint64_t>(n);
  }
  return got;
}

sf_count_t vio_write(const void* from, sf_count_t count, void* data) {
  auto& file = *static_cast<audio_file*>(data);
  sf_count_t put = 0;
  while (put < count) {
    const ssize_t n = ::pwrite(file.fd, static_cast<const char*>(from) + put, static_cast<std::size_t>(count - put),
                               static_cast<off_t>(file.position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (file.write_error == 0) file.write_error = n < 0 ? errno : EIO;
      break;
    }
    put += n;
    file.position += static_cast<std::uint64_t>(n);
  }
  return put;
}

sf_count_t vio_tell(void* data) { return static_cast<sf_count_t>(static_cast<audio_file*>(data)->position); }

SF_VIRTUAL_IO file_io = {vio_length, vio_seek, vio_read, vio_write, vio_tell};

int sndfile_format(audio_format format) {
  return format == audio_format::flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
}

// Opens libsndfile on file.fd, with the tags and the compression level.
bool open_sndfile(audio_file& file, const audio_shape& shape, const audio_tags& tags, std::string& error) {
  SF_INFO info{};
  info.samplerate = shape.rate;
  info.channels = 1;
  info.format = sndfile_format(shape.format);
  file.position = 0;
  file.sndfile = sf_open_virtual(&file_io, SFM_WRITE, &info, &file);
  if (!file.sndfile) {
    error = reason(file, sf_strerror(nullptr));
    return false;
  }
  if (shape.format == audio_format::flac) {
    // libsndfile takes the level as a fraction of the highest.
    double level = double(shape.flac_level) / max_flac_level;
    sf_command(handle(file), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  const std::pair<int, const std::string*> fields[] = {
      {SF_STR_TITLE, &tags.title}, {SF_STR_ARTIST, &tags.artist},       {SF_STR_DATE, &tags.date},
      {SF_STR_ALBUM, &tags.album}, {SF_STR_TRACKNUMBER, &tags.track_number}, {SF_STR_COMMENT, &tags.comment},
  };
  for (const auto& [id, text] : fields) {
    if (!text->empty()) sf_set_string(handle(file), id, text->substr(0, max_tag_bytes).c_str());
  }
  return true;
}

// A scratch file with no name for a FLAC or Ogg file that goes into a
// stream once it is whole.
int scratch_file() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
#ifdef O_TMPFILE
  const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = std::string(folder) + "/druxplay-XXXXXX";
  const int named = ::mkstemp(name.data());
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

// ---------------------------------------------------------------- the comments' names

// libsndfile writes the comments' names of a FLAC file in small letters and
// Ogg's TRACKNUMBER as "Tracknumber"; readers take any case, and they are
// given in capitals, as soxi -a and metaflac --list then show them. The
// comments are a Vorbis comment structure: a 32-bit length and the vendor,
// a 32-bit count, then per comment a 32-bit length and NAME=value. It is
// read as it comes, in pieces, and its names are set in place: the lengths
// stay as they are.
struct comment_names {
  enum class stage : std::uint8_t { skip, vendor_length, vendor, count, length, name, value, done };
  stage now = stage::vendor_length;
  std::uint64_t left = 0;      // bytes of the stage still to come
  std::uint32_t number = 0;    // the length or count being read
  unsigned number_bytes = 0;
  std::uint32_t comments = 0;  // comments still to come
};

// A structure that follows `skip` bytes (an Ogg packet's type and "vorbis").
comment_names names_after(std::uint64_t skip) {
  comment_names names;
  if (skip != 0) {
    names.now = comment_names::stage::skip;
    names.left = skip;
  }
  return names;
}

bool names_done(const comment_names& names) { return names.now == comment_names::stage::done; }

// The stage after a comment: the next one's length, or the end.
comment_names::stage next_comment(comment_names& names) {
  return --names.comments == 0 ? comment_names::stage::done : comment_names::stage::length;
}

// Takes the next `count` bytes of the structure, setting its names in
// capitals.
void capitalise_names(comment_names& names, char* bytes, std::size_t count) {
  using stage = comment_names::stage;
  for (std::size_t i = 0; i < count && names.now != stage::done; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (names.now) {
      case stage::skip:
        if (--names.left == 0) names.now = stage::vendor_length;
        break;
      case stage::vendor:
        if (--names.left == 0) names.now = stage::count;
        break;
      case stage::name:
      case stage::value:
        if (names.now == stage::name && byte == '=') {
          names.now = stage::value;
        } else if (names.now == stage::name && byte >= 'a' && byte <= 'z') {
          bytes[i] = static_cast<char>(byte - 'a' + 'A');
        }
        if (--names.left == 0) names.now = next_comment(names);
        break;
      case stage::vendor_length:
      case stage::count:
      case stage::length: {
        names.number |= std::uint32_t{byte} << (8 * names.number_bytes);
        if (++names.number_bytes < 4) break;
        const std::uint32_t number = names.number;
        names.number = 0;
        names.number_bytes = 0;
        if (names.now == stage::count) {
          names.comments = number;
          names.now = number == 0 ? stage::done : stage::length;
        } else {
          names.left = number;
          const bool vendor = names.now == stage::vendor_length;
          if (number == 0) {
            names.now = vendor ? stage::count : next_comment(names);
          } else {
            names.now = vendor ? stage::vendor : stage::name;
          }
        }
        break;
      }
      case stage::done:
        break;
    }
  }
}

// A FLAC file's metadata blocks: "fLaC", then blocks of a byte of the last
// flag and the type and a 24-bit length (most significant byte first).
constexpr std::string_view flac_marker = "fLaC";
constexpr unsigned flac_vorbis_comment = 4;
constexpr std::size_t flac_block_header = 4;

bool append_from(int fd, std::uint64_t at, std::size_t count, std::string& out);
bool write_at(int fd, std::uint64_t at, const std::string& bytes);

// Sets the names of the FLAC file's comments in capitals, in place.
bool capitalise_flac_names(int fd, std::string& block, std::string& error) {
  block.clear();
  if (!append_from(fd, 0, flac_marker.size(), block) || block != flac_marker) {
    error = "libsndfile wrote no FLAC file";
    return false;
  }
  for (std::uint64_t at = flac_marker.size();;) {
    block.clear();
    if (!append_from(fd, at, flac_block_header, block)) return true;
    const auto type = static_cast<unsigned char>(block[0]) & 0x7Fu;
    const bool last = (static_cast<unsigned char>(block[0]) & 0x80u) != 0;
    const std::size_t length = std::size_t{static_cast<unsigned char>(block[1])} << 16 |
                               std::size_t{static_cast<unsigned char>(block[2])} << 8 |
                               static_cast<unsigned char>(block[3]);
    if (type == flac_vorbis_comment) {
      block.clear();
      if (!append_from(fd, at + flac_block_header, length, block)) return true;
      comment_names names = names_after(0);
      capitalise_names(names, block.data(), block.size());
      if (!write_at(fd, at + flac_block_header, block)) {
        error = std::strerror(errno != 0 ? errno : EIO);
        return false;
      }
      return true;
    }
    if (last) return true;
    at += flac_block_header + length;
  }
}

// Copies the whole scratch file into the stream.
bool copy_scratch(audio_file& file) {
  std::string& piece = file.page;
  piece.resize(wav_block);
  for (std::uint64_t at = 0;;) {
    const ssize_t n = ::pread(file.fd, piece.data(), piece.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.write_error = errno;
      return false;
    }
    if (n == 0) return true;
    if (!write_all(file.stream_fd, std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
      file.write_error = errno;
      return false;
    }
    at += static_cast<std::uint64_t>(n);
  }
}

void close_descriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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

// The comment header, the stream's second packet, begins its second page
// (the first holds the identification header alone): its type and
// "vorbis", then the comments.
constexpr std::uint64_t ogg_comment_header = 7;

// Sets the names of the comments in capitals where the page holds them.
void capitalise_ogg_names(comment_names& names, std::string& page, bool first) {
  if (first || names_done(names)) return;
  const std::size_t body = ogg_header_size + static_cast<unsigned char>(page[ogg_segment_count_at]);
  capitalise_names(names, page.data() + body, page.size() - body);
}

// Gives every page of the Ogg file in `fd` (of `size` bytes) the serial
// number that its contents hash to (FNV-1a of all but the serial numbers
// and CRCs), and its CRC anew; a page at a time, in `page`.
bool set_ogg_serial(int fd, std::uint64_t size, std::string& page, std::string& error) {
  std::uint32_t serial = 2166136261u;
  comment_names names = names_after(ogg_comment_header);
  for (std::uint64_t at = 0; at < size; at += page.size()) {
    if (!read_ogg_page(fd, at, page)) {
      error = "libsndfile wrote no whole Ogg page";
      return false;
    }
    capitalise_ogg_names(names, page, at == 0);
    for (std::size_t i = 0; i < page.size(); ++i) {
      const bool stamped = (i >= ogg_serial_at && i < ogg_serial_at + 4) || (i >= ogg_crc_at && i < ogg_crc_at + 4);
      if (!stamped) serial = (serial ^ static_cast<unsigned char>(page[i])) * 16777619u;
    }
  }
  names = names_after(ogg_comment_header);
  for (std::uint64_t at = 0; at < size; at += page.size()) {
    if (!read_ogg_page(fd, at, page)) {
      error = "libsndfile wrote no whole Ogg page";
      return false;
    }
    capitalise_ogg_names(names, page, at == 0);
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

audio_format audio_format_for(std::string_view path) {
  if (ends_with_nocase(path, ".wav")) return audio_format::wav;
  if (ends_with_nocase(path, ".flac")) return audio_format::flac;
  if (ends_with_nocase(path, ".ogg")) return audio_format::ogg;
  return audio_format::none;
}

audio_format audio_format_named(std::string_view word) {
  if (word == "wav") return audio_format::wav;
  if (word == "flac") return audio_format::flac;
  if (word == "ogg") return audio_format::ogg;
  return audio_format::none;
}

std::string_view audio_extension(audio_format format) {
  switch (format) {
    case audio_format::wav:
      return ".wav";
    case audio_format::flac:
      return ".flac";
    case audio_format::ogg:
      return ".ogg";
    case audio_format::none:
      break;
  }
  return "";
}

audio_file::~audio_file() { abandon_audio_file(*this); }

namespace {

// Starts the file on file.fd, open and empty.
bool start_audio(audio_file& file, const audio_shape& shape, const audio_tags& tags, std::string& error) {
  file.format = shape.format;
  file.write_error = 0;
  file.buffer.clear();
  if (shape.format != audio_format::wav) return open_sndfile(file, shape, tags, error);
  if (!wav_header(shape, tags, file.buffer)) {
    error = "longer than 4 GiB, more than a WAV file holds";
    return false;
  }
  return true;
}

}  // namespace

bool open_audio_file(audio_file& file, std::string_view path, const audio_shape& shape, const audio_tags& tags,
                     std::string& error) {
  abandon_audio_file(file);
  if (!open_streamed_output(file.output, path)) {
    error = std::strerror(errno);
    return false;
  }
  file.fd = file.output.fd;
  file.streamed = false;
  if (!start_audio(file, shape, tags, error)) {
    abandon_audio_file(file);
    return false;
  }
  return true;
}

bool open_audio_stream(audio_file& file, int fd, const audio_shape& shape, const audio_tags& tags,
                       std::string& error) {
  abandon_audio_file(file);
  file.streamed = true;
  if (shape.format == audio_format::wav) {
    file.fd = fd;
  } else {
    file.stream_fd = fd;
    file.fd = scratch_file();
    if (file.fd < 0) {
      error = std::string("can't make a scratch file: ") + std::strerror(errno);
      file.stream_fd = -1;
      return false;
    }
  }
  if (!start_audio(file, shape, tags, error)) {
    abandon_audio_file(file);
    return false;
  }
  return true;
}

bool write_audio(audio_file& file, const std::int16_t* samples, std::size_t count, std::string& error) {
  if (file.format == audio_format::wav) {
    for (std::size_t i = 0; i < count; ++i) put16(file.buffer, static_cast<std::uint16_t>(samples[i]));
    if (file.buffer.size() >= wav_block && !flush_wav(file)) {
      error = reason(file, "write error");
      return false;
    }
    return true;
  }
  const sf_count_t wrote = sf_write_short(handle(file), samples, static_cast<sf_count_t>(count));
  if (wrote == static_cast<sf_count_t>(count) && file.write_error == 0) return true;
  error = reason(file, sf_strerror(handle(file)));
  return false;
}

bool finish_audio_file(audio_file& file, std::string& error) {
  bool ok = true;
  if (file.format == audio_format::wav) {
    ok = flush_wav(file);
    if (!ok) error = reason(file, "write error");
  } else {
    // libsndfile writes the header's final lengths at its close.
    const int closed = sf_close(handle(file));
    file.sndfile = nullptr;
    if (closed != 0 || file.write_error != 0) {
      error = reason(file, sf_error_number(closed));
      ok = false;
    }
    if (ok && file.format == audio_format::flac && !capitalise_flac_names(file.fd, file.page, error)) ok = false;
    if (ok && file.format == audio_format::ogg) {
      struct stat info {};
      if (::fstat(file.fd, &info) != 0) {
        error = std::strerror(errno);
        ok = false;
      } else if (!set_ogg_serial(file.fd, static_cast<std::uint64_t>(info.st_size), file.page, error)) {
        ok = false;
      }
    }
    if (ok && file.streamed && !copy_scratch(file)) {
      error = reason(file, "write error");
      ok = false;
    }
  }
  if (!ok) {
    abandon_audio_file(file);
    return false;
  }
  if (file.streamed) {
    if (file.stream_fd >= 0) close_descriptor(file.fd);  // the scratch file
    file.fd = file.stream_fd = -1;
    return true;
  }
  file.fd = -1;
  if (commit_streamed_output(file.output) != commit_result::written) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void abandon_audio_file(audio_file& file) {
  if (file.sndfile) sf_close(handle(file));
  file.sndfile = nullptr;
  file.buffer.clear();
  if (file.streamed) {
    if (file.stream_fd >= 0) close_descriptor(file.fd);  // the scratch file; the stream stays the caller's
    file.fd = file.stream_fd = -1;
    file.streamed = false;
    return;
  }
  file.fd = -1;
  abandon_output(file.output);
}
