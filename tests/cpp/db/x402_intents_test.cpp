/*
 * Tests the x402 payment intent repository. create derives the chain, token, decimal amount,
 * nonce, expiry and a signing hash. sign checks the submitted Ed25519 and ML-DSA-65 parts against
 * that hash, and against an agent card's key when a card binds the payer. Later calls move an
 * intent through the sequenced, settled, failed and expired states. Ed25519 signatures come from
 * OpenSSL keys built from fixed seeds, while the ML-DSA-65 parts come from committed vectors, so
 * tests that need a valid ML-DSA half use intents built from fixture().
 */
#include "db/repos/x402_payment_intents.h"

#include <openssl/evp.h>

#include "base/hex.h"
#include "db/migrations.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::SignatureScheme;
using core::X402Asset;
using core::X402IntentStatus;
using core::X402Network;

#include "x402_ml_dsa65_vectors.inc"

// An Ed25519 key made from a fixed seed, signing with OpenSSL's implementation.
struct Ed25519Key {
  // The seed is 32 copies of one byte, so each seed_byte yields a distinct, repeatable key;
  // public_hex is the hex of its 32-byte raw public key.
  explicit Ed25519Key(char seed_byte) {
    const std::string seed(32, seed_byte);
    key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(seed.data()), 32);
    std::size_t size = 32;
    unsigned char raw[32];
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_, raw, &size), 1);
    public_hex = base::hex_encode(std::string_view(reinterpret_cast<char*>(raw), 32));
  }
  // The struct owns key_ and frees it on destruction.
  ~Ed25519Key() { EVP_PKEY_free(key_); }
  // OpenSSL's Ed25519 signs the message itself with no separate digest, hence the null digest at
  // init and the one-shot EVP_DigestSign; the signature is always 64 bytes.
  std::string sign_hex(const std::string& message) const {
    unsigned char sig[64];
    std::size_t size = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_), 1);
    EXPECT_EQ(
        EVP_DigestSign(ctx, sig, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()),
        1);
    EVP_MD_CTX_free(ctx);
    return base::hex_encode(std::string_view(reinterpret_cast<char*>(sig), 64));
  }
  EVP_PKEY* key_;
  std::string public_hex;
};

class X402IntentTest : public StoreTest {
 protected:
  X402PaymentIntentRepository repo_{db_.pool_handle(), clock_};

  // The fixture the committed ML-DSA-65 vector signs.
  static core::CreateX402PaymentIntent fixture() {
    core::CreateX402PaymentIntent in;
    in.payer_address = "0xpayer";
    in.payee_address = "0xpayee";
    in.amount = 1500000;
    in.asset = X402Asset::kUsdt;
    in.network = X402Network::kArcTestnet;
    return in;
  }
  // Starts from fixture() and swaps only the payer and nonce; an empty nonce leaves the choice to
  // the repository.
  core::CreateX402PaymentIntent payer(std::string address, std::optional<uint64_t> nonce = {}) {
    core::CreateX402PaymentIntent in = fixture();
    in.payer_address = std::move(address);
    in.nonce = nonce;
    return in;
  }
  static std::string hash_bytes(const core::X402PaymentIntent& x) {
    // The stored hash text carries a "0x" prefix, which is dropped so the raw hash bytes are what
    // gets signed; the intent must have a signing_hash.
    return base::hex_decode(x.signing_hash->substr(2));
  }
  static core::SignX402PaymentIntent ed25519_sign(const core::X402PaymentIntent& x,
                                                  const Ed25519Key& key,
                                                  std::optional<SignatureScheme> scheme = {}) {
    // Fills the intent id, an Ed25519 signature over the raw hash and the key's hex, and leaves
    // the scheme empty unless one is given.
    core::SignX402PaymentIntent s;
    s.intent_id = x.id;
    s.payer_signature = key.sign_hex(hash_bytes(x));
    s.payer_public_key = key.public_hex;
    s.payer_signature_scheme = scheme;
    return s;
  }
  // Adds the committed ML-DSA-65 signature and public key, which only verify against the fixture's
  // hash.
  static void add_ml_dsa(core::SignX402PaymentIntent& s) {
    s.payer_signature_bundle = core::X402SignatureBundle{base::hex_decode(kMlDsaSignature)};
    s.payer_public_key_bundle = core::X402PublicKeyBundle{base::hex_decode(kMlDsaPublicKey)};
  }
  void add_card(const std::string& wallet, const std::string& public_key) {
    // Binds wallet to public_key through an agent card with empty network and asset lists.
    exec(
        "INSERT INTO agent_cards (id, name, wallet_address, public_key, supported_networks, "
        "supported_assets, created_at, updated_at) VALUES ('" +
        base::Uuid::new_v4().to_string() + "', 'Agent', '" + wallet + "', '" + public_key +
        "', '[]', '[]', 't', 't')");
  }
};

