/*
 * Turns argument words into options, operands, numbers and a list of files, and closes standard
 * output with a check. next_option() gives one item per call; the position and the "--" state live
 * in the option_reader, so each call goes on where the last one stopped. Problems with words and
 * folders come back as phrases in the results, while a failure of standard output is printed here.
 */
#include "tool/command_line.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/folders.h"
#include "text/text_ops.h"

bool close_standard_output(const char* program) {
  // A write that failed earlier leaves the stream's error flag; the flush
  // tells why, as it fails again on what is still buffered.
  errno = 0;
  bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  // Saved before fclose() can set errno anew, so that the first failure's reason is the one
  // reported.
  int error = errno;
  if (std::fclose(stdout) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) return true;
  // The error flag may stem from an earlier write while the flush leaves errno at 0; EIO then
  // fills in for the lost reason.
  std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(error != 0 ? error : EIO));
  return false;
}

namespace {

// The option that `name` names in full or as an unambiguous start.
const option_rule* find_long(std::span<const option_rule> rules, std::string_view name) {
  const option_rule* found = nullptr;
  for (const option_rule& rule : rules) {
    if (name == rule.name) return &rule;
    if (!name.empty() && std::string_view(rule.name).substr(0, name.size()) == name) {
      // A second match makes the start ambiguous, which next_option() reports like an unknown
      // option.
      if (found) return nullptr;
      found = &rule;
    }
  }
  return found;
}

const option_rule* find_letter(std::span<const option_rule> rules, char letter) {
  for (const option_rule& rule : rules) {
    if (rule.letter != '\0' && rule.letter == letter) return &rule;
  }
  return nullptr;
}

option_word failure(std::string phrase) { return {.kind = option_word::error, .rule = nullptr, .value = std::move(phrase)}; }

}  // namespace

option_word next_option(option_reader& reader) {
  for (;;) {
    if (reader.next >= reader.argc) return {};
    const char* word = reader.argv[reader.next++];
    // A lone "-" is an operand, and so is an empty word, whose first byte is its NUL.
    if (reader.options_ended || word[0] != '-' || word[1] == '\0') {
      return {.kind = option_word::operand, .rule = nullptr, .value = word};
    }
    if (std::strcmp(word, "--") == 0) {
      reader.options_ended = true;
      continue;
    }
    option_word out{.kind = option_word::option, .rule = nullptr, .value = {}};
    if (word[1] == '-') {
      std::string_view name = word + 2;
      std::optional<std::string_view> value;
      // Only the first '=' splits: "--out=a=b" gives the value "a=b". "--out=" gives an empty
      // value that still counts as given, so the next word is not taken.
      if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      out.rule = find_long(reader.rules, name);
      if (!out.rule) return failure(std::string("unknown option ") + word);
      if (out.rule->takes_value && !value) {
        if (reader.next == reader.argc) return failure(std::string("option ") + word + " needs a value");
        value = reader.argv[reader.next++];
      } else if (!out.rule->takes_value && value) {
        return failure(std::string("option ") + word + " takes no value");
      }
      if (value) out.value.assign(*value);
      return out;
    }
    out.rule = find_letter(reader.rules, word[1]);
    // Letters cannot be joined: when the first takes no value, "-ab" is unknown as a whole.
    if (!out.rule || (!out.rule->takes_value && word[2] != '\0')) return failure(std::string("unknown option ") + word);
    if (out.rule->takes_value) {
      if (word[2] != '\0') {
        out.value.assign(word + 2);
      } else if (reader.next < reader.argc) {
        out.value.assign(reader.argv[reader.next++]);
      } else {
        return failure(std::string("option ") + word + " needs a value");
      }
    }
    return out;
  }
}

std::optional<int> read_count(std::string_view text, int low, int high) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
  // overflow. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

namespace {

// ".ted" in any case (".TED" from a FAT disk), as the conversion takes
// ".PRG" for ".prg".
bool names_ted_file(std::string_view name) { return name.size() > 4 && ends_with_nocase(name, ".ted"); }

void add_files_below(const std::string& folder, std::vector<folder_id>& above, std::vector<named_file>& files) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    files.push_back({.path = folder, .problem = std::string("can't open folder: ") + std::strerror(errno)});
    return;
  }
  // The names are collected and the folder closed before going down, so a deep tree keeps one
  // folder open at a time.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    std::string path = folder;
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      if (names_ted_file(name)) files.push_back({.path = path, .problem = {}});  // reported when it is read
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      folder_id id = folder_id_of(info);
      // stat() follows links, so a link to a folder above would recurse without end. `above` holds
      // just the current path, so a folder reached by two separate branches is walked twice.
      if (std::find(above.begin(), above.end(), id) != above.end()) continue;
      above.push_back(id);
      add_files_below(path, above, files);
      above.pop_back();
    } else if (names_ted_file(name)) {
      files.push_back({.path = path, .problem = {}});
    }
  }
}

}  // namespace

std::vector<named_file> ted_files_named(std::span<const char* const> words) {
  std::vector<named_file> files;
  for (const char* word : words) {
    struct stat info {};
    if (::stat(word, &info) == 0 && S_ISDIR(info.st_mode)) {
      std::vector<folder_id> above{folder_id_of(info)};
      const std::size_t first = files.size();
      add_files_below(word, above, files);
      // Sorting starts at `first`, so the words keep their given order and only this folder's
      // entries are put in path order.
      std::sort(files.begin() + static_cast<std::ptrdiff_t>(first), files.end(),
                [](const named_file& a, const named_file& b) { return a.path < b.path; });
      // A folder that could not be opened has already added an entry and does not get this second
      // message.
      if (files.size() == first) files.push_back({.path = word, .problem = "no .ted file below this folder"});
    } else {
      // A word that is no folder is taken whatever its extension, even when stat() fails on it.
      files.push_back({.path = word, .problem = {}});
    }
  }
  return files;
}
