// Ed25519 signature verification (RFC 8032, pure Ed25519: no prehash, no context).
#pragma once

#include <cstddef>

#include "crypto/bytes.h"

namespace veltrane::crypto {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// True when `signature` (R then S, 64 bytes) is a valid Ed25519 signature of `message` under
// `public_key` (32 bytes). The message is normally a 32-byte digest; any length verifies.
//
// Stricter than plain RFC 8032: besides S >= L and keys that do not decode, it refuses
// non-canonical encodings (y >= p, or x = 0 with the sign bit set) and small-order points,
// both for the public key and for R. Honest signers never produce either. Wrong lengths give
// false. Never throws.
bool ed25519_verify(ByteView message, ByteView signature, ByteView public_key) noexcept;

}  // namespace veltrane::crypto