TEST_F(X402IntentTest, CreateStoresTheDerivedTerms) {
  core::CreateX402PaymentIntent in = fixture();
  // Ethereum is chosen so the derived chain id and token address can be checked.
  in.network = X402Network::kEthereum;
  const auto x = repo_.create(in);
  EXPECT_EQ(x.status, X402IntentStatus::kCreated);
  EXPECT_EQ(x.chain_id, 1u);
  EXPECT_EQ(x.token_address, "0xdAC17F958D2ee523a2206206994597C13D831ec7");
  // 1500000 becomes "1.5", so this asset is stored with six decimal places.
  EXPECT_EQ(x.amount_decimal.to_string(), "1.5");
  EXPECT_EQ(x.nonce, 0u);
  // Without validity_seconds an intent stays valid for 3600 seconds after creation.
  EXPECT_EQ(x.valid_until, x.created_at_unix + 3600);
  EXPECT_EQ(x.payer_signature_scheme, SignatureScheme::kEd25519MlDsa65);
  // The stored hash must equal one recomputed from the returned intent's own fields.
  EXPECT_EQ(x.signing_hash, core::x402_hash_text(core::x402_signing_hash(x)));
  const std::string where = " FROM x402_payment_intents WHERE id = '" + x.id.to_string() + "'";
  EXPECT_EQ(text("SELECT asset" + where), "tether");
  EXPECT_EQ(text("SELECT payer_signature_scheme" + where), "ed25519_ml_dsa65");

  in.asset = X402Asset::kEth;
  in.amount = 1;
  in.network = X402Network::kArcTestnet;
  const auto eth = repo_.create(in);
  // An amount of 1 becomes 1e-18, so ETH uses eighteen decimal places and has no token address.
  EXPECT_EQ(eth.amount_decimal.to_string(), "0.000000000000000001");
  EXPECT_EQ(eth.token_address, std::nullopt);
  EXPECT_EQ(
      text("SELECT network FROM x402_payment_intents WHERE id = '" + eth.id.to_string() + "'"),
      "arc-testnet");
}

TEST_F(X402IntentTest, CreateRefusals) {
  core::CreateX402PaymentIntent in = fixture();
  in.amount = 0;
  EXPECT_EQ(error_of([&] { repo_.create(in); }).text(),
            "Validation error: x402 amount must be greater than zero");
  in = fixture();
  // The i64 maximum as validity would overflow once added to the creation time.
  in.validity_seconds = 9223372036854775807ull;
  EXPECT_EQ(error_of([&] { repo_.create(in); }).text(),
            "Validation error: x402 validity_seconds out of range");
  // With this payer's nonce at the i64 maximum, the next automatic nonce would leave the range.
  repo_.create(payer("0xfull", 9223372036854775807ull));
  EXPECT_EQ(error_of([&] { repo_.create(payer("0xfull")); }).text(),
            "Validation error: x402 nonce range exhausted for payer");
  // Only the "0xfull" intent exists; neither refused create wrote a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM x402_payment_intents"), 1);
}

