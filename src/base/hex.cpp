/*
 * Turns byte strings into lower-case hexadecimal text and back. The decoder is strict: it checks
 * every character with digit_value before decoding anything. describe_char turns a rejected
 * character into safe text for the HexError message.
 */
#include "base/hex.h"

#include <string>

namespace veltrane::base {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Returns -1 for any non-digit. hex_decode relies on this both to reject text and to decode it.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The offending character, printable or as \xNN, so the message never carries raw control bytes.
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  std::string text = "byte \\x";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0x0F];
  return text;
}

}  // namespace

// The string is sized up front to two characters per byte. For example, byte 0xA7 becomes 'a' from
// 0xA7 >> 4 and '7' from 0xA7 & 0x0F.
std::string hex_encode(std::string_view bytes) {
  std::string text;
  text.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text[2 * i] = kDigits[byte >> 4];
    text[2 * i + 1] = kDigits[byte & 0x0F];
  }
  return text;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string hex_decode(std::string_view text) {
  // Find a bad character before complaining about the length: it is the more useful report.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      throw HexError("invalid hex digit " + describe_char(text[i]) + " at position " +
                     std::to_string(i));
    }
  }
  if (text.size() % 2 != 0) {
    throw HexError("hex text has an odd number of digits (" + std::to_string(text.size()) + ")");
  }
  std::string bytes(text.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // By this point, every character is a valid digit and the count is even, so digit_value never
    // returns -1 here. For example, "3F" becomes 3 * 16 + 15 = 63.
    bytes[i] = static_cast<char>(digit_value(text[2 * i]) * 16 + digit_value(text[2 * i + 1]));
  }
  return bytes;
}

}  // namespace veltrane::base
