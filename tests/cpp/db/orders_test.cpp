/*
 * Exercises the order repository against a test store: line totals and validation texts, reading
 * stored JSON and text leniently, reserving stock and backordering the shortfall, status
 * transitions with their stock side effects, keyset listing, item edits, search rows, cart
 * checkout and the batch operations. The fixture wires order, inventory and backorder repositories
 * to one pool and one test clock. A test can therefore place an order through one repository and
 * inspect holds or backorders through the others. Every test starts from a single inserted
 * customer, which each placed order references.
 */
#include "db/repos/orders.h"

#include "db/repos/backorders.h"
#include "db/repos/inventory.h"
#include "db/transaction.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::OrderStatus;

class OrderTest : public StoreTest {
 protected:
  // All three repositories share the store's pool and the fixture clock, so times stamped on
  // orders, holds and backorders follow any clock_ advance a test makes.
  OrderRepository repo_{db_.pool_handle(), clock_};
  InventoryRepository stock_{db_.pool_handle(), clock_};
  BackorderRepository backorders_{db_.pool_handle(), clock_};
  // Fresh per test; SetUp stores it as a customer row, and order_of puts it on every order, which
  // the foreign key check at commit requires.
  base::Uuid customer_ = base::Uuid::new_v4();

  void SetUp() override {
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" +
         customer_.to_string() + "', 'c@example.com', 'C', 'D')");
  }

  // Each call draws a new product id, so two lines with the same sku still name different
  // products; the name is derived from the sku, and discount and tax keep their defaults unless a
  // test sets them.
  static core::CreateOrderItem line(std::string sku, int32_t quantity, const char* price) {
    core::CreateOrderItem i;
    i.product_id = base::Uuid::new_v4();
    i.sku = std::move(sku);
    i.name = "Line " + i.sku;
    i.quantity = quantity;
    i.unit_price = dec(price);
    return i;
  }
  core::CreateOrder order_of(std::vector<core::CreateOrderItem> items) {
    core::CreateOrder o;
    o.customer_id = customer_;
    o.items = std::move(items);
    return o;
  }
  // Goes through the repository's create, so stock reservation and backordering run as they would
  // for any caller.
  core::Order place(std::vector<core::CreateOrderItem> items) {
    return repo_.create(order_of(std::move(items)));
  }
  // Creates the inventory item with its starting quantity; the shortfall tests show this lands at
  // location 1, where orders reserve.
  void stock(const std::string& sku, const char* quantity) {
    core::CreateInventoryItem in;
    in.sku = sku;
    in.name = sku;
    in.initial_quantity = dec(quantity);
    stock_.create_item(in);
  }
  // Dereferences the lookup result, so only call it for a sku that stock() created.
  std::string available(const std::string& sku) {
    return stock_.get_stock(sku)->total_available.to_string();
  }
  // Only the id of o is used, so the transition is checked against the status stored now, not the
  // one o was read with; StatusRulesAndTheirTexts relies on this by reusing the first order value.
  core::Order set_status(const core::Order& o, OrderStatus s) {
    core::UpdateOrder u;
    u.status = s;
    return repo_.update(o.id, u);
  }
};

TEST_F(OrderTest, TotalsAreRoundedLineByLine) {
  auto a = line("A", 3, "19.99");
  a.tax_amount = dec("1.50");
  auto order = place({a, line("B", 1, "0.125"), line("C", 1, "0.135")});
  ASSERT_EQ(order.items.size(), 3u);
  EXPECT_EQ(order.items[0].total.to_string(), "61.47");
  EXPECT_EQ(order.items[1].total.to_string(), "0.12");
  EXPECT_EQ(order.items[2].total.to_string(), "0.14");
  // A line given no discount stores zero, written as plain 0 rather than 0.00.
  EXPECT_EQ(order.items[1].discount.to_string(), "0");
  EXPECT_EQ(order.total_amount.to_string(), "61.73");
  // With no currency given, USD is used.
  EXPECT_EQ(order.currency.text(), "USD");
  EXPECT_EQ(order.status, OrderStatus::kPending);
  EXPECT_EQ(order.version, 1);
  // order_date is stamped from the fixture clock, not the system time.
  EXPECT_EQ(order.order_date, clock_.now());

  auto read = repo_.get(order.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->total_amount.to_string(), "61.73");
  ASSERT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->items[0].sku, "A");  // insertion order
  EXPECT_EQ(read->items[2].total.to_string(), "0.14");
  EXPECT_EQ(repo_.get_by_number(order.order_number)->id, order.id);
  // An unknown id or number yields an empty result rather than an error.
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
  EXPECT_FALSE(repo_.get_by_number("ORD-0"));
}

