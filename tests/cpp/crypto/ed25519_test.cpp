/*
 * Tests ed25519_verify against standard vectors and against inputs it must refuse: single flipped
 * bits, wrong lengths, a response scalar pushed out of range, and small-order or non-canonical
 * points. The verify wrapper passes strings through byte_view. openssl_accepts calls OpenSSL's EVP
 * interface directly, so one test can first prove that a crafted signature passes plain OpenSSL
 * before checking that ed25519_verify turns it down.
 */
#include "crypto/ed25519.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

#include "base/hex.h"

namespace veltrane::crypto {
namespace {

using base::hex_decode;

// Hex strings for one case; the message may be empty. The tests below treat signature bytes 0-31
// as R and bytes 32-63 as S.
struct Vector {
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1: tests 1, 2, 3 and SHA(abc).
const Vector kRfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
    {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e"
     "0"
     "303dca179c138ac17ad9bef1177331a704"},
};

bool verify(const std::string& message, const std::string& signature, const std::string& key) {
  return ed25519_verify(byte_view(message), byte_view(signature), byte_view(key));
}

// OpenSSL's own verification, without our checks on top.
bool openssl_accepts(const std::string& message, const std::string& signature,
                     const std::string& key) {
  const auto* raw = reinterpret_cast<const unsigned char*>(key.data());
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Short-circuiting stops at the first failing step, so a null key or context, or a refused init,
  // leaves ok false without calling EVP_DigestVerify.
  bool ok = pkey != nullptr && ctx != nullptr &&
            EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(
                ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  // Clears OpenSSL's per-thread error queue so that a refused key or signature here leaves no
  // stale error for later calls.
  ERR_clear_error();
  return ok;
}

TEST(Ed25519, AcceptsRfc8032Vectors) {
  for (const auto& v : kRfc8032) {
    EXPECT_TRUE(verify(hex_decode(v.message), hex_decode(v.signature), hex_decode(v.public_key)))
        << v.signature;
  }
}

TEST(Ed25519, RefusesAnyFlippedBit) {
  const Vector& v = kRfc8032[3];
  const std::string message = hex_decode(v.message);
  const std::string signature = hex_decode(v.signature);
  const std::string key = hex_decode(v.public_key);
  // Message bits are sampled every 37th bit to keep the loop short, while each of the 512
  // signature bits and 256 key bits is flipped below.
  for (std::size_t bit = 0; bit < message.size() * 8; bit += 37) {
    std::string changed = message;
    // bit / 8 picks the byte and bit % 8 the bit within it; for bit 37 that is byte 4 with mask
    // 0x20.
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(verify(changed, signature, key)) << "message bit " << bit;
  }
  for (std::size_t bit = 0; bit < signature.size() * 8; ++bit) {
    std::string changed = signature;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(verify(message, changed, key)) << "signature bit " << bit;
  }
  for (std::size_t bit = 0; bit < key.size() * 8; ++bit) {
    std::string changed = key;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(verify(message, signature, changed)) << "key bit " << bit;
  }
}

TEST(Ed25519, RefusesWrongLengths) {
  const Vector& v = kRfc8032[1];
  const std::string message = hex_decode(v.message);
  const std::string signature = hex_decode(v.signature);
  const std::string key = hex_decode(v.public_key);
  // One byte short and one byte over for each input, then both empty; any signature length other
  // than 64 or key length other than 32 must be refused.
  EXPECT_FALSE(verify(message, signature.substr(0, 63), key));
  EXPECT_FALSE(verify(message, signature + '\0', key));
  EXPECT_FALSE(verify(message, signature, key.substr(0, 31)));
  EXPECT_FALSE(verify(message, signature, key + '\0'));
  EXPECT_FALSE(verify(message, "", ""));
}

// S + L satisfies the verification equation as well as S does; only the range check refuses it.
TEST(Ed25519, RefusesSPlusGroupOrder) {
  const Vector& v = kRfc8032[2];
  std::string signature = hex_decode(v.signature);
  const std::string order =
      hex_decode("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // Adds the second value to S as a 32-byte little-endian number, byte by byte from the lowest,
  // keeping the carry in the upper bits of sum.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(signature[32 + i]) +
                         static_cast<unsigned char>(order[i]) + carry;
    signature[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  // A carry out of the top byte would mean the sum no longer fits in 32 bytes, so the tested
  // signature would not hold S + L.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verify(hex_decode(v.message), signature, hex_decode(v.public_key)));
}

// The identity as key and as R with S = 0 satisfies the cofactorless equation for every
// message; a verifier without the small-order and canonical-encoding checks accepts it.
TEST(Ed25519, RefusesSmallOrderAndNonCanonicalPoints) {
  const std::string message =
      hex_decode("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  const std::string zero_s(32, '\0');
  const std::string identity =
      hex_decode("0100000000000000000000000000000000000000000000000000000000000000");
  // Proves that this build's OpenSSL accepts the crafted signature on its own, so the refusals
  // below come from ed25519_verify's own checks.
  ASSERT_TRUE(openssl_accepts(message, identity + zero_s, identity));
  const char* const points[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",  // identity
      "0100000000000000000000000000000000000000000000000000000000000080",  // identity, x sign set
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // identity, y = p + 1
  };
  // All nine pairings of the three encodings, once as key and once as R, each with S = 0.
  for (const char* key : points) {
    for (const char* r : points) {
      EXPECT_FALSE(verify(message, hex_decode(r) + zero_s, hex_decode(key))) << key << " " << r;
    }
  }
}

}  // namespace
}  // namespace veltrane::crypto
