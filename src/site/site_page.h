// The site's page, index.html: the frame of the table, the search box, the
// detail view and the player bar, with the collection's data for the
// script as JSON inside it. The same catalog and title always give the
// same bytes.
#pragma once

#include <string>
#include <string_view>

#include "site/site_catalog.h"

// The page's title when --title gives none.
constexpr std::string_view default_site_title = "TED music";

// Appends `text` as a JSON string: valid UTF-8 as it is, each byte of what
// is no UTF-8 as U+FFFD, control characters as \u escapes, and "<", ">"
// and "&" escaped too, so that nothing inside a script element can end it.
void append_json_string(std::string& out, std::string_view text);

// Appends `text` for HTML text or a quoted attribute: &, <, >, " and '
// as entities, what is no UTF-8 as U+FFFD.
void append_html_text(std::string& out, std::string_view text);

// A relative path as a URL's path: every byte but letters, digits, "-",
// ".", "_", "~" and "/" as %XX, so that any name reaches its file.
std::string url_path(std::string_view path);

// The collection's data as the script reads it: per tune its path (below
// DRUX-ted/), text fields, subtunes, times, problems, the URL of its file
// ("href") and of its notes text ("notes", false without one).
std::string catalog_json(const site_catalog& catalog);

// What the detail view shows of each tune beyond the table's columns (its
// addresses, speed, key presses and the play check's notes), as a JSON
// array in the catalog's order: details.json, read at the first detail
// view, so that the page itself stays small.
std::string details_json(const site_catalog& catalog);

// The whole page.
std::string index_page(const site_catalog& catalog, std::string_view title);
