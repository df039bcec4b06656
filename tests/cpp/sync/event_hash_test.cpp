/*
 * Checks that the payload digest is the SHA-256 hex of a fixed tag followed by the compact JSON of
 * the payload, and that the compact writer spells each number and string one way, so equal
 * normalized payloads hash alike.
 */
#include <gtest/gtest.h>

#include "base/hash.h"
#include "base/json_reader.h"
#include "sync/event_hash.h"

namespace veltrane::sync {
namespace {

TEST(EventPayloadHash, TagFollowedByTheCanonicalPayload) {
  // A default-constructed value is written as null, so the digest covers the tag followed directly
  // by null.
  EXPECT_EQ(event_payload_hash_hex(base::json::Value()),
            base::sha256_hex("QOB_PAYLOAD_PLAIN_V1null"));
  EXPECT_EQ(event_payload_hash_hex(base::json::parse("{}")),
            base::sha256_hex("QOB_PAYLOAD_PLAIN_V1{}"));
  // Member order and whitespace do not change the digest.
  EXPECT_EQ(
      event_payload_hash_hex(base::json::parse("{ \"b\": [1, 2], \"a\": \"x\" }").normalized()),
      event_payload_hash_hex(base::json::parse("{\"a\":\"x\",\"b\":[1,2]}")));
}

TEST(CompactJsonWriter, NumbersAndStrings) {
  const std::pair<base::json::Value, std::string> cases[] = {
      {base::json::Value(100.0), "100.0"},
      {base::json::Value(1e16), "1e+16"},
      {base::json::Value(0.00012), "0.00012"},
      {base::json::Value(1.5e-7), "1.5e-7"},
      {base::json::Value(-0.0), "-0.0"},
      {base::json::Value(std::int64_t{-3}), "-3"},
      {base::json::Value("a\tb\"/\x7f\xc3\xa9\x01"), "\"a\\tb\\\"/\x7f\xc3\xa9\\u0001\""},
      {base::json::parse("{\"b\":[],\"a\":{}}").normalized(), "{\"a\":{},\"b\":[]}"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    write_compact_json_value(value, out);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace veltrane::sync
