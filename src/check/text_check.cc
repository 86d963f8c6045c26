#include "check/text_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/vocabulary.h"
#include "conversion/header_text.h"
#include "ted/ted_format.h"
#include "text/latin2.h"
#include "text/text_ops.h"
#include "ted/ted_reader.h"
#include "text/working_tree.h"

namespace {

// One of the two texts while it is checked.
struct side {
  const text_file& file;
  std::string_view text;  // as the lookups see it
  bool is_edit;
  std::size_t listed = 0;  // findings listed for it so far
  // Where the first "key: " of a consulted key begins its value, asked once
  // per key (the keys are views into the text).
  std::vector<std::pair<std::string_view, std::size_t>> first_values = {};
  // The values the conversion read from this text, by where their key
  // stands, checked when the line pass reaches them.
  struct answer {
    std::size_t key_at;
    std::string_view key;
    std::string_view value;
  };
  std::vector<answer> answers = {};
};

// What the whole check of one tune knows.
struct tune_state {
  finding_list& list;
  const checked_tune& tune;
  side info;
  side edit;
  std::vector<std::string_view> consulted = {};  // the keys the conversion looked up, sorted
  int subtunes = 0;                              // the header's subtune count
  bool subtunes_given = false;
  // The separators (": ") inside lines at which a consulted key answers,
  // in either text: the line's own key there is read after all.
  std::vector<const char*> inner_answers = {};
};

std::string quoted(std::string_view text) { return quote_value(text); }

std::string quoted_line(std::string_view key, std::string_view value) {
  return quote_value(std::string(key).append(": ").append(value));
}

bool is_consulted(const tune_state& t, std::string_view key) {
  return std::binary_search(t.consulted.begin(), t.consulted.end(), key);
}

// The consulted key's value as the conversion found it, if it was found.
std::optional<std::string_view> consulted_value(const tune_state& t, std::string_view key) {
  for (const consulted_key& c : t.tune.log) {
    if (c.key == key) return c.value;
  }
  return std::nullopt;
}

std::size_t line_of(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::size_t line_start(std::string_view text, std::size_t offset) {
  std::size_t newline = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// What a finding in a harvested information text adds: the keeper puts
// the fix in the edit text, which wins, as the harvest would undo one made
// in html/info/.
std::string with_fix_place(const tune_state& t, const side& s, std::string what) {
  if (s.is_edit) return what;
  return what.append("; put the fix in ").append(shown_path(t.tune.edit.path));
}

// Adds a finding for a text, up to the number listed per text; kinds that
// are not wanted do not count.
void add_text_finding(tune_state& t, side& s, finding_kind kind, std::size_t line, const std::string& what) {
  if (s.listed > max_findings_per_text || !t.list.wanted[static_cast<std::size_t>(kind)]) return;
  if (s.listed == max_findings_per_text) {
    add_finding(t.list, finding_kind::too_many, s.file.path, line,
                "more than " + std::to_string(max_findings_per_text) + " findings in this text; the rest are not listed");
  } else {
    add_finding(t.list, kind, s.file.path, line, with_fix_place(t, s, what));
  }
  ++s.listed;
}

bool full(const side& s) { return s.listed > max_findings_per_text; }

std::size_t first_value_at(side& s, std::string_view key) {
  for (const auto& [known, at] : s.first_values) {
    if (known == key) return at;
  }
  std::size_t at = find_value(s.text, key);
  s.first_values.emplace_back(key, at);
  return at;
}

// The side whose text a looked-up value lies in, and its offset there.
side* side_of(tune_state& t, std::string_view value, std::size_t& offset) {
  for (side* s : {&t.edit, &t.info}) {
    std::less_equal<const char*> at_most;
    const char* begin = s->text.data();
    if (begin != nullptr && at_most(begin, value.data()) && at_most(value.data(), begin + s->text.size())) {
      offset = static_cast<std::size_t>(value.data() - begin);
      return s;
    }
  }
  return nullptr;
}

std::string subtune_phrase(const tune_state& t) {
  std::string out = "the tune has " + std::to_string(t.subtunes) + (t.subtunes == 1 ? " subtune" : " subtunes");
  if (!t.subtunes_given) out.append(" (no \"SubTunes\")");
  return out;
}

// ---------------------------------------------------------------------------
// Values

bool is_control(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

std::string hex_byte(std::uint32_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  return {'0', 'x', digits[byte >> 4 & 0x0F], digits[byte & 0x0F]};
}

// ISO-8859-2 bytes as UTF-8 for a finding, control bytes as \xHH (in the
// C1 range too, which quote_value() would let pass).
std::string latin2_as_utf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    std::uint32_t code = latin2_code_point(static_cast<std::uint8_t>(c));
    if (is_control(code)) {
      append_byte_escape(out, static_cast<unsigned char>(code));
    } else {
      append_utf8(out, code);
    }
  }
  return out;
}

// A header text field as players show it: ISO-8859-2, trailing spaces left out.
std::string field_as_utf8(const char* field) {
  std::string_view text(field, text_field_size);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return latin2_as_utf8(text);
}

// What is wrong with the first character of `value` that the header cannot
// show as the text means it, or nothing. The characters are those that
// utf8_to_latin2() converts, one sequence at a time.
std::optional<std::string> first_unshown(std::string_view value) {
  for (std::size_t at = 0; at < value.size();) {
    latin2_char c = utf8_to_latin2(value, at);
    std::string_view sequence = value.substr(at, c.length);
    at += c.length;
    auto lead = static_cast<std::uint8_t>(sequence[0]);
    std::size_t wanted = lead < 0xC0 || lead >= 0xF8 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    bool utf8 = !(lead >= 0x80 && lead < 0xC0) && lead < 0xF8 && sequence.size() == wanted;
    std::uint32_t code = wanted == 1 ? lead : lead & (0x7Fu >> wanted);
    for (std::size_t k = 1; utf8 && k < sequence.size(); ++k) {
      auto next = static_cast<std::uint8_t>(sequence[k]);
      utf8 = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    // A carriage return that ends the value comes from a CR LF line end,
    // which is found for the whole text.
    if (code == '\r' && at == value.size()) continue;
    std::string gets = quoted(latin2_as_utf8(std::string(1, static_cast<char>(c.byte))));
    if (!utf8) return "the byte " + hex_byte(lead) + ", which is not UTF-8; the header gets " + gets;
    if (is_control(code)) return "the control character " + hex_byte(code) + ", which the header gets as it is";
    if (latin2_code_point(c.byte) != code) {
      return quoted(sequence) + ", which ISO-8859-2 cannot show; the header gets " + gets;
    }
  }
  return std::nullopt;
}

void check_text_field(tune_state& t, side& s, std::size_t line, std::string_view key, std::string_view raw) {
  // Printable ASCII that fits is stored as it stands: nothing to find.
  if (raw.size() <= text_field_size &&
      std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    return;
  }
  std::optional<latin2_value> converted = lookup_converted(t.tune.texts, key);
  if (!converted) return;
  std::string_view used = raw.substr(0, converted->source_used);
  if (std::optional<std::string> problem = first_unshown(used)) {
    add_text_finding(t, s, finding_kind::charset, line, quoted(key) + " has " + *problem);
  }
  std::string_view rest = raw.substr(converted->source_used);
  if (!rest.empty() && rest != "\r") {
    add_text_finding(t, s, finding_kind::long_field, line,
                     quoted(key) + " is longer than 32 characters; the header keeps " +
                         quoted(latin2_as_utf8(converted->view())));
  }
}

// A value that its reader reads only in part, with what is stored: one
// finding, which says all there is to say about the value. True when the
// value was read only in part.
bool check_part_read(tune_state& t, side& s, std::size_t line, std::string_view key, std::string_view value,
                     std::size_t used, const std::string& stored) {
  if (unread_part(value, used).empty()) return false;
  add_text_finding(t, s, finding_kind::bad_value, line,
                   quoted_line(key, value) + " is read only as far as " + quoted(value.substr(0, used)) + "; " +
                       stored + " is stored");
  return true;
}

void check_play_time(tune_state& t, side& s, std::size_t line, std::string_view key, std::string_view value) {
  if (value == "Unlimited") return;
  std::size_t used = 0;
  std::optional<play_time> time = read_play_time(value, &used);
  if (!time) {
    std::string what = quoted_line(key, value) + " is not minutes:seconds or \"Unlimited\"; no play time is stored";
    if (equals_nocase(value, "Unlimited")) what = quoted_line(key, value) + " is not read as a play time; did you mean \"Unlimited\"?";
    add_text_finding(t, s, finding_kind::bad_value, line, what);
    return;
  }
  if (check_part_read(t, s, line, key, value, used, play_time_text(play_time_word(value)))) return;
  if (std::optional<std::string> problem = play_time_problem(key, value)) {
    add_text_finding(t, s, finding_kind::bad_value, line, *problem);
  }
}

void check_key_press(tune_state& t, side& s, std::size_t line, std::string_view key, std::string_view value) {
  // "none", as tedinfo's block names a subtune without a key press, reads
  // as none.
  if (key_press_index(value) != no_key || equals_nocase(value, unknown_key_name)) return;
  static const std::vector<std::string_view> names(key_matrix_names.begin(), key_matrix_names.end());
  std::string what = quoted_line(key, value) + " names no key";
  if (std::optional<std::string_view> near = nearest_name(value, names)) {
    what.append("; did you mean ").append(quoted(*near)).append("?");
  } else {
    what.append("; the subtune gets none");
  }
  add_text_finding(t, s, finding_kind::bad_value, line, what);
}

void check_number(tune_state& t, side& s, std::size_t line, std::string_view key, std::string_view value) {
  std::string shown = quoted_line(key, value);
  char number[32];
  std::size_t used = 0;
  auto bad = [&](const std::string& what) { add_text_finding(t, s, finding_kind::bad_value, line, what); };
  if (key == "SubTunes" || key == "KeyDelay") {
    std::optional<int> n = read_decimal(value, &used);
    bool subtunes = key == "SubTunes";
    if (!n) return bad(shown + " is not a number; " + (subtunes ? "the tune gets 1 subtune" : "10 is used"));
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(static_cast<std::uint8_t>(*n)));
    if (check_part_read(t, s, line, key, value, used, number)) return;
    if (*n < 0 || *n > 255) return bad(shown + " is stored as " + number + " (one byte)");
    if (subtunes && *n == 0) bad(shown + " leaves the tune without subtunes");
  } else if (key == "InitAddress" || key == "PlayAddress") {
    std::optional<unsigned> address = read_hexadecimal(value, &used);
    if (!address) {
      return bad(shown + " is not a hexadecimal number; " +
                 (key == "InitAddress" ? "the program's own init address is used" : "0 is used"));
    }
    std::snprintf(number, sizeof number, "0x%04X", *address & 0xFFFFu);
    if (check_part_read(t, s, line, key, value, used, number)) return;
    if (*address > 0xFFFF) bad(shown + " is stored as " + number);
  } else if (key == "FrameSpeed") {
    std::optional<int> speed = read_frame_speed(value, &used);
    if (!speed) return bad(shown + " is not a number of calls per frame; the tune is called once per frame");
    if (check_part_read(t, s, line, key, value, used, std::to_string(std::clamp(*speed, 1, max_frame_speed)) + "x")) {
      return;
    }
    if (*speed > max_frame_speed) return bad(shown + " is taken as 8x, the fastest the header holds");
    if (*speed < 1) bad(shown + " is taken as 1x");
  }
}

// Checks the value that answered a consulted key, in the line (`content`,
// from `start`) where its key stands.
void check_answer(tune_state& t, side& s, std::size_t line, std::size_t start, std::string_view content,
                  const side::answer& a) {
  std::string_view key = a.key;
  std::string_view value = a.value;
  if (a.key_at != start) {
    std::size_t own = content.find(": ");
    std::string what = quoted(key) + " is read from here, ";
    if (s.is_edit && content[0] == '#') {
      what += "inside a comment line";
    } else if (own != std::string_view::npos && start + own == a.key_at + key.size()) {
      what += "at the end of the key " + quoted(content.substr(0, own));
      t.inner_answers.push_back(s.text.data() + start + own);
    } else if (own != std::string_view::npos && start + own < a.key_at) {
      what += "inside the value of " + quoted(content.substr(0, own));
    } else {
      what += "inside this line";
    }
    add_text_finding(t, s, finding_kind::key_inside, line, what);
  }
  // An empty value reads as none: what a header field or play time then
  // gets is the to-do list's business.
  if (value.empty()) return;
  key_parts parts = split_key(key);
  if (key == "Title" || key == "Author" || key == "Date" || key == "Tool") {
    check_text_field(t, s, line, key, value);
  } else if (parts.word == "PlayTime") {
    check_play_time(t, s, line, key, value);
  } else if (parts.word == "KeyPress") {
    check_key_press(t, s, line, key, value);
  } else {
    check_number(t, s, line, key, value);
  }
}

// ---------------------------------------------------------------------------
// Lines

// Why a key of the vocabulary that was not consulted is never read, if
// there is more to say than that another line comes first.
std::optional<std::pair<finding_kind, std::string>> unconsulted_reason(tune_state& t, std::string_view key,
                                                                       std::string_view value) {
  const tune_texts& texts = t.tune.texts;
  if (key == "PlayAddress") {
    return std::pair{finding_kind::needs_key, quoted(key) + " is never read without \"InitAddress\""};
  }
  if (key == "FrameSpeed") {
    std::optional<int> speed = read_frame_speed(value);
    if (!speed || *speed <= 1) return std::nullopt;  // once per frame is what the tune gets anyway
    bool init = lookup_raw(texts, "InitAddress").has_value();
    bool play = lookup_raw(texts, "PlayAddress").has_value();
    std::string missing = !init && !play ? "\"InitAddress\" and \"PlayAddress\"" : !init ? "\"InitAddress\"" : "\"PlayAddress\"";
    return std::pair{finding_kind::needs_key, quoted_line(key, value) + " is never read without " + missing};
  }
  if (key == "KeyDelay") {
    return std::pair{finding_kind::needs_key, quoted(key) + " is never read without a \"KeyPress\" line for a subtune"};
  }
  key_parts parts = split_key(key);
  bool per_subtune = parts.word == "Title" || parts.word == "Notes" || parts.word == "Covers" ||
                     parts.word == "PlayTime" || parts.word == "KeyPress";
  std::optional<std::uint32_t> number = key_number(parts.digits);
  if (per_subtune && number && *number > static_cast<std::uint32_t>(std::max(t.subtunes, 0))) {
    return std::pair{finding_kind::unused_key, quoted(key) + " is never read: " + subtune_phrase(t)};
  }
  return std::nullopt;
}

// Why a key outside the vocabulary is never read.
std::pair<finding_kind, std::string> unknown_reason(std::string_view key) {
  key_parts parts = split_key(key);
  std::string shown = quoted(key) + " is never read";
  if (is_numbered_word(parts.word) && !parts.digits.empty()) {
    std::string_view number = parts.digits;
    while (!number.empty() && number[0] == '0') number.remove_prefix(1);
    if (number.empty()) return {finding_kind::unused_key, shown + ": songs and subtunes count from 1"};
    if (number.size() < parts.digits.size()) {
      return {finding_kind::unused_key,
              shown + "; numbers have no leading zeros: " + quoted(std::string(parts.word).append(number))};
    }
    if (number == "1") {
      return {finding_kind::unused_key, shown + ": subtune 1's key is " + quoted(subtune_key(parts.word, 1))};
    }
    return {finding_kind::unused_key, shown + ": no song or subtune has that number"};
  }
  if (parts.word == "KeyPress") {
    return {finding_kind::unused_key, shown + ": subtune 1's key is " + quoted(subtune_key(parts.word, 1))};
  }
  if (std::optional<std::string> near = nearest_key(key)) {
    return {finding_kind::unknown_key, shown + "; did you mean " + quoted(*near) + "?"};
  }
  return {finding_kind::unknown_key, shown + ": no such key"};
}

void report_later_line(tune_state& t, side& s, std::size_t line, std::string_view key, std::size_t first) {
  std::size_t key_at = first - 2 - key.size();
  std::size_t first_line = line_of(s.text, key_at);
  std::string what = quoted(key) + " is never read: ";
  if (key_at != line_start(s.text, key_at)) {
    what += quoted(std::string(key) + ": ") + " stands first inside line " + std::to_string(first_line);
  } else if (s.is_edit && (first == s.text.size() || s.text[first] == '\n')) {
    what += "its first line, " + std::to_string(first_line) + ", is empty, which leaves it to the information text";
  } else {
    what += "line " + std::to_string(first_line) + " has it first";
  }
  add_text_finding(t, s, finding_kind::later_line, line, what);
}

// `answered` is the key whose answer stands at this line's start, if one
// does: the line is then that key's first.
void check_line(tune_state& t, side& s, std::size_t start, std::size_t line, std::string_view content,
                std::string_view answered) {
  std::string_view body = content;
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  if (body.empty()) return;
  std::size_t sep = content.find(": ");
  if (sep == std::string_view::npos) {
    std::size_t colon = body.find(':');
    if (colon == std::string_view::npos) {
      add_text_finding(t, s, finding_kind::no_key, line, "no \"Key: value\" on this line; it is never read");
    } else if (colon + 1 < body.size()) {
      add_text_finding(t, s, finding_kind::no_key, line, "no space after the colon; the line is never read");
    }
    return;
  }
  std::string_view key = content.substr(0, sep);
  std::size_t value_at = start + sep + 2;
  std::string_view value = content.substr(sep + 2);
  if (!answered.empty() && key == answered) return;
  if (is_consulted(t, key)) {
    std::size_t first = first_value_at(s, key);
    if (first != value_at) report_later_line(t, s, line, key, first);
    return;
  }
  // A key that no one reads (such as "Channels") has no later lines to
  // speak of; keys that could be read but are not say why.
  if (is_vocabulary_key(key)) {
    if (auto reason = unconsulted_reason(t, key, value)) add_text_finding(t, s, reason->first, line, reason->second);
    return;
  }
  // A longer key that ends in a consulted one is read as that key.
  const char* separator = s.text.data() + start + sep;
  if (std::find(t.inner_answers.begin(), t.inner_answers.end(), separator) != t.inner_answers.end()) return;
  // The notes of a block from tedinfo --play, pasted in.
  if (is_play_note_key(key)) return;
  auto reason = unknown_reason(key);
  add_text_finding(t, s, reason.first, line, reason.second);
}

void check_lines(tune_state& t, side& s) {
  std::size_t line = 0;
  std::size_t cr_lines = 0;
  std::size_t first_cr = 0;
  std::size_t start = 0;
  std::size_t next_answer = 0;
  for (;;) {
    std::size_t end = s.text.find('\n', start);
    if (end == std::string_view::npos) end = s.text.size();
    ++line;
    std::string_view content = s.text.substr(start, end - start);
    // A line of an edit text that begins with '#' is the keeper's own: no
    // lookup reads it while it holds no key, and the keys inside it are
    // found as answers like any other.
    const bool comment = s.is_edit && !content.empty() && content[0] == '#';
    if (!comment && !content.empty() && content.back() == '\r' && cr_lines++ == 0) first_cr = line;
    // The answers first: a longer key that answers a consulted one is no
    // unknown key.
    std::string_view answered;
    for (; next_answer < s.answers.size() && s.answers[next_answer].key_at <= end; ++next_answer) {
      const side::answer& a = s.answers[next_answer];
      if (a.key_at == start) answered = a.key;
      check_answer(t, s, line, start, content, a);
    }
    if (!full(s) && !comment) check_line(t, s, start, line, content, answered);
    if (end == s.text.size()) break;
    start = end + 1;
  }
  // One finding each for the whole text, outside the count per text.
  if (cr_lines > 0) {
    add_finding(t.list, finding_kind::line_end, s.file.path, first_cr,
                with_fix_place(t, s, cr_lines == 1 ? "the line ends in CR LF; the CR is read as part of its value"
                                                   : std::to_string(cr_lines) +
                                                         " lines end in CR LF; the CR is read as part of each value"));
  }
  if (s.file.nul_at != std::string::npos) {
    add_finding(t.list, finding_kind::nul_byte, s.file.path, line,
                with_fix_place(t, s, "a NUL byte ends the text here; the " + std::to_string(s.file.cut_bytes) +
                                         " bytes from it on are never read"));
  }
}

// A header text from a default: cut at 32 bytes, or with bytes that are not
// ISO-8859-2 text (a default is stored as its bytes are).
void check_default_field(tune_state& t, std::string_view what, const std::string& fallback, const char* field) {
  if (fallback.size() > text_field_size) {
    add_finding(t.list, finding_kind::long_field, t.tune.entry_path, 0,
                std::string(what) + " is longer than 32 bytes; the header keeps " + quoted(field_as_utf8(field)));
  }
  bool beyond_ascii = std::any_of(fallback.begin(), fallback.begin() + static_cast<std::ptrdiff_t>(std::min(fallback.size(), text_field_size)),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (beyond_ascii) {
    add_finding(t.list, finding_kind::charset, t.tune.entry_path, 0,
                std::string(what) + " has bytes beyond ASCII, which the header keeps unconverted: " +
                    quoted(field_as_utf8(field)));
  }
}

}  // namespace

std::optional<std::string> play_time_problem(std::string_view key, std::string_view value) {
  std::optional<play_time> time = read_play_time(value);
  if (!time) return std::nullopt;
  const long long meant = static_cast<long long>(time->minutes) * 60 + time->seconds;
  if (meant >= 0 && meant <= unlimited_play_time && time->seconds >= 0 && time->seconds <= 59) return std::nullopt;
  const std::uint16_t word = play_time_word(value);
  const std::string shown = quote_value(std::string(key).append(": ").append(value));
  if (meant < 0 || meant > 0xFFFF) {
    return shown + " wraps at 65536 seconds and is stored as " + play_time_text(word);
  }
  if (meant > unlimited_play_time) {
    char length[48];
    std::snprintf(length, sizeof length, "%lld seconds (%lld:%02lld:%02lld)", meant, meant / 3600, meant / 60 % 60,
                  meant % 60);
    return shown + " is " + length + ", above 59:59; a player plays it that long";
  }
  return shown + " is stored as " + play_time_text(word);
}

void load_checked_text(text_file& file, info_text& text) {
  file.read = read_info_file(file.path, text);
  cut_checked_text(file, text);
}

void cut_checked_text(text_file& file, info_text& text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  file.nul_at = nul == nullptr ? std::string::npos : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
  file.cut_bytes = nul == nullptr ? 0 : text.size() - file.nul_at;
  text.resize(text_from(text).size());
}

void check_tune_texts(finding_list& list, const checked_tune& tune) {
  tune_state t{.list = list,
               .tune = tune,
               .info = {.file = tune.info, .text = tune.texts.info, .is_edit = false},
               .edit = {.file = tune.edit, .text = tune.texts.edit, .is_edit = true},
               .subtunes = tune.build.header.subtune_count};
  for (const consulted_key& c : tune.log) t.consulted.push_back(c.key);
  std::sort(t.consulted.begin(), t.consulted.end());
  t.consulted.erase(std::unique(t.consulted.begin(), t.consulted.end()), t.consulted.end());
  t.subtunes_given = consulted_value(t, "SubTunes").has_value();

  // The values the conversion reads, each once, where they stand; each is
  // the first "key: " of the text it stands in.
  std::vector<bool> placed(t.consulted.size(), false);
  for (const consulted_key& c : tune.log) {
    if (!c.value) continue;
    std::size_t k = static_cast<std::size_t>(std::lower_bound(t.consulted.begin(), t.consulted.end(), c.key) - t.consulted.begin());
    if (placed[k]) continue;
    placed[k] = true;
    std::size_t offset = 0;
    side* s = side_of(t, *c.value, offset);
    if (s == nullptr) continue;
    s->first_values.emplace_back(t.consulted[k], offset);
    s->answers.push_back({.key_at = offset - 2 - c.key.size(), .key = t.consulted[k], .value = *c.value});
  }
  for (side* s : {&t.edit, &t.info}) {
    std::sort(s->answers.begin(), s->answers.end(), [](const side::answer& a, const side::answer& b) { return a.key_at < b.key_at; });
  }
  check_lines(t, t.edit);
  check_lines(t, t.info);

  std::string fallback;
  if (!consulted_value(t, "Title")) {
    title_fallback(fallback, tune.entry_path);
    check_default_field(t, "the title from the file name", fallback, tune.build.header.title);
  }
  if (!consulted_value(t, "Author")) {
    author_fallback(fallback, tune.collection);
    check_default_field(t, "the author from the folders", fallback, tune.build.header.author);
  }
}

void add_tune_todo(finding_list& list, const checked_tune& tune) {
  const ted_header& header = tune.build.header;
  auto blank = [](const char* field) {
    return std::all_of(field, field + text_field_size, [](char c) { return c == ' '; });
  };
  auto found = [&tune](std::string_view key) {
    return std::any_of(tune.log.begin(), tune.log.end(),
                       [key](const consulted_key& c) { return c.key == key && c.value; });
  };
  std::vector<std::string> items;
  auto add = [&](todo_item item, std::string text) {
    ++list.todo_counts[static_cast<std::size_t>(item)];
    items.push_back(std::move(text));
  };
  if (!found("Title")) {
    add(todo_item::title_from_name, "Title from the file name");
  } else if (blank(header.title)) {
    add(todo_item::no_title, "no Title");
  }
  if (!found("Author") && !blank(header.author)) {
    add(todo_item::author_from_folders, "Author from the folders");
  } else if (blank(header.author)) {
    add(todo_item::no_author, "no Author");
  }
  if (blank(header.date)) add(todo_item::no_date, "no Date");
  if (blank(header.tool)) add(todo_item::no_tool, "no Tool");

  // Subtunes without a play time, as runs: "no PlayTime, PlayTime3 to PlayTime5".
  const ted_trailer& trailer = tune.build.trailer;
  std::string runs;
  for (std::size_t k = 0; k < trailer.play_time_count; ++k) {
    if (trailer.play_times[k] != 0) continue;
    ++list.todo_counts[static_cast<std::size_t>(todo_item::no_play_time)];
    std::size_t last = k;
    while (last + 1 < trailer.play_time_count && trailer.play_times[last + 1] == 0) {
      ++last;
      ++list.todo_counts[static_cast<std::size_t>(todo_item::no_play_time)];
    }
    auto key = [](std::size_t index) { return subtune_key("PlayTime", static_cast<int>(index + 1)); };
    runs.append(runs.empty() ? "no " : ", ").append(key(k));
    if (last > k) runs.append(last == k + 1 ? ", " : " to ").append(key(last));
    k = last;
  }
  if (!runs.empty()) items.push_back(runs);
  if (items.empty()) return;

  std::string what;
  for (const std::string& item : items) what.append(what.empty() ? "" : ", ").append(item);
  std::string path;
  tune_file_path(path, edits_prefix, tune.collection, text_extension);
  add_todo(list, path, what);
  ++list.todo_tunes;
}

bool check_loaded_texts(finding_list& list, text_check_run& run, std::string_view entry_path,
                        std::string_view collection, bool todo) {
  run.log.clear();
  run.texts.log = &run.log;
  fill_from_texts(run.build, run.texts, {}, entry_path, collection);
  gather_notes(run.texts, run.build.header.subtune_count, run.notes);
  run.texts.log = nullptr;
  const checked_tune tune{.entry_path = entry_path,
                          .collection = collection,
                          .texts = run.texts,
                          .info = run.info,
                          .edit = run.edit,
                          .log = run.log,
                          .build = run.build};
  check_tune_texts(list, tune);
  if (todo) add_tune_todo(list, tune);
  return !run.notes.empty();
}
