// Runs the built programs on every case folder under E2E_CASES_DIR.
//
// A case folder holds:
//   program          which program runs: DRUXted (the default), tedinfo or
//                    druxcheck
//   args             the words after the program's name, one per line (required)
//   input/           the starting tree of the working directory; NAME.hex files
//                    are decoded and written as NAME
//   setup            a bash script run in the working directory after the copy
//   stdout           the expected standard output, byte for byte (required)
//   stderr           the expected standard error, byte for byte (default: empty)
//   status           the expected exit status in decimal (required)
//   expected/        files that must exist afterwards with exactly these bytes
//   tree             every path in the working directory afterwards, sorted
//   unordered        stdout is compared as a multiset of lines, each running
//                    number of "N:Input:" checked against the files written
//                    before it, and stderr as a multiset of lines (the walk
//                    takes entries in the order the file system lists them)
//   file-size-limit  RLIMIT_FSIZE for the run, with SIGXFSZ ignored
//   open-file-limit  RLIMIT_NOFILE for the run
//   address-space-limit  RLIMIT_AS for the run, in bytes (the case is skipped
//                    in a sanitizer build, whose runtime needs far more)
//   unprivileged     the program runs without root's right to read and write
//                    anything: as root, the working tree is handed to user and
//                    group 65534 after the setup and the program runs as them
//                    (through setpriv); otherwise it runs as the user it is
//
// With E2E_UPDATE=1 in the environment the runner compares nothing: it runs
// each selected case (--gtest_filter) and writes its stdout, status, stderr
// (when there is any), tree and expected/ files from what the run did, for
// review before they are committed. expected/ then holds every plain file of
// the output folders below a megabyte; binary files are written as NAME.hex.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef E2E_CASES_DIR
#error "E2E_CASES_DIR must name the folder of case folders"
#endif
#ifndef DRUXTED_BINARY
#error "DRUXTED_BINARY must name the program under test"
#endif
#ifndef TEDINFO_BINARY
#error "TEDINFO_BINARY must name the read-back program"
#endif
#ifndef REPO_DIR
#error "REPO_DIR must name the repository's root"
#endif

namespace fs = std::filesystem;

namespace {

// A run that takes longer than this is taken to hang (a walk that never ends).
constexpr int kRunDeadlineSeconds = 120;
// Output beyond this is taken as a runaway loop; the process is killed.
constexpr std::size_t kOutputCap = 64u * 1024u * 1024u;

// ---------------------------------------------------------------------------
// Files and hexadecimal text

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return data.str();
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal byte pairs; white space is ignored and '#' starts a comment
// that runs to the end of the line.
bool decode_hex(const std::string& text, std::string& bytes, std::string& error) {
  bytes.clear();
  int pending = -1;
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') continue;
    int digit = hex_digit(c);
    if (digit < 0) {
      error = "line " + std::to_string(line) + ": '" + std::string(1, static_cast<char>(c)) +
              "' is not a hexadecimal digit";
      return false;
    }
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back(static_cast<char>(pending * 16 + digit));
      pending = -1;
    }
  }
  if (pending >= 0) {
    error = "odd number of hexadecimal digits";
    return false;
  }
  return true;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The bytes of a file of a case folder, decoded when its name ends in ".hex".
bool load_case_file(const fs::path& path, std::string& bytes, std::string& error) {
  std::optional<std::string> raw = read_file(path);
  if (!raw) {
    error = "cannot read " + path.string();
    return false;
  }
  if (!ends_with(path.filename().string(), ".hex")) {
    bytes = std::move(*raw);
    return true;
  }
  std::string why;
  if (!decode_hex(*raw, bytes, why)) {
    error = path.string() + ": " + why;
    return false;
  }
  return true;
}

std::string strip_hex_suffix(const std::string& name) {
  return ends_with(name, ".hex") ? name.substr(0, name.size() - 4) : name;
}

// ---------------------------------------------------------------------------
// Readable renderings for failure messages

