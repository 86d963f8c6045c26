// The page's own files, built into druxsite from src/web/: the stylesheet,
// the script and the audio worklet that plays what the engine renders.
#pragma once

#include <string_view>

extern const std::string_view site_stylesheet;  // druxsite.css
extern const std::string_view site_script;      // druxsite.js
extern const std::string_view site_worklet;     // druxsite-worklet.js
