// Reading a saved page's labelled table cells, and recording each field in
// the tune's information text or its missing-field list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A part of the page text, [begin, end): cell searches find only what lies
// wholly inside it.
struct page_section {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The page being harvested and the two texts being built from it.
struct harvest_context {
  std::string_view page;        // the page text, up to its first NUL byte
  page_section section;         // where cell searches look
  std::string_view edits_text;  // the tune's edit text, only read
  std::string info;             // the information text being built
  std::string missing;          // the missing-field list being built
};

// The value of the cell labelled `label` within the section: the text after
// the last '>' of the value cell, up to its first "</". None when the section
// has no such cell or the cell text holds no '>'. A view into the page.
std::optional<std::string_view> extract_cell(std::string_view page, page_section section, std::string_view label);

// Records one field: "key: value" in the information text when the page has
// the cell, else "key: " in the missing-field list unless the edit text
// supplies the key.
void emit_field(harvest_context& context, std::string_view label, std::string_view key);

// Appends "key: value\n"; line feeds and carriage returns inside the value
// become spaces, so that a value cannot add lines of its own.
void append_info_line(std::string& out, std::string_view key, std::string_view value);