// A string in double quotes with control and non-ASCII bytes escaped; very
// long strings are cut, saying how much was left out.
std::string shown(const std::string& bytes) {
  constexpr std::size_t kShownBytes = 400;
  std::string out = "\"";
  for (char byte : bytes.substr(0, kShownBytes)) {
    const auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  if (bytes.size() > kShownBytes)
    out += " ... (" + std::to_string(bytes.size() - kShownBytes) + " more bytes)";
  return out;
}

// Lines including their line feed; a last piece without one is a line too.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

std::string render_text(const std::string& text) {
  constexpr std::size_t kRenderedLines = 40;
  if (text.empty()) return "    (empty)\n";
  std::vector<std::string> lines = split_lines(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < kRenderedLines; ++i)
    out += "    " + shown(lines[i]) + "\n";
  if (lines.size() > kRenderedLines)
    out += "    ... (" + std::to_string(lines.size() - kRenderedLines) + " more lines)\n";
  return out;
}

std::string hex_window(const std::string& bytes, std::size_t centre) {
  std::size_t from = centre >= 8 ? centre - 8 : 0;
  std::size_t to = std::min(bytes.size(), centre + 9);
  std::string out;
  char item[32];
  std::snprintf(item, sizeof item, "@%zu:", from);
  out += item;
  for (std::size_t i = from; i < to; ++i) {
    std::snprintf(item, sizeof item, i == centre ? " [%02X]" : " %02X",
                  static_cast<unsigned char>(bytes[i]));
    out += item;
  }
  if (centre >= bytes.size()) out += " [end]";
  return out;
}

// ---------------------------------------------------------------------------
// Processes

struct RunResult {
  bool started = false;
  std::string failure;  // why it did not start or did not end normally
  int exit_status = -1;
  std::string out;
  std::string err;
};

struct RunRequest {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  fs::path cwd;
  std::optional<unsigned long long> file_size_limit;
  std::optional<unsigned long long> open_file_limit;
  std::optional<unsigned long long> address_space_limit;
};

bool set_limit(int resource, unsigned long long value) {
  struct rlimit limit;
  limit.rlim_cur = static_cast<rlim_t>(value);
  limit.rlim_max = static_cast<rlim_t>(value);
  return setrlimit(resource, &limit) == 0;
}

std::vector<char*> c_strings(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& word : words) out.push_back(word.data());
  out.push_back(nullptr);
  return out;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Runs the program with stdin from /dev/null, collecting stdout and stderr
// through pipes that are drained together, so that neither can fill and block.
RunResult run_process(RunRequest request) {
  RunResult result;
  std::vector<char*> argv = c_strings(request.argv);
  std::vector<char*> envp = c_strings(request.env);
  const std::string cwd = request.cwd.string();

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int exec_pipe[2] = {-1, -1};  // carries errno when the exec fails
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(exec_pipe, O_CLOEXEC) != 0) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    for (int* p : {out_pipe, err_pipe, exec_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    return result;
  }

  pid_t pid = fork();
  if (pid < 0) {
    result.failure = std::string("fork: ") + std::strerror(errno);
    for (int* p : {out_pipe, err_pipe, exec_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    int null_fd = open("/dev/null", O_RDONLY);
    bool ok = null_fd >= 0 && dup2(null_fd, 0) == 0 && dup2(out_pipe[1], 1) == 1 &&
              dup2(err_pipe[1], 2) == 2 && chdir(cwd.c_str()) == 0;
    // Descriptors inherited from whatever started the tests would change
    // where a run under an open-file limit runs out: the run gets 0, 1 and 2.
    ok = ok && close_range(3, ~0U, 0) == 0;
    if (ok) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (request.file_size_limit) {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ign, nullptr);
        ok = set_limit(RLIMIT_FSIZE, *request.file_size_limit) && ok;
      }
      if (request.open_file_limit) ok = set_limit(RLIMIT_NOFILE, *request.open_file_limit) && ok;
      if (request.address_space_limit) ok = set_limit(RLIMIT_AS, *request.address_space_limit) && ok;
    }
    if (ok) execve(argv[0], argv.data(), envp.data());
    int code = errno;
    ssize_t ignored = write(exec_pipe[1], &code, sizeof code);
    (void)ignored;
    _exit(127);
  }

  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(exec_pipe[1]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunDeadlineSeconds);
  bool killed = false;
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      polls[count].fd = fds[i];
      polls[count].events = POLLIN;
      polls[count].revents = 0;
      which[count] = i;
      ++count;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || result.out.size() + result.err.size() > kOutputCap) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    int ready = poll(polls, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      kill(pid, SIGKILL);
      killed = true;
      result.failure = std::string("poll: ") + std::strerror(errno);
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (polls[k].revents == 0) continue;
      int i = which[k];
      char buffer[65536];
      ssize_t got = read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fds[i]);
      }
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  ssize_t got = read(exec_pipe[0], &exec_errno, sizeof exec_errno);
  close_fd(exec_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    result.failure = "cannot start " + request.argv[0] + ": " + std::strerror(exec_errno);
    return result;
  }
  result.started = true;
  if (killed) {
    if (result.failure.empty()) {
      result.failure = result.out.size() + result.err.size() > kOutputCap
                           ? "killed: more than 64 MiB of output"
                           : "killed: still running after " +
                                 std::to_string(kRunDeadlineSeconds) + " seconds";
    }
  } else if (WIFSIGNALED(status)) {
    result.failure = "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                     strsignal(WTERMSIG(status)) + ")";
  } else if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

