// Reading a saved page's labelled table cells, and recording each field in
// the tune's information text or its missing-field list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/info_text.h"
#include "text/output_file.h"

// The page being harvested.
struct harvest_context {
  std::string page;           // the page text; a NUL byte ends the current section
  std::size_t section_start = 0;  // where cell searches begin
  output_file info_file;      // the information text being written
  output_file missing_file;   // the missing-field list being written
  info_text edits_text;       // the tune's edit text, only read
  std::string search;         // reused: a label and "</td><td"
  std::string cell;           // reused: the raw text of the value cell found last
  std::string key;            // reused: a numbered key such as "Covers2"
  std::string song;           // reused: a song marker such as "Song 2</td>"
};

// The value of the cell labelled `label` within the current section: the
// text after the last '>' of the value cell, up to its first "</". `no_value`
// when the section has no such cell or the cell text holds no '>'. Valid
// until the next call.
const char* extract_cell(harvest_context& context, std::string_view label);

// Records one field: "key: value" in the information text when the page has
// the cell, else "key: " in the missing-field list unless the edit text
// supplies the key.
void emit_field(harvest_context& context, std::string_view label, std::string_view key);

// Appends "key: value\n"; line feeds and carriage returns inside the value
// become spaces, so that a value cannot add lines of its own.
void append_info_line(std::string& out, std::string_view key, std::string_view value);