TEST_F(X402IntentTest, NoncesPerPayer) {
  // Cancelling nonce 1 does not free it, an explicit 7 is accepted, and the automatic nonce then
  // continues from the highest one plus one, giving 8 and next_nonce 9.
  EXPECT_EQ(repo_.create(payer("0xa")).nonce, 0u);
  const auto second = repo_.create(payer("0xa"));
  EXPECT_EQ(second.nonce, 1u);
  repo_.cancel(second.id);
  EXPECT_EQ(repo_.create(payer("0xa", 7)).nonce, 7u);
  EXPECT_EQ(repo_.create(payer("0xa")).nonce, 8u);
  EXPECT_EQ(repo_.create(payer("0xb")).nonce, 0u);
  EXPECT_EQ(repo_.next_nonce("0xa"), 9u);
  // Reusing nonce 7 for the same payer hits the unique index on payer and nonce, reported as a
  // conflict.
  const auto e = error_of([&] { repo_.create(payer("0xa", 7)); });
  EXPECT_EQ(e.kind(), core::CommerceError::Kind::kConflict);
  EXPECT_NE(e.text().find("x402_payment_intents.payer_address, x402_payment_intents.nonce"),
            std::string::npos)
      << e.text();
}

TEST_F(X402IntentTest, IdempotencyKeys) {
  core::CreateX402PaymentIntent in = payer("0xk");
  // An empty idempotency key still counts as a key: it is stored, can be looked up, and a second
  // create with it conflicts.
  in.idempotency_key = "";
  const auto x = repo_.create(in);
  EXPECT_EQ(repo_.get_by_idempotency_key("")->id, x.id);
  EXPECT_EQ(error_of([&] { repo_.create(in); }).kind(), core::CommerceError::Kind::kConflict);
  repo_.create(payer("0xk"));
  // Intents with no key are not limited.
  repo_.create(payer("0xk"));  // any number without a key
  EXPECT_EQ(repo_.get_by_idempotency_key("none"), std::nullopt);
}

TEST_F(X402IntentTest, SignWithoutACardUsesTheSubmittedKeys) {
  const Ed25519Key key('\x01');
  const auto x = repo_.create(fixture());
  // This guards that the committed ML-DSA vectors match the hash this intent gets.
  ASSERT_EQ(hash_bytes(x), base::hex_decode(kFixtureHash));

  core::SignX402PaymentIntent s = ed25519_sign(x, key);
  // A body naming a different intent than the target is refused before any signature check.
  s.intent_id = base::Uuid::new_v4();
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
            "Validation error: Sign intent_id does not match target payment intent");
  // The intent took the default hybrid scheme, so a request for pure Ed25519 is refused.
  s = ed25519_sign(x, key, SignatureScheme::kEd25519);
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
            "Validation error: x402 intent requires ed25519_ml_dsa65 signatures; refusing "
            "ed25519 authorization for this intent");
  // With no scheme given the intent's hybrid scheme applies, and the missing ML-DSA half makes
  // verification fail.
  s = ed25519_sign(x, key);  // Ed25519 half only under the hybrid scheme
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
            "Validation error: Invalid x402 signature for payment intent");
  add_ml_dsa(s);
  // A valid ML-DSA half does not cover an Ed25519 signature made by another key.
  s.payer_signature = Ed25519Key('\x02').sign_hex(hash_bytes(x));
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
            "Validation error: Invalid x402 signature for payment intent");

  s = ed25519_sign(x, key);
  add_ml_dsa(s);
  const auto signed_x = repo_.sign(x.id, s);
  EXPECT_EQ(signed_x.status, X402IntentStatus::kSigned);
  EXPECT_EQ(signed_x.payer_public_key, key.public_hex);
  EXPECT_EQ(signed_x.payer_signature_bundle->ml_dsa_65_signature,
            base::hex_decode(kMlDsaSignature));
  // A signed intent cannot be signed again.
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
            "Validation error: Cannot sign intent in signed status");
}

