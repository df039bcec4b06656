/*
 * Builds each CryptoError through named factories that compose the display text from a fixed
 * prefix and an optional detail, then hand kind, text, detail and recipient to one private
 * constructor. The detail is kept apart from what(), so callers read it through value() or
 * recipient() without parsing the message; kinds without one pass an empty string and 0.
 */
#include "crypto/crypto_error.h"

#include <utility>

namespace veltrane::crypto {

// The composed text goes to std::runtime_error, which supplies what().
CryptoError::CryptoError(Kind kind, const std::string& text, std::string value,
                         std::uint32_t recipient)
    : std::runtime_error(text), kind_(kind), value_(std::move(value)), recipient_(recipient) {}

CryptoError CryptoError::infinity_or_nan() {
  return CryptoError(InfinityOrNaN, "JCS does not support Infinity or NaN", {}, 0);
}

CryptoError CryptoError::unsupported_type() {
  return CryptoError(UnsupportedType, "Cannot canonicalize type", {}, 0);
}

CryptoError CryptoError::invalid_uuid(std::string value) {
  // The text is built before value is moved into the constructor; in the other order it would read
  // a moved-from string. The other value-carrying factories follow the same order.
  std::string text = "Invalid UUID: " + value;
  return CryptoError(InvalidUuid, text, std::move(value), 0);
}

CryptoError CryptoError::invalid_hex(std::string value) {
  std::string text = "Invalid hex: " + value;
  return CryptoError(InvalidHex, text, std::move(value), 0);
}

CryptoError CryptoError::invalid_salt_length() {
  return CryptoError(InvalidSaltLength, "Salt must be 16 bytes", {}, 0);
}

CryptoError CryptoError::no_recipients() {
  return CryptoError(NoRecipients, "At least one recipient required", {}, 0);
}

// The number shows both in the text, e.g. "Recipient 7 not found", and in recipient(); value()
// stays empty.
CryptoError CryptoError::recipient_not_found(std::uint32_t recipient) {
  return CryptoError(RecipientNotFound, "Recipient " + std::to_string(recipient) + " not found", {},
                     recipient);
}

CryptoError CryptoError::payload_hash_mismatch() {
  return CryptoError(PayloadHashMismatch, "Payload hash mismatch", {}, 0);
}

CryptoError CryptoError::signature_verification(std::string value) {
  std::string text = "Signature verification failed: " + value;
  return CryptoError(SignatureVerification, text, std::move(value), 0);
}

CryptoError CryptoError::encryption(std::string value) {
  std::string text = "Encryption error: " + value;
  return CryptoError(Encryption, text, std::move(value), 0);
}

CryptoError CryptoError::decryption(std::string value) {
  std::string text = "Decryption error: " + value;
  return CryptoError(Decryption, text, std::move(value), 0);
}

CryptoError CryptoError::key_wrapping(std::string value) {
  std::string text = "Key wrapping error: " + value;
  return CryptoError(KeyWrapping, text, std::move(value), 0);
}

CryptoError CryptoError::serialization(std::string value) {
  std::string text = "Serialization error: " + value;
  return CryptoError(Serialization, text, std::move(value), 0);
}

}  // namespace veltrane::crypto
