// Fuzz target: converting one tune program with its two texts, in memory.
//
// Input layout:
//   3 bytes    n, the program's length, low byte first (cut to what is there)
//   n bytes    the tune program
//   bytes      the entry path, up to a NUL byte ("players/" is put in front
//              when it holds no '/')
//   bytes      the edit text, up to the next NUL byte
//   bytes      the information text, up to the next NUL byte
//
// The program is checked with tune_refusal(); an accepted one is built into a
// TED music file twice, once with build buffers reused from input to input
// (as a run reuses them from tune to tune) and once with fresh ones.
// Both must agree, and the file must have the layout its own header gives.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "conversion/tune_builder.h"
#include "text/working_tree.h"
#include "fuzz_support.h"

namespace {

constexpr std::uint32_t image_address = 0x1001;

// The raw value that the edit text, then the information text, gives for the
// key; `given` false when neither has it.
struct raw_lookup {
  bool given = false;
  std::string_view value;
};

raw_lookup lookup_reference(std::string_view edit, std::string_view info, std::string_view key) {
  fuzz::found_value found = fuzz::first_value(edit, key);
  if (found.value.empty()) found = fuzz::first_value(info, key);
  if (found.start == std::string_view::npos) return {};
  return {true, found.value};
}

std::string numbered(const char* key, int k) { return key + std::to_string(k); }

// The notes text as the line format defines it, for S subtunes.
std::string notes_reference(std::string_view edit, std::string_view info, int subtunes) {
  std::string notes;
  auto note = [&](const std::string& key) {
    raw_lookup found = lookup_reference(edit, info, key);
    if (found.given) notes.append(key).append(": ").append(found.value).append("\n");
  };
  note("Title1");
  note("Notes");
  note("Covers");
  for (int k = 2; k <= subtunes; ++k) {
    note(numbered("Title", k));
    note(numbered("Notes", k));
    note(numbered("Covers", k));
  }
  return notes;
}

std::uint16_t word_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

bool all_bytes(const std::string& bytes, std::size_t from, std::size_t count, char value) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [value](char c) { return c == value; });
}

