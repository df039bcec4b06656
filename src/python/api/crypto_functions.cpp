/*
 * Module-level functions that parse JSON text and hand it to the crypto library for canonical
 * bytes, a salted payload hash or a Merkle root, returning the results as Python bytes. Each
 * function reads and checks its arguments first. A malformed input raises ArgumentError, and a
 * failure inside the crypto layer raises RuntimeFailure prefixed with the function's name. The
 * three PyMethodDef objects at the end are built from these functions and their docstrings.
 */
#include "python/api/crypto_functions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "crypto/canonical_json.h"
#include "crypto/crypto_error.h"
#include "crypto/merkle.h"
#include "crypto/payload_hash.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"

namespace veltrane::python {
namespace {

// Every JSON-taking function parses through here, so any parse error surfaces as ArgumentError
// with the parser's message after "invalid JSON: ".
base::json::Value read_json(const std::string& text) {
  try {
    // A repeated key needs no normalising: canonicalisation keeps its last value.
    return base::json::parse(text);
  } catch (const base::json::ParseError& e) {
    throw ArgumentError(std::string("invalid JSON: ") + e.what());
  }
}

// Copies the digest one byte per char into a ByteString, so Python receives bytes rather than
// text.
ByteString digest_bytes(const base::Sha256Digest& digest) {
  return ByteString{std::string(digest.begin(), digest.end())};
}

// A parse failure is reported as an argument error, but a failure of canonicalisation itself is
// reported as a runtime failure.
ByteString jcs_canonicalize(std::string json_str) {
  const base::json::Value value = read_json(json_str);
  try {
    return ByteString{crypto::jcs_canonical_bytes(value)};
  } catch (const crypto::CryptoError& e) {
    throw RuntimeFailure(std::string("canonicalize: ") + e.what());
  }
}

// The salt's type is checked with the arguments, its length only once the JSON has been read.
ByteString payload_plain_hash(std::string json_str, std::optional<ByteString> salt) {
  const base::json::Value value = read_json(json_str);
  std::optional<crypto::PayloadSalt> fixed_salt;
  // With no salt the optional stays empty and the hash is computed without one. A salt of the
  // wrong length is refused before any hashing.
  if (salt) {
    const std::string& octets = salt->octets;
    if (octets.size() != crypto::kPayloadSaltSize) {
      throw ArgumentError("salt must be exactly 16 bytes, got " + std::to_string(octets.size()));
    }
    // emplace() creates the fixed-size salt array in place, and the checked octets are then copied
    // into it.
    std::copy(octets.begin(), octets.end(), fixed_salt.emplace().begin());
  }
  try {
    return digest_bytes(crypto::payload_plain_hash_bytes(value, fixed_salt));
  } catch (const crypto::CryptoError& e) {
    throw RuntimeFailure(std::string("payload_plain_hash: ") + e.what());
  }
}

// Every leaf has been converted before any length is looked at, so a wrongly typed leaf is
// reported before a short one.
ByteString merkle_root(std::vector<std::vector<std::uint8_t>> leaves) {
  // The default-constructed fixed leaves give the required width through size(), so the check
  // below needs no separate constant.
  std::vector<crypto::MerkleLeaf> fixed(leaves.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const std::vector<std::uint8_t>& leaf = leaves[i];
    // The first leaf of the wrong length stops the call, and its index is named in the message.
    // For example, a third leaf of 31 bytes reports leaf 2.
    if (leaf.size() != fixed[i].size()) {
      throw ArgumentError("leaf " + std::to_string(i) + " must be 32 bytes, got " +
                          std::to_string(leaf.size()));
    }
    std::copy(leaf.begin(), leaf.end(), fixed[i].begin());
  }
  // An empty leaf list passes through as an empty vector, and the crypto library decides the
  // result for it.
  return digest_bytes(crypto::merkle_root_of_leaves(fixed));
}

// The docstrings carry the text signatures that bind the arguments.
constexpr FixedString kJcsCanonicalizeDoc =
    "jcs_canonicalize(json_str)\n--\n\n"
    "RFC 8785 JCS canonical-form bytes for a JSON string.\n\n"
    "Returns the canonical UTF-8 byte sequence (callers SHA-256 it themselves\n"
    "when comparing against ground truth).";

constexpr FixedString kPayloadPlainHashDoc =
    "payload_plain_hash(json_str, salt=None)\n--\n\n"
    "QOB v1.0 payload-plain hash.\n\n"
    "Equivalent to `sha256(domain.PAYLOAD_PLAIN || optional_salt || jcs(payload))`.\n"
    "Salt, when provided, must be exactly 16 bytes.";

constexpr FixedString kMerkleRootDoc =
    "merkle_root(leaves)\n--\n\n"
    "Merkle root for a list of 32-byte leaves.\n\n"
    "Returns a 32-byte digest. Each leaf must be exactly 32 bytes. An empty\n"
    "list yields the empty-tree sentinel from `veltrane-crypto`.";

}  // namespace

// These have static storage, which keeps them alive as the header requires. Their docstrings start
// with the text signatures that bind the arguments.
PyMethodDef jcs_canonicalize_def = module_function<&jcs_canonicalize, kJcsCanonicalizeDoc>();
PyMethodDef payload_plain_hash_def = module_function<&payload_plain_hash, kPayloadPlainHashDoc>();
PyMethodDef merkle_root_def = module_function<&merkle_root, kMerkleRootDoc>();

}  // namespace veltrane::python
