/*
 * Exercises A2ARepository against a real store through StoreTest. It covers creating quotes and
 * purchases, the status transitions each allows, how stored rows read back, and the exact error
 * text of each refusal. A quote must move from Pending to Quoted before a purchase can use it, and
 * creating that purchase marks the quote Purchased. A purchase must be Shipped before delivery can
 * be confirmed. Several tests write columns directly with SQL to show how the repository reads
 * values it would never write itself.
 */
#include "db/repos/a2a.h"

#include <functional>

#include "db/repos/x402_payment_intents.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::A2APurchaseStatus;
using core::A2AQuoteStatus;

class A2ATest : public StoreTest {
 protected:
  // repo_ shares the fixture's pool and clock, so clock_.set moves the time the repository sees.
  A2ARepository repo_{db_.pool_handle(), clock_};
  base::Uuid buyer_ = base::Uuid::new_v4();
  base::Uuid seller_ = base::Uuid::new_v4();

  static core::QuotedItem item() {
    core::QuotedItem i;
    i.line_number = 1;
    i.name = "Widget \"W\"";
    i.quantity = 2;
    i.unit_price = dec("5.00");
    i.total = dec("10.00");
    i.availability = core::QuoteAvailability::kLimitedStock;
    return i;
  }
  core::A2AQuoteInput quote_input() {
    core::A2AQuoteInput in;
    in.buyer_agent_id = buyer_;
    in.seller_agent_id = seller_;
    in.items = {item()};
    in.subtotal = dec("10.00");
    in.total = dec("10.00");
    in.payment_asset = core::X402Asset::kUsdt;
    in.valid_until = ts("2025-03-02T10:00:00Z");
    return in;
  }
  // Purchases need a quote in Quoted status, so this helper moves each new quote there.
  core::A2AQuote quoted() {
    const auto q = repo_.create_quote(quote_input());
    return repo_.update_quote_status(q.id, A2AQuoteStatus::kQuoted);
  }
  core::A2APurchaseInput purchase_input(std::optional<base::Uuid> quote = {}) {
    core::A2APurchaseInput in;
    in.buyer_agent_id = buyer_;
    in.seller_agent_id = seller_;
    in.quote_id = quote;
    in.items = {item()};
    // Written as 10.0 while the quote total is 10.00, so purchase totals are compared by value,
    // not by text.
    in.total = dec("10.0");
    return in;
  }
};

TEST_F(A2ATest, QuotesAreCreatedWithTheirDefaults) {
  const auto q = repo_.create_quote(quote_input());
  EXPECT_TRUE(matches_form(q.quote_number, "QTE-[0-9]{13}-[0-9A-F]{8}"));
  EXPECT_EQ(q.status, A2AQuoteStatus::kPending);
  EXPECT_EQ(q.currency.text(), "USD");
  EXPECT_EQ(q.tax_amount.to_string(), "0");
  EXPECT_EQ(q.payment_asset, core::X402Asset::kUsdt);
  EXPECT_EQ(q.items[0].name, "Widget \"W\"");
  EXPECT_EQ(q.items[0].availability, core::QuoteAvailability::kLimitedStock);
  const std::string where = " FROM a2a_quotes WHERE id = '" + q.id.to_string() + "'";
  // kUsdt is stored under its own column spelling, not under the enum's name.
  EXPECT_EQ(text("SELECT payment_asset" + where), "TETHER");
  // Items are stored as JSON in a fixed key order, with money as decimal strings and absent
  // optional fields as null.
  EXPECT_EQ(text("SELECT items" + where),
            R"([{"line_number":1,"sku":null,"name":"Widget \"W\"","quantity":2,)"
            R"("unit_price":"5.00","total":"10.00","availability":"limited_stock",)"
            R"("lead_time_days":null}])");
  EXPECT_EQ(repo_.get_quote_by_number(q.quote_number)->id, q.id);
}

TEST_F(A2ATest, QuoteRefusals) {
  struct Case {
    std::function<void(core::A2AQuoteInput&)> change;
    const char* text;
  } cases[] = {
      {[](auto& in) {
         // Both ids are nil but only the buyer is reported, so the buyer is checked first.
         in.buyer_agent_id = base::Uuid::nil();
         in.seller_agent_id = base::Uuid::nil();
       },
       "Invalid input: buyer_agent_id - buyer_agent_id cannot be nil UUID"},
      {[](auto& in) {
         // With no items and a negative total, the item check wins over the total check.
         in.items.clear();
         in.total = dec("-1");
       },
       "Validation error: a2a quote must include at least one item"},
      {[](auto& in) { in.total = dec("-1"); }, "Invalid input: total - total must be non-negative"},
      {[](auto& in) { in.valid_until = ts("2025-03-01T10:00:00Z"); },
       "Validation error: valid_until must be in the future"},
  };
  for (const auto& c : cases) {
    core::A2AQuoteInput in = quote_input();
    c.change(in);
    EXPECT_EQ(error_of([&] { repo_.create_quote(in); }).text(), c.text);
  }
  // No refused input left a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM a2a_quotes"), 0);
}