// Under the fixed test clock the first order's number has a known 22-character prefix and 30
// characters in all; two orders placed at the same instant still get different numbers.
TEST_F(OrderTest, NumbersCarryTimeAndACounter) {
  auto a = place({line("A", 1, "1")});
  auto b = place({line("A", 1, "1")});
  EXPECT_NE(a.order_number, b.order_number);
  EXPECT_EQ(a.order_number.substr(0, 22), "ORD-1740823200-000000-");
  EXPECT_EQ(a.order_number.size(), 30u);
}

TEST_F(OrderTest, ValidationTexts) {
  // Each case starts from a valid one-line order, applies one change and captures the error text
  // from create, so each assertion checks the message of a single rule.
  auto bad = [&](auto change) {
    core::CreateOrder o = order_of({line("A", 1, "10")});
    change(o);
    return error_text([&] { repo_.create(o); });
  };
  EXPECT_EQ(bad([](core::CreateOrder& o) { o.customer_id = base::Uuid(); }),
            "Invalid input: order.customer_id - cannot be nil");
  EXPECT_EQ(bad([](core::CreateOrder& o) { o.items.clear(); }),
            "Validation error: Order must have at least one item");
  EXPECT_EQ(bad([](core::CreateOrder& o) { o.items[0].quantity = 0; }),
            "Invalid input: order_item.quantity - must be greater than zero");
  EXPECT_EQ(bad([](core::CreateOrder& o) { o.items[0].unit_price = dec("-1"); }),
            "Validation error: Price cannot be negative");
  // The subtotal is 1 × 10 = 10, so a discount of 10.01 is one cent over.
  EXPECT_EQ(bad([](core::CreateOrder& o) { o.items[0].discount = dec("10.01"); }),
            "Validation error: Order item discount cannot exceed subtotal");
  EXPECT_EQ(bad([](core::CreateOrder& o) { o.items[0].name = "  "; }),
            "Invalid input: order_item.name - cannot be empty");
  EXPECT_EQ(bad([](core::CreateOrder& o) { o.items[0].sku = "A B"; }),
            "Validation error: SKU can only contain alphanumeric characters, hyphens, and "
            "underscores");
  // line2 given as an empty string is refused, while the same kind of field left absent, as state
  // is here, is accepted.
  EXPECT_EQ(bad([](core::CreateOrder& o) {
              o.shipping_address =
                  core::Address{"1 Main", std::string(""), "Town", {}, "12345", "US"};
            }),
            "Invalid input: order.shipping_address.line2 - cannot be empty");
  // Doubling this price overflows the decimal type, and the overflow is reported as a validation
  // error.
  EXPECT_EQ(bad([](core::CreateOrder& o) {
              o.items[0].unit_price = dec("79228162514264337593543950335");
              o.items[0].quantity = 2;
            }),
            "Validation error: Decimal overflow");
  // A discount equal to the subtotal leaves the tax.
  auto even = line("A", 2, "5");
  // Subtotal 2 × 5 = 10 less a discount of 10 leaves only the 0.80 tax as the total.
  even.discount = dec("10");
  even.tax_amount = dec("0.80");
  EXPECT_EQ(place({even}).total_amount.to_string(), "0.80");
  // Only this last order was stored: every rejected create above left no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
}

// The customer check is left to the database foreign key, so the order passes input validation and
// fails when the transaction commits; the rollback leaves neither the order nor its items behind.
TEST_F(OrderTest, UnknownCustomerIsRefusedAtCommit) {
  core::CreateOrder o = order_of({line("A", 1, "1")});
  o.customer_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.create(o); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items"), 0);
}

