// Several processes on one store file: nonces, signatures, status changes and credit debits
// each happen once.
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/hex.h"
#include "db/repos/a2a.h"
#include "db/repos/carts.h"
#include "db/repos/x402_credits.h"
#include "db/repos/x402_payment_intents.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Each child ends with one of these codes. kFault covers every error other than the one refusal a
// test expects, so an unrelated failure can never be counted as a refusal.
constexpr int kDone = 0;
constexpr int kRefused = 1;  // the expected refusal
constexpr int kFault = 2;

class X402ProcessesTest : public StoreFileTest {
 protected:

  // Counts how many children ended with `code`. Tests check successes and refusals separately, so
  // a stray kFault makes one of those counts come out short.
  static int count_of(const std::vector<int>& codes, int code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
  }
  // Without a nonce the repository picks one itself, which the first test relies on. Passing a
  // nonce pins it, so several children can compete for the same value.
  static core::CreateX402PaymentIntent intent(std::optional<uint64_t> nonce = {}) {
    core::CreateX402PaymentIntent in;
    in.payer_address = "0xpayer";
    in.payee_address = "0xpayee";
    in.amount = 1000;
    in.asset = core::X402Asset::kUsdc;
    in.network = core::X402Network::kBase;
    in.nonce = nonce;
    in.payer_signature_scheme = core::SignatureScheme::kEd25519;
    return in;
  }
  // Matches by substring of the error text, so only the named refusal counts as kRefused and any
  // other message becomes kFault.
  static int refused_if(const core::CommerceError& e, std::string_view text) {
    return e.text().find(text) != std::string::npos ? kRefused : kFault;
  }

};

// Four children make ten intents each, 40 in all. Forty distinct unsigned nonces whose maximum is
// 39 can only be 0 through 39, so no value was handed out twice and none was skipped.
TEST_F(X402ProcessesTest, AutomaticNoncesAreDistinctWithoutGaps) {
  auto codes = in_processes(4, [](SqliteDatabase& db, int) {
    X402PaymentIntentRepository repo(db.pool_handle());
    for (int k = 0; k < 10; ++k) repo.create(intent());
    return kDone;
  });
  EXPECT_EQ(codes, std::vector<int>(4, kDone));
  auto conn = get_pooled_connection(*db_);
  EXPECT_EQ(query_int64(*conn, "SELECT COUNT(DISTINCT nonce) FROM x402_payment_intents", {}), 40);
  EXPECT_EQ(query_int64(*conn, "SELECT MAX(nonce) FROM x402_payment_intents", {}), 39);
}

// All five children ask for nonce 3. Exactly one insert may succeed. The other four must fail with
// kConflict, which is checked by error kind rather than by text.
TEST_F(X402ProcessesTest, OneExplicitNonceServesOnce) {
  auto codes = in_processes(5, [](SqliteDatabase& db, int) {
    X402PaymentIntentRepository repo(db.pool_handle());
    try {
      repo.create(intent(3));
      return kDone;
    } catch (const core::CommerceError& e) {
      return e.kind() == core::CommerceError::Kind::kConflict ? kRefused : kFault;
    }
  });
  EXPECT_EQ(count_of(codes, kDone), 1);
  EXPECT_EQ(count_of(codes, kRefused), 4);
}