TEST_F(A2ATest, QuoteStatusChanges) {
  const auto q = repo_.create_quote(quote_input());
  EXPECT_EQ(error_of([&] { repo_.update_quote_status(q.id, A2AQuoteStatus::kAccepted); }).text(),
            "Validation error: invalid quote status transition: Pending -> Accepted");
  clock_.set(ts("2025-03-01T10:05:00Z"));
  // Setting the current status again changes nothing: even with the clock moved on, updated_at
  // stays the same.
  const auto same = repo_.update_quote_status(q.id, A2AQuoteStatus::kPending);
  EXPECT_EQ(same.updated_at, q.updated_at);
  // Each status is set from the one reached just before it.
  for (auto s : {A2AQuoteStatus::kQuoted, A2AQuoteStatus::kAccepted, A2AQuoteStatus::kPurchased}) {
    EXPECT_EQ(repo_.update_quote_status(q.id, s).status, s);
  }
  EXPECT_EQ(error_of([&] { repo_.update_quote_status(q.id, A2AQuoteStatus::kExpired); }).text(),
            "Validation error: invalid quote status transition: Purchased -> Expired");
  EXPECT_EQ(error_of([&] {
              repo_.update_quote_status(base::Uuid::new_v4(), A2AQuoteStatus::kQuoted);
            }).text(),
            "Record not found");
  core::A2AQuoteFilter f;
  f.buyer_agent_id = buyer_;
  f.limit = 0;
  // A limit of 0 returns no rows, while count_quotes ignores the limit and still finds the quote.
  EXPECT_EQ(repo_.list_quotes(f).size(), 0u);
  EXPECT_EQ(repo_.count_quotes(f), 1);
}

TEST_F(A2ATest, UnreadableItemsAndStatuses) {
  const auto q = repo_.create_quote(quote_input());
  const std::string where = " WHERE id = '" + q.id.to_string() + "'";
  // Numeric money, a missing sku and an unknown extra field are all accepted when the row is read
  // back.
  exec(
      R"(UPDATE a2a_quotes SET items = '[{"line_number":1,"name":"n","quantity":1,"unit_price":2.5,"total":3,"availability":"in_stock","extra":1}]')" +
      where);
  const auto read = repo_.get_quote(q.id);
  EXPECT_EQ(read->items[0].sku, std::nullopt);
  EXPECT_EQ(read->items[0].unit_price.to_string(), "2.5");
  // A null availability makes the whole items value unreadable.
  exec(
      R"(UPDATE a2a_quotes SET items = '[{"line_number":1,"name":"n","quantity":1,"unit_price":"1","total":"1","availability":null}]')" +
      where);
  EXPECT_NE(
      error_of([&] { repo_.get_quote(q.id); }).text().find("Invalid JSON for a2a_quote.items: '"),
      std::string::npos);
  // Items are reset to a readable value so that only the status can fail; 'Quoted' is not a stored
  // spelling the reader accepts.
  exec("UPDATE a2a_quotes SET items = '[]', status = 'Quoted'" + where);
  EXPECT_NE(error_of([&] { repo_.get_quote(q.id); })
                .text()
                .find("Invalid a2a_quote.status for quote_status: 'Quoted'"),
            std::string::npos);
}

