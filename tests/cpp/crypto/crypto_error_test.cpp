/*
 * Checks every CryptoError factory against its kind and its exact what() text, then that the
 * payload a factory takes can be read back through value() or recipient(). The first test is
 * driven by a table, one row per factory. The second also throws an error and catches it as
 * std::runtime_error to show that the message survives that route.
 */
#include "crypto/crypto_error.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::crypto {
namespace {

TEST(CryptoError, EachKindShowsItsFixedText) {
  // The recipient rows include 4294967295, the largest 32-bit unsigned value, so the number must
  // print in full, with no sign and no wrap.
  const struct {
    CryptoError error;
    CryptoError::Kind kind;
    std::string text;
  } cases[] = {
      {CryptoError::infinity_or_nan(), CryptoError::InfinityOrNaN,
       "JCS does not support Infinity or NaN"},
      {CryptoError::unsupported_type(), CryptoError::UnsupportedType, "Cannot canonicalize type"},
      {CryptoError::invalid_uuid("zz"), CryptoError::InvalidUuid, "Invalid UUID: zz"},
      {CryptoError::invalid_hex("0g"), CryptoError::InvalidHex, "Invalid hex: 0g"},
      {CryptoError::invalid_salt_length(), CryptoError::InvalidSaltLength, "Salt must be 16 bytes"},
      {CryptoError::no_recipients(), CryptoError::NoRecipients, "At least one recipient required"},
      {CryptoError::recipient_not_found(7), CryptoError::RecipientNotFound,
       "Recipient 7 not found"},
      {CryptoError::recipient_not_found(4294967295u), CryptoError::RecipientNotFound,
       "Recipient 4294967295 not found"},
      {CryptoError::payload_hash_mismatch(), CryptoError::PayloadHashMismatch,
       "Payload hash mismatch"},
      {CryptoError::signature_verification("bad"), CryptoError::SignatureVerification,
       "Signature verification failed: bad"},
      {CryptoError::encryption("e"), CryptoError::Encryption, "Encryption error: e"},
      {CryptoError::decryption("d"), CryptoError::Decryption, "Decryption error: d"},
      {CryptoError::key_wrapping("k"), CryptoError::KeyWrapping, "Key wrapping error: k"},
      {CryptoError::serialization("s"), CryptoError::Serialization, "Serialization error: s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(std::string(c.error.what()), c.text);
  }
}

TEST(CryptoError, KeepsItsValue) {
  const CryptoError text = CryptoError::serialization("non-finite number inf");
  EXPECT_EQ(text.value(), "non-finite number inf");
  const CryptoError number = CryptoError::recipient_not_found(42);
  EXPECT_EQ(number.recipient(), 42u);
  // An error built from a number keeps no text, so value() is empty for it.
  EXPECT_TRUE(number.value().empty());
  // Thrown and caught as the standard exception, the text survives.
  try {
    throw CryptoError::invalid_hex("xyz");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid hex: xyz");
  }
}

}  // namespace
}  // namespace veltrane::crypto
