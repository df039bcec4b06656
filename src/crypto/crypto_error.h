// The error type of the crypto layer: a closed set of kinds, each with a fixed display text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace veltrane::crypto {

// what() is the display text; kind() and the value tell the kinds apart.
class CryptoError : public std::runtime_error {
 public:
  // The kinds in their fixed order; the comment shows the displayed text.
  enum Kind : std::uint8_t {
    InfinityOrNaN,          // "JCS does not support Infinity or NaN"
    UnsupportedType,        // "Cannot canonicalize type"
    InvalidUuid,            // "Invalid UUID: " + value
    InvalidHex,             // "Invalid hex: " + value
    InvalidSaltLength,      // "Salt must be 16 bytes"
    NoRecipients,           // "At least one recipient required"
    RecipientNotFound,      // "Recipient " + number + " not found"
    PayloadHashMismatch,    // "Payload hash mismatch"
    SignatureVerification,  // "Signature verification failed: " + value
    Encryption,             // "Encryption error: " + value
    Decryption,             // "Decryption error: " + value
    KeyWrapping,            // "Key wrapping error: " + value
    Serialization,          // "Serialization error: " + value
  };

  static CryptoError infinity_or_nan();
  static CryptoError unsupported_type();
  static CryptoError invalid_uuid(std::string value);
  static CryptoError invalid_hex(std::string value);
  static CryptoError invalid_salt_length();
  static CryptoError no_recipients();
  static CryptoError recipient_not_found(std::uint32_t recipient);
  static CryptoError payload_hash_mismatch();
  static CryptoError signature_verification(std::string value);
  static CryptoError encryption(std::string value);
  static CryptoError decryption(std::string value);
  static CryptoError key_wrapping(std::string value);
  static CryptoError serialization(std::string value);

  Kind kind() const noexcept { return kind_; }
  // The text value of the kinds that carry one; empty for the others.
  const std::string& value() const noexcept { return value_; }
  // The number of RecipientNotFound; 0 for the other kinds.
  std::uint32_t recipient() const noexcept { return recipient_; }

 private:
  CryptoError(Kind kind, const std::string& text, std::string value, std::uint32_t recipient);

  Kind kind_;
  std::string value_;
  std::uint32_t recipient_;
};

}  // namespace veltrane::crypto
