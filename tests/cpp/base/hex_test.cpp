/*
 * Tests hex encoding and decoding. Encoding gives two lowercase digits per byte, high nibble
 * first. Decoding accepts either case, round-trips all 256 byte values, and rejects bad input with
 * a HexError whose message names the fault.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace veltrane::base {
namespace {

TEST(Hex, EncodesLowerCaseHighNibbleFirst) {
  EXPECT_EQ(hex_encode(std::string_view()), "");
  // Small bytes keep their leading zero, so 0x00 encodes as 00 and 0x01 as 01.
  EXPECT_EQ(hex_encode(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
  const std::array<std::uint8_t, 3> bytes = {0xde, 0xad, 0x0f};
  EXPECT_EQ(hex_encode(bytes), "dead0f");
}

TEST(Hex, DecodesEitherCaseAndRoundTripsEveryByte) {
  EXPECT_EQ(hex_decode(""), "");
  EXPECT_EQ(hex_decode("DEADbeef"), "\xde\xad\xbe\xef");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(hex_decode(hex_encode(all)), all);
}

// Positions are zero-based byte offsets. A bad digit wins over an odd length, as the three-byte
// "ab\n" and five-byte "12 34" show. Printable bytes are quoted; any other byte is shown as \x
// followed by two lowercase digits.
TEST(Hex, RefusesAnythingButAnEvenRunOfDigits) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"abc", "hex text has an odd number of digits (3)"},
      {"0x12", "invalid hex digit 'x' at position 1"},
      {"12 34", "invalid hex digit ' ' at position 2"},
      {"zz", "invalid hex digit 'z' at position 0"},
      {"ab\n", "invalid hex digit byte \\x0a at position 2"},
      {std::string("a\0", 2), "invalid hex digit byte \\x00 at position 1"},
      {"abcdeg", "invalid hex digit 'g' at position 5"},
      {"\xc3\xa9", "invalid hex digit byte \\xc3 at position 0"},
  };
  for (const auto& c : cases) {
    try {
      hex_decode(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const HexError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace veltrane::base
