// The x402 payer's hybrid signature: Ed25519 and ML-DSA-65 over the same message.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"

namespace veltrane::crypto {

struct HybridPublicKey {
  std::vector<std::uint8_t> ml_dsa65;  // 1952 bytes when well formed
  std::array<std::uint8_t, kEd25519PublicKeySize> ed25519{};
};

struct HybridSignature {
  std::vector<std::uint8_t> ml_dsa65;  // 3309 bytes when well formed
  std::array<std::uint8_t, kEd25519SignatureSize> ed25519{};
};

// True only when both halves verify over `message`. The Ed25519 half is checked first; when
// it fails the ML-DSA-65 half is not even decoded. Never throws.
bool verify_x402_payer_signature(ByteView message, const HybridSignature& signature,
                                 const HybridPublicKey& public_key) noexcept;

}  // namespace veltrane::crypto