TEST_F(A2ATest, PurchasesFromQuotes) {
  const auto q = quoted();
  const auto p = repo_.create_purchase(purchase_input(q.id));
  EXPECT_TRUE(matches_form(p.purchase_number, "PUR-[0-9]{13}-[0-9A-F]{8}"));
  EXPECT_EQ(p.status, A2APurchaseStatus::kInitiated);
  const auto after = repo_.get_quote(q.id);
  EXPECT_EQ(after->status, A2AQuoteStatus::kPurchased);
  EXPECT_EQ(after->purchase_id, p.id);
  // The quote is now Purchased, so a second purchase from it is refused.
  EXPECT_EQ(error_of([&] { repo_.create_purchase(purchase_input(q.id)); }).text(),
            "Validation error: quote is not available for purchase creation");

  struct Case {
    std::function<void(core::A2APurchaseInput&)> change;
    const char* text;
  } cases[] = {
      {[&](auto& in) { std::swap(in.buyer_agent_id, in.seller_agent_id); },
       "Validation error: quote participants do not match purchase participants"},
      {[](auto& in) { in.currency = core::parse_currency_code("EUR"); },
       "Validation error: purchase currency does not match quote currency"},
      {[](auto& in) { in.total = dec("10.01"); },
       "Validation error: purchase total must match quote total"},
      {[](auto& in) { in.quote_id = base::Uuid::new_v4(); }, "Record not found"},
  };
  // Every case is refused, so fresh stays Quoted and can serve each row in turn.
  const auto fresh = quoted();
  for (const auto& c : cases) {
    core::A2APurchaseInput in = purchase_input(fresh.id);
    c.change(in);
    EXPECT_EQ(error_of([&] { repo_.create_purchase(in); }).text(), c.text);
  }
  // Setting the clock exactly to valid_until already counts as expired.
  clock_.set(ts("2025-03-02T10:00:00Z"));
  EXPECT_EQ(error_of([&] { repo_.create_purchase(purchase_input(fresh.id)); }).text(),
            "Validation error: quote has expired");
  core::A2APurchaseInput dangling = purchase_input();
  dangling.payment_intent_id = base::Uuid::new_v4();
  // A payment intent id with no matching record is refused as a validation error; only the kind is
  // checked.
  EXPECT_EQ(error_of([&] { repo_.create_purchase(dangling); }).kind(),
            core::CommerceError::Kind::kValidationError);
  // Only the first purchase was stored; every refusal above left no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM a2a_purchases"), 1);
  // A purchase without a quote gets USD as its currency.
  EXPECT_EQ(repo_.create_purchase(purchase_input()).currency.text(), "USD");
}

TEST_F(A2ATest, PurchaseLifeAndDelivery) {
  const auto p = repo_.create_purchase(purchase_input());
  EXPECT_EQ(
      error_of([&] { repo_.confirm_delivery(p.id, "sig", std::nullopt, std::nullopt); }).text(),
      "Validation error: purchase must be shipped before confirming delivery");
  // On an Initiated purchase the blank signature is what gets reported, so the signature is
  // checked before the status.
  EXPECT_EQ(
      error_of([&] { repo_.confirm_delivery(p.id, " \t", std::nullopt, std::nullopt); }).text(),
      "Invalid input: signature - signature cannot be empty");
  repo_.update_purchase_status(p.id, A2APurchaseStatus::kPaymentPending);
  repo_.update_purchase_status(p.id, A2APurchaseStatus::kShipped);
  EXPECT_EQ(error_of([&] { repo_.confirm_delivery(p.id, "sig", 6, std::nullopt); }).text(),
            "Validation error: buyer_rating must be between 0 and 5");
  // The refused rating left the purchase Shipped.
  EXPECT_EQ(repo_.get_purchase(p.id)->status, A2APurchaseStatus::kShipped);
  const auto done = repo_.confirm_delivery(p.id, "sig", std::nullopt, std::nullopt);
  EXPECT_EQ(done.status, A2APurchaseStatus::kCompleted);
  // Confirming delivery sets both timestamps to the same instant.
  EXPECT_EQ(done.delivered_at, done.delivery_confirmed_at);
  // A Completed purchase can be confirmed again, and doing so updates the rating.
  EXPECT_EQ(repo_.confirm_delivery(p.id, "sig2", 5, std::string("great")).buyer_rating, 5);
  EXPECT_EQ(error_of([&] { repo_.update_purchase_status(p.id, A2APurchaseStatus::kPaid); }).text(),
            "Validation error: invalid purchase status transition: Completed -> Paid");
  const auto order = base::Uuid::new_v4();
  EXPECT_EQ(repo_.link_order(p.id, order).order_id, order);
  EXPECT_EQ(error_of([&] { repo_.link_order(base::Uuid::new_v4(), order); }).text(),
            "Record not found");
  core::A2APurchaseFilter f;
  f.order_id = order;
  EXPECT_EQ(repo_.list_purchases(f).size(), 1u);
  // A stored rating outside 0-5 makes the row unreadable.
  exec("UPDATE a2a_purchases SET buyer_rating = 6");
  EXPECT_NE(error_of([&] { repo_.get_purchase(p.id); })
                .text()
                .find("Invalid a2a_purchase.buyer_rating '6': expected 0-5"),
            std::string::npos);
  const auto disputed = repo_.create_purchase(purchase_input());
  // A purchase can move straight from Initiated to Disputed; confirming delivery on it is then
  // refused with the text below.
  repo_.update_purchase_status(disputed.id, A2APurchaseStatus::kDisputed);
  EXPECT_EQ(error_of([&] {
              repo_.confirm_delivery(disputed.id, "sig", std::nullopt, std::nullopt);
            }).text(),
            "Validation error: cannot confirm delivery for cancelled purchase");
}

}  // namespace
}  // namespace veltrane::db