TEST_F(X402ProcessesTest, OneSignatureAndOneSequencingWin) {
  X402PaymentIntentRepository repo(db_->pool_handle());
  const auto x = repo.create(intent());
  // The payer's signature, made once with OpenSSL from a fixed seed.
  const std::string seed(32, '\x09');
  // Builds an Ed25519 key from a fixed 32-byte seed, so every run of the test produces the same
  // key pair.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()), 32);
  // `substr(2)` drops a two-character prefix before the hex digits. The signature covers the
  // decoded hash bytes, not the hex text.
  const std::string hash = base::hex_decode(x.signing_hash->substr(2));
  // An Ed25519 signature is 64 bytes and a raw public key is 32. `EVP_DigestSign` and
  // `EVP_PKEY_get_raw_public_key` write the actual lengths back into these sizes.
  unsigned char sig[64], pub[32];
  std::size_t sig_size = 64, pub_size = 32;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // For Ed25519 the digest argument stays null: the message is signed whole in one
  // `EVP_DigestSign` call, not streamed.
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
  ASSERT_EQ(EVP_DigestSign(ctx, sig, &sig_size, reinterpret_cast<const unsigned char*>(hash.data()),
                           hash.size()),
            1);
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(key, pub, &pub_size), 1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // The request is built once in the parent and captured by reference, so every child submits
  // identical signature bytes.
  core::SignX402PaymentIntent s;
  s.intent_id = x.id;
  s.payer_signature = base::hex_encode(std::string_view(reinterpret_cast<char*>(sig), 64));
  s.payer_public_key = base::hex_encode(std::string_view(reinterpret_cast<char*>(pub), 32));

  // Four children sign the same intent. The first one moves it to signed status, and the rest must
  // be refused because it is already signed.
  auto signs = in_processes(4, [&](SqliteDatabase& db, int) {
    X402PaymentIntentRepository r(db.pool_handle());
    try {
      r.sign(x.id, s);
      return kDone;
    } catch (const core::CommerceError& e) {
      return refused_if(e, "Cannot sign intent in signed status");
    }
  });
  EXPECT_EQ(count_of(signs, kDone), 1);
  EXPECT_EQ(count_of(signs, kRefused), 3);

  // The sequencing round starts only after the signing codes are collected, so it begins from
  // signed status. Each child passes its own index and a fresh UUID, yet only one may win.
  auto sequencings = in_processes(4, [&](SqliteDatabase& db, int i) {
    X402PaymentIntentRepository r(db.pool_handle());
    try {
      r.mark_sequenced(x.id, static_cast<uint64_t>(i), base::Uuid::new_v4());
      return kDone;
    } catch (const core::CommerceError& e) {
      return refused_if(e, "Cannot sequence intent in sequenced status");
    }
  });
  EXPECT_EQ(count_of(sequencings, kDone), 1);
  EXPECT_EQ(count_of(sequencings, kRefused), 3);
}

// A 100-unit credit is followed by six children each trying four debits of 10. That is 24 attempts
// against room for exactly 10.
TEST_F(X402ProcessesTest, DebitsNeverOverdraw) {
  X402CreditRepository credits(db_->pool_handle());
  core::X402CreditTransactionInput in;
  in.payer_address = "0xpayer";
  in.direction = core::X402CreditDirection::kCredit;
  in.amount = 100;
  credits.apply_transaction(in);
  in.direction = core::X402CreditDirection::kDebit;
  in.amount = 10;
  // A child's count of debits made is told apart from a child that failed (kFault), and an
  // unexpected refusal says what it was.
  constexpr int kDebitsMade = 10;
  auto codes = in_processes(6, [&](SqliteDatabase& db, int i) {
    X402CreditRepository r(db.pool_handle());
    int done = 0;
    for (int k = 0; k < 4; ++k) {
      try {
        r.apply_transaction(in);
        ++done;
      } catch (const core::CommerceError& e) {
        // Running out of balance is the only refusal a child tolerates. Any other error is printed
        // with the child's index and ends that child with kFault.
        if (e.text().find("Insufficient x402 credit balance") == std::string::npos) {
          std::fprintf(stderr, "child %d: %s\n", i, e.text().c_str());
          return kFault;
        }
      }
    }
    return kDebitsMade + done;
  });
  int total = 0;
  for (int c : codes) {
    // Any code outside 10 to 14 means a child faulted or stopped early. For example, a code of 13
    // adds 3 debits to the total.
    ASSERT_TRUE(c >= kDebitsMade && c <= kDebitsMade + 4) << "a child ended with " << c;
    total += c - kDebitsMade;
  }
  // 100 divided by 10 allows exactly ten debits, so the children's counts must add up to 10 and
  // leave a balance of 0.
  EXPECT_EQ(total, 10);
  EXPECT_EQ(credits.get_balance("0xpayer", core::X402Asset::kUsdc, core::X402Network::kVelChain),
            0);
  // In balance order every entry follows from the one before: no two debits read one balance.
  auto entries = credits.list_transactions({});
  // There is one credit entry plus ten debit entries.
  ASSERT_EQ(entries.size(), 11u);
  // Sorting by balance_after in descending order gives 100, 90, …, 0. The running sum then has to
  // match each entry's balance_after. If two debits had read one balance, two entries would share
  // a balance_after and the sum would drift away from it.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.balance_after > b.balance_after; });
  int64_t balance = 0;
  for (const auto& t : entries) {
    balance += t.direction == core::X402CreditDirection::kCredit ? static_cast<int64_t>(t.amount)
                                                                 : -static_cast<int64_t>(t.amount);
    EXPECT_EQ(t.balance_after, balance);
  }
}