std::vector<std::string> base_environment() {
  const char* path = std::getenv("PATH");
  const char* home = std::getenv("HOME");
  return {std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"),
          std::string("HOME=") + (home ? home : "/"), "LC_ALL=C"};
}

// ---------------------------------------------------------------------------
// Working directories

// Copies the case's input tree; directories are made, links copied as links,
// NAME.hex decoded into NAME, other files copied byte for byte.
bool copy_input(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path source = it->path();
    const std::string name = source.filename().string();
    fs::file_status status = fs::symlink_status(source, ec);
    if (ec) break;
    if (fs::is_symlink(status)) {
      fs::copy_symlink(source, to / name, ec);
    } else if (fs::is_directory(status)) {
      fs::create_directory(to / name, ec);
      if (!ec && !copy_input(source, to / name, error)) return false;
    } else if (ends_with(name, ".hex")) {
      std::string bytes;
      if (!load_case_file(source, bytes, error)) return false;
      if (!write_file(to / strip_hex_suffix(name), bytes)) {
        error = "cannot write " + (to / strip_hex_suffix(name)).string();
        return false;
      }
    } else {
      fs::copy_file(source, to / name, ec);
    }
    if (ec) break;
  }
  if (ec) {
    error = "copying " + from.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Every path below root, relative, directories with a trailing '/', links
// listed by their own name and never followed.
void list_tree(const fs::path& root, const std::string& prefix, std::vector<std::string>& paths) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    fs::file_status status = fs::symlink_status(it->path(), ec);
    if (!ec && fs::is_directory(status)) {
      paths.push_back(prefix + name + "/");
      list_tree(it->path(), prefix + name + "/", paths);
    } else {
      paths.push_back(prefix + name);
    }
  }
  if (ec) paths.push_back(prefix + "<unreadable: " + ec.message() + ">");
}

// Gives the owner full access to every directory below root, so that a tree
// left with restrictive permissions can still be removed.
void open_up(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_directory(fs::symlink_status(it->path(), ec))) open_up(it->path());
  }
}

// ---------------------------------------------------------------------------
// Comparisons