TEST_F(X402IntentTest, MlDsaAloneAndSmallOrderKeys) {
  // Intents from the atomic batch carry no scheme and accept any.
  const auto x = repo_.create_batch_atomic({fixture()})[0];
  // Batch-created intents start without a signing hash.
  EXPECT_EQ(x.signing_hash, std::nullopt);
  core::SignX402PaymentIntent s;
  s.intent_id = x.id;
  // The signature is 64 bytes and the key 32 bytes in hex; the key fails as a small-order point
  // even though the sizes fit.
  s.payer_signature = "01" + std::string(126, '0');
  s.payer_public_key = "01" + std::string(62, '0');  // the identity point: small order
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
            "Validation error: Invalid x402 signature for payment intent");
  // Under the ML-DSA-65 scheme, blank Ed25519 fields are treated as absent, and the signed intent
  // stores no Ed25519 signature.
  s.payer_signature = "   ";
  s.payer_public_key = "";
  s.payer_signature_scheme = SignatureScheme::kMlDsa65;
  add_ml_dsa(s);
  const auto signed_x = repo_.sign(x.id, s);
  EXPECT_EQ(signed_x.payer_signature_scheme, SignatureScheme::kMlDsa65);
  EXPECT_EQ(signed_x.payer_signature, std::nullopt);
  // Signing fills in the signing hash that the batch intent lacked, here equal to the fixture's
  // hash.
  EXPECT_EQ(signed_x.signing_hash, "0x" + std::string(kFixtureHash));
}

TEST_F(X402IntentTest, ACardBindsThePayerToItsKey) {
  const Ed25519Key card_key('\x03');
  const Ed25519Key other('\x04');
  // A suspended card is still enforced, so both states must reject foreign keys and accept the
  // card's own key.
  for (const char* state : {"active", "suspended"}) {
    SCOPED_TRACE(state);
    const std::string wallet = std::string("0xcard_") + state;
    // The card key is stored with a "0x" prefix and still matches the bare hex that card_key signs
    // with.
    add_card(wallet, "0x" + card_key.public_hex);
    if (std::string(state) == "suspended") {
      exec("UPDATE agent_cards SET active = 0, suspended_at = 't' WHERE wallet_address = '" +
           wallet + "'");
    }
    core::CreateX402PaymentIntent in = payer(wallet);
    // Pure Ed25519, so the card's key alone can complete the signature.
    in.payer_signature_scheme = SignatureScheme::kEd25519;
    const auto x = repo_.create(in);
    // Another key signing for the bound payer.
    EXPECT_EQ(error_of([&] { repo_.sign(x.id, ed25519_sign(x, other)); }).text(),
              "Validation error: Invalid x402 signature for payment intent");
    // The card's key submitted, the signature made by another key.
    core::SignX402PaymentIntent s = ed25519_sign(x, other);
    // Submitting the card's public key does not help when the signature came from another key.
    s.payer_public_key = card_key.public_hex;
    EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
              "Validation error: Invalid x402 signature for payment intent");
    EXPECT_EQ(repo_.sign(x.id, ed25519_sign(x, card_key)).status, X402IntentStatus::kSigned);
  }
  // ML-DSA-65 alone cannot stand in for the bound Ed25519 key.
  add_card("0xpayer", card_key.public_hex);
  const auto x = repo_.create_batch_atomic({fixture()})[0];
  core::SignX402PaymentIntent s;
  s.intent_id = x.id;
  s.payer_signature_scheme = SignatureScheme::kMlDsa65;
  add_ml_dsa(s);
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, s); }).text(),
            "Validation error: Invalid x402 signature for payment intent");
  // A refused sign leaves the intent in the created state.
  EXPECT_EQ(repo_.get(x.id)->status, X402IntentStatus::kCreated);
}

TEST_F(X402IntentTest, ExpiryOfSigning) {
  const Ed25519Key key('\x05');
  core::CreateX402PaymentIntent in = payer("0xe");
  in.payer_signature_scheme = SignatureScheme::kEd25519;
  // With a 10-second window, the two clock settings fall one second on either side of valid_until:
  // the later one is refused and the exact end is still accepted.
  in.validity_seconds = 10;
  const auto x = repo_.create(in);
  clock_.set(ts("2025-03-01T10:00:11Z"));
  EXPECT_EQ(error_of([&] { repo_.sign(x.id, ed25519_sign(x, key)); }).text(),
            "Validation error: Payment intent has expired");
  clock_.set(ts("2025-03-01T10:00:10Z"));  // still signable in its last second
  EXPECT_EQ(repo_.sign(x.id, ed25519_sign(x, key)).status, X402IntentStatus::kSigned);
}

