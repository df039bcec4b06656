// Byte strings as the crypto layer takes them: read-only spans of octets.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace veltrane::crypto {

using ByteView = std::span<const std::uint8_t>;

// The bytes of a std::string or string_view holding binary data (as base::hex_decode returns).
inline ByteView byte_view(std::string_view bytes) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace veltrane::crypto
