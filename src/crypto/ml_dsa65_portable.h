// The parts of ML-DSA-65 verification the crypto layer implements itself, over OpenSSL's SHAKE.
// Builds whose OpenSSL lacks ML-DSA verify with these; the others still use the hint check
// and keep the portable verifier for tests, so that both paths face the same vectors.
#pragma once

#include "crypto/bytes.h"

namespace veltrane::crypto::detail {

// Whether the hint at the end of a signature of the right length is well formed (FIPS 204
// HintBitUnpack: per-polynomial ends in order and at most omega, indices strictly increasing
// within each polynomial, unused slots zero).
bool ml_dsa65_hint_well_formed(ByteView signature);

// The whole of ml_dsa65_check in our own arithmetic, with the same errors and order of checks.
void ml_dsa65_check_portable(ByteView message, ByteView signature, ByteView public_key);

}  // namespace veltrane::crypto::detail
