/*
 * Tests x402 checkout of carts, where checkout_x402 returns either a payment request, an intent
 * still awaiting payment, a payment in progress or a finished checkout, or throws. The fixture
 * builds ready guest carts configured for x402 and creates intents through their repository. Raw
 * SQL then links an intent to a cart and moves its status, so each outcome can be reached without
 * the real payment flow.
 */
#include "db/repos/carts.h"
#include "db/repos/x402_payment_intents.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::X402Asset;
using core::X402Network;

class CartX402Test : public StoreTest {
 protected:
  // Both repositories share the fixture's pool and clock, so intents and carts see the same rows
  // and times.
  CartRepository carts_{db_.pool_handle(), clock_};
  X402PaymentIntentRepository intents_{db_.pool_handle(), clock_};

  // A ready guest cart of one line at `price`, paid by "0xbuyer" in `asset` on `network`.
  core::Cart cart(const char* price, X402Asset asset = X402Asset::kUsdc,
                  X402Network network = X402Network::kBase) {
    core::CreateCart in;
    in.customer_email = "agent@example.com";
    const core::Cart c = carts_.create(in);
    core::AddCartItem item;
    item.sku = "SKU-1";
    item.name = "Line";
    item.quantity = 1;
    item.unit_price = dec(price);
    carts_.add_item(c.id, item);
    carts_.set_shipping_address(
        c.id,
        core::CartAddress{"Ada", "Lovelace", std::nullopt, "1 Engine St", std::nullopt, "London",
                          std::nullopt, "N1 9GU", "GB", std::nullopt, std::nullopt});
    return carts_.set_x402_payment(c.id, "0xbuyer", network, asset);
  }
  // An intent for `cart_id` in the given terms, moved on to settled when asked.
  core::X402PaymentIntent intent(const core::Cart& c, uint64_t amount, bool settle,
                                 X402Asset asset = X402Asset::kUsdc) {
    core::CreateX402PaymentIntent in;
    in.payer_address = "0xbuyer";
    in.payee_address = "0xshop";
    in.amount = amount;
    in.asset = asset;
    in.network = X402Network::kBase;
    in.cart_id = c.id;
    // The single input makes a batch of one, and element 0 is the new intent.
    auto x = intents_.create_batch_atomic({in})[0];
    if (settle)
      exec("UPDATE x402_payment_intents SET status = 'settled' WHERE id = '" + x.id.to_string() +
           "'");
    return x;
  }
  void link(const core::Cart& c, const core::X402PaymentIntent& x) {
    // checkout_x402 looks the intent up through this column, so linking by SQL is enough to bring
    // an intent into play.
    exec("UPDATE carts SET x402_intent_id = '" + x.id.to_string() + "' WHERE id = '" +
         c.id.to_string() + "'");
  }
};

TEST_F(CartX402Test, PaymentRequired) {
  const auto c = cart("49.16");
  EXPECT_EQ(c.payment_method, "x402");
  EXPECT_EQ(c.x402_status, core::X402IntentStatus::kCreated);
  EXPECT_EQ(text("SELECT x402_asset FROM carts"), "usdc");
  const auto outcome = carts_.checkout_x402(c.id, "/buy");
  const auto* req = std::get_if<core::X402PaymentRequired>(&outcome);
  ASSERT_NE(req, nullptr);
  // 49.16 in units of 10^-6 is 49160000.
  EXPECT_EQ(req->amount, 49160000u);
  EXPECT_EQ(req->chain_id, 8453u);
  EXPECT_EQ(req->valid_for, 3600u);
  EXPECT_EQ(req->description, "49.16 USDC");
  EXPECT_EQ(req->resource, "/buy");

  const auto dai = cart("1.5", X402Asset::kDai);
  // 1.5 in units of 10^-18 is 1.5e18.
  EXPECT_EQ(std::get<core::X402PaymentRequired>(carts_.checkout_x402(dai.id, "/")).amount,
            1500000000000000000u);
  // 18.45e18 = 18450000000000000000, which is above the largest u64 value of 18446744073709551615.
  const auto big = cart("18.45", X402Asset::kDai);
  EXPECT_EQ(error_of([&] { carts_.checkout_x402(big.id, "/"); }).text(),
            "Validation error: x402 amount exceeds u64 range");
}