TEST_F(X402IntentTest, LifeCycle) {
  const Ed25519Key key('\x06');
  core::CreateX402PaymentIntent in = payer("0xl");
  in.payer_signature_scheme = SignatureScheme::kEd25519;
  const auto x = repo_.create(in);
  const auto batch = base::Uuid::new_v4();
  // Sequencing requires a signed intent.
  EXPECT_EQ(error_of([&] { repo_.mark_sequenced(x.id, 1, batch); }).text(),
            "Validation error: Cannot sequence intent in created status");
  repo_.sign(x.id, ed25519_sign(x, key));
  // Settling requires a sequenced intent.
  EXPECT_EQ(error_of([&] { repo_.mark_settled(x.id, "0xtx", 9); }).text(),
            "Validation error: Cannot settle intent in signed status");
  const auto seq = repo_.mark_sequenced(x.id, 42, batch);
  EXPECT_EQ(seq.sequence_number, 42);
  EXPECT_EQ(seq.batch_id, batch);
  // The sequencing time is recorded and is no later than the update time.
  EXPECT_LE(*seq.sequenced_at, seq.updated_at);
  // Once sequenced, an intent can no longer be cancelled.
  EXPECT_EQ(error_of([&] { repo_.cancel(x.id); }).text(),
            "Validation error: Cannot cancel intent in sequenced status");
  const auto settled = repo_.mark_settled(x.id, "0xtx", 9);
  EXPECT_EQ(settled.status, X402IntentStatus::kSettled);
  EXPECT_EQ(settled.block_number, 9);
  // Settling without gas data leaves gas_used empty.
  EXPECT_EQ(settled.gas_used, std::nullopt);
  // Here a settled intent still accepts failed and then expired.
  EXPECT_EQ(repo_.mark_failed(x.id, "timeout").status, X402IntentStatus::kFailed);
  EXPECT_EQ(repo_.mark_expired(x.id).status, X402IntentStatus::kExpired);
  EXPECT_EQ(repo_.list_for_order(base::Uuid::new_v4()).size(), 0u);
  const auto missing = base::Uuid::new_v4();
  // Unknown ids report "Record not found" instead of a state error.
  EXPECT_EQ(error_of([&] { repo_.cancel(missing); }).text(), "Record not found");
  EXPECT_EQ(error_of([&] { repo_.mark_expired(missing); }).text(), "Record not found");
}

TEST_F(X402IntentTest, MarkFailedKeepsTheReason) {
  // Each case pairs stored metadata with the JSON that mark_failed leaves behind.
  struct Case {
    std::optional<std::string> metadata;
    std::string expected;
  } cases[] = {
      {std::nullopt, R"({"failure_reason":"timeout"})"},
      {R"({"a":1})", R"({"a":1,"failure_reason":"timeout"})"},
      {R"([1,2])", R"({"failure_reason":"timeout","previous_metadata":"[1,2]"})"},
      {R"("text")", R"({"failure_reason":"timeout","previous_metadata":"\"text\""})"},
  };
  for (const auto& c : cases) {
    core::CreateX402PaymentIntent in = payer("0xf");
    in.metadata = c.metadata;
    const auto x = repo_.create(in);
    EXPECT_EQ(repo_.mark_failed(x.id, "timeout").metadata, c.expected);
  }
  core::CreateX402PaymentIntent in = payer("0xf");
  // Metadata that is not JSON makes mark_failed fail as a database error, and the intent's status
  // stays created.
  in.metadata = "not json";
  const auto x = repo_.create(in);
  EXPECT_EQ(error_of([&] { repo_.mark_failed(x.id, "timeout"); }).kind(),
            core::CommerceError::Kind::kDatabaseError);
  EXPECT_EQ(repo_.get(x.id)->status, X402IntentStatus::kCreated);
}