// Stored addresses are JSON objects with every field present, absent optionals written as null and
// embedded quotes escaped.
TEST_F(OrderTest, AddressesRoundTrip) {
  core::CreateOrder o = order_of({line("A", 1, "1")});
  o.shipping_address = core::Address{"1 \"Main\"", {}, "Town", {}, "12345", "US"};
  o.billing_address = core::Address{"2 Side", "Apt 4", "City", "CA", "90210", "US"};
  auto order = repo_.create(o);
  EXPECT_EQ(
      text("SELECT shipping_address FROM orders"),
      R"({"line1":"1 \"Main\"","line2":null,"city":"Town","state":null,"postal_code":"12345","country":"US"})");
  auto read = repo_.get(order.id);
  EXPECT_EQ(read->shipping_address, o.shipping_address);
  EXPECT_EQ(read->billing_address, o.billing_address);

  // Reading accepts an object with fields in any order, an unknown key and optional fields left
  // out, and also a six-element array in field order.
  exec(
      R"(UPDATE orders SET shipping_address = '{"country":"US","x":1,"postal_code":"1","city":"C","line1":"L"}', billing_address = '["L",null,"C",null,"1","US"]')");
  read = repo_.get(order.id);
  EXPECT_EQ(read->shipping_address, (core::Address{"L", {}, "C", {}, "1", "US"}));
  EXPECT_EQ(read->billing_address, read->shipping_address);
  // Malformed stored JSON makes get throw, naming the column and quoting the start of the bad
  // value; a missing required field or an array of the wrong length also fails.
  exec("UPDATE orders SET shipping_address = '   '");
  EXPECT_NE(error_text([&] {
              repo_.get(order.id);
            }).find("Invalid JSON for order.shipping_address: '   ...' - "),
            std::string::npos);
  exec(R"(UPDATE orders SET shipping_address = '{"line1":"L","postal_code":"1","country":"US"}')");
  EXPECT_NE(error_text([&] { repo_.get(order.id); }).find("missing field `city`"),
            std::string::npos);
  exec(R"(UPDATE orders SET shipping_address = '["L",null,"C",null,"1"]')");
  EXPECT_NE(
      error_text([&] { repo_.get(order.id); }).find("expected struct Address with 6 elements"),
      std::string::npos);
}

// Stored text is normalised on read where a variant can be matched: CANCELED maps to cancelled, a
// lowercase currency is uppercased, and a malformed variant_id reads as absent. Trailing
// whitespace in a status is not trimmed and fails the read.
TEST_F(OrderTest, StoredTextsAreReadLeniently) {
  auto order = place({line("A", 1, "1")});
  exec("UPDATE orders SET status = 'CANCELED', currency = 'eur'");
  auto read = repo_.get(order.id);
  EXPECT_EQ(read->status, OrderStatus::kCancelled);
  EXPECT_EQ(read->currency.text(), "EUR");
  exec("UPDATE order_items SET variant_id = 'not-a-uuid'");
  EXPECT_FALSE(repo_.get(order.id)->items[0].variant_id);
  exec("UPDATE orders SET status = 'pending '");
  EXPECT_NE(error_text([&] { repo_.get(order.id); })
                .find("Invalid veltrane_core::models::order::OrderStatus for order.status: "
                      "'pending ' - Matching variant not found"),
            std::string::npos);
}

// Stock 3 against a line of 5: 3 is held at location 1 with no expiry and 2 is backordered against
// that line. NOSTOCK has no inventory item and gets neither a hold nor a backorder, so only one
// backorder exists.
TEST_F(OrderTest, StockIsReservedAtTheDefaultLocationAndTheRestBackordered) {
  stock("S", "3");
  auto order = place({line("S", 5, "1"), line("NOSTOCK", 2, "1")});
  auto holds = stock_.get_reservations_for_reference("order", order.id.to_string());
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(holds[0].quantity.to_string(), "3");
  EXPECT_EQ(holds[0].location_id, 1);
  EXPECT_FALSE(holds[0].expires_at);
  auto owed = backorders_.for_order(order.id);
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed[0].quantity_ordered.to_string(), "2");
  EXPECT_EQ(owed[0].order_line_id, order.items[0].id);
  EXPECT_EQ(owed[0].notes, "Auto backorder: insufficient stock");
  EXPECT_EQ(owed[0].priority, core::BackorderPriority::kNormal);
  EXPECT_EQ(owed[0].customer_id, customer_);
  EXPECT_EQ(available("S"), "0");
}

