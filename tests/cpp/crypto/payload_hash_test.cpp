/*
 * Checks that payload_plain_hash_bytes is SHA-256 over a fixed tag, the optional 16-byte salt and
 * the JCS canonical bytes of the parsed payload. hash_hex parses the text and hex-encodes the
 * digest, so equal digests show which differences in the source text canonicalisation removes.
 */
#include "crypto/payload_hash.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/hex.h"
#include "base/json_reader.h"
#include "crypto/canonical_json.h"
#include "crypto/crypto_error.h"

namespace veltrane::crypto {
namespace {

namespace json = base::json;

std::string hash_hex(std::string_view text, const std::optional<PayloadSalt>& salt = std::nullopt) {
  return base::hex_encode(payload_plain_hash_bytes(json::parse(text), salt));
}

TEST(PayloadPlainHash, IsTaggedSha256OfTheCanonicalBytes) {
  EXPECT_EQ(hash_hex("{}"), base::sha256_hex("QOB_PAYLOAD_PLAIN_V1{}"));
  PayloadSalt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xa0 + i);
  const std::string text = R"({"z":[1.50,"\u00e9"],"a":null})";
  EXPECT_EQ(hash_hex(text, salt),
            base::sha256_hex("QOB_PAYLOAD_PLAIN_V1" + std::string(salt.begin(), salt.end()) +
                             jcs_canonical_bytes(json::parse(text))));
}

TEST(PayloadPlainHash, SameDataSameDigest) {
  EXPECT_EQ(hash_hex(R"({"b":1,"a":2})"), hash_hex(R"({ "a" : 2 , "b" : 1 })"));
  EXPECT_EQ(hash_hex(R"({"s":"\u0041\/"})"), hash_hex(R"({"s":"A/"})"));
  // 9007199254740993 has no exact double and rounds to 9007199254740992 when parsed, so both
  // payloads hash alike.
  EXPECT_EQ(hash_hex(R"({"n":[9007199254740992]})"), hash_hex(R"({"n":[9007199254740993]})"));
  // -0, 1e2 and 1.0 are written as 0, 100 and 1 in canonical form.
  EXPECT_EQ(hash_hex(R"([1.0, 100, -0])"), hash_hex(R"([1, 1e2, 0])"));
  EXPECT_NE(hash_hex(R"({"b":1,"a":2})"), hash_hex(R"({"b":1,"a":3})"));
}

TEST(PayloadPlainHash, ZeroSaltDiffersFromNoSalt) {
  const PayloadSalt zero{};
  EXPECT_NE(hash_hex("{}", zero), hash_hex("{}"));
  EXPECT_EQ(hash_hex("{}", zero),
            base::sha256_hex("QOB_PAYLOAD_PLAIN_V1" + std::string(16, '\0') + "{}"));
}

TEST(PayloadPlainHash, PassesCanonicalisationErrorsOn) {
  const json::Value payload(json::Array{json::Value(std::numeric_limits<double>::quiet_NaN())});
  try {
    payload_plain_hash_bytes(payload);
    // Reached only if no exception was thrown, which marks the test failed.
    ADD_FAILURE();
  } catch (const CryptoError& e) {
    EXPECT_EQ(e.kind(), CryptoError::Serialization);
    EXPECT_EQ(e.value(), "non-finite number NaN cannot be canonicalized (RFC 8785 §3.2.2.3)");
  }
}

}  // namespace
}  // namespace veltrane::crypto
