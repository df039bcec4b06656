/*
 * Checks SHA-256, HMAC-SHA-256 and constant-time comparison against published test vectors. The
 * one-shot and incremental hashers must agree however a message is split into pieces. Further
 * cases pin down that finish resets the hasher, how a moved-from hasher behaves, and how the
 * comparison treats length and embedded NUL bytes.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/hex.h"

namespace veltrane::base {
namespace {

// 56 bytes. SHA-256 padding adds one 0x80 byte and an 8-byte length, making 65 bytes, so the
// message spills into a second 64-byte block.
const std::string kTwoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct DigestCase {
  std::string message;
  std::string digest;
};

// FIPS 180-2 examples plus the empty message.
const DigestCase kShaCases[] = {
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {kTwoBlock, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

// sha256 returns raw digest bytes, which are hex-encoded here; sha256_hex must give the same
// lowercase text directly.
TEST(Sha256, OneShotMatchesPublishedVectors) {
  for (const auto& c : kShaCases) {
    EXPECT_EQ(hex_encode(sha256(c.message)), c.digest) << c.message;
    EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message;
  }
}

TEST(Sha256, IncrementalMatchesOneShotWhateverThePieces) {
  for (const auto& c : kShaCases) {
    // Byte by byte crosses the 64-byte block boundary of the two-block message mid-piece.
    Sha256 hasher;
    for (char ch : c.message) hasher.update(std::string_view(&ch, 1));
    EXPECT_EQ(hex_encode(hasher.finish()), c.digest) << c.message;
  }
}

// 1003 pieces of 997 bytes make 999,991 bytes. The loop stops because one more piece would pass a
// million, and the last update adds the remaining 9 bytes. Since 997 is not a multiple of 64, most
// updates end in the middle of a block.
TEST(Sha256, MillionAsInUnevenPieces) {
  Sha256 hasher;
  const std::string piece(997, 'a');
  std::size_t fed = 0;
  while (fed + piece.size() <= 1000000) {
    hasher.update(piece);
    fed += piece.size();
  }
  hasher.update(std::string(1000000 - fed, 'a'));
  EXPECT_EQ(hex_encode(hasher.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The first finish throws away the state built from "ignored", so the next message is "abc". A
// second finish with no update in between must give the empty message's digest, which shows finish
// leaves the hasher as good as new.
TEST(Sha256, FinishResetsForTheNextMessage) {
  Sha256 hasher;
  hasher.update("ignored");
  hasher.finish();
  hasher.update("abc");
  EXPECT_EQ(hex_encode(hasher.finish()), kShaCases[0].digest);
  EXPECT_EQ(hex_encode(hasher.finish()), kShaCases[1].digest);
}

// The moved-to hasher carries on from "ab", and the span overload adds "c", giving the digest of
// "abc". The moved-from hasher has no state left, and both its update and its finish throw
// CryptoError instead of hashing.
TEST(Sha256, MovedObjectKeepsStateAndMovedFromOneThrows) {
  Sha256 first;
  first.update("ab");
  Sha256 second(std::move(first));
  second.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("c"), 1));
  EXPECT_EQ(hex_encode(second.finish()), kShaCases[0].digest);
  EXPECT_THROW(first.update("x"), CryptoError);  // NOLINT(bugprone-use-after-move)
  EXPECT_THROW(first.finish(), CryptoError);     // NOLINT(bugprone-use-after-move)
}

struct HmacCase {
  const char* name;
  std::string key;
  std::string data;
  std::string mac;
};

// The bytes 0x01 through 0x19 in rising order, used as the key of case 4.
std::string key_1_to_25() {
  std::string key;
  for (int i = 1; i <= 25; ++i) key += static_cast<char>(i);
  return key;
}

// Cases 6 and 7 use 131-byte keys. These are longer than SHA-256's 64-byte block, so the key must
// first be hashed down.
TEST(HmacSha256, Rfc4231Vectors) {
  const HmacCase cases[] = {
      {"case 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", key_1_to_25(), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7", std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // Webhook secrets may be empty and still sign.
      {"empty key and data", "", "",
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_encode(hmac_sha256(c.key, c.data)), c.mac) << c.name;
  }
}

// Strings of different lengths compare unequal. Bytes after an embedded NUL still count, and a
// difference in the first or last byte is caught.
TEST(ConstantTimeEqual, ComparesWholeContents) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
      {"abc", "abd", false},
      {"xbc", "abc", false},
      {"abc", "ab", false},
      {"", "a", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  const Sha256Digest one = sha256("abc");
  Sha256Digest other = one;
  EXPECT_TRUE(constant_time_equal(one, other));
  // Flipping the low bit of the last of the 32 bytes checks that the digest overload compares all
  // the way to the end.
  other[31] ^= 1;
  EXPECT_FALSE(constant_time_equal(one, other));
}

}  // namespace
}  // namespace veltrane::base
