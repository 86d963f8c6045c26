#include "check/page_check.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "check/text_check.h"
#include "check/vocabulary.h"
#include "harvest/page_outputs.h"
#include "io/folders.h"
#include "text/text_ops.h"
#include "text/working_tree.h"
#include "threads/worker_pool.h"

namespace {

// Reads the page at `path` whole and its head as the harvest does.
read_result read_head(const std::string& path, std::string& page, page_head& head) {
  read_result read = read_file(path, page, SIZE_MAX, max_text_size);
  if (read.status == read_status::read) head = read_page_head(text_from(page));
  return read;
}

// What a page the harvest takes gives for its tune, and what one it skips
// lacks: its findings.
struct page_outcome {
  bool taken = false;
  std::uint64_t text_hash = 0;
  std::string why;                        // why the harvest skips it
  std::vector<std::string> play_times{};  // its play times that store other than meant
};

constexpr std::string_view length_label = "Length";

// Why the harvest skips a page whose head it did not find whole, saying
// what is missing.
std::string missing_head(std::string_view page, const page_head& head) {
  switch (head.status) {
    case page_head_status::no_marker: return "no marker: the page has no \"<!-- REQUEST_URI /drux/\"";
    case page_head_status::no_title:
      return page.find("<title>DRUX - ") == std::string_view::npos
                 ? "no title: the page has no \"<title>DRUX - \""
                 : "no title: no \" - Orvendale</title>\" follows \"<title>DRUX - \"";
    case page_head_status::no_link:
      return "no link: no \"Link\" cell followed by its value cell after the marker (\"Link</td><td>...</td>\")";
    case page_head_status::found: break;
  }
  return "";
}

// The play times that the harvest would write from the page's "Length"
// cells and that store other than meant, unless the tune's edit text
// supplies the key, which then wins. Only a page with such a cell is
// harvested in memory to learn which keys they go to.
void check_page_play_times(std::string_view page, const page_head& head, const std::string& path,
                           const std::string& text_path, page_outcome& out) {
  // memmem passes over the many '<' of a page at once, where
  // string_view::find stops at each.
  static constexpr std::string_view cell = "Length</td><td";
  bool suspect = false;
  for (std::size_t at = head.marker; at < head.end && !suspect;) {
    const void* found = ::memmem(page.data() + at, head.end - at, cell.data(), cell.size());
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - page.data());
    std::optional<std::string_view> value = extract_cell(page, {at, head.end}, length_label);
    suspect = value && play_time_problem("PlayTime", *value).has_value();
    ++at;
  }
  if (!suspect) return;
  harvest_context context;
  context.page = page;
  fill_page_outputs(context, head, std::string_view(path).substr(pages_prefix.size()));
  std::string edit_path = std::string(edits_prefix).append(text_path);
  info_text edit;
  if (!load_info_text(edit_path, edit)) edit.clear();
  std::string_view lines = context.info;
  while (!lines.empty()) {
    std::size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    std::size_t sep = line.find(": ");
    if (sep == std::string_view::npos || split_key(line.substr(0, sep)).word != "PlayTime") continue;
    std::string_view key = line.substr(0, sep);
    if (supplies_key(text_from(edit), key)) continue;
    if (std::optional<std::string> problem = play_time_problem(key, line.substr(sep + 2))) {
      // As for a text, a page of hundreds of songs lists no more than so many.
      if (out.play_times.size() == max_findings_per_text) {
        out.play_times.push_back("more than " + std::to_string(max_findings_per_text) +
                                 " findings in this page; the rest are not listed");
        break;
      }
      out.play_times.push_back(problem->append("; put the fix in ").append(shown_path(edit_path)));
    }
  }
}

page_outcome read_page(const std::string& path, std::string& page, std::string& text_path) {
  page_outcome out;
  page_head head;
  read_result read = read_head(path, page, head);
  if (read.status != read_status::read) {
    out.why = reading_problem(read) + "; the harvest skips it";
    return out;
  }
  if (head.status != page_head_status::found) {
    out.why = "the harvest skips it: " + missing_head(text_from(page), head);
    return out;
  }
  if (is_unsafe_link(head.link)) {
    out.why = "the harvest skips it: an unsafe link";
    return out;
  }
  tune_file_path(text_path, "", head.link, text_extension);
  out.taken = true;
  out.text_hash = path_hash(text_path);
  check_page_play_times(text_from(page), head, path, text_path, out);
  return out;
}

