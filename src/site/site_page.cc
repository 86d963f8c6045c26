/*
 * Turns the catalog into the text a browser loads: a fixed HTML frame with the tunes as JSON in a
 * script element, and a separate JSON array of details. Both walk the tunes in catalog order and
 * write one element for each, so an index in one fits the other. Text from the catalog goes
 * through append_json_string, and the title through append_html_text; both step by utf8_length and
 * put U+FFFD where it finds no valid sequence. Paths meant as links pass through url_path first,
 * which keeps their exact bytes. The functions share no changing state and append to the caller's
 * string or return a new one.
 */
#include "site/site_page.h"

#include <cstdint>

#include "text/text_ops.h"

namespace {

// The length of the UTF-8 sequence at `at`, or 0 where none starts: an
// overlong form, a surrogate or a code point past U+10FFFF counts as none.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  // The cast is needed where char is signed: bytes from 0x80 up would otherwise be negative and
  // pass the test for ASCII below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, so they start nothing. The two-byte NUL C0 80
  // therefore ends up as two U+FFFD, one for each byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    // Leads above 0xF4 would lie past U+10FFFF. 0xF4 itself still can, which the range check at
    // the end catches.
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text; this must come before the loop, which reads length
  // bytes without looking at the size.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    // Each following byte must have the form 10xxxxxx and adds six bits: E2 89 88 goes from 0x2 to
    // 0x89 to 0x2248.
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  // Only the longer forms need this, as the lead range has already settled two bytes. E0 80 80
  // gives 0 and is overlong; ED A0 80 gives 0xD800, a surrogate.
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return length;
}

// U+FFFD in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

void append_hex4(std::string& out, unsigned value) {
  static constexpr char digits[] = "0123456789abcdef";
  out.append("\\u00");
  out.push_back(digits[(value >> 4) & 0xFu]);
  out.push_back(digits[value & 0xFu]);
}

void append_int(std::string& out, long long value) { out.append(std::to_string(value)); }

// The key is written unescaped, so it must be plain text without quotes or backslashes.
void append_key(std::string& out, const char* key) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void append_tune(std::string& out, const site_tune& tune) {
  out.push_back('{');
  append_key(out, "path");
  append_json_string(out, tune.path);
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &tune.title}, {"author", &tune.author}, {"date", &tune.date}, {"tool", &tune.tool}};
  for (const auto& [key, text] : texts) {
    out.push_back(',');
    append_key(out, key);
    append_json_string(out, *text);
  }
  out.push_back(',');
  append_key(out, "subtunes");
  append_int(out, tune.subtunes);
  // Each subtune's time as [seconds, "f"|"s"|"u"|"n"].
  out.push_back(',');
  append_key(out, "times");
  out.push_back('[');
  for (std::size_t k = 0; k < tune.times.size(); ++k) {
    if (k > 0) out.push_back(',');
    out.push_back('[');
    append_int(out, tune.times[k].seconds);
    out.append(",\"");
    // The enumerators' values are the letters themselves, so 95 seconds with
    // time_source::suggested is written as [95,"s"]. Changing a value in the enum changes the
    // page's data.
    out.push_back(static_cast<char>(tune.times[k].source));
    out.append("\"]");
  }
  out.push_back(']');
  out.push_back(',');
  append_key(out, "problems");
  out.push_back('[');
  for (std::size_t i = 0; i < tune.problems.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, tune.problems[i]);
  }
  out.push_back(']');
  out.push_back(',');
  // Where the page finds the files: every byte of the path as it is on
  // the disk, so that a name that is no UTF-8 is still reached.
  append_key(out, "href");
  // url_path has to come first: a byte 0xFF in the name becomes %FF here, while append_json_string
  // alone would make it U+FFFD and lose the file. Its result is plain ASCII that needs no JSON
  // escape.
  append_json_string(out, url_path("DRUX-ted/" + tune.path));
  out.push_back(',');
  append_key(out, "notes");
  if (tune.has_notes) {
    // Has to name the same file that write_site copies: "a/b.ted" gives "DRUX-info/a/b.txt".
    std::string notes = "DRUX-info/" + tune.path;
    replace_extension(notes, ".txt");
    append_json_string(out, url_path(notes));
  } else {
    // A bare false, not a string, so the script can tell a missing text from a URL.
    out.append("false");
  }
  out.push_back('}');
}

