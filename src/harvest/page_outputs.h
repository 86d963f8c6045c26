// Turning one saved page into its tune's information text and missing-field
// list, in memory: the page's head (marker, title, link), its song sections
// and the fields of each.
#pragma once

#include <cstddef>
#include <string_view>

#include "harvest/page_fields.h"

enum class page_head_status { found, no_marker, no_title, no_link };

// What the head of a page gives, as far as it was found.
struct page_head {
  page_head_status status = page_head_status::no_marker;
  std::size_t marker = 0;  // where cell searches begin
  // Where they end: the title's end when that lies after the marker (the
  // title is cut off there), else the end of the page.
  std::size_t end = 0;
  std::string_view title;
  std::string_view link;  // the "Link" cell's value
};

// Reads the head of `page` (cut at its first NUL): the marker, the title and
// the "Link" cell, in that order; stops at the first that is missing.
page_head read_page_head(std::string_view page);

// Builds context.info and context.missing for a page whose head was found:
// "InfoSource" and "Title", the page-wide fields, the fields of each song
// section, "SubTunes" for more than one song, and the closing empty line.
// context.page and context.edits_text are set.
void fill_page_outputs(harvest_context& context, const page_head& head, std::string_view entry_name);

// True for a link that could lead a write out of the harvest's folders: one
// that begins with '/' or has ".." as one of its components.
bool is_unsafe_link(std::string_view link);
