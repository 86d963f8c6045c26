#include "harvest/page_fields.h"

#include "text/text_ops.h"

const char* extract_cell(harvest_context& context, std::string_view label) {
  std::string_view section = text_from(context.page, context.section_start);
  context.search.assign(label).append("</td><td");
  std::size_t found = section.find(context.search);
  if (found == std::string_view::npos) return no_value;
  std::size_t begin = found + context.search.size();
  std::size_t end = section.find("</", begin);
  if (end == std::string_view::npos) return no_value;

  context.cell.assign(section.substr(begin, end - begin));
  std::size_t last_tag_end = context.cell.rfind('>');
  if (last_tag_end == std::string::npos) return no_value;
  return context.cell.c_str() + last_tag_end + 1;
}

void emit_field(harvest_context& context, std::string_view label, std::string_view key) {
  const char* value = extract_cell(context, label);
  if (value != no_value) {
    append_info_line(context.info_file.data, key, value);
  } else if (!supplies_key(context.edits_text, key)) {
    context.missing_file.data.append(key).append(": \n");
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