TEST_F(X402IntentTest, ExpireStale) {
  const Ed25519Key key('\x07');
  std::vector<core::X402PaymentIntent> xs;
  // Three 60-second intents, of which xs[1] is signed and xs[2] signed and then sequenced.
  for (int i = 0; i < 3; ++i) {
    core::CreateX402PaymentIntent in = payer("0xs");
    in.payer_signature_scheme = SignatureScheme::kEd25519;
    in.validity_seconds = 60;
    xs.push_back(repo_.create(in));
  }
  repo_.sign(xs[1].id, ed25519_sign(xs[1], key));
  repo_.sign(xs[2].id, ed25519_sign(xs[2], key));
  repo_.mark_sequenced(xs[2].id, 1, base::Uuid::new_v4());
  clock_.set(ts("2025-03-01T10:01:00Z"));
  // At the exact end of validity nothing expires.
  EXPECT_EQ(repo_.expire_stale(), 0u);
  clock_.set(ts("2025-03-01T10:01:01Z"));
  // One second later the created and signed intents expire; running again finds nothing, and the
  // sequenced intent is untouched.
  EXPECT_EQ(repo_.expire_stale(), 2u);
  EXPECT_EQ(repo_.expire_stale(), 0u);
  EXPECT_EQ(repo_.get(xs[2].id)->status, X402IntentStatus::kSequenced);
}

TEST_F(X402IntentTest, BatchesAndLists) {
  std::vector<core::CreateX402PaymentIntent> inputs(4, payer("0xbatch"));
  inputs[2].amount = 0;
  // create_batch keeps the valid items and reports each failure by its index and error text.
  const auto r = repo_.create_batch(inputs);
  EXPECT_EQ(r.total, 4u);
  EXPECT_EQ(r.success_count, 3u);
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].index, 2u);
  EXPECT_EQ(r.failed[0].error, "Validation error: x402 amount must be greater than zero");

  std::vector<core::CreateX402PaymentIntent> atomic(3, payer("0xatomic"));
  atomic[2].amount = 0;
  // create_batch_atomic writes nothing if any item fails.
  EXPECT_EQ(error_of([&] { repo_.create_batch_atomic(atomic); }).text(),
            "Validation error: x402 amount must be greater than zero");
  EXPECT_EQ(count("SELECT COUNT(*) FROM x402_payment_intents WHERE payer_address = '0xatomic'"), 0);
  atomic[2].amount = 5;
  // After the explicit nonce 4, the atomic batch takes 5, 6 and 7 in order.
  repo_.create(payer("0xatomic", 4));
  const auto made = repo_.create_batch_atomic(atomic);
  EXPECT_EQ(made[0].nonce, 5u);
  EXPECT_EQ(made[2].nonce, 7u);
  EXPECT_EQ(error_of([&] {
              // 1001 items exceed the batch limit of 1000.
              repo_.create_batch(std::vector<core::CreateX402PaymentIntent>(1001, fixture()));
            }).text(),
            "Validation error: Batch size 1001 exceeds maximum of 1000");

  core::X402PaymentIntentFilter f;
  f.payer_address = "0xbatch";
  f.network = X402Network::kArcTestnet;
  f.asset = X402Asset::kUsdt;
  EXPECT_EQ(repo_.list(f).size(), 3u);
  f.limit = 1;
  f.offset = 1;
  EXPECT_EQ(repo_.list(f).size(), 1u);
  // count ignores limit and offset and still reports all three matching intents.
  EXPECT_EQ(repo_.count(f), 3u);
  f.status = X402IntentStatus::kSigned;
  EXPECT_EQ(repo_.count(f), 0u);
  // get_batch skips ids it cannot find, and an empty id list returns nothing.
  EXPECT_EQ(repo_.get_batch({made[0].id, base::Uuid::new_v4(), made[1].id}).size(), 2u);
  EXPECT_EQ(repo_.get_batch({}).size(), 0u);
}

