// The saved pages against the tunes: every page read as the harvest reads
// it, the pages it skips (with what they lack) or never reads (*.htm, pages
// in folders below html/), the play times of its Length cells that store
// other than meant, the links that name no tune program and the pages that
// name the same tune.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "check/check_run.h"

// Reads every page the harvest would take, on a few threads
// that take the listing's entries in turn, while the calling thread does
// `beside` and then joins them; `run.pages` gets a record per page the
// harvest takes, sorted; the pages it skips or never reads become findings
// (skipped-page), and so do the play times that its Length cells would give
// a tune and that store other than meant (bad-value).
void read_pages(check_run& run, const std::function<void()>& beside);

// The records of the pages whose link names the tune of this text path
// (its collection path with ".txt").
std::span<page_record> pages_naming(check_run& run, std::string_view text_path);

// Once every tune has marked the pages that name it: the pages whose link
// names no tune program (page-link), and those that name the same tune
// (same-link).
void report_pages(check_run& run);