// Masks the running number in front of every ":Input:" and collects the
// numbers in the order they appear.
std::string mask_running_numbers(const std::string& line, std::vector<std::string>& numbers) {
  static const std::string marker = ":Input:";
  std::string out;
  std::size_t copied = 0;
  std::size_t at = line.find(marker);
  while (at != std::string::npos) {
    std::size_t start = at;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
    if (start < at) {
      numbers.push_back(line.substr(start, at - start));
      out += line.substr(copied, start - copied) + "#";
      copied = at;
    }
    at = line.find(marker, at + marker.size());
  }
  return out + line.substr(copied);
}

// Whatever order the walk meets the tunes in, each "N:Input:" counts the
// TED music files written before it ("-> Output: "); the numbers in `text`
// that do not, as lines of a report.
std::string wrong_running_numbers(const std::string& text) {
  static const std::string marker = ":Input:";
  static const std::string written = "-> Output: ";
  std::ostringstream msg;
  std::size_t from = 0;
  long files = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size())) {
    std::size_t start = at;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    for (std::size_t w = text.find(written, from); w != std::string::npos && w < start; w = text.find(written, w + 1)) {
      ++files;
      from = w + 1;
    }
    if (start < at && text.substr(start, at - start) != std::to_string(files)) {
      msg << "  running number " << text.substr(start, at - start) << " where " << files
          << " files were written before it\n";
    }
  }
  return msg.str();
}

std::string compare_ordered(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::vector<std::string> want = split_lines(expected);
  std::vector<std::string> got = split_lines(actual);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  std::ostringstream msg;
  msg << "stdout differs at line " << line + 1 << " (expected " << expected.size()
      << " bytes, got " << actual.size() << ")\n"
      << "  expected: " << (line < want.size() ? shown(want[line]) : "(no more lines)") << "\n"
      << "  actual:   " << (line < got.size() ? shown(got[line]) : "(no more lines)") << "\n";
  msg << "  whole actual stdout:\n" << render_text(actual);
  return msg.str();
}

// The lines of `text`, sorted.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines = split_lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string compare_unordered(const std::string& expected, const std::string& actual) {
  std::vector<std::string> numbers;  // the numbers themselves are checked below, in the actual order
  std::map<std::string, int> balance;  // expected count minus actual count
  for (const std::string& line : split_lines(expected)) ++balance[mask_running_numbers(line, numbers)];
  for (const std::string& line : split_lines(actual)) --balance[mask_running_numbers(line, numbers)];
  std::ostringstream msg;
  for (const auto& [line, count] : balance) {
    if (count > 0) msg << "  missing from stdout (" << count << "x): " << shown(line) << "\n";
    if (count < 0) msg << "  unexpected in stdout (" << -count << "x): " << shown(line) << "\n";
  }
  msg << wrong_running_numbers(actual);
  if (msg.str().empty()) return "";
  std::string report = "stdout differs (compared as unordered lines, # = running number):\n" + msg.str();
  report += "  whole actual stdout:\n" + render_text(actual);
  return report;
}

std::string compare_bytes(const std::string& what, const std::string& expected,
                          const std::string& actual) {
  if (expected == actual) return "";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::ostringstream msg;
  msg << what << " differs at offset " << at << " (0x" << std::hex << at << std::dec
      << "): expected " << expected.size() << " bytes, got " << actual.size() << "\n"
      << "  expected " << hex_window(expected, at) << "\n"
      << "  actual   " << hex_window(actual, at) << "\n";
  return msg.str();
}

