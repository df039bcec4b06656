// Hexadecimal text for byte strings: lower-case on output, strict on input.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrane::base {

// Raised by hex_decode for text that is not an even run of hexadecimal digits.
class HexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string hex_encode(std::string_view bytes);
std::string hex_encode(std::span<const std::uint8_t> bytes);

// The bytes spelled by `text`: digits 0-9, a-f and A-F only, an even number of them, nothing
// else (no prefix, no white space, no separators). Anything else throws HexError naming the
// first fault.
std::string hex_decode(std::string_view text);

}  // namespace veltrane::base
