/*
 * Converts between ISO-8859-2 bytes and UTF-8, with one table serving both directions. Reading a
 * byte indexes the table, while utf8_to_latin2() searches it for the code point and turns the
 * position found back into a byte. The caller advances by the returned length, which is at least 1
 * for a valid position.
 */
#include "text/latin2.h"

const std::array<std::uint32_t, 96> latin2_table = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,  // A0
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,  // A8
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,  // B0
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// `position` must lie inside the value, since the lead byte is read unchecked.
latin2_char utf8_to_latin2(std::string_view value, std::size_t position) {
  auto lead = static_cast<std::uint8_t>(value[position]);
  // Length 1 also covers stray continuation bytes (0x80 to 0xBF) and 0xF8 upward, which come back
  // as themselves.
  std::size_t length = 1;
  if (lead >= 0xC0 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF7) length = 4;

  std::size_t rest = value.size() - position;
  if (length > rest) return {lead, rest};  // cut short by the value's end
  if (length != 2) return {lead, length};

  // The byte after the lead is taken as its continuation, whatever it is.
  auto next = static_cast<std::uint8_t>(value[position + 1]);
  // For 0xC5 0x81 this gives 5 << 6 | 1 = 0x141, found at index 3 of the table, so the result is
  // byte 0xA3.
  std::uint32_t code = static_cast<std::uint32_t>(lead & 0x1F) << 6 | (next & 0x3F);
  // Overlong pairs end here too: 0xC0 0x8A gives 0x0A, which lets a control byte travel through a
  // text in two-byte form.
  if (code < 0x100) return {static_cast<std::uint8_t>(code), 2};
  for (std::size_t i = 0; i < latin2_table.size(); ++i) {
    if (latin2_table[i] == code) return {static_cast<std::uint8_t>(0xA0 + i), 2};
  }
  return {lead, 2};
}

std::uint32_t latin2_code_point(std::uint8_t byte) { return byte < 0xA0 ? byte : latin2_table[byte - 0xA0u]; }

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code_point >> 6));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    // The table's largest entry is 0x02DD, so code points from latin2_code_point() never need this
    // three-byte form.
    out.push_back(static_cast<char>(0xE0 | code_point >> 12));
    out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}
