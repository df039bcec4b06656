/*
 * Checks the hybrid x402 signature: Ed25519 first, and ML-DSA-65 only when that passes, so both
 * halves must verify.
 */
#include "crypto/x402_signature.h"

#include "crypto/ml_dsa65.h"

namespace veltrane::crypto {

bool verify_x402_payer_signature(ByteView message, const HybridSignature& signature,
                                 const HybridPublicKey& public_key) noexcept {
  if (!ed25519_verify(message, signature.ed25519, public_key.ed25519)) return false;
  return ml_dsa65_verify(message, signature.ml_dsa65, public_key.ml_dsa65);
}

}  // namespace veltrane::crypto
