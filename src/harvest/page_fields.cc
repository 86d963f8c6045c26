/*
 * Finds labelled table cells in a page's HTML by plain text search and records their values as
 * "key: value" lines. emit_field() ties the parts together: it asks extract_cell() for a value
 * within the context's current section, then adds to either the information text or the
 * missing-field list.
 */
#include "harvest/page_fields.h"

#include "text/info_text.h"

namespace {

constexpr std::string_view label_end = "</td><td";
constexpr std::string_view cell_end = "</";

// The first occurrence of `label` directly followed by "</td><td" in `text`.
std::size_t find_label(std::string_view text, std::string_view label) {
  for (std::size_t at = text.find(label); at != std::string_view::npos; at = text.find(label, at + 1)) {
    // The same words may also occur in running text, so the search goes on until one ends its
    // cell. Near the end of the text substr() comes back short and simply fails to match.
    if (text.substr(at + label.size(), label_end.size()) == label_end) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> extract_cell(std::string_view page, page_section section, std::string_view label) {
  std::string_view text = page.substr(section.begin, section.end - section.begin);
  std::size_t found = find_label(text, label);
  if (found == std::string_view::npos) return std::nullopt;
  std::size_t begin = found + label.size() + label_end.size();
  std::size_t end = text.find(cell_end, begin);
  if (end == std::string_view::npos) return std::nullopt;

  std::string_view cell = text.substr(begin, end - begin);
  // The cell still starts with the rest of its opening tag: from ` class="x"><b>3:25` only "3:25"
  // is kept.
  std::size_t last_tag_end = cell.rfind('>');
  if (last_tag_end == std::string_view::npos) return std::nullopt;
  return cell.substr(last_tag_end + 1);
}

void emit_field(harvest_context& context, std::string_view label, std::string_view key) {
  if (std::optional<std::string_view> value = extract_cell(context.page, context.section, label)) {
    append_info_line(context.info, key, *value);
  } else if (!supplies_key(context.edits_text, key)) {
    context.missing.append(key).append(": \n");
  }
}

void append_info_line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(": ");
  std::size_t start = out.size();
  out.append(value);
  for (std::size_t at = start; at < out.size(); ++at) {
    if (out[at] == '\n' || out[at] == '\r') out[at] = ' ';
  }
  out.push_back('\n');
}
