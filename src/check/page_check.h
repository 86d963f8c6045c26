// The saved pages against the tunes: every page read as the harvest reads
// its head, the pages it skips, the links that name no tune program and the
// pages that name the same tune.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "check/check_run.h"

// Reads the head of every page the harvest would take, on a few threads
// that take the listing's entries in turn, while the calling thread does
// `beside` and then joins them; `run.pages` gets a record per page the
// harvest takes, sorted, and the pages it skips become findings
// (skipped-page).
void read_pages(check_run& run, const std::function<void()>& beside);

// The records of the pages whose link names the tune of this text path
// (its collection path with ".txt").
std::span<page_record> pages_naming(check_run& run, std::string_view text_path);

// Once every tune has marked the pages that name it: the pages whose link
// names no tune program (page-link), and those that name the same tune
// (same-link).
void report_pages(check_run& run);