// Lines draw on the stock in order: with 4 in stock, the first line of 3 holds 3, the second holds
// the remaining 1, and its missing 2 is backordered against the second line.
TEST_F(OrderTest, TwoLinesOnOneSkuShareTheStock) {
  stock("S", "4");
  auto order = place({line("S", 3, "1"), line("S", 3, "1")});
  auto holds = stock_.get_reservations_for_reference("order", order.id.to_string());
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_EQ(holds[0].quantity.to_string(), "3");
  EXPECT_EQ(holds[1].quantity.to_string(), "1");
  auto owed = backorders_.for_order(order.id);
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed[0].quantity_ordered.to_string(), "2");
  EXPECT_EQ(owed[0].order_line_id, order.items[1].id);
}

// Location 1 has no balance row for S while location 2 holds 3; reservation draws only on location
// 1, so the whole 5 is backordered and the order is still created.
TEST_F(OrderTest, StockElsewhereNeverFailsAValidOrder) {
  exec("INSERT INTO inventory_locations (id, name, code) VALUES (2, 'Annex', 'L2')");
  stock("S", "0");
  core::AdjustInventory a;
  a.sku = "S";
  a.reason = "in";
  a.quantity = dec("3");
  a.location_id = 2;
  stock_.adjust(a);
  exec("DELETE FROM inventory_balances WHERE location_id = 1");
  auto order = place({line("S", 5, "1")});
  EXPECT_TRUE(stock_.get_reservations_for_reference("order", order.id.to_string()).empty());
  auto owed = backorders_.for_order(order.id);
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed[0].quantity_ordered.to_string(), "5");
}

// The cart hold on both units expires after 5 seconds; after advancing 6 they count as available
// again, so the order holds both and needs no backorder.
TEST_F(OrderTest, ExpiredHoldsCountAsAvailableForANewOrder) {
  stock("S", "2");
  core::ReserveInventory r;
  r.sku = "S";
  r.quantity = dec("2");
  r.reference_type = "cart";
  r.reference_id = "c";
  r.expires_in_seconds = 5;
  stock_.reserve(r);
  clock_.advance_seconds(6);
  auto order = place({line("S", 2, "1")});
  EXPECT_EQ(stock_.get_reservations_for_reference("order", order.id.to_string()).size(), 1u);
  EXPECT_TRUE(backorders_.for_order(order.id).empty());
}

// Failed updates do not raise the version. It climbs from 1 at create to 2 on the empty update,
// then 3 confirmed, 4 processing, 5 shipped, 6 delivered and 7 refunded.
TEST_F(OrderTest, StatusRulesAndTheirTexts) {
  auto o = place({line("A", 1, "1")});
  EXPECT_EQ(error_text([&] { set_status(o, OrderStatus::kShipped); }),
            "Invalid order status transition from pending to shipped");
  // An update with no fields still writes and raises the version.
  auto same = repo_.update(o.id, {});
  EXPECT_EQ(same.version, 2);
  set_status(o, OrderStatus::kConfirmed);
  set_status(o, OrderStatus::kProcessing);
  auto shipped = set_status(o, OrderStatus::kShipped);
  EXPECT_EQ(shipped.status, OrderStatus::kShipped);
  EXPECT_EQ(error_text([&] { set_status(o, OrderStatus::kCancelled); }),
            "Order cannot be cancelled in status: shipped");
  set_status(o, OrderStatus::kDelivered);
  // A refund is refused while payment status is pending; setting payment to paid in the same
  // update lets it through.
  EXPECT_EQ(error_text([&] { set_status(o, OrderStatus::kRefunded); }),
            "Order cannot be refunded: pending");
  core::UpdateOrder refund;
  refund.status = OrderStatus::kRefunded;
  refund.payment_status = core::PaymentStatus::kPaid;
  auto refunded = repo_.update(o.id, refund);
  EXPECT_EQ(refunded.status, OrderStatus::kRefunded);
  EXPECT_EQ(refunded.version, 7);
  EXPECT_EQ(error_text([&] { set_status(o, OrderStatus::kPending); }),
            "Invalid order status transition from refunded to pending");
  const base::Uuid missing = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.update(missing, {}); }),
            "Order not found: " + missing.to_string());
}

