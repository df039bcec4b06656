/*
 * Tests ML-DSA-65 verification along both routes in kPaths, the build's ml_dsa65_check and the
 * portable detail::ml_dsa65_check_portable, and requires them to agree down to the exact error
 * text. outcome turns each call into "ok" or the thrown message, so every case compares strings;
 * ml_dsa65_verify is checked alongside as the boolean form. Inputs come from the included vector
 * file and are then cut, lengthened, bit-flipped or given broken hint encodings.
 */
#include "crypto/ml_dsa65.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/hex.h"
#include "crypto/crypto_error.h"
#include "crypto/ml_dsa65_portable.h"

namespace veltrane::crypto {
namespace {

using base::hex_decode;

struct Vector {
  const char* name;
  const char* public_key;
  const char* message;
  const char* signature;
  const char* context;
};

const Vector kVectors[] = {
#include "ml_dsa65_vectors.inc"
};

constexpr std::size_t kOmega = 55;
// The hint region is the signature's last kOmega + 6 bytes: kOmega index slots, then one
// cumulative end count for each of six polynomials, as the hint test reads them.
constexpr std::size_t kHintOffset = kMlDsa65SignatureSize - kOmega - 6;

using Check = std::function<void(ByteView, ByteView, ByteView)>;

// The build's path and our own arithmetic must give the same answers; on builds whose OpenSSL
// verifies ML-DSA itself the two differ in code.
const std::pair<const char*, Check> kPaths[] = {
    {"ml_dsa65_check", ml_dsa65_check},
    {"portable", detail::ml_dsa65_check_portable},
};

// "ok" or the error text of the check.
std::string outcome(const Check& check, const std::string& message, const std::string& signature,
                    const std::string& key) {
  // Any exception other than CryptoError escapes and fails the test; a CryptoError of another kind
  // is recorded as a failure, but its text is still returned.
  try {
    check(byte_view(message), byte_view(signature), byte_view(key));
    return "ok";
  } catch (const CryptoError& e) {
    EXPECT_EQ(e.kind(), CryptoError::SignatureVerification);
    return e.what();
  }
}

const std::string kBadKey = "Signature verification failed: Invalid ML-DSA-65 public key";
const std::string kBadSignature = "Signature verification failed: Invalid ML-DSA-65 signature";
const std::string kFailed = "Signature verification failed: ML-DSA-65 verification failed";

struct Decoded {
  std::string key, message, signature;
};

Decoded decode(const Vector& v) {
  return {hex_decode(v.public_key), hex_decode(v.message), hex_decode(v.signature)};
}

TEST(MlDsa65, VectorsWithEmptyContextVerifyAndOthersDoNot) {
  for (const auto& v : kVectors) {
    const Decoded d = decode(v);
    // The checks take no context argument, so a vector signed under a non-empty context must come
    // back as a plain verification failure, not as malformed input.
    const bool expected = std::string(v.context).empty();
    for (const auto& [path, check] : kPaths) {
      EXPECT_EQ(outcome(check, d.message, d.signature, d.key), expected ? "ok" : kFailed)
          << v.name << " " << path;
    }
    EXPECT_EQ(ml_dsa65_verify(byte_view(d.message), byte_view(d.signature), byte_view(d.key)),
              expected)
        << v.name;
  }
}

TEST(MlDsa65, WrongLengthsFailWithTheirTexts) {
  const Decoded d = decode(kVectors[0]);
  // 1951 and 3308 are one byte under the ML-DSA-65 key and signature sizes of 1952 and 3309.
  const struct {
    std::string key, signature, text;
  } cases[] = {
      {d.key.substr(0, 1951), d.signature, kBadKey},
      {d.key + '\0', d.signature, kBadKey},
      {"", d.signature, kBadKey},
      {d.key, d.signature.substr(0, 3308), kBadSignature},
      {d.key, d.signature + '\0', kBadSignature},
      {d.key, "", kBadSignature},
      // The key is examined first.
      {d.key.substr(0, 1951), d.signature.substr(0, 3308), kBadKey},
  };
  for (const auto& c : cases) {
    for (const auto& [path, check] : kPaths) {
      EXPECT_EQ(outcome(check, d.message, c.signature, c.key), c.text)
          << path << " " << c.key.size() << " " << c.signature.size();
    }
    EXPECT_FALSE(ml_dsa65_verify(byte_view(d.message), byte_view(c.signature), byte_view(c.key)));
  }
}

TEST(MlDsa65, FlippedBitsNeverVerify) {
  const Decoded d = decode(kVectors[1]);
  auto flipped = [](std::string bytes, std::size_t bit) {
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
  };
  // Bits across the commitment hash, the response vector and the hint.
  for (std::size_t bit : {0u, 383u, 384u, 5000u, 25983u, 25984u, 26400u, 26471u}) {
    const std::string text = outcome(ml_dsa65_check, d.message, flipped(d.signature, bit), d.key);
    // A flipped signature bit can be refused either while decoding, as with a broken hint, or by
    // the verification itself, so both texts are accepted.
    EXPECT_TRUE(text == kFailed || text == kBadSignature) << bit << ": " << text;
  }
  for (std::size_t bit : {0u, 255u, 256u, 9000u, 15615u}) {
    // Flipped key bits must still decode and fail only at verification.
    EXPECT_EQ(outcome(ml_dsa65_check, d.message, d.signature, flipped(d.key, bit)), kFailed) << bit;
  }
  for (std::size_t bit : {0u, 100u, 255u}) {
    EXPECT_EQ(outcome(ml_dsa65_check, flipped(d.message, bit), d.signature, d.key), kFailed) << bit;
  }
  EXPECT_EQ(outcome(ml_dsa65_check, d.message.substr(1), d.signature, d.key), kFailed);
}

// Hint encodings that FIPS 204 decoding refuses, made from a real signature.
TEST(MlDsa65, MalformedHintsAreInvalidSignatures) {
  const Decoded d = decode(kVectors[0]);
  auto hint = [&](const std::string& signature, std::size_t i) {
    return static_cast<unsigned char>(signature[kHintOffset + i]);
  };
  // The last end count, at kOmega + 5, is the total number of hints; being below kOmega leaves
  // slot kOmega - 1 unused, which the third case needs.
  const std::size_t total = hint(d.signature, kOmega + 5);
  ASSERT_GT(total, 1u);
  ASSERT_LT(total, kOmega);
  // A non-zero fifth count is what makes setting the sixth to zero a decrease.
  ASSERT_GT(hint(d.signature, kOmega + 4), 0u);

  std::vector<std::string> cases;
  std::string s = d.signature;
  s[kHintOffset + kOmega] = static_cast<char>(kOmega + 1);  // an end beyond omega
  cases.push_back(s);
  s = d.signature;
  s[kHintOffset + kOmega + 5] = 0;  // ends going down
  cases.push_back(s);
  s = d.signature;
  s[kHintOffset + kOmega - 1] = 1;  // a non-zero unused slot
  cases.push_back(s);
  // Indices not increasing within one polynomial: find one with two hints and swap them.
  std::size_t start = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t end = hint(d.signature, kOmega + i);
    // end - start is the number of hints in polynomial i, where start is the end of the previous
    // polynomial.
    if (end - start >= 2) {
      s = d.signature;
      std::swap(s[kHintOffset + start], s[kHintOffset + start + 1]);
      cases.push_back(s);
      s = d.signature;
      s[kHintOffset + start + 1] = s[kHintOffset + start];  // a repeated index
      cases.push_back(s);
      break;
    }
    start = end;
  }
  // There are five cases only if some polynomial held at least two hints; otherwise the swap and
  // repeat cases were never built.
  ASSERT_EQ(cases.size(), 5u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const auto& [path, check] : kPaths) {
      EXPECT_EQ(outcome(check, d.message, cases[i], d.key), kBadSignature) << path << " " << i;
    }
  }
}

}  // namespace
}  // namespace veltrane::crypto
