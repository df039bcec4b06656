/*
 * Tests verify_x402_payer_signature, which takes a message, a HybridSignature and a
 * HybridPublicKey, each with an Ed25519 half and an ML-DSA-65 half. At setup the fixture signs the
 * first ML-DSA vector's message with a fixed Ed25519 key and pairs that signature with the
 * vector's ML-DSA key and signature, so both halves cover message_. Each test then spoils one half
 * and expects the whole check to fail.
 */
#include "crypto/x402_signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include "base/hex.h"

namespace veltrane::crypto {
namespace {

using base::hex_decode;

struct MlDsaVector {
  const char* name;
  const char* public_key;
  const char* message;
  const char* signature;
  const char* context;
};

const MlDsaVector kMlDsa[] = {
#include "ml_dsa65_vectors.inc"
};

// An Ed25519 signature over `message` with a fixed key (RFC 8032 test 1's secret key).
std::array<std::uint8_t, 64> ed25519_sign(const std::string& message,
                                          std::array<std::uint8_t, 32>& public_key) {
  const std::string secret =
      hex_decode("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  // The public key is written into the caller's array; if any step fails, ok is false, the
  // expectation fails and the zero-initialised signature is returned unchanged.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(secret.data()), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::array<std::uint8_t, 64> signature{};
  std::size_t signature_size = signature.size();
  std::size_t key_size = public_key.size();
  const bool ok =
      key != nullptr && ctx != nullptr &&
      EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, signature.data(), &signature_size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
      EVP_PKEY_get_raw_public_key(key, public_key.data(), &key_size) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  EXPECT_TRUE(ok);
  return signature;
}

class X402Signature : public ::testing::Test {
 protected:
  void SetUp() override {
    const MlDsaVector& v = kMlDsa[0];
    // The hybrid check passes no context, so only an empty-context vector can verify.
    ASSERT_STREQ(v.context, "");
    message_ = hex_decode(v.message);
    const std::string ml_key = hex_decode(v.public_key);
    const std::string ml_signature = hex_decode(v.signature);
    key_.ml_dsa65.assign(ml_key.begin(), ml_key.end());
    signature_.ml_dsa65.assign(ml_signature.begin(), ml_signature.end());
    signature_.ed25519 = ed25519_sign(message_, key_.ed25519);
  }

  bool verify(const HybridSignature& signature, const HybridPublicKey& key) const {
    return verify_x402_payer_signature(byte_view(message_), signature, key);
  }

  std::string message_;
  HybridPublicKey key_;
  HybridSignature signature_;
};

TEST_F(X402Signature, BothHalvesValid) {
  EXPECT_TRUE(verify(signature_, key_));
}

TEST_F(X402Signature, EitherHalfBadFails) {
  HybridSignature bad_ed = signature_;
  bad_ed.ed25519[5] ^= 0x20;
  EXPECT_FALSE(verify(bad_ed, key_));

  HybridSignature bad_ml = signature_;
  bad_ml.ml_dsa65[100] ^= 0x01;
  EXPECT_FALSE(verify(bad_ml, key_));

  HybridPublicKey other_ml_key = key_;
  // Sizing the vector to the second key and then copying that key in makes the ML-DSA key exactly
  // kMlDsa[1]'s.
  other_ml_key.ml_dsa65.assign(hex_decode(kMlDsa[1].public_key).size(), 0);
  const std::string second = hex_decode(kMlDsa[1].public_key);
  std::copy(second.begin(), second.end(), other_ml_key.ml_dsa65.begin());
  EXPECT_FALSE(verify(signature_, other_ml_key));

  HybridPublicKey other_ed_key = key_;
  other_ed_key.ed25519[0] ^= 0x01;
  EXPECT_FALSE(verify(signature_, other_ed_key));

  HybridSignature short_ml = signature_;
  // One byte short of the ML-DSA-65 signature length.
  short_ml.ml_dsa65.pop_back();
  EXPECT_FALSE(verify(short_ml, key_));
}

TEST_F(X402Signature, HalvesMustSignTheSameMessage) {
  // A valid Ed25519 signature of another message with the valid ML-DSA-65 half.
  HybridSignature mixed = signature_;
  // Because the secret is fixed, this receives the same public key as key_.ed25519, so only the
  // signed message differs.
  std::array<std::uint8_t, 32> unused;
  mixed.ed25519 = ed25519_sign(message_ + "!", unused);
  EXPECT_FALSE(verify(mixed, key_));
}

}  // namespace
}  // namespace veltrane::crypto
