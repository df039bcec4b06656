/*
 * Tests the SHAKE helpers. One-shot shake hashes a list of input parts into a buffer whose size
 * the caller chooses. ShakeReader hands out the same output stream one byte at a time through
 * next().
 */
#include "crypto/shake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.h"

namespace veltrane::crypto::detail {
namespace {

TEST(Shake, MatchesFips202Values) {
  std::vector<std::uint8_t> out(32);
  // The output length comes from the buffer, 32 bytes here, and {} is an empty input.
  shake(ShakeVariant::k128, {}, out);
  EXPECT_EQ(base::hex_encode(out),
            "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
  shake(ShakeVariant::k256, {}, out);
  EXPECT_EQ(base::hex_encode(out),
            "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f");
}

TEST(Shake, InputPartsAreConcatenated) {
  const std::string whole = "the quick brown fox";
  std::vector<std::uint8_t> one(40), parts(40);
  shake(ShakeVariant::k256, {byte_view(whole)}, one);
  shake(ShakeVariant::k256, {byte_view("the quick"), byte_view(""), byte_view(" brown fox")},
        parts);
  EXPECT_EQ(one, parts);
}

// A reader that runs past what it expected keeps handing out the same stream.
TEST(Shake, ReaderGrowsPastItsFirstGuess) {
  const std::string seed = "seed";
  for (const auto variant : {ShakeVariant::k128, ShakeVariant::k256}) {
    std::vector<std::uint8_t> expected(1000);
    shake(variant, {byte_view(seed)}, expected);
    // The third argument is a small first guess; reading 1000 bytes forces the reader well past
    // it.
    ShakeReader reader(variant, {byte_view(seed)}, 3);
    std::vector<std::uint8_t> read;
    for (std::size_t i = 0; i < expected.size(); ++i) read.push_back(reader.next());
    EXPECT_EQ(read, expected);
  }
}

}  // namespace
}  // namespace veltrane::crypto::detail
