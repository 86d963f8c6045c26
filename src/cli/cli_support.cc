#include "cli/cli_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool close_standard_output(const char* program) {
  // A write that failed earlier leaves the stream's error flag; the flush
  // tells why, as it fails again on what is still buffered.
  errno = 0;
  bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  int error = errno;
  // The first failure's reason is kept: fclose() sets `error` only when all went well until then.
  // EIO stands in when the error flag is set but no call left a reason.
  if (std::fclose(stdout) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) return true;
  std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(error != 0 ? error : EIO));
  return false;
}