void check_ted_file(const std::string& file, std::string_view program, std::string_view edit,
                    std::string_view info) {
  const std::int64_t n = static_cast<std::int64_t>(program.size());
  const std::uint32_t load = static_cast<std::uint32_t>(static_cast<std::uint8_t>(program[0]) | static_cast<std::uint8_t>(program[1]) << 8);
  const std::int64_t image = n + load - image_address;
  FUZZ_CHECK(image >= 2);
  const std::size_t at = static_cast<std::size_t>(image);  // the header's file offset
  FUZZ_CHECK(file.size() >= at + ted_header_size + 2);

  // Header: magic, fixed words, and the zero areas.
  FUZZ_CHECK(std::memcmp(file.data() + at, "TEDMUSIC", 9) == 0);
  FUZZ_CHECK(word_at(file, at + 9) == 14);
  FUZZ_CHECK(word_at(file, at + 11) == 0x100D);
  FUZZ_CHECK(file[at + 21] == 0);
  FUZZ_CHECK(all_bytes(file, at + 25, 23, '\0'));
  FUZZ_CHECK(all_bytes(file, at + 176, 81, '\0'));
  FUZZ_CHECK(word_at(file, at + 23) == static_cast<std::uint16_t>(at + ted_header_size));

  const std::uint8_t timer_source = static_cast<std::uint8_t>(file[at + 18]);
  const std::uint16_t timer = word_at(file, at + 19);
  if (timer_source == 0) {
    FUZZ_CHECK(timer == 17734);
  } else {
    FUZZ_CHECK(timer_source == 2);
    bool in_table = false;
    for (int m = 2; m <= 8; ++m) in_table = in_table || timer == 17734 / m;
    FUZZ_CHECK(in_table);
  }

  // The four text fields: 32 bytes each, padded with spaces, never holding a
  // NUL byte or an underscore.
  for (std::size_t k = at + 48; k < at + 176; ++k) FUZZ_CHECK(file[k] != '\0' && file[k] != '_');

  // The flags and the subtune count decide the trailer, and so the length.
  const int subtunes = static_cast<std::uint8_t>(file[at + 17]);
  const std::uint8_t flags = static_cast<std::uint8_t>(file[at + 22]);
  FUZZ_CHECK((flags & ~0x03) == 0);
  FUZZ_CHECK((flags & 0x01) != 0);
  bool any_key = false;
  for (int k = 1; k <= subtunes; ++k) any_key = any_key || lookup_reference(edit, info, numbered("KeyPress", k)).given;
  FUZZ_CHECK(((flags & 0x02) != 0) == any_key);
  const std::size_t play_times = 2u * static_cast<std::size_t>(std::max(subtunes, 1));
  const std::size_t key_data = (flags & 0x02) ? 1u + static_cast<std::size_t>(subtunes) : 0u;
  FUZZ_CHECK(file.size() == at + ted_header_size + play_times + key_data);
  if (key_data != 0) {
    const std::size_t keys = at + ted_header_size + play_times + 1;
    for (int k = 1; k <= subtunes; ++k) {
      std::uint8_t key = static_cast<std::uint8_t>(file[keys + static_cast<std::size_t>(k) - 1]);
      FUZZ_CHECK(key < 64 || key == 255);
      if (!lookup_reference(edit, info, numbered("KeyPress", k)).given) FUZZ_CHECK(key == 255);
    }
  }

  // The image: load address 0x1001, then the memory from 0x1001 upward, with
  // zero filler below the program's own load address, and the first-line
  // number at offsets 4 and 5 where they lie inside the image.
  FUZZ_CHECK(file[0] == 0x01 && file[1] == 0x10);
  const std::uint16_t line_number = static_cast<std::uint16_t>(n + load);
  for (std::size_t k = 2; k < at; ++k) {
    char want = 0;
    if (k == 4) {
      want = static_cast<char>(line_number & 0xFF);
    } else if (k == 5) {
      want = static_cast<char>(line_number >> 8);
    } else {
      const std::int64_t address = static_cast<std::int64_t>(k) + 0x0FFF;
      const std::int64_t offset = address - load + 2;  // its offset in the program
      if (address >= load) {
        FUZZ_CHECK(offset < n);
        want = program[static_cast<std::size_t>(offset)];
      }
    }
    FUZZ_CHECK(file[k] == want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  if (rest.size() < 3) return 0;
  std::size_t length = static_cast<std::size_t>(static_cast<std::uint8_t>(rest[0]) | static_cast<std::uint8_t>(rest[1]) << 8) |
                       static_cast<std::size_t>(static_cast<std::uint8_t>(rest[2])) << 16;
  rest.remove_prefix(3);
  std::string_view program = rest.substr(0, length);
  rest.remove_prefix(program.size());
  std::string entry_path(fuzz::take_until(rest, std::string_view("\0", 1)));
  if (entry_path.find('/') == std::string::npos) entry_path.insert(0, "players/");
  const std::string edit = fuzz::as_text(fuzz::take_until(rest, std::string_view("\0", 1)));
  const std::string info = fuzz::as_text(rest);

  // The converter keeps at most 65536 bytes of the program and counts all.
  const std::int64_t n = static_cast<std::int64_t>(program.size());
  const std::string_view kept = program.substr(0, max_program_size);

  static tune_build reused;
  tune_build fresh;
  const char* reason = tune_refusal(n, kept);
  const std::int64_t load =
      n >= 2 ? (static_cast<std::uint8_t>(program[0]) | static_cast<std::uint8_t>(program[1]) << 8) : 0;
  if (n < 2) {
    FUZZ_CHECK(reason != nullptr && std::strcmp(reason, "no load address") == 0);
  } else if (n > 65536) {
    FUZZ_CHECK(reason != nullptr && std::strcmp(reason, "longer than 65536 bytes") == 0);
  } else if (n + load < 0x1003) {
    FUZZ_CHECK(reason != nullptr && std::strcmp(reason, "no data from 0x1001 on") == 0);
  } else {
    FUZZ_CHECK(reason == nullptr);
  }
  if (reason != nullptr) return 0;

  std::string outputs[2];
  std::string notes[2];
  tune_build* builds[2] = {&reused, &fresh};
  tune_texts texts;
  texts.edit = edit;
  texts.info = info;
  for (int i = 0; i < 2; ++i) {
    build_ted_file(*builds[i], texts, kept, entry_path, collection_path(entry_path, entry_path.find('/')), outputs[i]);
    gather_notes(texts, builds[i]->header.subtune_count, notes[i]);
  }
  FUZZ_CHECK(outputs[0] == outputs[1]);
  FUZZ_CHECK(notes[0] == notes[1]);

  check_ted_file(outputs[0], kept, edit, info);
  FUZZ_CHECK(fresh.header.subtune_count == static_cast<std::uint8_t>(outputs[0][static_cast<std::size_t>(n + load - 0x1001) + 17]));
  FUZZ_CHECK(notes[0] == notes_reference(edit, info, fresh.header.subtune_count));
  return 0;
}