TEST_F(CartX402Test, ASettledIntentOfTheCartCompletesIt) {
  const auto c = cart("49.16");
  const auto x = intent(c, 49160000, false);
  link(c, x);
  // An unsettled linked intent yields the awaiting state for that same intent.
  const auto awaiting = std::get<core::X402AwaitingIntent>(carts_.checkout_x402(c.id, "/"));
  EXPECT_EQ(awaiting.intent_id, x.id);
  EXPECT_EQ(awaiting.signing_hash, "");
  exec("UPDATE x402_payment_intents SET status = 'settled'");
  const auto done = std::get<core::CheckoutResult>(carts_.checkout_x402(c.id, "/"));
  // Repeating checkout after settlement returns the same order, and only one order row is written.
  const auto again = std::get<core::CheckoutResult>(carts_.checkout_x402(c.id, "/"));
  EXPECT_EQ(done.order_id, again.order_id);
  EXPECT_EQ(text("SELECT x402_status || '/' || payment_status FROM carts"), "settled/captured");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(CartX402Test, OnlyThisCartsFullPaymentCounts) {
  const auto c = cart("49.16");
  const auto other = cart("49.16");
  // Each case is a settled intent that must not complete the cart: it belongs to another cart, it
  // is one unit short, or it uses another asset.
  struct Case {
    const char* name;
    core::X402PaymentIntent x;
  } cases[] = {
      {"another cart's", intent(other, 49160000, true)},
      {"smaller", intent(c, 49159999, true)},
      {"other asset", intent(c, 49160000, true, X402Asset::kUsdt)},
  };
  for (const auto& k : cases) {
    link(c, k.x);
    EXPECT_TRUE(std::holds_alternative<core::X402PaymentRequired>(carts_.checkout_x402(c.id, "/")))
        << k.name;
  }
  // An id that matches no intent also leads back to a payment request.
  exec("UPDATE carts SET x402_intent_id = '" + base::Uuid::new_v4().to_string() + "'");
  EXPECT_TRUE(std::holds_alternative<core::X402PaymentRequired>(carts_.checkout_x402(c.id, "/")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
}

TEST_F(CartX402Test, RefusalsAndProgress) {
  core::CreateCart in;
  const auto bare = carts_.create(in);
  EXPECT_EQ(error_of([&] { carts_.checkout_x402(bare.id, "/"); }).text(),
            "Validation error: Cart is not ready for checkout - ensure items, customer info, and "
            "shipping address are set");
  EXPECT_EQ(error_of([&] { carts_.checkout_x402(base::Uuid::new_v4(), "/"); }).text(),
            "Record not found");
  auto c = cart("10.00");
  // Without a payer address, checkout refuses until set_x402_payment is called again.
  exec("UPDATE carts SET x402_payer_address = NULL");
  EXPECT_EQ(error_of([&] { carts_.checkout_x402(c.id, "/"); }).text(),
            "Validation error: x402 payment not configured. Call set_x402_payment first");
  c = carts_.set_x402_payment(c.id, "0xbuyer", X402Network::kBase, X402Asset::kUsdc);
  const auto x = intent(c, 10000000, false);
  link(c, x);
  // A sequenced intent reports progress with its sequence number; once failed, checkout asks for
  // payment again.
  exec("UPDATE x402_payment_intents SET status = 'sequenced', sequence_number = 4");
  const auto progress = std::get<core::X402PaymentInProgress>(carts_.checkout_x402(c.id, "/"));
  EXPECT_EQ(progress.sequence_number, 4);
  EXPECT_EQ(progress.status, core::X402IntentStatus::kSequenced);
  exec("UPDATE x402_payment_intents SET status = 'failed'");
  EXPECT_TRUE(std::holds_alternative<core::X402PaymentRequired>(carts_.checkout_x402(c.id, "/")));
  carts_.cancel(c.id);
  EXPECT_EQ(error_of([&] { carts_.checkout_x402(c.id, "/"); }).text(),
            "Conflict: Cart cannot be checked out in status: cancelled");
}

}  // namespace
}  // namespace veltrane::db
