/*
 * Computes the payload plain hash as one SHA-256 over a fixed tag, the optional 16-byte salt and
 * the payload's JCS canonical bytes, fed with nothing in between.
 */
#include "crypto/payload_hash.h"

#include <string>
#include <string_view>

#include "crypto/canonical_json.h"

namespace veltrane::crypto {

namespace {

constexpr std::string_view kPayloadPlainTag = "QOB_PAYLOAD_PLAIN_V1";

}  // namespace

base::Sha256Digest payload_plain_hash_bytes(const base::json::Value& payload,
                                            const std::optional<PayloadSalt>& salt) {
  // Canonicalising first means payloads that differ only in JSON notation hash alike; a
  // canonicalisation error leaves before any hashing.
  const std::string canonical = jcs_canonical_bytes(payload);
  base::Sha256 hasher;
  hasher.update(kPayloadPlainTag);
  if (salt) hasher.update(*salt);
  hasher.update(canonical);
  return hasher.finish();
}

}  // namespace veltrane::crypto