// The two-character postal code fails the whole update; once it is fixed and the clock advanced 3
// seconds, updated_at takes the new time, created_at is kept and the items come back with the
// order.
TEST_F(OrderTest, UpdateWritesFieldsAndValidatesAddresses) {
  auto o = place({line("A", 1, "1")});
  core::UpdateOrder u;
  u.tracking_number = "TRK";
  u.notes = "leave at door";
  u.fulfillment_status = core::FulfillmentStatus::kPartiallyFulfilled;
  u.shipping_address = core::Address{"1 Main", {}, "Town", {}, "12", "US"};
  EXPECT_EQ(error_text([&] { repo_.update(o.id, u); }),
            "Validation error: Postal code must be at least 3 characters");
  u.shipping_address->postal_code = "12345";
  clock_.advance_seconds(3);
  auto updated = repo_.update(o.id, u);
  EXPECT_EQ(updated.tracking_number, "TRK");
  EXPECT_EQ(updated.notes, "leave at door");
  EXPECT_EQ(updated.fulfillment_status, core::FulfillmentStatus::kPartiallyFulfilled);
  EXPECT_EQ(updated.updated_at, clock_.now());
  EXPECT_EQ(updated.created_at, o.created_at);
  EXPECT_EQ(updated.items.size(), 1u);
}

// Stock 2 against a line of 3 holds 2 and backorders 1; allocating 1 unit to that backorder leaves
// available at 0.
TEST_F(OrderTest, CancellingReleasesHoldsAndCancelsBackorders) {
  stock("S", "2");
  auto o = place({line("S", 3, "1")});
  auto owed = backorders_.for_order(o.id);
  ASSERT_EQ(owed.size(), 1u);
  core::AllocateBackorder alloc;
  alloc.backorder_id = owed[0].id;
  alloc.quantity = dec("1");
  auto allocation = backorders_.allocate(alloc);
  EXPECT_EQ(available("S"), "0");
  // Cancelling releases the hold, returning both units, cancels the backorder and drops its
  // allocations.
  set_status(o, OrderStatus::kCancelled);
  EXPECT_EQ(available("S"), "2");
  auto holds = stock_.get_reservations_for_reference("order", o.id.to_string());
  EXPECT_EQ(holds[0].status, core::ReservationStatus::kReleased);
  EXPECT_EQ(backorders_.get(owed[0].id)->status, core::BackorderStatus::kCancelled);
  EXPECT_TRUE(backorders_.get_allocations(owed[0].id).empty());
  (void)allocation;
  // Cancelling again repeats the steps without error.
  EXPECT_EQ(set_status(o, OrderStatus::kCancelled).status, OrderStatus::kCancelled);
  // The repeated release does not return stock a second time.
  EXPECT_EQ(available("S"), "2");
}

// The hold's expiry is moved to a time the test clock has already passed. Shipping then fails, yet
// the hold stays marked expired and its 2 units are available again, while the order keeps its
// status and version: the expiry is stored even though the status change is not.
TEST_F(OrderTest, ShippingConfirmsHoldsOrCommitsTheirExpiry) {
  stock("S", "5");
  auto o = place({line("S", 2, "1")});
  set_status(o, OrderStatus::kConfirmed);
  set_status(o, OrderStatus::kProcessing);
  auto hold = stock_.get_reservations_for_reference("order", o.id.to_string())[0];
  exec("UPDATE inventory_reservations SET expires_at = '2025-03-01T09:59:00+00:00'");
  const int32_t version = repo_.get(o.id)->version;
  EXPECT_EQ(error_text([&] { set_status(o, OrderStatus::kShipped); }),
            "Inventory reservation expired: " + hold.id.to_string());
  EXPECT_EQ(stock_.get_reservation(hold.id)->status, core::ReservationStatus::kExpired);
  EXPECT_EQ(available("S"), "5");
  auto after = repo_.get(o.id);
  EXPECT_EQ(after->status, OrderStatus::kProcessing);
  EXPECT_EQ(after->version, version);

  // With 5 units free again, a fresh order ships normally and its hold becomes confirmed.
  auto p = place({line("S", 1, "1")});
  set_status(p, OrderStatus::kConfirmed);
  set_status(p, OrderStatus::kProcessing);
  EXPECT_EQ(set_status(p, OrderStatus::kShipped).status, OrderStatus::kShipped);
  EXPECT_EQ(stock_.get_reservations_for_reference("order", p.id.to_string())[0].status,
            core::ReservationStatus::kConfirmed);
}

