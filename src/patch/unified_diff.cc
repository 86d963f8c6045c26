#include "patch/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The lines of a text, each with its line feed; the last one without, when
// the text does not end in one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A run of lines that differ: old lines [old_at, old_end) become new lines
// [new_at, new_end).
struct change {
  std::size_t old_at, old_end, new_at, new_end;
};

// Which lines of the two texts the diff deletes and inserts is decided as
// diff -u decides it, so that the patch is the one it would write, byte for
// byte, also where equal lines allow more than one shortest diff: the
// identical lines at both ends are set aside (but for as many as a hunk's
// context), lines that the other text lacks are changes outright, the rest
// are matched along a shortest edit script found from both ends at once, and
// each run of changes then slides over equal lines as far down as it can, or
// back up to meet a run in the other text.

// The lines of one text between the identical ends, as the matching sees
// them: each line as the number of its class of equal lines, and a flag per
// line for a change, with a zero flag before the first and after the last.
struct matched_side {
  std::vector<std::size_t> classes;
  std::vector<char> flags;
};

// Line -1 and the line after the last are never changed.
bool is_changed(const matched_side& side, std::ptrdiff_t line) {
  return side.flags[static_cast<std::size_t>(line + 1)] != 0;
}

void mark(matched_side& side, std::ptrdiff_t line, bool changed) {
  side.flags[static_cast<std::size_t>(line + 1)] = changed ? 1 : 0;
}

// The lines that take part in the edit script: their classes and where
// they stand among all the lines of their side.
struct kept_lines {
  std::vector<std::size_t> classes;
  std::vector<std::size_t> lines;
};

// How a line is treated before the edit script is sought.
enum : char { keep = 0, drop = 1, maybe_drop = 2 };

// A line that the other text lacks is a change whatever the edit script
// says, and is left out of its search. So is a line that the other text
// has very often, where it stands among such lines, since matching it says
// little; near the ends of such a run, and in runs where they are many,
// those lines stay in.
std::vector<char> lines_to_drop(const std::vector<std::size_t>& classes, const std::vector<std::size_t>& other_counts) {
  const std::size_t n = classes.size();
  std::size_t many = 5;
  for (std::size_t rest = n / 64; (rest >>= 2) > 0;) many *= 2;
  std::vector<char> drops(n, keep);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t matches = other_counts[classes[i]];
    if (matches == 0) {
      drops[i] = drop;
    } else if (matches > many) {
      drops[i] = maybe_drop;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (drops[i] == maybe_drop) {
      drops[i] = keep;  // not inside a run that a dropped line begins
      continue;
    }
    if (drops[i] == keep) continue;
    // A run of lines to drop that begins with a sure one; it ends with one too.
    std::size_t end = i;
    std::size_t maybe = 0;
    for (; end < n && drops[end] != keep; ++end) {
      if (drops[end] == maybe_drop) ++maybe;
    }
    while (end > i && drops[end - 1] == maybe_drop) {
      drops[--end] = keep;
      --maybe;
    }
    const std::size_t length = end - i;
    if (maybe * 4 > length) {
      for (std::size_t k = i; k < end; ++k) {
        if (drops[k] == maybe_drop) drops[k] = keep;
      }
    } else {
      // A stretch of at least `minimum` doubtful lines in a row stays in.
      std::size_t minimum = 1;
      for (std::size_t rest = length >> 2; (rest >>= 2) > 0;) minimum <<= 1;
      ++minimum;
      std::size_t in_row = 0;
      for (std::size_t k = 0; k < length; ++k) {
        if (drops[i + k] != maybe_drop) {
          in_row = 0;
        } else if (++in_row == minimum) {
          k -= in_row;  // back to the stretch's start, to keep all of it
        } else if (in_row > minimum) {
          drops[i + k] = keep;
        }
      }
      // From each end of the run, doubtful lines stay in up to three sure
      // ones in a row, or the first sure one eight lines in.
      auto keep_near_end = [&](auto line_at) {
        std::size_t sure = 0;
        for (std::size_t k = 0; k < length; ++k) {
          char& d = drops[line_at(k)];
          if (k >= 8 && d == drop) break;
          if (d == maybe_drop) {
            sure = 0;
            d = keep;
          } else if (d == keep) {
            sure = 0;
          } else {
            ++sure;
          }
          if (sure == 3) break;
        }
      };
      keep_near_end([&](std::size_t k) { return i + k; });
      i += length - 1;
      keep_near_end([&](std::size_t k) { return i - k; });
    }
  }
  return drops;
}

