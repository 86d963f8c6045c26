// The keys of the information and edit texts as the readers know them, and
// the nearest known name to one that is misspelt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A key split into its word and the decimal digits at its end: "PlayTime12"
// is "PlayTime" and "12", "Author" is "Author" and "".
struct key_parts {
  std::string_view word;
  std::string_view digits;
};
key_parts split_key(std::string_view key);

// The number of a key's digits when they are written as the readers write
// numbers: decimal without leading zeros, not above 999999. None otherwise.
std::optional<std::uint32_t> key_number(std::string_view digits);

// True for the words that take a song or subtune number: "Title", "Covers",
// "Notes", "Channels", "FrameSpeed", "PlayTime", "Looping" and "KeyPress".
bool is_numbered_word(std::string_view word);

// True for a key of the vocabulary: "InfoSource", "Title", "Author", "Date",
// "Tool", "Covers", "Notes", "Channels", "FrameSpeed", "PlayTime",
// "Looping", "SubTunes", "InitAddress", "PlayAddress", "KeyDelay"; the
// numbered words but "KeyPress" with a number from 2 up, "Title1", and
// "KeyPress" with a number from 1 up.
bool is_vocabulary_key(std::string_view key);

// True for a key of the notes that `tedinfo --play` adds to a block
// ("CallCycles", "LengthFound2", ...): the conversion never reads them, so
// a block pasted into an edit text keeps them harmlessly.
bool is_play_note_key(std::string_view key);

// The name among `names` nearest to `word`, when one is near enough to be
// what was meant. Letter case (A-Z) and blanks or a carriage return at
// either end of the word do not count; each byte put in, left out or
// changed, and each swap of two neighbours, counts one. Near enough is no
// difference at all for names of one or two bytes, one for names of up to
// five, two for longer ones. Of two names as near, the earlier one.
std::optional<std::string_view> nearest_name(std::string_view word, std::span<const std::string_view> names);

// The key of the vocabulary that a key outside it most likely means, as
// nearest_name() finds it: "Playtime" gives "PlayTime", "Titel2" "Title2",
// "Keypress" "KeyPress1", "Author2" "Author". A number is kept, written as
// the readers read it ("Playtime02" gives "PlayTime2", "Playtime1"
// "PlayTime").
std::optional<std::string> nearest_key(std::string_view key);