TEST_F(X402ProcessesTest, ASettledCartMakesOneOrder) {
  CartRepository carts(db_->pool_handle());
  core::CreateCart in;
  in.customer_email = "agent@example.com";
  const auto cart = carts.create(in);
  core::AddCartItem item;
  item.sku = "SKU-1";
  item.name = "Line";
  item.quantity = 1;
  item.unit_price = dec("2.50");
  carts.add_item(cart.id, item);
  carts.set_shipping_address(
      cart.id, core::CartAddress{"Ada", "Lovelace", std::nullopt, "1 St", std::nullopt, "London",
                                 std::nullopt, "N1 9GU", "GB", std::nullopt, std::nullopt});
  carts.set_x402_payment(cart.id, "0xpayer", core::X402Network::kBase, core::X402Asset::kUsdc);
  core::CreateX402PaymentIntent pay = intent();
  pay.amount = 2500000;
  pay.cart_id = cart.id;
  const auto x = X402PaymentIntentRepository(db_->pool_handle()).create(pay);
  {
    auto conn = get_pooled_connection(*db_);
    execute(*conn, "UPDATE x402_payment_intents SET status = 'settled' WHERE id = ?",
            {x.id.to_string()});
    execute(*conn, "UPDATE carts SET x402_intent_id = ? WHERE id = ?",
            {x.id.to_string(), cart.id.to_string()});
  }
  // Three children check out the same settled cart. All must get a CheckoutResult, yet only one
  // order row may exist afterwards.
  auto codes = in_processes(3, [&](SqliteDatabase& db, int) {
    CartRepository r(db.pool_handle());
    auto outcome = r.checkout_x402(cart.id, "/checkout");
    return std::holds_alternative<core::CheckoutResult>(outcome) ? kDone : kFault;
  });
  EXPECT_EQ(codes, std::vector<int>(3, kDone));
  auto conn = get_pooled_connection(*db_);
  EXPECT_EQ(query_int64(*conn, "SELECT COUNT(*) FROM orders", {}), 1);
}

TEST_F(X402ProcessesTest, OneQuoteIsBoughtOnce) {
  // A quote is bought only before it lapses: the clock, not the day the test runs, says when.
  const base::FixedClock clock(ts("2025-03-01T10:00:00Z"));
  A2ARepository a2a(db_->pool_handle(), clock);
  core::QuotedItem item;
  item.line_number = 1;
  item.name = "Widget";
  item.quantity = 1;
  item.unit_price = dec("4.00");
  item.total = dec("4.00");
  core::A2AQuoteInput q;
  q.buyer_agent_id = base::Uuid::new_v4();
  q.seller_agent_id = base::Uuid::new_v4();
  q.items = {item};
  q.subtotal = dec("4.00");
  q.total = dec("4.00");
  // The quote lapses one day after the fixed clock's time, so every purchase attempt falls inside
  // its validity.
  q.valid_until = *clock.now().checked_add_seconds(86400);
  // The quote has to be in quoted status before a purchase can be made from it.
  const auto quote = a2a.update_quote_status(a2a.create_quote(q).id, core::A2AQuoteStatus::kQuoted);
  auto codes = in_processes(4, [&](SqliteDatabase& db, int) {
    // Each child builds its repository on the same fixed clock, so the validity check sees the
    // same time in every process.
    A2ARepository r(db.pool_handle(), clock);
    core::A2APurchaseInput in;
    in.buyer_agent_id = q.buyer_agent_id;
    in.seller_agent_id = q.seller_agent_id;
    in.quote_id = quote.id;
    in.items = {item};
    in.total = dec("4.00");
    try {
      r.create_purchase(in);
      return kDone;
    } catch (const core::CommerceError& e) {
      return refused_if(e, "quote is not available for purchase creation");
    }
  });
  EXPECT_EQ(count_of(codes, kDone), 1);
  EXPECT_EQ(count_of(codes, kRefused), 3);
  auto conn = get_pooled_connection(*db_);
  // A single row confirms the three refusals wrote nothing.
  EXPECT_EQ(query_int64(*conn, "SELECT COUNT(*) FROM a2a_purchases", {}), 1);
}

}  // namespace
}  // namespace veltrane::db
