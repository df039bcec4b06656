// The payload plain hash of the QOB v1.0 sync protocol: the digest that names an event
// payload's content, the same on every party whatever notation its JSON text used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/hash.h"
#include "base/json_value.h"

namespace veltrane::crypto {

inline constexpr std::size_t kPayloadSaltSize = 16;
using PayloadSalt = std::array<std::uint8_t, kPayloadSaltSize>;

// SHA-256 over "QOB_PAYLOAD_PLAIN_V1", the salt when given (an all-zero salt still counts) and
// jcs_canonical_bytes(payload), with nothing between them. Throws the CryptoError of
// canonicalisation unchanged.
base::Sha256Digest payload_plain_hash_bytes(const base::json::Value& payload,
                                            const std::optional<PayloadSalt>& salt = std::nullopt);

}  // namespace veltrane::crypto
