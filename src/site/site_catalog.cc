#include "site/site_catalog.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "tool/command_line.h"
#include "io/file_input.h"
#include "patch/play_suggestions.h"
#include "play/play_check.h"
#include "ted/ted_reader.h"
#include "text/text_ops.h"
#include "threads/worker_pool.h"

namespace {

// What each worker keeps from file to file.
struct catalog_worker {
  ted_machine machine;
  std::string bytes;
  file_check check;
};

// A file found below the folder, and what checking it gave.
struct catalog_entry {
  std::string found;  // the path as found
  site_tune tune;
  std::string left_out;  // the reason, for a file that is not on the page
};

std::string reading_problem(const read_result& read) {
  if (read.status == read_status::not_regular) return "not a regular file";
  if (read.status == read_status::directory) return "is a folder";
  return std::string("can't read: ") + std::strerror(read.error != 0 ? read.error : ENOENT);
}

bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A header text field as the page shows it: decoded as tedinfo shows it,
// but with the colon of ": " as itself (a title "Part 1: Intro"), and a
// field filled with NUL bytes where spaces belong ended at its text. Other
// control bytes keep their two-byte form, which the page shows as such.
std::string page_text_field(std::string_view field) {
  std::string text = decode_text_field(field);
  while (text.size() >= 2 && text.ends_with("\xC0\x80")) text.resize(text.size() - 2);
  while (text.size() > 1 && text.back() == ' ') text.pop_back();
  if (text.empty()) return " ";
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\xC0' && at + 1 < text.size() && text[at + 1] == '\xBA') {
      out.push_back(':');
      ++at;
    } else {
      out.push_back(text[at]);
    }
  }
  return out;
}

// The subtunes' play times: the file's, else the suggestion of the run.
std::vector<subtune_time> subtune_times(const ted_trailer& trailer, int subtunes, const std::vector<int>& suggested) {
  std::vector<subtune_time> times(static_cast<std::size_t>(subtunes));
  for (std::size_t k = 0; k < times.size(); ++k) {
    const std::uint16_t word = k < trailer.play_time_count ? trailer.play_times[k] : 0;
    if (word == unlimited_play_time) {
      times[k].source = time_source::unlimited;
    } else if (word != 0) {
      times[k] = {word, time_source::file};
    } else if (k < suggested.size() && suggested[k] > 0) {
      times[k] = {suggested[k], time_source::suggested};
    }
  }
  return times;
}

void check_entry(catalog_entry& entry, const std::string& ted_folder, const std::string& info_folder,
                 const play_options& options, catalog_worker& worker) {
  const read_result read = read_file(entry.found, worker.bytes, max_ted_file_size + 1);
  if (read.status != read_status::read) {
    entry.left_out = reading_problem(read);
    return;
  }
  const ted_reading reading = read_ted_bytes(entry.found, worker.bytes);
  if (!reading.found) {
    entry.left_out = "not a TED music file";
    return;
  }
  run_play_check(worker.machine, entry.found, worker.bytes, options, worker.check);
  site_tune& tune = entry.tune;
  tune.path = entry.found.substr(ted_folder.size() + 1);
  tune.title = page_text_field({reading.header.title, text_field_size});
  tune.author = page_text_field({reading.header.author, text_field_size});
  tune.date = page_text_field({reading.header.date, text_field_size});
  tune.tool = page_text_field({reading.header.tool, text_field_size});
  tune.subtunes = std::max(1, int{reading.header.subtune_count});
  tune.times = subtune_times(reading.trailer, tune.subtunes, suggested_times(worker.check));
  tune.problems = std::move(worker.check.problems);
  tune.block = std::move(worker.check.block);
  std::string notes = info_folder + "/" + tune.path;
  replace_extension(notes, ".txt");
  tune.has_notes = regular_file(notes);
}

}  // namespace

void read_catalog(const std::string& ted_folder, const std::string& info_folder, const play_options& options,
                  int jobs, site_catalog& catalog) {
  const char* word = ted_folder.c_str();
  std::vector<catalog_entry> entries;
  for (named_file& named : ted_files_named(std::span(&word, 1))) {
    if (!named.problem.empty()) {
      // An empty folder is an empty page, not a problem.
      if (named.problem != "no .ted file below this folder") catalog.left_out.push_back({named.path, named.problem});
      continue;
    }
    entries.push_back({.found = std::move(named.path), .tune = {}, .left_out = {}});
  }

  std::atomic<std::size_t> next{0};
  auto check_all = [&](unsigned) {
    auto worker = std::make_unique<catalog_worker>();
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      try {
        check_entry(entries[i], ted_folder, info_folder, options, *worker);
      } catch (const std::bad_alloc&) {
        // Only allocations throw: the file is left out, the others go on.
        entries[i].tune = site_tune{};
        entries[i].left_out = "out of memory";
      }
    }
  };
  const auto wanted = static_cast<unsigned>(std::min(entries.size(), static_cast<std::size_t>(std::max(1, jobs))));
  worker_pool pool;
  if (start_workers(pool, wanted, check_all) == 0) check_all(0);
  if (std::exception_ptr failure = join_workers(pool)) std::rethrow_exception(failure);

  for (catalog_entry& entry : entries) {
    if (entry.left_out.empty()) {
      catalog.tunes.push_back(std::move(entry.tune));
    } else {
      catalog.left_out.push_back({std::move(entry.found), std::move(entry.left_out)});
    }
  }
}
