// The test tunes of tests/tunes/, assembled at build time, and the TED
// music files the conversion makes of them.
#pragma once

#include <string>

// The tune program assembled from tests/tunes/NAME.asm.
std::string tune_program(const std::string& name);

// The TED music file that the conversion makes of that program with `edit`
// as its edit text.
std::string tune_file(const std::string& name, const std::string& edit);