// Compares every file below the case's expected folder (links followed, the
// folder itself may be a link) with the file of the same path in work.
void compare_expected_files(const fs::path& dir, const std::string& prefix, const fs::path& work) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) {
    ADD_FAILURE() << "cannot list " << dir << ": " << ec.message();
    return;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (fs::is_directory(entry, ec)) {
      compare_expected_files(entry, prefix + name + "/", work);
      continue;
    }
    std::string want, error;
    if (!load_case_file(entry, want, error)) {
      ADD_FAILURE() << "expected file: " << error;
      continue;
    }
    const std::string rel = prefix + strip_hex_suffix(name);
    const fs::path actual_path = work / rel;
    fs::file_status status = fs::symlink_status(actual_path, ec);
    if (ec || !fs::exists(status)) {
      ADD_FAILURE() << "file " << rel << " was not written (expected " << want.size() << " bytes)";
      continue;
    }
    if (!fs::is_regular_file(status)) {
      ADD_FAILURE() << rel << " is not a plain file";
      continue;
    }
    std::optional<std::string> got = read_file(actual_path);
    if (!got) {
      ADD_FAILURE() << "cannot read " << rel;
      continue;
    }
    std::string diff = compare_bytes("file " + rel, want, *got);
    if (!diff.empty()) ADD_FAILURE() << diff;
  }
}

void compare_tree(const std::string& expected_text, const fs::path& work) {
  std::vector<std::string> actual;
  list_tree(work, "", actual);
  std::sort(actual.begin(), actual.end());
  std::vector<std::string> expected;
  for (std::string line : split_lines(expected_text)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    expected.push_back(line);
  }
  if (expected == actual) return;
  std::vector<std::string> sorted_expected = expected;
  std::sort(sorted_expected.begin(), sorted_expected.end());
  std::ostringstream msg;
  msg << "working tree differs from the case's tree file:\n";
  std::vector<std::string> missing, extra;
  std::set_difference(sorted_expected.begin(), sorted_expected.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), sorted_expected.begin(), sorted_expected.end(),
                      std::back_inserter(extra));
  for (const std::string& path : missing) msg << "  missing:    " << shown(path) << "\n";
  for (const std::string& path : extra) msg << "  unexpected: " << shown(path) << "\n";
  if (missing.empty() && extra.empty()) msg << "  the tree file is not sorted bytewise\n";
  ADD_FAILURE() << msg.str();
}

// ---------------------------------------------------------------------------
// Update mode

