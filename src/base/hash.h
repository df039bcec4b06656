// SHA-256, HMAC-SHA256 and constant-time comparison of byte strings. Failures of the underlying
// library throw CryptoError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/crypto_error.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX, so callers need no OpenSSL headers

namespace veltrane::base {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// One-shot SHA-256 of a byte string.
Sha256Digest sha256(std::string_view data);

// SHA-256 of a byte string as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

// Incremental SHA-256: feed any number of pieces, then finish. Finishing resets the object to
// the empty state, so it can hash another message.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  void update(std::span<const std::uint8_t> data);
  Sha256Digest finish();

 private:
  evp_md_ctx_st* ctx_;  // null only in a moved-from object, whose use throws CryptoError
};

// HMAC-SHA256 (RFC 2104) of `data` keyed with `key`; any key length, the empty key included.
Sha256Digest hmac_sha256(std::string_view key, std::string_view data);

// True when both byte strings are equal. The time taken depends on the lengths only, never on
// where the contents differ; the lengths themselves are not treated as secret.
bool constant_time_equal(std::string_view a, std::string_view b);
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace veltrane::base
