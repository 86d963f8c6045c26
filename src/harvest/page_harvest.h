// The harvest of the working directory's saved pages (html/*.html) into
// information texts (html/info/) and missing-field lists (edits/missing-info/).
#pragma once

#include <string_view>

#include "harvest/page_fields.h"

// Harvests every page. 255 when the html folder cannot be opened (after
// "Couldn't find html folderhtml"), 1 when a page printed a problem, else 0.
int harvest_pages();

enum class page_head { found, no_marker, no_title, no_link };

// Reads the head of the page in context.page (cut at its first NUL): the
// section start at the marker, the title (the page is cut at the title's
// end) and the "Link" cell, in that order; stops at the first that is
// missing. `title` and `link` are set as far as they were found.
page_head read_page_head(harvest_context& context, std::string_view& title, const char*& link);

// Fills context.info_file.data and context.missing_file.data for the page
// whose head has been read: "InfoSource" and "Title", the page-wide fields,
// the fields of each song section, "SubTunes" for more than one song, and
// the closing empty line.
void fill_page_outputs(harvest_context& context, std::string_view entry_name, std::string_view title);

// True for a link that could lead a write out of the harvest's folders: one
// that begins with '/' or has ".." as one of its components.
bool is_unsafe_link(std::string_view link);