// The search for a shortest edit script between the kept lines of the two
// texts, Myers' method: from the top left and the bottom right at once,
// diagonal by diagonal, until the two searches meet; the halves on either
// side of the meeting point are then searched in turn.
struct edit_search {
  const std::vector<std::size_t>& x;
  const std::vector<std::size_t>& y;
  std::vector<std::ptrdiff_t> forward;   // furthest x reached on each diagonal, from the top
  std::vector<std::ptrdiff_t> backward;  // least x reached on each diagonal, from the bottom
  std::ptrdiff_t origin;                 // the index of diagonal 0 in both
  std::vector<char>& x_changed;
  std::vector<char>& y_changed;
};

bool same_lines(const edit_search& e, std::ptrdiff_t i, std::ptrdiff_t j) {
  return e.x[static_cast<std::size_t>(i)] == e.y[static_cast<std::size_t>(j)];
}

std::ptrdiff_t& on_diagonal(std::vector<std::ptrdiff_t>& reached, const edit_search& e, std::ptrdiff_t d) {
  return reached[static_cast<std::size_t>(d + e.origin)];
}

// Where the two searches over x [xoff, xlim) and y [yoff, ylim) meet, as
// the x and y there. Of the diagonals that a step reaches, those further
// right are extended first, and a search meets the other as soon as it
// can.
std::pair<std::ptrdiff_t, std::ptrdiff_t> meeting_point(edit_search& e, std::ptrdiff_t xoff, std::ptrdiff_t xlim,
                                                        std::ptrdiff_t yoff, std::ptrdiff_t ylim) {
  auto fd = [&](std::ptrdiff_t d) -> std::ptrdiff_t& { return on_diagonal(e.forward, e, d); };
  auto bd = [&](std::ptrdiff_t d) -> std::ptrdiff_t& { return on_diagonal(e.backward, e, d); };
  const std::ptrdiff_t dmin = xoff - ylim;
  const std::ptrdiff_t dmax = xlim - yoff;
  const std::ptrdiff_t fmid = xoff - yoff;
  const std::ptrdiff_t bmid = xlim - ylim;
  std::ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
  const bool odd = ((fmid - bmid) & 1) != 0;
  fd(fmid) = xoff;
  bd(bmid) = xlim;
  for (;;) {
    if (fmin > dmin) {
      fd(--fmin - 1) = -1;
    } else {
      ++fmin;
    }
    if (fmax < dmax) {
      fd(++fmax + 1) = -1;
    } else {
      --fmax;
    }
    for (std::ptrdiff_t d = fmax; d >= fmin; d -= 2) {
      const std::ptrdiff_t low = fd(d - 1);
      const std::ptrdiff_t high = fd(d + 1);
      std::ptrdiff_t i = low < high ? high : low + 1;
      std::ptrdiff_t j = i - d;
      while (i < xlim && j < ylim && same_lines(e, i, j)) ++i, ++j;
      fd(d) = i;
      if (odd && bmin <= d && d <= bmax && bd(d) <= i) return {i, j};
    }
    if (bmin > dmin) {
      bd(--bmin - 1) = PTRDIFF_MAX;
    } else {
      ++bmin;
    }
    if (bmax < dmax) {
      bd(++bmax + 1) = PTRDIFF_MAX;
    } else {
      --bmax;
    }
    for (std::ptrdiff_t d = bmax; d >= bmin; d -= 2) {
      const std::ptrdiff_t low = bd(d - 1);
      const std::ptrdiff_t high = bd(d + 1);
      std::ptrdiff_t i = low < high ? low : high - 1;
      std::ptrdiff_t j = i - d;
      while (xoff < i && yoff < j && same_lines(e, i - 1, j - 1)) --i, --j;
      bd(d) = i;
      if (!odd && fmin <= d && d <= fmax && i <= fd(d)) return {i, j};
    }
  }
}

// Marks the lines of x [xoff, xlim) and y [yoff, ylim) that a shortest edit
// script deletes and inserts.
void find_edit_script(edit_search& e, std::ptrdiff_t xoff, std::ptrdiff_t xlim, std::ptrdiff_t yoff,
                      std::ptrdiff_t ylim) {
  while (xoff < xlim && yoff < ylim && same_lines(e, xoff, yoff)) ++xoff, ++yoff;
  while (xoff < xlim && yoff < ylim && same_lines(e, xlim - 1, ylim - 1)) --xlim, --ylim;
  if (xoff == xlim) {
    for (; yoff < ylim; ++yoff) e.y_changed[static_cast<std::size_t>(yoff)] = 1;
  } else if (yoff == ylim) {
    for (; xoff < xlim; ++xoff) e.x_changed[static_cast<std::size_t>(xoff)] = 1;
  } else {
    const auto [i, j] = meeting_point(e, xoff, xlim, yoff, ylim);
    find_edit_script(e, xoff, i, yoff, j);
    find_edit_script(e, i, xlim, j, ylim);
  }
}