// Three orders one second apart, then the clock steps back so the fourth shares order_date with
// the third. Listing is by order_date descending, then id descending compared as text, which
// decides which of the tied pair comes first.
TEST_F(OrderTest, ListIsNewestFirstWithKeysetPaging) {
  std::vector<core::Order> made;
  for (int i = 0; i < 3; ++i) {
    made.push_back(place({line("A", 1, "1")}));
    clock_.advance_seconds(1);
  }
  // Two orders in the same instant are ordered by id.
  clock_.advance_seconds(-1);
  made.push_back(place({line("A", 2, "1")}));
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 4u);
  const bool last_two_by_id = made[2].id.to_string() > made[3].id.to_string();
  EXPECT_EQ(all[0].id, last_two_by_id ? made[2].id : made[3].id);
  EXPECT_EQ(all[3].id, made[0].id);
  EXPECT_EQ(all[3].items.size(), 1u);

  core::OrderFilter page;
  page.limit = 2;
  auto first = repo_.list(page);
  ASSERT_EQ(first.size(), 2u);
  // The cursor is the stored order_date text and id of the last row on the first page; the next
  // page starts after that pair.
  page.cursor =
      std::pair(text("SELECT order_date FROM orders WHERE id = '" + first[1].id.to_string() + "'"),
                first[1].id.to_string());
  page.offset = 10;  // ignored with a cursor
  auto second = repo_.list(page);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].id, all[2].id);
  EXPECT_EQ(second[1].id, all[3].id);

  core::OrderFilter none;
  // A limit of zero returns no rows rather than falling back to a default.
  none.limit = 0;
  EXPECT_TRUE(repo_.list(none).empty());
  core::OrderFilter day;
  // Equal from and to bounds match the one order at that instant, so both bounds are inclusive.
  day.from_date = made[1].order_date;
  day.to_date = made[1].order_date;
  EXPECT_EQ(repo_.list(day).size(), 1u);
  EXPECT_EQ(repo_.count(day), 1u);
  // count ignores limit, offset and cursor, so the paging filter still counts all 4.
  EXPECT_EQ(repo_.count(page), 4u);
  core::OrderFilter by_status;
  by_status.status = OrderStatus::kConfirmed;
  EXPECT_EQ(repo_.count(by_status), 0u);
}

// Adding the 0.125 line stores 0.12 with zero tax and lifts the total from 10 to 10.12. Each item
// change raises the version, including removing an id the order lacks, and removing every item
// leaves the order in place with a total of 0.
TEST_F(OrderTest, ItemChangesRecalculateTheTotal) {
  auto o = place({line("A", 1, "10")});
  auto added = repo_.add_item(o.id, line("B", 1, "0.125"));
  EXPECT_EQ(added.total.to_string(), "0.12");
  EXPECT_EQ(added.tax_amount.to_string(), "0");
  auto read = repo_.get(o.id);
  EXPECT_EQ(read->total_amount.to_string(), "10.12");
  EXPECT_EQ(read->version, 2);
  repo_.remove_item(o.id, base::Uuid::new_v4());
  EXPECT_EQ(repo_.get(o.id)->version, 3);
  repo_.remove_item(o.id, added.id);
  repo_.remove_item(o.id, o.items[0].id);
  read = repo_.get(o.id);
  EXPECT_EQ(read->total_amount.to_string(), "0");
  EXPECT_TRUE(read->items.empty());
  const base::Uuid missing = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.add_item(missing, line("B", 1, "1")); }),
            "Order not found: " + missing.to_string());
  // The failed adds on a missing or nil id leave no item rows behind.
  EXPECT_EQ(error_text([&] { repo_.add_item(base::Uuid(), line("B", 1, "1")); }),
            "Invalid input: order.id - cannot be nil");
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items"), 0);
}