// A page the harvest never reads: "*.htm", as browsers save pages, or any
// page in a folder below html/. A "*.htm" is told its name as a page, unless
// a file of that name is there already (the page saved twice), which the
// rename would replace.
void report_unread_page(finding_list& list, const std::string& path, bool below) {
  std::string what = "the harvest skips it: ";
  if (below) {
    what.append("it reads only the pages directly in html/");
  } else {
    std::string_view name = std::string_view(path).substr(pages_prefix.size());
    const std::string renamed = std::string(name).append(name.back() == 'M' ? "L" : "l");
    struct stat info {};
    what.append("it reads only pages whose names end in \".html\"; ");
    if (::lstat(std::string(pages_prefix).append(renamed).c_str(), &info) == 0) {
      what.append(quote_value(renamed)).append(" is there already, which renaming it would replace");
    } else {
      what.append("rename it ").append(quote_value(renamed));
    }
  }
  add_finding(list, finding_kind::skipped_page, path, 0, what);
}

// A folder that is no link: a link below html/ may lead anywhere (up to the
// root), and the harvest reads nothing through one anyway.
bool is_own_folder(int dir_fd, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat info {};
  return ::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// A name with more before its ".htm" or ".html", in any case.
bool has_extension(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() && equals_nocase(name.substr(name.size() - extension.size()), extension);
}

bool is_page_name(std::string_view name) { return has_extension(name, ".html") || has_extension(name, ".htm"); }

// The pages in a folder below html/ and in its folders, each folder once.
void find_pages_below(finding_list& list, const std::string& folder, std::set<folder_id>& seen) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    if (!means_absent(errno)) report_unlisted_folder(list, folder, errno, "the pages in it are not checked");
    return;
  }
  struct stat info {};
  if (::fstat(::dirfd(listing), &info) != 0 || !seen.insert(folder_id_of(info)).second) {
    ::closedir(listing);
    return;
  }
  std::string inner;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    inner = joined(folder, entry->d_name);
    if (is_own_folder(::dirfd(listing), entry->d_name, entry->d_type)) {
      find_pages_below(list, inner, seen);
    } else if (is_page_name(entry->d_name)) {
      report_unread_page(list, inner, true);
    }
  }
  ::closedir(listing);
}

// The most threads that read pages at once. Reading pages is the check's
// one job that needs nothing of the rest: each page is read on its own,
// and a few threads take the file system's time for it in parallel.
constexpr unsigned max_page_threads = 4;

// What a thread that reads pages works in. It is made, and its room taken,
// before the thread starts, so that the threads allocate next to nothing
// (each would take an allocation arena of its own, which stays).
struct page_buffers {
  std::string page;
  std::string path;
  std::string text_path;
  page_buffers() {
    page.reserve(64 * 1024);
    path.reserve(4096);
    text_path.reserve(4096);
  }
};

}  // namespace

