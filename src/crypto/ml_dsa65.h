// ML-DSA-65 signature verification (FIPS 204 ML-DSA.Verify, pure, with the empty context).
#pragma once

#include <cstddef>

#include "crypto/bytes.h"

namespace veltrane::crypto {

inline constexpr std::size_t kMlDsa65PublicKeySize = 1952;
inline constexpr std::size_t kMlDsa65SignatureSize = 3309;

// True when `signature` is a valid ML-DSA-65 signature of `message` under `public_key`,
// with the empty context string. The message is normally a 32-byte digest; any length
// verifies. Wrong lengths and malformed encodings give false. Never throws.
bool ml_dsa65_verify(ByteView message, ByteView signature, ByteView public_key) noexcept;

// The same check, telling why it failed: throws CryptoError (kind SignatureVerification) with
// "Invalid ML-DSA-65 public key" (key length), "Invalid ML-DSA-65 signature" (signature length
// or a malformed hint) or "ML-DSA-65 verification failed" (norm bound or commitment hash).
// The key is examined before the signature.
void ml_dsa65_check(ByteView message, ByteView signature, ByteView public_key);

}  // namespace veltrane::crypto