// Slides each run of changed lines of `side` over the equal lines around
// it: up while the line above equals the run's last (joining a run above),
// then down while the run's first equals the line below (joining one below),
// as long as it grows; then back up to the last place where it meets a run
// of changes in the other text, if it passed one.
void slide_runs(matched_side& side, const matched_side& other) {
  const auto n = static_cast<std::ptrdiff_t>(side.classes.size());
  const auto& classes = side.classes;
  auto cls = [&](std::ptrdiff_t line) { return classes[static_cast<std::size_t>(line)]; };
  std::ptrdiff_t i = 0;
  std::ptrdiff_t j = 0;  // the line of the other text that stands where line i does
  for (;;) {
    while (i < n && !is_changed(side, i)) {
      while (is_changed(other, j++)) {
      }
      ++i;
    }
    if (i == n) break;
    std::ptrdiff_t start = i;
    while (is_changed(side, ++i)) {
    }
    while (is_changed(other, j)) ++j;
    std::ptrdiff_t corresponding;
    std::ptrdiff_t length;
    do {
      length = i - start;
      while (start > 0 && cls(start - 1) == cls(i - 1)) {
        mark(side, --start, true);
        mark(side, --i, false);
        while (is_changed(side, start - 1)) --start;
        while (is_changed(other, --j)) {
        }
      }
      corresponding = is_changed(other, j - 1) ? i : n;
      while (i != n && cls(start) == cls(i)) {
        mark(side, start++, false);
        mark(side, i++, true);
        while (is_changed(side, i)) ++i;
        while (is_changed(other, ++j)) corresponding = i;
      }
    } while (length != i - start);
    while (corresponding < i) {
      mark(side, --start, true);
      mark(side, --i, false);
      while (is_changed(other, --j)) {
      }
    }
  }
}

// The changes from the old lines to the new ones, as diff -u finds them.
std::vector<change> changes_of(const std::vector<std::string_view>& old_lines,
                               const std::vector<std::string_view>& new_lines) {
  const std::size_t old_count = old_lines.size();
  const std::size_t new_count = new_lines.size();
  // The identical lines at the start and at the end (these only when both
  // texts end alike, with or without a line feed), but for the last and
  // first `diff_context_lines` of them, within which runs may still slide.
  std::size_t head = 0;
  while (head < std::min(old_count, new_count) && old_lines[head] == new_lines[head]) ++head;
  const std::size_t first = head > diff_context_lines ? head - diff_context_lines : 0;
  auto ends_open = [](const std::vector<std::string_view>& lines) {
    return !lines.empty() && lines.back().back() != '\n';
  };
  std::size_t tail = 0;
  if (ends_open(old_lines) == ends_open(new_lines)) {
    const std::size_t room = std::min(old_count, new_count) - first;
    while (tail < room && old_lines[old_count - 1 - tail] == new_lines[new_count - 1 - tail]) ++tail;
  }
  const std::size_t last = tail > diff_context_lines ? tail - diff_context_lines : 0;

  matched_side sides[2];
  const std::vector<std::string_view>* texts[2] = {&old_lines, &new_lines};
  std::unordered_map<std::string_view, std::size_t> class_of;
  for (int s = 0; s < 2; ++s) {
    const auto& lines = *texts[s];
    for (std::size_t k = first; k + last < lines.size(); ++k) {
      auto [at, added] = class_of.try_emplace(lines[k], class_of.size());
      sides[s].classes.push_back(at->second);
    }
    sides[s].flags.assign(sides[s].classes.size() + 2, 0);
  }
  std::vector<std::size_t> counts[2];
  for (int s = 0; s < 2; ++s) {
    counts[s].assign(class_of.size(), 0);
    for (std::size_t c : sides[s].classes) ++counts[s][c];
  }
  kept_lines kept[2];
  for (int s = 0; s < 2; ++s) {
    const std::vector<char> drops = lines_to_drop(sides[s].classes, counts[1 - s]);
    for (std::size_t k = 0; k < drops.size(); ++k) {
      if (drops[k] == keep) {
        kept[s].classes.push_back(sides[s].classes[k]);
        kept[s].lines.push_back(k);
      } else {
        sides[s].flags[k + 1] = 1;
      }
    }
  }
  std::vector<char> kept_changed[2] = {std::vector<char>(kept[0].lines.size(), 0),
                                       std::vector<char>(kept[1].lines.size(), 0)};
  const auto x_count = static_cast<std::ptrdiff_t>(kept[0].lines.size());
  const auto y_count = static_cast<std::ptrdiff_t>(kept[1].lines.size());
  const auto diagonals = static_cast<std::size_t>(x_count + y_count + 3);
  edit_search search{.x = kept[0].classes,
                     .y = kept[1].classes,
                     .forward = std::vector<std::ptrdiff_t>(diagonals),
                     .backward = std::vector<std::ptrdiff_t>(diagonals),
                     .origin = y_count + 1,
                     .x_changed = kept_changed[0],
                     .y_changed = kept_changed[1]};
  find_edit_script(search, 0, x_count, 0, y_count);
  for (int s = 0; s < 2; ++s) {
    for (std::size_t k = 0; k < kept[s].lines.size(); ++k) {
      if (kept_changed[s][k]) sides[s].flags[kept[s].lines[k] + 1] = 1;
    }
  }
  slide_runs(sides[0], sides[1]);
  slide_runs(sides[1], sides[0]);

  // The runs, read off both texts side by side.
  std::vector<change> out;
  auto changed = [&](int s, std::size_t line) {
    return line >= first && line - first < sides[s].classes.size() && sides[s].flags[line - first + 1] != 0;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < old_count || j < new_count) {
    if (changed(0, i) || changed(1, j)) {
      change c{.old_at = i, .old_end = i, .new_at = j, .new_end = j};
      while (changed(0, c.old_end)) ++c.old_end;
      while (changed(1, c.new_end)) ++c.new_end;
      out.push_back(c);
      i = c.old_end;
      j = c.new_end;
    }
    ++i;
    ++j;
  }
  return out;
}