// The lines of a play check's block that the table does not show already:
// the addresses, the speed, the key presses and the notes of the runs.
std::string detail_lines(std::string_view block) {
  static constexpr std::string_view shown[] = {"InfoSource: ", "Title: ", "Author: ", "Date: ", "Tool: ", "SubTunes: "};
  std::string out;
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = block.find('\n', at);
    // The end is taken past the line feed, so a kept line brings its own along; a last line
    // without one runs to the end of the block. Either way the position moves on and the loop
    // ends.
    end = end == std::string_view::npos ? block.size() : end + 1;
    const std::string_view line = block.substr(at, end - at);
    at = end;
    // Blank lines go too. "PlayTime" is matched without a colon, so whatever follows the word on
    // that line does not matter.
    bool skip = line == "\n" || line.starts_with("PlayTime");
    for (const std::string_view key : shown) skip = skip || line.starts_with(key);
    if (!skip) out.append(line);
  }
  return out;
}

}  // namespace

// The path must be raw, not encoded already, because "%" is encoded as well. "Part #1.ted" becomes
// "Part%20%231.ted"; the slashes stay, as they separate the folders.
std::string url_path(std::string_view path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Unsigned, so that the shift below gives a table index from 0 to 15 for bytes above 0x7F too.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0xFu]);
    }
  }
  return out;
}

// Writes the surrounding quotes itself; callers add only commas and keys.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8_length(text, at);
    if (length == 0) {
      out.append(replacement);
      // Only one byte is skipped, so the text after a broken sequence is not lost: E2 89 41 gives
      // two U+FFFD and then "A".
      ++at;
      continue;
    }
    // Longer sequences are copied whole before the tests below, which look at the first byte alone
    // and are meant for ASCII.
    if (length > 1) {
      out.append(text.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
      append_hex4(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
    at += length;
  }
  out.push_back('"');
}

// Text is escaped exactly once, so it must not hold entities already: "&amp;" comes out as
// "&amp;amp;" and is shown as it was written. Control characters pass unchanged.
void append_html_text(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    if (length == 0) {
      out.append(replacement);
      ++at;
      continue;
    }
    switch (text[at]) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&#39;"); break;
      // The cases are ASCII and one byte long; everything else, a longer sequence included, is
      // copied with its full length.
      default: out.append(text.substr(at, length));
    }
    at += length;
  }
}

std::string catalog_json(const site_catalog& catalog) {
  std::string out = "{\"tunes\":[";
  for (std::size_t i = 0; i < catalog.tunes.size(); ++i) {
    // The line feed puts each tune on its own line and means nothing to a JSON parser. An empty
    // catalog gives {"tunes":[]}.
    if (i > 0) out.append(",\n");
    append_tune(out, catalog.tunes[i]);
  }
  out.append("]}");
  return out;
}

std::string details_json(const site_catalog& catalog) {
  std::string out = "[";
  for (std::size_t i = 0; i < catalog.tunes.size(); ++i) {
    if (i > 0) out.append(",\n");
    // A tune whose block leaves no lines still gets an empty string; skipping it would shift the
    // details of all tunes after it.
    append_json_string(out, detail_lines(catalog.tunes[i].block));
  }
  out.append("]\n");
  return out;
}

