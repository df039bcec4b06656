// The x402 payment model: payment intents, the per-network and per-asset tables, the signing
// hash a payer signs, and the check of a payer's signature over it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/x402.h"

namespace veltrane::core {

struct X402SignatureBundle {
  std::string ml_dsa_65_signature;  // raw bytes
};
struct X402PublicKeyBundle {
  std::string ml_dsa_65_public_key;  // raw bytes
};

struct X402PaymentIntent {
  base::Uuid id;
  std::string version = "1.0";
  X402IntentStatus status = X402IntentStatus::kCreated;
  std::string payer_address;
  std::string payee_address;
  std::uint64_t amount = 0;
  base::Decimal amount_decimal;
  X402Asset asset = X402Asset::kUsdc;
  X402Network network = X402Network::kVelChain;
  std::uint64_t chain_id = 0;
  std::optional<std::string> token_address;
  std::uint64_t created_at_unix = 0;
  std::uint64_t valid_until = 0;
  std::uint64_t nonce = 0;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> resource_uri;
  std::optional<std::string> resource_method;
  std::optional<std::string> description;
  std::optional<base::Uuid> cart_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<std::string> merchant_id;
  std::optional<std::string> signing_hash;
  std::optional<SignatureScheme> payer_signature_scheme;
  std::optional<std::string> payer_signature;
  std::optional<std::string> payer_public_key;
  std::optional<X402SignatureBundle> payer_signature_bundle;
  std::optional<X402PublicKeyBundle> payer_public_key_bundle;
  std::optional<std::int64_t> sequence_number;
  std::optional<base::Timestamp> sequenced_at;
  std::optional<base::Uuid> batch_id;
  std::optional<std::string> batch_merkle_root;
  std::optional<std::vector<std::string>> inclusion_proof;
  std::optional<std::string> tx_hash;
  std::optional<std::int64_t> block_number;
  std::optional<std::int64_t> gas_used;
  std::optional<base::Timestamp> settled_at;
  std::optional<std::string> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateX402PaymentIntent {
  std::string payer_address;
  std::string payee_address;
  std::uint64_t amount = 0;
  X402Asset asset = X402Asset::kUsdc;
  X402Network network = X402Network::kVelChain;
  std::optional<std::uint64_t> nonce;             // absent: the payer's next nonce
  std::optional<std::uint64_t> validity_seconds;  // absent: 3600
  std::optional<SignatureScheme> payer_signature_scheme;
  std::optional<std::string> resource_uri;
  std::optional<std::string> resource_method;
  std::optional<std::string> description;
  std::optional<std::string> merchant_id;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> metadata;
  std::optional<base::Uuid> cart_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
};

struct SignX402PaymentIntent {
  base::Uuid intent_id;
  std::string payer_signature;
  std::string payer_public_key;
  std::optional<X402SignatureBundle> payer_signature_bundle;
  std::optional<X402PublicKeyBundle> payer_public_key_bundle;
  std::optional<SignatureScheme> payer_signature_scheme;
};

struct X402PaymentIntentFilter {
  std::optional<std::string> payer_address;
  std::optional<std::string> payee_address;
  std::optional<X402IntentStatus> status;
  std::optional<X402Network> network;
  std::optional<X402Asset> asset;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> batch_id;
  std::optional<base::Timestamp> created_from;
  std::optional<base::Timestamp> created_to;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct X402CreditAccount {
  base::Uuid id;
  std::string payer_address;
  X402Asset asset = X402Asset::kUsdc;
  X402Network network = X402Network::kVelChain;
  std::int64_t balance = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct X402CreditTransaction {
  base::Uuid id;
  base::Uuid account_id;
  std::string payer_address;
  X402Asset asset = X402Asset::kUsdc;
  X402Network network = X402Network::kVelChain;
  X402CreditDirection direction = X402CreditDirection::kCredit;
  std::uint64_t amount = 0;
  std::int64_t balance_after = 0;
  std::optional<std::string> reason;
  std::optional<std::string> reference_id;
  std::optional<std::string> metadata;
  base::Timestamp created_at;
};

struct X402CreditTransactionInput {
  std::string payer_address;
  X402Asset asset = X402Asset::kUsdc;
  X402Network network = X402Network::kVelChain;
  X402CreditDirection direction = X402CreditDirection::kCredit;
  std::uint64_t amount = 0;
  std::optional<std::string> reason;
  std::optional<std::string> reference_id;
  std::optional<std::string> metadata;
};

struct X402CreditTransactionFilter {
  std::optional<std::string> payer_address;
  std::optional<X402Asset> asset;
  std::optional<X402Network> network;
  std::optional<X402CreditDirection> direction;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// ---- Per-network and per-asset facts ---------------------------------------------------------

std::uint64_t x402_chain_id(X402Network network);
// Powers of ten between the smallest unit and one whole unit: 6 for the dollar tokens, 18 for
// DAI and ether.
std::uint32_t x402_asset_decimals(X402Asset asset);
// The token contract on that network, when there is one.
std::optional<std::string_view> x402_token_address(X402Asset asset, X402Network network);
// The asset as the intent, credit and cart columns hold it: the display text in lower case.
std::string x402_asset_column_text(X402Asset asset);
// `amount` smallest units as whole units, exact, without trailing fraction zeros.
base::Decimal x402_amount_decimal(std::uint64_t amount, X402Asset asset);
// `value` whole units in smallest units, truncated toward zero; none when it is negative or
// does not fit 64 unsigned bits.
std::optional<std::uint64_t> x402_smallest_units(const base::Decimal& value, X402Asset asset);

// ---- Signing hash and signature check --------------------------------------------------------

using X402Hash = std::array<std::uint8_t, 32>;

// SHA-256 over the intent's payment terms, in the fixed byte layout payers reproduce.
X402Hash x402_signing_hash(const X402PaymentIntent& intent);
// "0x" and 64 lower-case hex digits.
std::string x402_hash_text(const X402Hash& hash);

// Hex from callers: an optional "0x", digits of either case, exactly `length` bytes. On a
// fault returns none and sets `error` ("Odd number of digits", "Invalid character 'g' at
// position 3", or the invalid-length text).
std::optional<std::string> x402_decode_hex(std::string_view text, std::size_t length,
                                           std::string* error);
// Hex of any even length (bundles); same faults without the length rule.
std::optional<std::string> x402_decode_hex_any(std::string_view text, std::string* error);

enum class X402Verdict { kVerified, kNotVerified, kFailed };
struct X402SignatureCheck {
  X402Verdict verdict;
  std::string failure;  // what failed, for kFailed
};

// Recomputes the signing hash, compares it with the stored one and verifies the payer's
// signature under the intent's scheme (ed25519 when absent). Ed25519 halves use the strict
// check that refuses small-order and non-canonical points. Never throws.
X402SignatureCheck verify_x402_signature(const X402PaymentIntent& intent);

}  // namespace veltrane::core
