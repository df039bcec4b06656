/*
 * Checks the payment-intent model: its signing hash, hex decoding, conversion between whole and
 * smallest units, per-network lookups and the outcomes of signature checking. vector_intent fixes
 * one set of payment terms. The hash tests pin those terms, and the other tests vary them one
 * field at a time.
 */
#include "core/models/x402.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace veltrane::core {
namespace {

// These are the terms behind the pinned hash vectors; changing any field here changes the expected
// hash texts.
X402PaymentIntent vector_intent() {
  X402PaymentIntent x;
  x.payer_address = "0xpayer";
  x.payee_address = "0xpayee";
  x.amount = 1500000;
  x.asset = X402Asset::kUsdt;
  x.network = X402Network::kArcTestnet;
  x.chain_id = 5042002;
  x.valid_until = 1700003600;
  x.nonce = 0;
  x.resource_method = "GET";
  return x;
}

TEST(X402Model, SigningHashVectors) {
  X402PaymentIntent x = vector_intent();
  EXPECT_EQ(x402_hash_text(x402_signing_hash(x)),
            "0xba1ee86ba92ea40b1116a084d3f9f8ecf864ad577d7ec0d276506106263f61a5");
  // A second vector pins the hash after resource_uri is assigned, so that field takes part in the
  // hash.
  x.resource_uri = "";
  EXPECT_EQ(x402_hash_text(x402_signing_hash(x)),
            "0x73fa20af35ebc57057ba8ee644632bff7457f508d0fb9da1a1243bd3f656646a");
}

// Bookkeeping fields such as the timestamp, status, description, metadata and idempotency key are
// left out of the hash. The validity time and the network are in it.
TEST(X402Model, SigningHashCoversOnlyThePaymentTerms) {
  const X402PaymentIntent base = vector_intent();
  const X402Hash h = x402_signing_hash(base);
  X402PaymentIntent same = base;
  same.created_at_unix = 5;
  same.status = X402IntentStatus::kSigned;
  same.description = "d";
  same.metadata = "{}";
  same.idempotency_key = "k";
  EXPECT_EQ(x402_signing_hash(same), h);
  X402PaymentIntent other = base;
  other.valid_until += 1;
  EXPECT_NE(x402_signing_hash(other), h);
  other = base;
  other.network = X402Network::kArc;
  EXPECT_NE(x402_signing_hash(other), h);
}

// A lowercase 0x prefix is optional, and the digits may be in either case. Error positions are
// zero-based and counted after any prefix, so the 'z' in "0xabzz" is at 2. The expected byte count
// is checked only once the digits have decoded.
TEST(X402Model, HexDecoding) {
  std::string error;
  EXPECT_EQ(x402_decode_hex("0xABcd", 2, &error), std::string("\xab\xcd"));
  EXPECT_EQ(x402_decode_hex("abcd", 2, &error), std::string("\xab\xcd"));
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"0Xabcd", "Invalid character 'X' at position 1"},
      {"abc", "Odd number of digits"},
      {"0xabzz", "Invalid character 'z' at position 2"},
      {"abcdef", "Invalid length: expected 2 bytes, found 3"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(x402_decode_hex(c.text, 2, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(X402Model, AmountsInWholeAndSmallestUnits) {
  EXPECT_EQ(x402_amount_decimal(1500000, X402Asset::kUsdt).to_string(), "1.5");
  EXPECT_EQ(x402_amount_decimal(2000000, X402Asset::kUsdc).to_string(), "2");
  EXPECT_EQ(x402_amount_decimal(1, X402Asset::kEth).to_string(), "0.000000000000000001");
  EXPECT_EQ(x402_smallest_units(testing::dec("49.16"), X402Asset::kUsdc), 49160000u);
  EXPECT_EQ(x402_smallest_units(testing::dec("1.5"), X402Asset::kDai), 1500000000000000000u);
  EXPECT_EQ(x402_smallest_units(testing::dec("0.0000001"), X402Asset::kUsdc), 0u);
  EXPECT_EQ(x402_smallest_units(testing::dec("18.44"), X402Asset::kDai), 18440000000000000000u);
  EXPECT_EQ(x402_smallest_units(testing::dec("18.45"), X402Asset::kDai), std::nullopt);
  EXPECT_EQ(x402_smallest_units(testing::dec("79000000000000000000000000000"), X402Asset::kDai),
            std::nullopt);
}

// An asset with no address on a network gives nullopt. The column text is the stored name and need
// not match the enum name.
TEST(X402Model, TokenAddressesAndChains) {
  EXPECT_EQ(x402_token_address(X402Asset::kUsdt, X402Network::kEthereum),
            "0xdAC17F958D2ee523a2206206994597C13D831ec7");
  EXPECT_EQ(x402_token_address(X402Asset::kUsdt, X402Network::kBase), std::nullopt);
  EXPECT_EQ(x402_token_address(X402Asset::kDai, X402Network::kEthereum),
            "0x6B175474E89094C44Da98b954EedeAC495271d0F");
  EXPECT_EQ(x402_chain_id(X402Network::kArcTestnet), 5042002u);
  EXPECT_EQ(x402_asset_column_text(X402Asset::kUsdt), "tether");
  EXPECT_EQ(x402_asset_column_text(X402Asset::kWvtUsd), "wvt_usd");
}

// Checks run in a fixed order and stop at the first gap: signing_hash, then payer_signature, then
// the bundle once a hybrid scheme is chosen. The stored hash may omit the 0x prefix and use upper
// case. An uppercase 0X prefix or a short hash, however, is a failure.
TEST(X402Model, CheckFailuresAndVerdicts) {
  X402PaymentIntent x = vector_intent();
  EXPECT_EQ(verify_x402_signature(x).failure, "missing field signing_hash");
  const std::string hash = x402_hash_text(x402_signing_hash(x));
  x.signing_hash = "0X" + hash.substr(2);
  EXPECT_EQ(verify_x402_signature(x).verdict, X402Verdict::kFailed);
  x.signing_hash = hash.substr(0, 64);  // 31 bytes
  EXPECT_EQ(verify_x402_signature(x).verdict, X402Verdict::kFailed);
  std::string upper = hash.substr(2);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  x.signing_hash = upper;  // no prefix, upper case: still the same hash
  EXPECT_EQ(verify_x402_signature(x).failure, "missing field payer_signature");
  x.payer_signature_scheme = SignatureScheme::kEd25519MlDsa65;
  x.payer_signature = std::string(128, '0');
  x.payer_public_key = std::string(64, '0');
  EXPECT_EQ(verify_x402_signature(x).failure, "missing field payer_signature_bundle");
  // A stale stored hash is not verified, whatever else is there.
  x.signing_hash = x402_hash_text(X402Hash{});
  // The default-constructed hash differs from the recomputed one, so the verdict is kNotVerified
  // rather than a missing-field failure.
  EXPECT_EQ(verify_x402_signature(x).verdict, X402Verdict::kNotVerified);
}

}  // namespace
}  // namespace veltrane::core