bool update_mode() {
  const char* value = std::getenv("E2E_UPDATE");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// Text that a case folder can hold as it is: no NUL or other control bytes
// but line feed, carriage return and tab.
bool is_plain_text(const std::string& bytes) {
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

std::string hex_text(const std::string& bytes) {
  std::string out;
  char item[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(item, sizeof item, "%02x", static_cast<unsigned char>(bytes[i]));
    out += item;
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return out;
}

// The folders whose files a run writes.
constexpr const char* kOutputFolders[] = {"DRUX-ted", "DRUX-info", "html/info", "edits/missing-info"};

void copy_outputs(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    fs::file_status status = fs::symlink_status(it->path(), ec);
    const std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      copy_outputs(it->path(), to / name);
    } else if (fs::is_regular_file(status)) {
      // Files of a megabyte and more make poor expectations; they are left out.
      if (fs::file_size(it->path(), ec) >= (1u << 20)) {
        std::printf("left out of expected/: %s\n", it->path().c_str());
        continue;
      }
      std::optional<std::string> bytes = read_file(it->path());
      if (!bytes) continue;
      fs::create_directories(to, ec);
      if (is_plain_text(*bytes)) {
        write_file(to / name, *bytes);
      } else {
        write_file(to / (name + ".hex"), hex_text(*bytes));
      }
    }
  }
}

void write_case_results(const fs::path& case_dir, const fs::path& work, const RunResult& ran) {
  write_file(case_dir / "stdout", ran.out);
  write_file(case_dir / "status", std::to_string(ran.exit_status) + "\n");
  std::error_code ec;
  if (ran.err.empty()) {
    fs::remove(case_dir / "stderr", ec);
  } else {
    write_file(case_dir / "stderr", ran.err);
  }
  std::vector<std::string> paths;
  list_tree(work, "", paths);
  std::sort(paths.begin(), paths.end());
  std::string tree;
  for (const std::string& path : paths) tree += path + "\n";
  write_file(case_dir / "tree", tree);
  fs::remove_all(case_dir / "expected", ec);
  for (const char* folder : kOutputFolders) copy_outputs(work / folder, case_dir / "expected" / folder);
  std::printf("updated %s (exit status %d)\n", case_dir.c_str(), ran.exit_status);
}

// ---------------------------------------------------------------------------
// Cases

std::vector<std::string> discover_cases() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(E2E_CASES_DIR, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (fs::is_directory(it->path(), ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_name(const std::string& folder) {
  std::string name;
  for (char c : folder) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

bool parse_decimal(std::string text, unsigned long long& value) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

class E2eCase : public ::testing::TestWithParam<std::string> {};

TEST_P(E2eCase, Run) {
  const fs::path case_dir = fs::path(E2E_CASES_DIR) / GetParam();

  // The case's own description.
  std::optional<std::string> args_text = read_file(case_dir / "args");
  std::optional<std::string> want_stdout = read_file(case_dir / "stdout");
  std::optional<std::string> status_text = read_file(case_dir / "status");
  ASSERT_TRUE(args_text) << "case has no readable args file";
  ASSERT_TRUE(args_text->empty() || args_text->back() == '\n')
      << "the last line of args has no line feed";
  unsigned long long want_status = 0;
  if (!update_mode()) {
    ASSERT_TRUE(want_stdout) << "case has no readable stdout file";
    ASSERT_TRUE(status_text) << "case has no readable status file";
    ASSERT_TRUE(parse_decimal(*status_text, want_status)) << "status is not a decimal number";
  }
  std::optional<unsigned long long> size_limit, file_limit, space_limit;
  for (auto [name, limit] : {std::pair{"file-size-limit", &size_limit}, std::pair{"open-file-limit", &file_limit},
                             std::pair{"address-space-limit", &space_limit}}) {
    if (!fs::exists(case_dir / name)) continue;
    unsigned long long value = 0;
    std::optional<std::string> text = read_file(case_dir / name);
    ASSERT_TRUE(text && parse_decimal(*text, value)) << name << " is not a decimal number";
    *limit = value;
  }
#ifdef E2E_SANITIZED
  if (space_limit) GTEST_SKIP() << "an address space limit does not leave the sanitizers room";
#endif
  const bool unprivileged = fs::exists(case_dir / "unprivileged");
  const bool as_root = geteuid() == 0;
  const bool unordered = fs::exists(case_dir / "unordered");
  std::string want_stderr;
  if (fs::exists(case_dir / "stderr")) {
    std::optional<std::string> text = read_file(case_dir / "stderr");
    ASSERT_TRUE(text) << "cannot read the stderr file";
    want_stderr = *text;
  }

  std::string program = DRUXTED_BINARY;
  if (fs::exists(case_dir / "program")) {
    std::optional<std::string> text = read_file(case_dir / "program");
    ASSERT_TRUE(text) << "cannot read the program file";
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    if (*text == "tedinfo") {
      program = TEDINFO_BINARY;
#ifdef DRUXCHECK_BINARY
    } else if (*text == "druxcheck") {
      program = DRUXCHECK_BINARY;
#endif
    } else {
      ASSERT_EQ(*text, "DRUXted") << "unknown program";
    }
  }
  std::vector<std::string> words{program};
  for (std::string word : split_lines(*args_text)) {
    word.pop_back();
    words.push_back(word);
  }

  // A fresh working directory.
  std::string pattern =
      (fs::temp_directory_path() / ("druxted-e2e-" + GetParam() + "-XXXXXX")).string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp: " << std::strerror(errno);
  const fs::path work = pattern;
  const fs::path program_copy = work.string() + "-program";

  // The steps run in a lambda so that a fatal failure still reaches the
  // clean-up below.
  [&] {
    if (fs::is_directory(case_dir / "input")) {
      std::string error;
      ASSERT_TRUE(copy_input(case_dir / "input", work, error)) << error;
    }

    if (fs::exists(case_dir / "setup")) {
      RunRequest setup;
      setup.argv = {"/bin/bash", fs::absolute(case_dir / "setup").string()};
      setup.env = base_environment();
      setup.env.push_back(std::string("REPO_DIR=") + REPO_DIR);
      setup.env.push_back(std::string("DRUXTED=") + DRUXTED_BINARY);
      setup.cwd = work;
      RunResult ran = run_process(setup);
      ASSERT_TRUE(ran.started && ran.failure.empty() && ran.exit_status == 0)
          << "setup failed: " << (ran.failure.empty() ? "exit status " + std::to_string(ran.exit_status) : ran.failure)
          << "\n  stdout:\n" << render_text(ran.out) << "  stderr:\n" << render_text(ran.err);
    }

    RunRequest request;
    request.argv = words;
    request.env = base_environment();
    request.cwd = work;
    request.file_size_limit = size_limit;
    request.open_file_limit = file_limit;
    request.address_space_limit = space_limit;
    if (unprivileged && as_root) {
      // Root reads and writes whatever it likes: the run is made as a user
      // to whom the working tree is handed.
      std::error_code ec;
      fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::replace, ec);
      RunRequest hand_over;
      hand_over.argv = {"/bin/chown", "-R", "-h", "65534:65534", "."};
      hand_over.env = base_environment();
      hand_over.cwd = work;
      RunResult chowned = run_process(hand_over);
      ASSERT_TRUE(chowned.started && chowned.exit_status == 0) << "chown failed: " << chowned.err;
      // The build tree may lie where that user cannot reach: the run uses a
      // copy of the program beside the working directory.
      fs::create_directory(program_copy, ec);
      fs::permissions(program_copy, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::replace, ec);
      const fs::path copied = program_copy / fs::path(request.argv[0]).filename();
      fs::copy_file(request.argv[0], copied, fs::copy_options::overwrite_existing, ec);
      ASSERT_FALSE(ec) << "cannot copy the program: " << ec.message();
      fs::permissions(copied, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::replace, ec);
      request.argv[0] = copied.string();
      request.argv.insert(request.argv.begin(),
                          {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    RunResult ran = run_process(request);
    ASSERT_TRUE(ran.started) << ran.failure;
    if (update_mode()) {
      write_case_results(case_dir, work, ran);
      return;
    }

    EXPECT_TRUE(ran.failure.empty()) << words[0] << " " << ran.failure;
    if (ran.failure.empty()) {
      EXPECT_EQ(ran.exit_status, static_cast<int>(want_status)) << "exit status";
    }
    // The walk takes a folder's entries in listing order, so what it says
    // of them on standard error comes in that order too.
    const bool same_stderr = unordered ? sorted_lines(ran.err) == sorted_lines(want_stderr) : ran.err == want_stderr;
    if (!same_stderr) {
      ADD_FAILURE() << "standard error differs" << (unordered ? " (compared as unordered lines)" : "")
                    << "; expected:\n" << render_text(want_stderr) << "  actual:\n" << render_text(ran.err);
    }

    std::string diff = unordered ? compare_unordered(*want_stdout, ran.out)
                                 : compare_ordered(*want_stdout, ran.out);
    if (!diff.empty()) ADD_FAILURE() << diff;

    if (fs::is_directory(case_dir / "expected"))
      compare_expected_files(case_dir / "expected", "", work);

    if (fs::exists(case_dir / "tree")) {
      std::optional<std::string> tree = read_file(case_dir / "tree");
      ASSERT_TRUE(tree) << "cannot read the tree file";
      compare_tree(*tree, work);
    }
  }();

  if (HasFailure()) {
    std::printf("case working directory kept at %s\n", work.c_str());
    std::fflush(stdout);
  } else {
    open_up(work);
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  std::error_code ec;
  fs::remove_all(program_copy, ec);
}

INSTANTIATE_TEST_SUITE_P(e2e, E2eCase, ::testing::ValuesIn(discover_cases()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           return test_name(param_info.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2eCase);

}  // namespace
