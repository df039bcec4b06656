// Bytes from the operating system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/crypto_error.h"

namespace veltrane::base {

// Fills `out` with secure random bytes. Throws CryptoError when the source fails; the
// buffer's contents must then not be used.
void random_bytes(std::span<std::uint8_t> out);

// `count` secure random bytes as a byte string; throws CryptoError like random_bytes.
std::string random_bytes(std::size_t count);

}  // namespace veltrane::base
