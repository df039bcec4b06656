/*
 * Implements the x402 helpers: fixed per-network and per-asset lookup tables, conversion between
 * smallest units and decimal whole units, the SHA-256 signing hash and its hex text, hex decoding
 * with error text, and payer-signature verification. verify_x402_signature ties them together: it
 * recomputes x402_signing_hash, decodes the stored signing_hash with x402_decode_hex, and only
 * when the 32 bytes match does it dispatch on the signature scheme to the crypto verifiers.
 * Missing fields and bad hex become kFailed with text, while a hash or signature mismatch yields
 * kNotVerified.
 */
#include "core/models/x402.h"

#include <limits>

#include "base/hash.h"
#include "core/enums/enum_text.h"
#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "crypto/ml_dsa65.h"
#include "crypto/x402_signature.h"

namespace veltrane::core {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Maps one hex digit of either case to 0 to 15 and anything else to -1, which the decoder treats
// as a fault.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fills from the last index down, so v lands big-endian: 258 becomes 00 00 00 00 00 00 01 02. The
// fixed width keeps adjacent numbers in the hash from running together.
void put_u64(base::Sha256& h, std::uint64_t v) {
  std::array<std::uint8_t, 8> be{};
  for (int i = 7; i >= 0; --i) {
    be[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  h.update(std::span<const std::uint8_t>(be));
}

// Absent: one 0x00. Present: 0x01, the byte length (8 bytes, big-endian), the bytes.
void put_optional_text(base::Sha256& h, const std::optional<std::string>& text) {
  if (!text) {
    h.update(std::string_view("\x00", 1));
    return;
  }
  // The tag byte keeps an absent value distinct from a present empty string.
  h.update(std::string_view("\x01", 1));
  put_u64(h, text->size());
  h.update(*text);
}

// kFailed carries text naming the fault; verdict() is for checks that ran to the end and leaves
// the failure text empty.
X402SignatureCheck failed(std::string what) {
  return {X402Verdict::kFailed, std::move(what)};
}
X402SignatureCheck verdict(bool ok) {
  return {ok ? X402Verdict::kVerified : X402Verdict::kNotVerified, {}};
}

}  // namespace

// Each listed enumerator maps to a fixed chain id; the final return of 0 is reached only for a
// value outside them.
std::uint64_t x402_chain_id(X402Network network) {
  switch (network) {
    case X402Network::kVelChain:
      return 84532001;
    case X402Network::kVelChainTestnet:
      return 84532002;
    case X402Network::kBase:
      return 8453;
    case X402Network::kArc:
      return 5042001;
    case X402Network::kArcTestnet:
      return 5042002;
    case X402Network::kBaseSepolia:
      return 84532;
    case X402Network::kEthereum:
      return 1;
    case X402Network::kEthereumSepolia:
      return 11155111;
    case X402Network::kArbitrum:
      return 42161;
    case X402Network::kOptimism:
      return 10;
  }
  return 0;
}

std::uint32_t x402_asset_decimals(X402Asset asset) {
  // Only kDai and kEth give 18; every other enumerator falls to 6.
  return asset == X402Asset::kDai || asset == X402Asset::kEth ? 18 : 6;
}

// Any asset and network pair not listed gives none; kWvtUsd and kEth never have an address here.
std::optional<std::string_view> x402_token_address(X402Asset asset, X402Network network) {
  using A = X402Asset;
  using N = X402Network;
  switch (asset) {
    case A::kUsdc:
      switch (network) {
        case N::kVelChain:
        case N::kBase:
          return "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";
        case N::kArc:
        case N::kArcTestnet:
          return "0x3600000000000000000000000000000000000000";
        case N::kEthereum:
          return "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48";
        default:
          return std::nullopt;
      }
    case A::kUsdt:
      if (network == N::kEthereum) return "0xdAC17F958D2ee523a2206206994597C13D831ec7";
      return std::nullopt;
    case A::kVtUsd:
      if (network == N::kVelChain) return "0x0000000000000000000000000000000000001001";
      return std::nullopt;
    case A::kDai:
      if (network == N::kEthereum) return "0x6B175474E89094C44Da98b954EedeAC495271d0F";
      return std::nullopt;
    case A::kWvtUsd:
    case A::kEth:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string x402_asset_column_text(X402Asset asset) {
  // Lower-cases ASCII A to Z only; every other character of enum_text passes through unchanged.
  std::string out(enum_text(asset));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

base::Decimal x402_amount_decimal(std::uint64_t amount, X402Asset asset) {
  // 2^64 with 18 places is well inside the decimal range.
  return base::Decimal::from_parts(amount, x402_asset_decimals(asset), false)->normalize();
}

std::optional<std::uint64_t> x402_smallest_units(const base::Decimal& value, X402Asset asset) {
  if (value.is_negative()) return std::nullopt;
  const std::uint32_t decimals = x402_asset_decimals(asset);
  // Works in 128 bits so the coefficient and the scaled value may exceed 64 bits until the final
  // range check.
  unsigned __int128 c = value.coefficient();
  const std::uint32_t scale = value.scale();
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // With 6 decimals, 1.5 (coefficient 15, scale 1) is multiplied by 10^5 to 1500000; 0.0000019
  // (coefficient 19, scale 7) is divided by 10 once to 1, truncating. Dividing kMax by the factor
  // before multiplying keeps the test itself from overflowing.
  if (decimals >= scale) {
    unsigned __int128 factor = 1;
    for (std::uint32_t i = scale; i < decimals; ++i) factor *= 10;
    if (c > kMax / factor) return std::nullopt;
    c *= factor;
  } else {
    for (std::uint32_t i = decimals; i < scale; ++i) c /= 10;
  }
  // Needed on the division path, where a wide coefficient may still exceed 64 bits after
  // shrinking.
  if (c > kMax) return std::nullopt;
  return static_cast<std::uint64_t>(c);
}

// The field order and encodings must stay byte for byte what payers hash: domain tag, addresses as
// raw text, numbers as 8 big-endian bytes, the asset by its JSON text, the network by its display
// text, then the two tagged resource fields. Fields not fed in, such as description, metadata,
// token_address or status, do not change the hash.
X402Hash x402_signing_hash(const X402PaymentIntent& intent) {
  base::Sha256 h;
  h.update(std::string_view("X402_PAYMENT_V1"));
  h.update(intent.payer_address);
  h.update(intent.payee_address);
  put_u64(h, intent.amount);
  h.update(enum_json_text(intent.asset));
  h.update(enum_text(intent.network));
  put_u64(h, intent.chain_id);
  put_u64(h, intent.valid_until);
  put_u64(h, intent.nonce);
  put_optional_text(h, intent.resource_uri);
  put_optional_text(h, intent.resource_method);
  return h.finish();
}

// Each byte becomes two lower-case digits, high nibble first; the reserve counts the prefix too, 2
// + 32 × 2 = 66.
std::string x402_hash_text(const X402Hash& hash) {
  std::string out = "0x";
  out.reserve(66);
  for (std::uint8_t b : hash) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0xf]);
  }
  return out;
}

// Expects bare digits: a "0x" prefix fails here on its 'x' at position 1, since only
// x402_decode_hex strips it. Empty text decodes to an empty string.
std::optional<std::string> x402_decode_hex_any(std::string_view text, std::string* error) {
  if (text.size() % 2 != 0) {
    if (error) *error = "Odd number of digits";
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // Reports the first bad digit of the pair: for "1g" the high digit is valid, so the position
      // is i + 1.
      const std::size_t at = hi < 0 ? i : i + 1;
      if (error) {
        *error = "Invalid character '" + std::string(1, text[at]) + "' at position " +
                 std::to_string(at);
      }
      return std::nullopt;
    }
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::optional<std::string> x402_decode_hex(std::string_view text, std::size_t length,
                                           std::string* error) {
  // Only a lower-case "0x" is removed; "0X" stays and fails as an invalid character.
  if (text.size() >= 2 && text.substr(0, 2) == "0x") text.remove_prefix(2);
  auto bytes = x402_decode_hex_any(text, error);
  if (!bytes) return std::nullopt;
  // Length is checked after decoding, so a bad digit is reported ahead of a wrong length.
  if (bytes->size() != length) {
    if (error) {
      *error = "Invalid length: expected " + std::to_string(length) + " bytes, found " +
               std::to_string(bytes->size());
    }
    return std::nullopt;
  }
  return bytes;
}

X402SignatureCheck verify_x402_signature(const X402PaymentIntent& intent) {
  // A missing stored hash is a kFailed fault, but a stored hash that decodes and differs from the
  // recomputed one gives kNotVerified.
  const X402Hash computed = x402_signing_hash(intent);
  if (!intent.signing_hash) return failed("missing field signing_hash");
  std::string error;
  auto stored = x402_decode_hex(*intent.signing_hash, 32, &error);
  if (!stored) return failed(error);
  if (std::string_view(*stored) !=
      std::string_view(reinterpret_cast<const char*>(computed.data()), computed.size())) {
    return verdict(false);
  }
  const crypto::ByteView message(computed);
  const SignatureScheme scheme = intent.payer_signature_scheme.value_or(SignatureScheme::kEd25519);

  // Decodes the hex Ed25519 signature and key to their exact sizes, writing the shared error
  // string on a fault. It dereferences payer_signature and payer_public_key, so callers check both
  // are present first.
  auto ed25519_parts = [&](std::string& sig, std::string& key) -> std::optional<std::string> {
    auto s = x402_decode_hex(*intent.payer_signature, crypto::kEd25519SignatureSize, &error);
    if (!s) return error;
    auto k = x402_decode_hex(*intent.payer_public_key, crypto::kEd25519PublicKeySize, &error);
    if (!k) return error;
    sig = std::move(*s);
    key = std::move(*k);
    return std::nullopt;
  };

  switch (scheme) {
    case SignatureScheme::kEd25519: {
      if (!intent.payer_signature) return failed("missing field payer_signature");
      if (!intent.payer_public_key) return failed("missing field payer_public_key");
      std::string sig, key;
      if (auto fault = ed25519_parts(sig, key)) return failed(*fault);
      return verdict(
          crypto::ed25519_verify(message, crypto::byte_view(sig), crypto::byte_view(key)));
    }
    case SignatureScheme::kMlDsa65: {
      if (!intent.payer_signature_bundle) return failed("missing field payer_signature_bundle");
      if (!intent.payer_public_key_bundle) return failed("missing field payer_public_key_bundle");
      // The bundle fields are raw bytes and go to the verifier without hex decoding or a length
      // check here.
      return verdict(crypto::ml_dsa65_verify(
          message, crypto::byte_view(intent.payer_signature_bundle->ml_dsa_65_signature),
          crypto::byte_view(intent.payer_public_key_bundle->ml_dsa_65_public_key)));
    }
    case SignatureScheme::kEd25519MlDsa65: {
      if (!intent.payer_signature) return failed("missing field payer_signature");
      if (!intent.payer_public_key) return failed("missing field payer_public_key");
      if (!intent.payer_signature_bundle) return failed("missing field payer_signature_bundle");
      if (!intent.payer_public_key_bundle) return failed("missing field payer_public_key_bundle");
      std::string sig, key;
      if (auto fault = ed25519_parts(sig, key)) return failed(*fault);
      crypto::HybridSignature hs;
      crypto::HybridPublicKey hk;
      // These copies fit because ed25519_parts has already enforced the exact Ed25519 sizes; the
      // ML-DSA parts are sized by assign.
      std::copy(sig.begin(), sig.end(), hs.ed25519.begin());
      std::copy(key.begin(), key.end(), hk.ed25519.begin());
      const auto& ms = intent.payer_signature_bundle->ml_dsa_65_signature;
      const auto& mk = intent.payer_public_key_bundle->ml_dsa_65_public_key;
      hs.ml_dsa65.assign(ms.begin(), ms.end());
      hk.ml_dsa65.assign(mk.begin(), mk.end());
      return verdict(crypto::verify_x402_payer_signature(message, hs, hk));
    }
  }
  // Reached only for a scheme value outside the three cases, which never verifies.
  return verdict(false);
}

}  // namespace veltrane::core