std::string index_page(const site_catalog& catalog, std::string_view title) {
  std::string page;
  page.append(
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<meta name=\"generator\" content=\"druxsite\">\n"
      "<title>");
  // Entities are decoded inside a title element as well, so the same escaping serves here and in
  // the heading.
  append_html_text(page, title);
  page.append(
      "</title>\n"
      "<link rel=\"icon\" href=\"data:,\">\n"
      "<link rel=\"stylesheet\" href=\"druxsite.css\">\n"
      "<script type=\"module\" src=\"druxsite.js\"></script>\n"
      "</head>\n"
      "<body>\n"
      "<header class=\"masthead\">\n"
      "  <h1>");
  append_html_text(page, title);
  // The ids, classes and data-key values are what a script or stylesheet can hold on to, so a
  // change here has to be matched there. The table body stays empty in the HTML, as the rows come
  // from the data at the end. In these literals a \x escape takes in every hex digit that follows,
  // so text starting with a digit or a letter from a to f must go into a new literal after one.
  page.append(
      "</h1>\n"
      "  <div class=\"finder\">\n"
      "    <input id=\"search\" type=\"search\" placeholder=\"Search titles, authors, tools, paths\" "
      "aria-label=\"Search titles, authors, tools and paths\" autocomplete=\"off\" spellcheck=\"false\">\n"
      "    <output id=\"count\" for=\"search\" aria-live=\"polite\"></output>\n"
      "  </div>\n"
      "</header>\n"
      "<main>\n"
      "  <table id=\"tunes\">\n"
      "    <colgroup><col class=\"c-title\"><col class=\"c-author\"><col class=\"c-date\"><col class=\"c-tool\">"
      "<col class=\"c-path\"><col class=\"c-subtunes\"><col class=\"c-time\"><col class=\"c-problems\"></colgroup>\n"
      "    <thead><tr>\n"
      "      <th data-key=\"title\" aria-sort=\"none\"><button type=\"button\">Title</button></th>\n"
      "      <th data-key=\"author\" aria-sort=\"none\"><button type=\"button\">Author</button></th>\n"
      "      <th data-key=\"date\" aria-sort=\"none\"><button type=\"button\">Date</button></th>\n"
      "      <th data-key=\"tool\" aria-sort=\"none\"><button type=\"button\">Tool</button></th>\n"
      "      <th data-key=\"path\" aria-sort=\"none\"><button type=\"button\">Path</button></th>\n"
      "      <th data-key=\"subtunes\" class=\"num\" aria-sort=\"none\"><button type=\"button\">Subtunes</button></th>\n"
      "      <th data-key=\"time\" class=\"num\" aria-sort=\"none\"><button type=\"button\">Time</button></th>\n"
      "      <th data-key=\"problems\" aria-sort=\"none\"><button type=\"button\">Problems</button></th>\n"
      "    </tr></thead>\n"
      "    <tbody id=\"rows\"></tbody>\n"
      "  </table>\n"
      "  <p id=\"nothing\" class=\"nothing\" hidden>No tune matches the search.</p>\n"
      "  <p class=\"legend\"><span class=\"suggested\">\xE2\x89\x88</span> suggested by the play check "
      "\xC2\xB7 \xE2\x88\x9E plays until stopped \xC2\xB7 keys: space play and pause, n and p subtunes, "
      "arrows tunes</p>\n"
      "  <noscript><p class=\"nothing\">The list and the player need JavaScript.</p></noscript>\n"
      "</main>\n"
      "<aside id=\"detail\" class=\"detail\" hidden aria-labelledby=\"detail-title\">\n"
      "  <div class=\"detail-head\">\n"
      "    <h2 id=\"detail-title\"></h2>\n"
      "    <button id=\"detail-close\" type=\"button\" class=\"icon\" aria-label=\"Close\">\xC3\x97</button>\n"
      "  </div>\n"
      "  <p id=\"detail-author\" class=\"detail-author\"></p>\n"
      "  <div class=\"detail-actions\">\n"
      "    <button id=\"detail-play\" type=\"button\">Play</button>\n"
      "    <a id=\"detail-download\" download>Download .ted</a>\n"
      "  </div>\n"
      "  <ul id=\"detail-problems\" class=\"problems\"></ul>\n"
      "  <h3>Notes</h3>\n"
      "  <pre id=\"detail-notes\" class=\"notes\"></pre>\n"
      "  <h3>Header and play check</h3>\n"
      "  <dl id=\"detail-fields\" class=\"fields\"></dl>\n"
      "</aside>\n"
      "<footer id=\"player\" class=\"player\" data-state=\"idle\">\n"
      "  <div class=\"transport\">\n"
      "    <button id=\"prev-tune\" type=\"button\" class=\"icon\" title=\"Previous tune (\xE2\x86\x91)\" "
      "aria-label=\"Previous tune\"><svg viewBox=\"0 0 24 24\" aria-hidden=\"true\">"
      "<path d=\"M6 5h2.2v14H6zM19 5.5v13L9.5 12z\"/></svg></button>\n"
      "    <button id=\"prev-sub\" type=\"button\" class=\"icon small\" title=\"Previous subtune (p)\" "
      "aria-label=\"Previous subtune\"><svg viewBox=\"0 0 24 24\" aria-hidden=\"true\">"
      "<path class=\"line\" d=\"M14.5 6.5 9 12l5.5 5.5\"/></svg></button>\n"
      "    <button id=\"play\" type=\"button\" class=\"icon play\" title=\"Play or pause (space)\" "
      "aria-label=\"Play\"><svg viewBox=\"0 0 24 24\" aria-hidden=\"true\">"
      "<path class=\"when-stopped\" d=\"M8.5 5.5v13L19 12z\"/>"
      "<path class=\"when-playing\" d=\"M7 5.5h3.6v13H7zM13.4 5.5H17v13h-3.6z\"/></svg></button>\n"
      "    <button id=\"next-sub\" type=\"button\" class=\"icon small\" title=\"Next subtune (n)\" "
      "aria-label=\"Next subtune\"><svg viewBox=\"0 0 24 24\" aria-hidden=\"true\">"
      "<path class=\"line\" d=\"M9.5 6.5 15 12l-5.5 5.5\"/></svg></button>\n"
      "    <button id=\"next-tune\" type=\"button\" class=\"icon\" title=\"Next tune (\xE2\x86\x93)\" "
      "aria-label=\"Next tune\"><svg viewBox=\"0 0 24 24\" aria-hidden=\"true\">"
      "<path d=\"M15.8 5H18v14h-2.2zM5 5.5v13l9.5-6.5z\"/></svg></button>\n"
      "  </div>\n"
      "  <div class=\"now\">\n"
      "    <div class=\"now-line\"><span id=\"now-title\" class=\"now-title\">Nothing playing</span>"
      "<span id=\"now-sub\" class=\"now-sub\"></span></div>\n"
      "    <div class=\"seek-line\"><span id=\"elapsed\" class=\"clock\">0:00</span>"
      "<input id=\"seek\" type=\"range\" min=\"0\" max=\"0\" step=\"1\" value=\"0\" aria-label=\"Seek\">"
      "<span id=\"length\" class=\"clock\">0:00</span></div>\n"
      "  </div>\n"
      "  <label class=\"volume\"><svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M4 9.5h3.5L12 6v12l-4.5-3.5H4z\"/>"
      "<path class=\"line\" d=\"M15.5 9a4.2 4.2 0 0 1 0 6M18 6.5a8 8 0 0 1 0 11\"/></svg>"
      "<input id=\"volume\" type=\"range\" min=\"0\" max=\"1\" step=\"0.01\" value=\"0.8\" aria-label=\"Volume\"></label>\n"
      "</footer>\n"
      "<script id=\"druxsite-data\" type=\"application/json\">");
  // The type application/json keeps the browser from running the element; it is only text for the
  // script to parse. It must go in through catalog_json and not append_html_text, whose entities
  // would stay undecoded here.
  page.append(catalog_json(catalog));
  page.append(
      "</script>\n"
      "</body>\n"
      "</html>\n");
  return page;
}
