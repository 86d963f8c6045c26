/*
 * Checks the byte layout of TED music files: the header, the program image moved to start at
 * 0x1001, the init address found in its BASIC line, and the line number patched into it. Images
 * here start with their two-byte load address, so address 0x1001 is at offset 2. Expected bytes
 * are written out by hand or worked out from sizes, and most tests run through a table of named
 * edge cases. The last test pins the timer values and some key names.
 */
#include "ted/ted_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

// Puts the load address in front, low byte first: program(0x1001, "abc") is 01 10 61 62 63.
std::string program(unsigned load, std::string data) {
  return bytes({static_cast<int>(load & 0xFF), static_cast<int>(load >> 8)}) + data;
}

TEST(Header, SerialisesEveryFieldAtItsOffset) {
  ted_header h{};
  // Nine bytes take in the terminating zero, which the expected header holds after the eight
  // letters.
  std::memcpy(h.magic, "TEDMUSIC", 9);
  // Each number has its own value, and the two-byte ones differ in their halves, so swapped fields
  // or a wrong byte order show up: 0x0102 must come out as 02 01.
  h.data_offset = 0x0102;
  h.data_address = 0x0304;
  h.init_address = 0x0506;
  h.play_address = 0x0708;
  h.subtune_count = 0x09;
  h.timer_source = 0x0A;
  h.timer_value = 0x0B0C;
  h.zero_byte = 0x0D;
  h.flags = 0x0E;
  h.trailer_offset = 0x0F10;
  std::memset(h.reserved, 0x11, sizeof h.reserved);
  std::memset(h.title, 'T', sizeof h.title);
  std::memset(h.author, 'A', sizeof h.author);
  std::memset(h.date, 'D', sizeof h.date);
  std::memset(h.tool, 'P', sizeof h.tool);
  std::memset(h.tail, 0x12, sizeof h.tail);

  std::string expected = "TEDMUSIC" + bytes({0x00,
                                              0x02, 0x01,   // data_offset
                                              0x04, 0x03,   // data_address
                                              0x06, 0x05,   // init_address
                                              0x08, 0x07,   // play_address
                                              0x09,         // subtune_count
                                              0x0A,         // timer_source
                                              0x0C, 0x0B,   // timer_value
                                              0x0D,         // offset 21
                                              0x0E,         // flags
                                              0x10, 0x0F}); // trailer_offset
  expected += std::string(23, '\x11');                      // offsets 25 to 47
  expected += std::string(32, 'T') + std::string(32, 'A') + std::string(32, 'D') + std::string(32, 'P');
  expected += std::string(81, '\x12');                      // offsets 176 to 256

  // The text already there shows that the header is appended and does not replace what the string
  // held.
  std::string out = "image";
  serialise_header(h, out);
  EXPECT_EQ(out, "image" + expected);
  EXPECT_EQ(out.size(), 5 + ted_header_size);
}

TEST(Rebase, PutsEveryByteAtItsAddressFrom0x1001) {
  struct row {
    const char* name;
    std::string program;
    std::string image;
  };
  // Bytes below 0x1001 are dropped and a gap above it is filled with zeros. From 0x0FFE, "abc"
  // falls on 0x0FFE to 0x1000 and goes, leaving "def"; from 0x1004, three zeros come first.
  const row rows[] = {
      {"at 0x1001", program(0x1001, "abc"), program(0x1001, "abc")},
      {"below", program(0x0FFE, "abcdef"), program(0x1001, "def")},
      {"below, nothing left", program(0x0FFF, "ab"), program(0x1001, "")},
      {"above", program(0x1004, "xy"), program(0x1001, std::string(3, '\0') + "xy")},
      {"only the load address", program(0x1001, ""), program(0x1001, "")},
  };
  for (const row& r : rows) {
    // Old contents must be replaced, not added to.
    std::string image = "stale";
    rebase_program(r.program, image);
    EXPECT_EQ(image, r.image) << r.name;
    // The length worked out from size and load address alone has to agree with the image really
    // built.
    EXPECT_EQ(image_length(static_cast<std::int64_t>(r.program.size()), program_load_address(r.program)),
              static_cast<std::int64_t>(image.size()))
        << r.name;
  }
}

TEST(Rebase, LargeProgramsKeepTheirLayout) {
  std::string low(3000 - 2, '\0');
  low[2050 - 2] = 'F';  // file offset 2050 is address 0x1001
  std::string image;
  rebase_program(program(0x0801, low), image);
  // Of the 3000 bytes, 2050 lie before address 0x1001; the other 950 and a new load address make
  // 952.
  EXPECT_EQ(image.size(), 952u);
  EXPECT_EQ(image[2], 'F');

  rebase_program(program(0x1201, "D"), image);
  // 0x1201 - 0x1001 is 512 bytes of gap, plus two for the load address and one of data.
  EXPECT_EQ(image.size(), 515u);
  EXPECT_EQ(image.substr(2, 512), std::string(512, '\0'));
  EXPECT_EQ(image[514], 'D');

  // Data reaching past 0xFFFF stays whole: the image outgrows 64 KiB.
  rebase_program(program(0xFFFF, std::string(65534, 'z')), image);
  EXPECT_EQ(image.size(), 65534u + 0xFFFF - 0x1001 + 2);
}

