#include "crypto/ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace veltrane::crypto {

namespace {

using Encoding = std::array<std::uint8_t, 32>;

// Little-endian encodings below: the field prime p = 2^255 - 19 and the group order
// L = 2^252 + 27742317777372353535851937790883648493.
constexpr Encoding kGroupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                  0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The y coordinates (below p) of the eight points of order dividing 8: 0 (order 4, both
// signs of x), 1 (the identity), p - 1 (order 2) and the two order-8 values, each with both
// signs of x.
constexpr std::array<Encoding, 5> kSmallOrderY = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
}};

Encoding y_of(const std::uint8_t* encoding) {
  Encoding y;
  std::memcpy(y.data(), encoding, y.size());
  y[31] &= 0x7f;
  return y;
}

// a < b for little-endian 256-bit numbers.
bool less_than(const Encoding& a, const Encoding& b) {
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

bool y_below_field_prime(const Encoding& y) {
  if (y[31] != 0x7f || y[0] < 0xed) return true;
  return std::any_of(y.begin() + 1, y.begin() + 31, [](std::uint8_t b) { return b != 0xff; });
}

// A point encoding we accept: canonical and not of small order. Whether it decodes to a
// curve point at all is left to the verification itself (a non-point key fails there, and a
// non-point R can never equal the recomputed one).
bool acceptable_point(const std::uint8_t* encoding) {
  const Encoding y = y_of(encoding);
  if (!y_below_field_prime(y)) return false;
  if (std::find(kSmallOrderY.begin(), kSmallOrderY.end(), y) != kSmallOrderY.end()) {
    return false;  // also covers x = 0 with the sign bit set, which only y = 1, p - 1 have
  }
  return true;
}

bool openssl_verify(ByteView message, ByteView signature, ByteView public_key) {
  EVP_PKEY* key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = false;
  if (ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
    static const std::uint8_t kEmpty = 0;
    const std::uint8_t* data = message.empty() ? &kEmpty : message.data();
    ok = EVP_DigestVerify(ctx, signature.data(), signature.size(), data, message.size()) == 1;
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // A refused signature leaves reasons on the thread's queue; they are no error of ours.
  ERR_clear_error();
  return ok;
}

}  // namespace

bool ed25519_verify(ByteView message, ByteView signature, ByteView public_key) noexcept {
  if (signature.size() != kEd25519SignatureSize || public_key.size() != kEd25519PublicKeySize) {
    return false;
  }
  if (!acceptable_point(public_key.data()) || !acceptable_point(signature.data())) return false;
  Encoding s;
  std::memcpy(s.data(), signature.data() + 32, s.size());
  if (!less_than(s, kGroupOrder)) return false;
  return openssl_verify(message, signature, public_key);
}

}  // namespace veltrane::crypto