// Stock 1 against 2: 1 held, 1 backordered. Deleting removes the order and its items and releases
// the hold, while the backorder stays, marked cancelled; deleting an unknown id is not an error.
TEST_F(OrderTest, DeleteReleasesStockAndRemovesTheOrder) {
  stock("S", "1");
  auto o = place({line("S", 2, "1")});
  repo_.delete_order(o.id);
  EXPECT_FALSE(repo_.get(o.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items"), 0);
  EXPECT_EQ(available("S"), "1");
  EXPECT_EQ(backorders_.for_order(o.id)[0].status, core::BackorderStatus::kCancelled);
  EXPECT_NO_THROW(repo_.delete_order(base::Uuid::new_v4()));
}

// The search row of an order is replaced on every change and goes with the order, and only
// that order's row is touched.
TEST_F(OrderTest, SearchRowsFollowTheirOrders) {
  auto kept = place({line("A", 1, "1")});
  auto changed = place({line("A", 1, "1")});
  core::UpdateOrder note;
  note.notes = "gift wrap";
  repo_.update(changed.id, note);
  // Returns the ids of matching search rows joined by commas, or an empty string when none match.
  auto matching = [&](const std::string& query) {
    return text("SELECT COALESCE(group_concat(entity_id), '') FROM order_fts WHERE order_fts "
                "MATCH '" + query + "'");
  };
  EXPECT_EQ(matching("gift"), changed.id.to_string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_fts"), 2);
  repo_.delete_order(changed.id);
  EXPECT_EQ(matching("gift"), "");
  // The kept order still matches on its status text, so status is part of its search row.
  EXPECT_EQ(matching("pending"), kept.id.to_string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_fts_rows"), 1);
}

// The cart row is inserted directly with placeholder timestamps. Each insert runs in its own write
// transaction; with checkout set, a missing cart id is refused, and a second checkout of the same
// cart returns the first order and its items instead of inserting again.
TEST_F(OrderTest, CartCheckoutIsIdempotentOnTheCartId) {
  const base::Uuid cart = base::Uuid::new_v4();
  exec("INSERT INTO carts (id, cart_number, created_at, updated_at) VALUES ('" + cart.to_string() +
       "', 'CART-1', 'x', 'x')");
  auto input = order_of({line("A", 1, "5")});
  auto in_tx = [&](auto body) {
    return with_write_transaction(db_.pool(), [&](Connection& conn) { return body(conn); });
  };
  EXPECT_EQ(error_text([&] {
              in_tx([&](Connection& c) {
                return insert_order_in_transaction(c, std::nullopt, true, input, clock_);
              });
            }),
            "Validation error: cart_id is required for cart checkout");
  auto first = in_tx(
      [&](Connection& c) { return insert_order_in_transaction(c, cart, true, input, clock_); });
  auto again = in_tx(
      [&](Connection& c) { return insert_order_in_transaction(c, cart, true, input, clock_); });
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.order_number, first.order_number);
  ASSERT_EQ(again.items.size(), 1u);
  EXPECT_EQ(again.items[0].id, first.items[0].id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  auto found = in_tx([&](Connection& c) { return find_order_by_cart_id(c, cart); });
  EXPECT_EQ(found->id, first.id);
}

// 1001 entries fail both create_batch and get_batch with the size message, even for nil ids. An
// unfiltered list returns 500 of the 1000 stored orders, while an explicit limit of 5000 returns
// all of them.
TEST_F(OrderTest, BatchSizeLimitAndEmptyLists) {
  std::vector<core::CreateOrder> many(1001, order_of({line("A", 1, "1")}));
  EXPECT_EQ(error_text([&] { repo_.create_batch(many); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(error_text([&] { repo_.get_batch(std::vector<base::Uuid>(1001)); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  many.resize(1000);
  EXPECT_EQ(repo_.create_batch_atomic(many).size(), 1000u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1000);
  EXPECT_EQ(repo_.list({}).size(), 500u);
  core::OrderFilter big;
  big.limit = 5000;
  EXPECT_EQ(repo_.list(big).size(), 1000u);
  EXPECT_EQ(repo_.create_batch({}).total, 0u);
  EXPECT_TRUE(repo_.update_batch_atomic({}).empty());
}

// Each order is tried on its own: failures are reported by input index with kind and text, the
// empty order's failure carries no id, and the valid first and last orders are stored.
TEST_F(OrderTest, PerItemBatchCreateReportsFailures) {
  auto bad_customer = order_of({line("A", 1, "1")});
  bad_customer.customer_id = base::Uuid::new_v4();
  auto result = repo_.create_batch(
      {order_of({line("A", 1, "1")}), order_of({}), bad_customer, order_of({line("B", 1, "2")})});
  EXPECT_EQ(result.total, 4u);
  EXPECT_EQ(result.success_count, 2u);
  ASSERT_EQ(result.failed.size(), 2u);
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_EQ(result.failed[0].kind, core::BatchFailureKind::kValidation);
  EXPECT_EQ(result.failed[0].error, "Validation error: Order must have at least one item");
  EXPECT_FALSE(result.failed[0].id);
  EXPECT_EQ(result.failed[1].index, 2u);
  EXPECT_EQ(result.failed[1].error, "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 2);
}

// The second order's validation failure rolls back the first, so no order exists and the stock is
// untouched.
TEST_F(OrderTest, AtomicBatchesKeepAllOrNothing) {
  stock("S", "1");
  EXPECT_EQ(error_text([&] {
              repo_.create_batch_atomic({order_of({line("S", 1, "1")}), order_of({})});
            }),
            "Validation error: Order must have at least one item");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
  EXPECT_EQ(available("S"), "1");

  // Stock 1 against 2: 1 held, 1 backordered.
  auto made = repo_.create_batch_atomic({order_of({line("S", 2, "1")})});
  EXPECT_EQ(available("S"), "0");
  EXPECT_EQ(backorders_.for_order(made[0].id).size(), 1u);

  core::UpdateOrder cancel;
  cancel.status = OrderStatus::kCancelled;
  const base::Uuid missing = base::Uuid::new_v4();
  // The missing id fails the whole batch, so the cancel in front of it is rolled back too and the
  // unit stays held.
  EXPECT_EQ(error_text([&] {
              repo_.update_batch_atomic({{made[0].id, cancel}, {missing, {}}});
            }),
            "Order not found: " + missing.to_string());
  EXPECT_EQ(repo_.get(made[0].id)->status, OrderStatus::kPending);
  EXPECT_EQ(available("S"), "0");

  // Both entries target one order and run in sequence: version 1 becomes 2 on the cancel and 3 on
  // the empty update, and the cancel frees the unit and cancels the backorder.
  auto updated = repo_.update_batch_atomic({{made[0].id, cancel}, {made[0].id, {}}});
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_EQ(updated[1].version, 3);
  EXPECT_EQ(updated[1].items.size(), 1u);
  EXPECT_EQ(available("S"), "1");
  EXPECT_EQ(backorders_.for_order(made[0].id)[0].status, core::BackorderStatus::kCancelled);
}

TEST_F(OrderTest, PerItemUpdateAndDeleteBatches) {
  auto a = place({line("A", 1, "1")});
  const base::Uuid missing = base::Uuid::new_v4();
  core::UpdateOrder confirm;
  confirm.status = OrderStatus::kConfirmed;
  // The missing id is reported as a string with kind not found, while the other entry commits.
  auto updated = repo_.update_batch({{a.id, confirm}, {missing, confirm}});
  EXPECT_EQ(updated.success_count, 1u);
  ASSERT_EQ(updated.failed.size(), 1u);
  EXPECT_EQ(updated.failed[0].id, missing.to_string());
  EXPECT_EQ(updated.failed[0].kind, core::BatchFailureKind::kNotFound);
  EXPECT_EQ(updated.failed[0].error, "Order not found: " + missing.to_string());

  // Deleting a missing id counts as success, so both entries succeed.
  auto deleted = repo_.delete_batch({a.id, missing});
  EXPECT_EQ(deleted.success_count, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);

  auto b = place({line("A", 1, "1")});
  auto c = place({line("A", 1, "1")});
  // The duplicate id is returned once and the missing id is skipped.
  auto got = repo_.get_batch({b.id, b.id, missing});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].items.size(), 1u);
  // The atomic delete also accepts the missing id and removes both orders.
  repo_.delete_batch_atomic({b.id, c.id, missing});
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
}

}  // namespace
}  // namespace veltrane::db
