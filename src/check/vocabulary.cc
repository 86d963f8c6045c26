/*
 * Judges whether a key belongs to a fixed vocabulary and, for one that does not, picks the known
 * name at the smallest edit distance. split_key() takes the digits off a key's end so that word
 * and number can be judged apart. nearest_key() turns the two tables into candidates that carry
 * the key's own number, then leaves the choice to nearest_name(), which takes names from any
 * caller. Nothing is kept between calls.
 */
#include "check/vocabulary.h"

#include <algorithm>
#include <array>
#include <vector>

#include "patch/play_suggestions.h"
#include "text/info_text.h"

namespace {

// The order matters: nearest_key() offers these before the numbered keys, and the first of two
// equally near names wins.
constexpr std::array<std::string_view, 15> plain_keys = {
    "InfoSource", "Title",    "Author",   "Date",        "Tool",        "Covers",   "Notes",    "Channels",
    "FrameSpeed", "PlayTime", "Looping",  "SubTunes",    "InitAddress", "PlayAddress", "KeyDelay",
};
constexpr std::array<std::string_view, 8> numbered_words = {
    "Title", "Covers", "Notes", "Channels", "FrameSpeed", "PlayTime", "Looping", "KeyPress",
};

unsigned char fold(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view word) {
  while (!word.empty() && is_blank(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_blank(word.back())) word.remove_suffix(1);
  return word;
}

std::size_t allowed_distance(std::size_t name_length) {
  if (name_length <= 2) return 0;
  return name_length <= 5 ? 1 : 2;
}

// The edit distance with swaps of neighbours (optimal string alignment),
// letter case folded, kept in three rows.
std::size_t distance(std::string_view a, std::string_view b) {
  // `before`, `last` and `now` are rows i-2, i-1 and i of the table. The row two back is there for
  // swaps: for "Titel" against "Title" the last two letters cross, so the final cell is before[3]
  // + 1 = 0 + 1 = 1, where two changes would cost 2.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), now(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    now[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      std::size_t best = std::min({last[j] + 1, now[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1])) {
        best = std::min(best, before[j - 2] + 1);
      }
      now[j] = best;
    }
    // Moves each row one back without copying; `now` gets the oldest row, which the next round
    // overwrites entirely. The newest row is thus in `last`, also when `a` is empty.
    before.swap(last);
    last.swap(now);
  }
  return last[b.size()];
}

}  // namespace

key_parts split_key(std::string_view key) {
  std::size_t end = key.size();
  while (end > 0 && key[end - 1] >= '0' && key[end - 1] <= '9') --end;
  return {key.substr(0, end), key.substr(end)};
}

std::optional<std::uint32_t> key_number(std::string_view digits) {
  // The digits must come from split_key(), as nothing here checks them. Six at most keep the
  // number within the int that is_vocabulary_key() casts it to; "0" fails as a leading zero.
  if (digits.empty() || digits.size() > 6 || digits[0] == '0') return std::nullopt;
  std::uint32_t number = 0;
  for (char c : digits) number = number * 10 + static_cast<std::uint32_t>(c - '0');
  return number;
}

bool is_numbered_word(std::string_view word) {
  return std::find(numbered_words.begin(), numbered_words.end(), word) != numbered_words.end();
}

bool is_vocabulary_key(std::string_view key) {
  if (std::find(plain_keys.begin(), plain_keys.end(), key) != plain_keys.end()) return true;
  key_parts parts = split_key(key);
  if (!is_numbered_word(parts.word)) return false;
  std::optional<std::uint32_t> number = key_number(parts.digits);
  // Subtune 1's key carries no number, but for the words that say so.
  return number && subtune_key(parts.word, static_cast<int>(*number)) == key;
}

bool is_play_note_key(std::string_view key) {
  key_parts parts = split_key(key);
  std::span<const std::string_view> words = play_note_keys();
  if (std::find(words.begin(), words.end(), parts.word) == words.end()) return false;
  if (parts.digits.empty()) return true;
  std::optional<std::uint32_t> number = key_number(parts.digits);
  return number && *number >= 2;
}

std::optional<std::string_view> nearest_name(std::string_view word, std::span<const std::string_view> names) {
  word = trimmed(word);
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (std::string_view name : names) {
    std::size_t allowed = allowed_distance(name.size());
    // The difference in length is the least the distance can be.
    std::size_t gap = word.size() > name.size() ? word.size() - name.size() : name.size() - word.size();
    if (gap > allowed) continue;
    std::size_t d = distance(word, name);
    if (d <= allowed && (!best || d < best_distance)) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

std::optional<std::string> nearest_key(std::string_view key) {
  // Trimmed first, since a carriage return at the end would hide the digits from split_key().
  key_parts parts = split_key(trimmed(key));
  std::string_view number = parts.digits;
  while (!number.empty() && number[0] == '0') number.remove_prefix(1);

  // The plain keys, and each numbered word with the key's number as the
  // readers would have it.
  std::vector<std::string> candidates(plain_keys.begin(), plain_keys.end());
  for (std::string_view word : numbered_words) {
    if (number.empty() || number == "1") {
      // The others' key for subtune 1 is among the plain keys already.
      if (first_key_numbered(word)) candidates.push_back(subtune_key(word, 1));
    } else {
      candidates.push_back(std::string(word).append(number));
    }
  }
  // The views point into `candidates`, which must not change from here on; the answer is copied
  // out because the strings die on return.
  std::vector<std::string_view> views(candidates.begin(), candidates.end());
  std::optional<std::string_view> found = nearest_name(key, views);
  if (!found) return std::nullopt;
  return std::string(*found);
}