TEST(DefaultInitAddress, DigitsAfterTheFirstSysToken) {
  struct row {
    const char* name;
    std::string image;
    std::uint16_t expected;
  };
  // Six bytes, so that a token added next stands at offset 6, the first place where one counts.
  const std::string line = bytes({0x01, 0x10, 0x0B, 0x10, 0x0A, 0x00});
  // 0x100D is also the fallback, so the 8192 row is the one that proves digits are read. They must
  // follow the token directly: a blank or a parenthesis brings the fallback. The literals are
  // split after \x9e because the hex escape would swallow the digits.
  const row rows[] = {
      {"4109", line + "\x9e" "4109" + bytes({0, 0, 0}), 0x100D},
      {"8192", line + "\x9e" "8192" + bytes({0}), 0x2000},
      {"a blank first", line + "\x9e 8192", 0x100D},
      {"a parenthesis first", line + "\x9e(8192)", 0x100D},
      {"no token", line + "8192", 0x100D},
      {"token before offset 6", bytes({0x01, 0x10, 0x9E, '8', '1', '9', '2'}), 0x100D},
      {"digits at the image end", line + "\x9e" "12", 12},
      {"token in the code", line + "xyz\x9e" "4200", 4200},
      {"65537", line + "\x9e" "65537", 1},
      {"32-bit wrap to zero", line + "\x9e" "4294967296", 0x100D},
      {"short image", bytes({0x01, 0x10, 0x9E}), 0x100D},
  };
  for (const row& r : rows) EXPECT_EQ(default_init_address(r.image), r.expected) << r.name;
}

// With the 4294967296 row above, this fixes the order: the test for zero comes before the cut to
// 16 bits. Cutting first would give 0x100D here too.
TEST(DefaultInitAddress, NonZeroValuesKeepTheirLow16Bits) {
  // 65536 is not zero as a 32-bit value, so it stays, as the address 0x0000.
  std::string image = bytes({0x01, 0x10, 0x0B, 0x10, 0x0A, 0x00}) + "\x9e" "65536";
  EXPECT_EQ(default_init_address(image), 0x0000);
}

TEST(FirstLine, NumberIsTheHeaderOffsetPlus0x1001) {
  std::string image(1000, '\0');
  patch_first_line(image);
  // 1000 + 0x1001 is 0x13E9, stored low byte first at offsets 4 and 5. The cast matters where char
  // is signed, as 0xE9 would compare as -23.
  EXPECT_EQ(static_cast<unsigned char>(image[4]), 0xE9);
  EXPECT_EQ(static_cast<unsigned char>(image[5]), 0x13);

  // These images end before offset 4, so there is no byte to patch; five bytes have room for the
  // low half only.
  for (std::size_t length : {2u, 3u, 4u}) {
    std::string small(length, 'x');
    patch_first_line(small);
    EXPECT_EQ(small, std::string(length, 'x')) << length;
  }
  std::string five(5, 'x');
  patch_first_line(five);
  EXPECT_EQ(five, std::string("xxxx") + static_cast<char>(0x06));  // 5 + 0x1001 = 0x1006

  std::string huge(70000, '\0');
  patch_first_line(huge);
  // 70000 + 0x1001 is 0x12171, of which 0x2171 is kept.
  EXPECT_EQ(static_cast<unsigned char>(huge[4]) | static_cast<unsigned char>(huge[5]) << 8,
            (70000 + 0x1001) & 0xFFFF);
}

TEST(Tables, TimerValuesAndKeyNames) {
  const std::uint16_t timers[] = {17734, 8867, 5911, 4433, 3546, 2955, 2533, 2216};
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(frame_speed_timer(n), timers[n - 1]) << n;
    // The division truncates: 17734 / 8 is 2216.75 and the timer is 2216.
    EXPECT_EQ(frame_speed_timer(n), 17734 / n) << n;
  }
  EXPECT_STREQ(key_matrix_names[0], "Del");
  EXPECT_STREQ(key_matrix_names[1], "Return");
  EXPECT_STREQ(key_matrix_names[15], "Shift");
  EXPECT_STREQ(key_matrix_names[40], "Down");
  // The index is eight times the matrix group plus the bit: Space, group 7 and bit 4, is 60.
  EXPECT_STREQ(key_matrix_names[60], "Space");
  EXPECT_STREQ(key_matrix_names[63], "STOP");
}

}  // namespace