void append_line(std::string& out, char mark, std::string_view line) {
  out.push_back(mark);
  out.append(line);
  if (line.empty() || line.back() != '\n') out.append("\n\\ No newline at end of file\n");
}

// "a,b" as a hunk header gives a range: the first line and the count, the
// count left out when it is 1, and the line before the range when it is 0.
std::string range_text(std::size_t at, std::size_t count) {
  char text[48];
  if (count == 1) {
    std::snprintf(text, sizeof text, "%zu", at + 1);
  } else {
    std::snprintf(text, sizeof text, "%zu,%zu", count == 0 ? at : at + 1, count);
  }
  return text;
}

void append_hunk(std::string& out, const std::vector<std::string_view>& old_lines,
                 const std::vector<std::string_view>& new_lines, const change* first, const change* last) {
  const std::size_t old_at = first->old_at - std::min(first->old_at, diff_context_lines);
  const std::size_t old_end = std::min(old_lines.size(), last->old_end + diff_context_lines);
  // Lines before and after the changes are the same in both texts.
  const std::size_t new_at = old_at + first->new_at - first->old_at;
  const std::size_t new_end = old_end + last->new_end - last->old_end;
  out.append("@@ -").append(range_text(old_at, old_end - old_at));
  out.append(" +").append(range_text(new_at, new_end - new_at)).append(" @@\n");
  std::size_t at = old_at;
  for (const change* c = first; c <= last; ++c) {
    for (; at < c->old_at; ++at) append_line(out, ' ', old_lines[at]);
    for (std::size_t k = c->old_at; k < c->old_end; ++k) append_line(out, '-', old_lines[k]);
    for (std::size_t k = c->new_at; k < c->new_end; ++k) append_line(out, '+', new_lines[k]);
    at = c->old_end;
  }
  for (; at < old_end; ++at) append_line(out, ' ', old_lines[at]);
}

void append_octal(std::string& out, unsigned char c) {
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + (c >> 6)));
  out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (c & 7)));
}

}  // namespace

std::string diff_header_path(std::string_view path) {
  const bool quoted = std::any_of(path.begin(), path.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '"' || c == '\\';
  });
  if (!quoted) {
    std::string out(path);
    if (path.find(' ') != std::string_view::npos) out.push_back('\t');
    return out;
  }
  std::string out = "\"";
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      default:
        if (b < 0x20 || b == 0x7F) {
          append_octal(out, b);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

void append_unified_diff(std::string& out, std::string_view old_path, std::string_view new_path,
                         std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string_view> old_lines = lines_of(old_text);
  const std::vector<std::string_view> new_lines = lines_of(new_text);
  const std::vector<change> changes = changes_of(old_lines, new_lines);
  if (changes.empty()) return;
  out.append("--- ").append(old_path == "/dev/null" ? std::string(old_path) : diff_header_path(old_path)).push_back('\n');
  out.append("+++ ").append(diff_header_path(new_path)).push_back('\n');
  // Changes whose contexts meet or overlap share a hunk.
  std::size_t first = 0;
  for (std::size_t k = 1; k <= changes.size(); ++k) {
    if (k < changes.size() && changes[k].old_at - changes[k - 1].old_end <= 2 * diff_context_lines) continue;
    append_hunk(out, old_lines, new_lines, &changes[first], &changes[k - 1]);
    first = k;
  }
}
