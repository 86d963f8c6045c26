// The harvest of the working directory's saved pages (html/*.html) into
// information texts (html/info/) and missing-field lists (edits/missing-info/).
#pragma once

#include <string_view>

// Harvests every page. 255 when the html folder cannot be opened (after
// "Couldn't find html folderhtml"), 1 when a page printed a problem, else 0.
int harvest_pages();

// True for a link that could lead a write out of the harvest's folders: one
// that begins with '/' or has ".." as one of its components.
bool is_unsafe_link(std::string_view link);
