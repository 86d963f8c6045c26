#include "sound/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/text_ops.h"

namespace {

std::atomic<unsigned> temp_serial{0};

SNDFILE* handle(const audio_file& file) { return static_cast<SNDFILE*>(file.sndfile); }

// True when the files at the two paths hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fa < 0) return false;
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  struct stat sa {};
  struct stat sb {};
  bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
              sa.st_size == sb.st_size && sb.st_nlink == 1 && sa.st_mode == sb.st_mode;
  static thread_local char buffer_a[65536];
  static thread_local char buffer_b[65536];
  while (same) {
    const ssize_t got = ::read(fa, buffer_a, sizeof buffer_a);
    if (got <= 0) {
      same = got == 0;
      break;
    }
    ssize_t got_b = 0;
    while (got_b < got) {
      const ssize_t more = ::read(fb, buffer_b + got_b, static_cast<std::size_t>(got - got_b));
      if (more <= 0) break;
      got_b += more;
    }
    same = got_b == got && std::memcmp(buffer_a, buffer_b, static_cast<std::size_t>(got)) == 0;
  }
  ::close(fa);
  ::close(fb);
  return same;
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
  file.path.assign(path);
  const std::size_t slash = file.path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : file.path.substr(0, slash + 1);
  // A hidden name of this process's own, beside the final file.
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, ".drux%ld-%u.tmp", static_cast<long>(::getpid()), temp_serial++);
    file.temp_path = dir + name;
    file.fd = ::open(file.temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) break;
    if (errno != EEXIST) {
      error = std::strerror(errno);
      file.temp_path.clear();
      return false;
    }
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  file.sndfile = sf_open_fd(file.fd, SFM_WRITE, &info, SF_FALSE);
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
  if (::close(file.fd) != 0) {
    file.fd = -1;
    error = std::strerror(errno);
    abandon_audio_file(file);
    return false;
  }
  file.fd = -1;
  if (same_bytes(file.temp_path, file.path)) {
    abandon_audio_file(file);
    return true;
  }
  if (::rename(file.temp_path.c_str(), file.path.c_str()) != 0) {
    error = std::strerror(errno);
    abandon_audio_file(file);
    return false;
  }
  file.temp_path.clear();
  return true;
}

void abandon_audio_file(audio_file& file) {
  if (file.sndfile) sf_close(handle(file));
  file.sndfile = nullptr;
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.temp_path.empty()) ::unlink(file.temp_path.c_str());
  file.temp_path.clear();
}

const char* audio_temp_path(const audio_file& file) {
  return file.temp_path.empty() ? nullptr : file.temp_path.c_str();
}