TEST_F(X402IntentTest, UnreadableColumns) {
  const auto x = repo_.create(fixture());
  const std::string where = " WHERE id = '" + x.id.to_string() + "'";
  // The scheme text is read without regard to letter case.
  exec("UPDATE x402_payment_intents SET payer_signature_scheme = 'ED25519'" + where);
  EXPECT_EQ(repo_.get(x.id)->payer_signature_scheme, SignatureScheme::kEd25519);
  exec(
      "UPDATE x402_payment_intents SET payer_signature_bundle = "
      "'[\"ABCD\"]'" +
      where);
  // A bundle stored as a JSON array of one hex string is still read as the ML-DSA signature.
  EXPECT_EQ(repo_.get(x.id)->payer_signature_bundle->ml_dsa_65_signature, "\xab\xcd");
  exec(
      "UPDATE x402_payment_intents SET payer_signature_bundle = "
      "'{\"ml_dsa_65_signature\":\"abc\"}'" +
      where);
  // Hex with an odd number of digits fails the read with the column named.
  EXPECT_NE(error_of([&] { repo_.get(x.id); })
                .text()
                .find("Invalid JSON for x402_intent.payer_signature_bundle: Odd number of digits"),
            std::string::npos);
  // An unknown scheme name fails the read with the value quoted.
  exec(
      "UPDATE x402_payment_intents SET payer_signature_bundle = NULL, "
      "payer_signature_scheme = 'rsa'" +
      where);
  EXPECT_NE(
      error_of([&] { repo_.get(x.id); })
          .text()
          .find("Invalid x402_intent.payer_signature_scheme 'rsa': Matching variant not found"),
      std::string::npos);
}

// The nonce repair runs on data written before the unique indexes existed.
TEST(X402NonceIntegrity, RepairsDuplicates) {
  auto conn = Connection::open(":memory:");
  const auto all = embedded_migrations();
  // Counts the migrations whose names sort before "034", so the first run builds the schema
  // without the unique indexes.
  std::size_t before = 0;
  while (before < all.size() && all[before].name < "034") ++before;
  run_migrations(*conn, all.subspan(0, before));
  struct Row {
    const char* id;
    const char* payer;
    int nonce;
    const char* key;
    const char* created;
  } rows[] = {
      {"a", "p", 0, "''", "t1"},  {"c", "p", 0, "''", "t2"},  {"b", "p", 0, "''", "t2"},
      {"d", "p", 5, "'k'", "t0"}, {"e", "q", 0, "'k'", "t3"}, {"f", "q", 1, "NULL", "t3"},
  };
  for (const auto& r : rows) {
    conn->execute_batch(
        std::string("INSERT INTO x402_payment_intents (id, payer_address, payee_address, amount, "
                    "amount_decimal, chain_id, created_at_unix, valid_until, nonce, "
                    "idempotency_key, created_at, updated_at) VALUES ('") +
        r.id + "', '" + r.payer + "', 'x', 1, '1', 1, 0, 0, " + std::to_string(r.nonce) + ", " +
        r.key + ", '" + r.created + "', 't')");
  }
  // Running every migration repairs the duplicates before the unique indexes are created.
  run_migrations(*conn, all);
  auto st = conn->prepare(
      "SELECT id || ':' || nonce || ':' || COALESCE(idempotency_key, '-') FROM "
      "x402_payment_intents ORDER BY id");
  std::vector<std::string> got;
  while (st.step()) got.emplace_back(st.column_text(0));
  // a keeps nonce 0, and b and c, tied at t2 and then ordered by id, move past p's highest nonce 5
  // to 6 and 7; empty keys end up NULL, and the older d keeps 'k' while e loses it.
  EXPECT_EQ(got, (std::vector<std::string>{"a:0:-", "b:6:-", "c:7:-", "d:5:k", "e:0:-", "f:1:-"}));
  auto idx = conn->prepare(
      "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
      "AND tbl_name = 'x402_payment_intents' AND name LIKE '%nonce%' OR name LIKE "
      "'%idempotency%' AND tbl_name = 'x402_payment_intents' ORDER BY name)");
  ASSERT_TRUE(idx.step());
  // After the repair, both unique indexes exist on the intents table.
  EXPECT_EQ(idx.column_text(0), "ux_x402_intents_idempotency_not_null,ux_x402_intents_payer_nonce");
}

}  // namespace
}  // namespace veltrane::db
