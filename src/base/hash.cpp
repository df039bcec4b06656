/*
 * Wraps OpenSSL's EVP and HMAC calls to give one-shot SHA-256, incremental SHA-256, HMAC-SHA256
 * and constant-time comparison. Sha256 owns one EVP_MD_CTX from construction to destruction; a
 * move hands that context over and leaves the source null, which update and finish then refuse.
 * Every OpenSSL failure is turned into an exception through detail::throw_openssl_error.
 */
#include "base/hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <string>

#include "base/hex.h"
#include "base/openssl_error.h"

namespace veltrane::base {

namespace {

// Returns a context already set to SHA-256. If the set-up fails, the context is freed here before
// throwing, so a caller never receives a half-made one.
EVP_MD_CTX* new_sha256_ctx() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) detail::throw_openssl_error("cannot allocate a SHA-256 context");
  if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    detail::throw_openssl_error("cannot start SHA-256");
  }
  return ctx;
}

}  // namespace

Sha256::Sha256() : ctx_(new_sha256_ctx()) {}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

// The self-move check matters: without it, ctx_ would be freed and then copied back to itself,
// leaving a freed pointer in place.
Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = other.ctx_;
    other.ctx_ = nullptr;
  }
  return *this;
}

void Sha256::update(std::string_view data) {
  if (ctx_ == nullptr) throw CryptoError("SHA-256 context used after being moved from");
  if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) {
    detail::throw_openssl_error("SHA-256 update failed");
  }
}

void Sha256::update(std::span<const std::uint8_t> data) {
  update(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Sha256Digest Sha256::finish() {
  if (ctx_ == nullptr) throw CryptoError("SHA-256 context used after being moved from");
  Sha256Digest digest{};
  unsigned int length = 0;
  // The reported length is checked against the 32-byte array, so a digest of any other size counts
  // as a failure.
  if (EVP_DigestFinal_ex(ctx_, digest.data(), &length) != 1 || length != digest.size()) {
    detail::throw_openssl_error("SHA-256 finish failed");
  }
  // Re-initialising here is what lets the same object hash a new message from the empty state. If
  // this restart fails, the digest just computed is lost to the exception.
  if (EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    detail::throw_openssl_error("cannot restart SHA-256");
  }
  return digest;
}

Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    detail::throw_openssl_error("SHA-256 failed");
  }
  return digest;
}

std::string sha256_hex(std::string_view data) { return hex_encode(sha256(data)); }

Sha256Digest hmac_sha256(std::string_view key, std::string_view data) {
  // HMAC() takes the key length as an int.
  if (key.size() > static_cast<std::size_t>(INT_MAX)) {
    throw CryptoError("HMAC-SHA256 key is too long");
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  // A null key pointer means "reuse the previous key" to some OpenSSL versions; an empty
  // string_view may carry one, so point at a real empty buffer instead.
  static const unsigned char kEmpty[1] = {0};
  const void* key_bytes = key.empty() ? static_cast<const void*>(kEmpty) : key.data();
  const auto* data_bytes = reinterpret_cast<const unsigned char*>(data.data());
  // An empty data view is swapped for kEmpty too, so OpenSSL never receives a null data pointer.
  if (HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
           data.empty() ? kEmpty : data_bytes, data.size(), digest.data(), &length) == nullptr ||
      length != digest.size()) {
    detail::throw_openssl_error("HMAC-SHA256 failed");
  }
  return digest;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty inputs return true before CRYPTO_memcmp is called, so an empty view's possibly null
  // pointer never reaches it.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return constant_time_equal(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
                             std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace veltrane::base
