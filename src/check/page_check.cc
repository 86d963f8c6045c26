#include "check/page_check.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "harvest/page_outputs.h"
#include "text/text_ops.h"
#include "text/working_tree.h"
#include "threads/worker_pool.h"

namespace {

// The head of a page (marker, title, Link cell) usually stands in its first
// kilobytes, while the whole page is tens of them.
constexpr std::size_t page_start_size = 16 * 1024;

// Reads the head of the page at `path` as the harvest does. A head found
// whole in the page's start is the one the whole page gives (every search
// takes the first occurrence, and one that lies in the start comes first in
// the whole page too), so only a page whose start does not show it is read
// to its end.
read_result read_head(const std::string& path, std::string& page, page_head& head) {
  read_result read = read_file(path, page, page_start_size, max_text_size);
  if (read.status != read_status::read) return read;
  head = read_page_head(text_from(page));
  if (head.status == page_head_status::found || static_cast<std::int64_t>(page.size()) >= read.size) return read;
  read = read_file(path, page, SIZE_MAX, max_text_size);
  if (read.status == read_status::read) head = read_page_head(text_from(page));
  return read;
}

// A page whose head the harvest takes: the record of its link's text path.
// One it skips: why, for its finding.
struct page_outcome {
  bool taken = false;
  std::uint64_t text_hash = 0;
  std::string why;
};

page_outcome read_page(const std::string& path, std::string& page, std::string& text_path) {
  page_outcome out;
  page_head head;
  read_result read = read_head(path, page, head);
  if (read.status != read_status::read) {
    out.why = reading_problem(read) + "; the harvest skips it";
    return out;
  }
  const char* skipped = head.status == page_head_status::no_marker ? "no marker"
                        : head.status == page_head_status::no_title ? "no title"
                        : head.status == page_head_status::no_link  ? "no link"
                        : is_unsafe_link(head.link)                 ? "an unsafe link"
                                                                    : nullptr;
  if (skipped != nullptr) {
    out.why = std::string("the harvest skips it: ") + skipped;
    return out;
  }
  tune_file_path(text_path, "", head.link, text_extension);
  out.taken = true;
  out.text_hash = path_hash(text_path);
  return out;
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
    page.reserve(4 * page_start_size);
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
  // Counted first, so that the records take no more room than they need.
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(listing)) count += ends_with_nocase(entry->d_name, ".html") ? 1 : 0;
  ::rewinddir(listing);
  run.pages.reserve(count);

  std::mutex lock;  // over the listing, the next index, the records and `skipped`
  std::uint32_t next_index = 0;
  struct skipped_page {
    std::string path;
    std::string why;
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

  for (const skipped_page& page : skipped) add_finding(run.list, finding_kind::skipped_page, page.path, 0, page.why);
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