void read_pages(check_run& run, const std::function<void()>& beside) {
  DIR* listing = ::opendir(html_folder);
  if (listing == nullptr) {
    beside();
    return;
  }
  // Counted first, so that the records take no more room than they need;
  // the pages that the harvest never reads are noted on the way.
  std::size_t count = 0;
  std::vector<std::string> unread;   // "*.htm"
  std::vector<std::string> folders;  // below html/, but for the harvest's own html/info/
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (ends_with_nocase(name, ".html")) {
      ++count;
    } else if (name == "." || name == ".." || joined(html_folder, name).append("/") == info_prefix) {
      continue;
    } else if (is_own_folder(::dirfd(listing), entry->d_name, entry->d_type)) {
      folders.push_back(std::string(pages_prefix).append(name));
    } else if (has_extension(name, ".htm")) {
      unread.push_back(std::string(pages_prefix).append(name));
    }
  }
  ::rewinddir(listing);
  run.pages.reserve(count);

  std::mutex lock;  // over the listing, the next index, the records and `skipped`
  std::uint32_t next_index = 0;
  struct skipped_page {
    std::string path;
    std::string why;
    finding_kind kind = finding_kind::skipped_page;
  };
  std::vector<skipped_page> skipped;  // few
  unsigned threads = core_count(max_page_threads);
  if (count < 64) threads = 1;
  std::vector<page_buffers> buffers(threads);
  auto share = [&](unsigned t) {
    std::string& page = buffers[t].page;
    std::string& path = buffers[t].path;
    std::string& text_path = buffers[t].text_path;
    for (;;) {
      std::uint32_t index = 0;
      {
        std::lock_guard<std::mutex> hold(lock);
        const dirent* entry = nullptr;
        while ((entry = ::readdir(listing)) != nullptr && !ends_with_nocase(entry->d_name, ".html")) {
        }
        if (entry == nullptr) return;
        path.assign(pages_prefix).append(entry->d_name);
        index = next_index++;
      }
      page_outcome out = read_page(path, page, text_path);
      std::lock_guard<std::mutex> hold(lock);
      for (std::size_t k = 0; k < out.play_times.size(); ++k) {
        const finding_kind kind = k == max_findings_per_text ? finding_kind::too_many : finding_kind::bad_value;
        skipped.push_back({.path = path, .why = std::move(out.play_times[k]), .kind = kind});
      }
      if (out.taken) {
        run.pages.push_back({.text_hash = out.text_hash, .index = index});
      } else {
        skipped.push_back({.path = path, .why = std::move(out.why)});
      }
    }
  };
  // This thread is slot 0, once `beside` is done.
  worker_pool pool;
  start_workers(pool, threads - 1, share, 1);
  std::exception_ptr failure;
  try {
    beside();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    share(0);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  std::exception_ptr worker_failure = join_workers(pool);
  ::closedir(listing);
  if (!failure) failure = worker_failure;
  if (failure) std::rethrow_exception(failure);

  for (const skipped_page& page : skipped) add_finding(run.list, page.kind, page.path, 0, page.why);
  for (const std::string& path : unread) report_unread_page(run.list, path, false);
  std::set<folder_id> seen;
  for (const std::string& folder : folders) find_pages_below(run.list, folder, seen);
  std::sort(run.pages.begin(), run.pages.end(), [](const page_record& a, const page_record& b) {
    return std::tie(a.text_hash, a.index) < std::tie(b.text_hash, b.index);
  });
}

namespace {

std::span<page_record> pages_of(check_run& run, std::uint64_t hash) {
  auto [first, last] = std::equal_range(run.pages.begin(), run.pages.end(), page_record{.text_hash = hash, .index = 0},
                                        [](const page_record& a, const page_record& b) { return a.text_hash < b.text_hash; });
  return {first, last};
}

}  // namespace

std::span<page_record> pages_naming(check_run& run, std::string_view text_path) {
  return pages_of(run, path_hash(text_path));
}

void report_pages(check_run& run) {
  // The pages that need their names shown are read again for it, as the
  // first pass keeps no names.
  std::vector<std::uint32_t> wanted;
  for (auto at = run.pages.begin(); at != run.pages.end();) {
    auto group_end = std::find_if(at, run.pages.end(), [&](const page_record& p) { return p.text_hash != at->text_hash; });
    for (auto p = at; p != group_end; ++p) {
      if (!p->names_tune || group_end - at > 1) wanted.push_back(p->index);
    }
    at = group_end;
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());

  struct named_page {
    std::uint32_t index;
    std::string path;
    std::string link = {};
    std::string text_path = {};
  };
  std::vector<named_page> named;
  DIR* listing = ::opendir(html_folder);
  if (listing == nullptr) return;
  std::string page;
  std::uint32_t index = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!ends_with_nocase(entry->d_name, ".html")) continue;
    std::uint32_t at = index++;
    if (!std::binary_search(wanted.begin(), wanted.end(), at)) continue;
    named_page p{.index = at, .path = std::string(pages_prefix).append(entry->d_name)};
    page_head head;
    if (read_head(p.path, page, head).status != read_status::read || head.status != page_head_status::found) continue;
    p.link.assign(head.link);
    tune_file_path(p.text_path, "", head.link, text_extension);
    named.push_back(std::move(p));
  }
  ::closedir(listing);

  for (const named_page& p : named) {
    std::span<page_record> same = pages_naming(run, p.text_path);
    if (!same.empty() && !same.front().names_tune) {
      add_finding(run.list, finding_kind::page_link, p.path, 0, "Link " + quote_value(p.link) + " names no tune program");
    }
    // The harvest writes the texts of a tune's pages one after the other,
    // in the order of the listing, which no one controls.
    std::vector<std::string> others;
    for (const named_page& q : named) {
      if (q.index != p.index && q.text_path == p.text_path) others.push_back(shown_path(q.path));
    }
    std::sort(others.begin(), others.end());
    if (!others.empty()) {
      add_finding(run.list, finding_kind::same_link, p.path, 0,
                  "names the same tune as " + listed(others) + "; the texts of the page the harvest reads last stand");
    }
  }
}
