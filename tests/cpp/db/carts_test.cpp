/*
 * Tests CartRepository against a real store: how stored enum spellings, flags and address JSON are
 * read, how line and cart totals round and overflow, line validation, the cart lifecycle, checkout
 * into orders and guest customers, listing, the expiry sweep and batch operations. The fixture
 * builds carts and lines through the repository, then reads or plants single column values with
 * raw SQL, so tests can check what was stored and can set values the repository would never write.
 * The fixture clock is set explicitly, so timestamps and cart numbers are exact. The inventory
 * repository shares the same pool and clock, so checkout reserves the stock that tests create with
 * stock().
 */
#include "db/repos/carts.h"


#include "db/repos/inventory.h"
#include "db/repos/orders.h"
#include "db/transaction.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CartStatus;

class CartTest : public StoreTest {
 protected:
  CartRepository repo_{db_.pool_handle(), clock_};
  InventoryRepository stock_{db_.pool_handle(), clock_};

  static core::AddCartItem line(std::string sku, int32_t quantity, const char* price) {
    core::AddCartItem i;
    // The name is built from sku before the next line moves sku away; swapping the two lines would
    // read a moved-from string.
    i.name = "Line " + sku;
    i.sku = std::move(sku);
    i.quantity = quantity;
    i.unit_price = dec(price);
    return i;
  }
  static core::CartAddress address() {
    return core::CartAddress{"Ada", "Lovelace", std::nullopt, "1 Engine St", std::nullopt,
                             "London", std::nullopt, "N1 9GU", "GB", std::nullopt, std::nullopt};
  }
  core::Cart cart(std::optional<std::string> email = std::nullopt) {
    core::CreateCart in;
    in.customer_email = std::move(email);
    return repo_.create(in);
  }
  // A guest cart with one shippable line of `sku`, ready for checkout.
  core::Cart ready_cart(const std::string& email, const std::string& sku = "SKU-1",
                        int32_t quantity = 1) {
    core::Cart c = cart(email);
    repo_.add_item(c.id, line(sku, quantity, "10.00"));
    // set_shipping_address returns the updated cart, so the caller gets a cart with items, e-mail
    // and address, which is what checkout requires.
    return repo_.set_shipping_address(c.id, address());
  }
  // Creates an inventory item with a starting quantity so that complete() has stock to take;
  // CompleteIsIdempotent reads the remainder back.
  void stock(const std::string& sku, const char* quantity) {
    core::CreateInventoryItem in;
    in.sku = sku;
    in.name = sku;
    in.initial_quantity = dec(quantity);
    stock_.create_item(in);
  }
  std::string cart_column(const core::Cart& c, const std::string& column) {
    // The column name is pasted into the SQL, so callers may pass an expression such as "status ||
    // ' ' || payment_status".
    return text("SELECT " + column + " FROM carts WHERE id = '" + c.id.to_string() + "'");
  }
  // value_sql is spliced in as raw SQL, so string values must carry their own quotes
  // ("'Canceled'") while NULL or numbers go bare.
  void set_column(const core::Cart& c, const std::string& column, const std::string& value_sql) {
    exec("UPDATE carts SET " + column + " = " + value_sql + " WHERE id = '" + c.id.to_string() +
         "'");
  }
};

// ---- Reading ------------------------------------------------------------------------------------

TEST_F(CartTest, StoredSpellingsOfTheEnums) {
  core::Cart c = cart();
  // These spellings differ from the canonical ones in case or punctuation, yet each still maps to
  // its enum when read.
  set_column(c, "status", "'Canceled'");
  set_column(c, "fulfillment_type", "'PICK-UP'");
  set_column(c, "payment_status", "'MethodSelected'");
  core::Cart read = *repo_.get(c.id);
  EXPECT_EQ(read.status, CartStatus::kCancelled);
  EXPECT_EQ(read.fulfillment_type, core::FulfillmentType::kPickUp);
  EXPECT_EQ(read.payment_status, core::CartPaymentStatus::kMethodSelected);
  // After a status change the row holds the canonical spelling "cancelled", not the planted
  // "Canceled".
  repo_.expire(c.id);
  repo_.cancel(c.id);
  EXPECT_EQ(cart_column(c, "status"), "cancelled");

  // An empty string is rejected with the column named in the error, while NULL on the next lines
  // reads as no fulfillment type.
  set_column(c, "fulfillment_type", "''");
  EXPECT_NE(error_text([&] { repo_.get(c.id); })
                .find("Invalid veltrane_core::models::cart::FulfillmentType for "
                      "cart.fulfillment_type: '' - Matching variant not found"),
            std::string::npos);
  set_column(c, "fulfillment_type", "NULL");
  EXPECT_FALSE(repo_.get(c.id)->fulfillment_type);

  set_column(c, "x402_network", "'BASE'");
  set_column(c, "x402_asset", "'usdc'");
  set_column(c, "x402_status", "'SETTLED'");
  core::Cart agent = *repo_.get(c.id);
  EXPECT_EQ(agent.x402_network, core::X402Network::kBase);
  EXPECT_EQ(agent.x402_asset, core::X402Asset::kUsdc);
  EXPECT_EQ(agent.x402_status, core::X402IntentStatus::kSettled);
  set_column(c, "x402_status", "'nope'");
  EXPECT_NE(error_text([&] { repo_.get(c.id); })
                .find("Invalid veltrane_core::models::x402::X402IntentStatus for cart.x402_status: "
                      "'nope' - Unknown x402 intent status: nope"),
            std::string::npos);
}

TEST_F(CartTest, FlagsReadTrueOnlyForOne) {
  core::Cart c = cart();
  EXPECT_TRUE(c.billing_same_as_shipping);
  EXPECT_TRUE(repo_.get(c.id)->billing_same_as_shipping);
  // Only the stored value 1 reads as true; 0, 2 and -1 all read as false.
  for (const char* v : {"0", "2", "-1"}) {
    set_column(c, "billing_same_as_shipping", v);
    set_column(c, "inventory_reserved", v);
    core::Cart read = *repo_.get(c.id);
    EXPECT_FALSE(read.billing_same_as_shipping) << v;
    EXPECT_FALSE(read.inventory_reserved) << v;
  }
  set_column(c, "inventory_reserved", "1");
  EXPECT_TRUE(repo_.get(c.id)->inventory_reserved);
}

TEST_F(CartTest, AddressJsonForms) {
  core::CartAddress a = address();
  // Quotes, a backslash and a newline must survive the round trip through the stored JSON
  // unchanged.
  a.line1 = "1 \"Quote\" \\ St\n";
  a.email = "ada@example.com";
  // All eleven fields are written, and absent optional fields are written as null rather than left
  // out.
  EXPECT_EQ(cart_address_to_json(address()),
            R"({"first_name":"Ada","last_name":"Lovelace","company":null,"line1":"1 Engine St",)"
            R"("line2":null,"city":"London","state":null,"postal_code":"N1 9GU","country":"GB",)"
            R"("phone":null,"email":null})");
  core::Cart c = repo_.set_shipping_address(cart().id, a);
  EXPECT_EQ(c.shipping_address->line1, a.line1);
  EXPECT_EQ(c.shipping_address->email, a.email);

  // The positional array form is also accepted on read.
  set_column(c, "billing_address",
             R"('["Ada","Lovelace",null,"1 Engine St",null,"London",null,"N1 9GU","GB",null,)"
             R"(null]')");
  EXPECT_EQ(repo_.get(c.id)->billing_address->city, "London");
  // Unknown keys such as "zip" are ignored and missing optional keys read as absent.
  set_column(c, "billing_address",
             R"('{"country":"GB","zip":"x","first_name":"A","last_name":"B","line1":"L",)"
             R"("city":"C","postal_code":"P"}')");
  EXPECT_FALSE(repo_.get(c.id)->billing_address->state);
  // An empty string reads as no address, unlike the JSON null that is refused below.
  set_column(c, "billing_address", "''");
  EXPECT_FALSE(repo_.get(c.id)->billing_address);

  struct Case {
    std::string stored;
    std::string fragment;
  };
  // The error quotes only the first 50 bytes of the stored value: "{" plus 49 'x', then "...".
  const std::string long_bad = "{" + std::string(79, 'x');  // 80 bytes
  const std::vector<Case> refused = {
      {"null", "Invalid JSON for cart.billing_address: 'null...' - invalid type"},
      {long_bad, "Invalid JSON for cart.billing_address: '{" + std::string(49, 'x') + "...' - "},
      {R"({"first_name":"A","last_name":"B","line1":"L","postal_code":"P","country":"C"})",
       "missing field `city`"},
      {R"(["A","B",null,"L"])", "invalid length"},
  };
  for (const Case& r : refused) {
    // Each stored value must make get() fail with an error containing its fragment; the streamed
    // text shows the whole error when it does not.
    exec("UPDATE carts SET billing_address = '" + r.stored + "'");
    EXPECT_NE(error_text([&] { repo_.get(c.id); }).find(r.fragment), std::string::npos)
        << error_text([&] { repo_.get(c.id); });
  }
}

TEST_F(CartTest, ItemQuantityBeyondThirtyTwoBitsAndItemCurrency) {
  core::CreateCart in;
  in.currency = *core::parse_currency_code("EUR");
  core::Cart c = repo_.create(in);
  repo_.add_item(c.id, line("A", 1, "1"));
  // The item is stored in USD even though its cart is in EUR.
  EXPECT_EQ(text("SELECT currency FROM cart_items"), "USD");
  // 3000000000 is above the 32-bit maximum of 2147483647, so reading the line fails, and get()
  // fails too because it loads the items.
  exec("UPDATE cart_items SET quantity = 3000000000");
  EXPECT_NE(error_text([&] { repo_.get_items(c.id); })
                .find("out of range integral type conversion attempted"),
            std::string::npos);
  EXPECT_NE(error_text([&] { repo_.get(c.id); }), "");
}

// ---- Totals -------------------------------------------------------------------------------------

TEST_F(CartTest, TotalsToTheCent) {
  core::Cart c = cart();
  // Subtotal 10 + 29.97 = 39.97, and adding tax 3.2 and shipping 5.99 gives a grand total of
  // 49.16.
  repo_.add_item(c.id, line("B", 1, "10"));
  set_column(c, "tax_amount", "'3.2'");
  set_column(c, "shipping_amount", "'5.99'");
  core::CartItem added = repo_.add_item(c.id, line("A", 3, "9.99"));
  EXPECT_EQ(added.total.to_string(), "29.97");
  EXPECT_EQ(cart_column(c, "subtotal"), "39.97");
  EXPECT_EQ(cart_column(c, "grand_total"), "49.16");

  core::Cart halves = cart();
  // Line totals round half to even at the cent: 0.125 goes down to 0.12 and 0.135 goes up to 0.14,
  // so the subtotal is 0.26.
  EXPECT_EQ(repo_.add_item(halves.id, line("H1", 1, "0.125")).total.to_string(), "0.12");
  EXPECT_EQ(repo_.add_item(halves.id, line("H2", 1, "0.135")).total.to_string(), "0.14");
  EXPECT_EQ(cart_column(halves, "subtotal"), "0.26");

  core::Cart hundred = cart();
  repo_.add_item(hundred.id, line("C", 1, "100.00"));
  core::SetCartShippingInput ship{address(), "express", "UPS", dec("14.99")};
  // 100.00 + 14.99 shipping = 114.99, and adding tax 8.25 gives 123.24.
  EXPECT_EQ(repo_.set_shipping(hundred.id, ship).grand_total.to_string(), "114.99");
  EXPECT_EQ(repo_.set_tax(hundred.id, dec("8.25")).grand_total.to_string(), "123.24");
  EXPECT_EQ(cart_column(hundred, "grand_total"), "123.24");
  // A selection without an amount clears the charge.
  EXPECT_EQ(repo_.set_shipping(hundred.id, {address(), {}, {}, {}}).grand_total.to_string(),
            "108.25");
  // 108.25 is 100.00 + 8.25 tax, with the shipping amount stored as 0.
  EXPECT_EQ(cart_column(hundred, "shipping_amount"), "0");

  core::UpdateCart discount;
  // The discount of 500.00 is larger than the subtotal: the grand total floors at 0 while the
  // subtotal stays 100.00.
  discount.discount_amount = dec("500.00");
  repo_.update(hundred.id, discount);
  EXPECT_EQ(cart_column(hundred, "discount_amount"), "500.00");
  EXPECT_EQ(repo_.recalculate(hundred.id).grand_total.to_string(), "0");
  EXPECT_EQ(cart_column(hundred, "grand_total"), "0");
  EXPECT_EQ(cart_column(hundred, "subtotal"), "100.00");
}

TEST_F(CartTest, OverflowAndExpiryRangeAreValidationErrors) {
  core::Cart c = cart();
  // One line at the largest decimal value still fits; a second line at the same price makes the
  // subtotal overflow, so it is refused and not written.
  repo_.add_item(c.id, line("A", 1, "79228162514264337593543950335"));
  const char* kMax = "79228162514264337593543950335";
  EXPECT_EQ(error_text([&] { repo_.add_item(c.id, line("B", 1, kMax)); }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cart_items"), 1);
  // A quantity of 2 at the maximum price overflows the line total itself.
  EXPECT_EQ(error_text([&] { repo_.add_item(c.id, line("C", 2, kMax)); }),
            "Validation error: Decimal overflow");

  // Expiry times this far away cannot be computed, so both create and the atomic batch refuse
  // them; the count of 1 shows the batch wrote none of its carts.
  for (int64_t minutes : {INT64_MAX, INT64_MIN, int64_t{300'000'000'000}}) {
    core::CreateCart in;
    in.expires_in_minutes = minutes;
    EXPECT_EQ(error_text([&] { repo_.create(in); }),
              "Validation error: Cart expiry is out of range");
    EXPECT_EQ(error_text([&] { repo_.create_batch_atomic({core::CreateCart{}, in}); }),
              "Validation error: Cart expiry is out of range");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM carts"), 1);
}

// ---- Lifecycle and lines ------------------------------------------------------------------------

TEST_F(CartTest, CreateDefaults) {
  core::Cart c = cart();
  // Cart numbers have the form CART-<clock millis>-<16 hex digits, the first one being 8, 9, a or
  // b>.
  EXPECT_TRUE(matches_form(c.cart_number, R"(^CART-\d+-[89ab][0-9a-f]{15}$)"))
      << c.cart_number;
  EXPECT_EQ(c.cart_number.substr(5, c.cart_number.find('-', 5) - 5),
            std::to_string(clock_.now().unix_millis()));
  EXPECT_EQ(cart_column(c, "currency"), "USD");
  EXPECT_EQ(cart_column(c, "expires_at"), "<null>");
  EXPECT_EQ(cart_column(c, "status"), "active");
  EXPECT_EQ(cart_column(c, "grand_total"), "0");

  core::CreateCart in;
  in.currency = *core::parse_currency_code("EUR");
  // With zero minutes the cart expires at the moment it is created; with no value it never
  // expires.
  in.expires_in_minutes = 0;
  core::Cart eur = repo_.create(in);
  EXPECT_EQ(cart_column(eur, "currency"), "EUR");
  EXPECT_EQ(cart_column(eur, "expires_at"), cart_column(eur, "created_at"));
  in.expires_in_minutes = 90;
  // The fixture clock starts at 10:00, so 90 minutes later gives 11:30.
  EXPECT_EQ(cart_column(repo_.create(in), "expires_at"), "2025-03-01T11:30:00+00:00");
  // Lookup by number is exact: a prefix with an extra letter finds nothing.
  EXPECT_FALSE(repo_.get_by_number(c.cart_number.substr(0, 4) + "x"));
  EXPECT_TRUE(repo_.get_by_number(c.cart_number));
}

TEST_F(CartTest, LineRefusalsWriteNothing) {
  core::CreateCart in;
  // One bad line refuses the whole cart, including its valid first line.
  in.items = std::vector<core::AddCartItem>{line("A", 1, "1"), line("B", 0, "1")};
  EXPECT_EQ(error_text([&] { repo_.create(in); }),
            "Validation error: Item quantity must be positive, got 0 for 'Line B'");
  in.items = std::vector<core::AddCartItem>{line("A", 1, "1"), line("B", 1, "-1")};
  EXPECT_EQ(error_text([&] { repo_.create(in); }), "Validation error: Price cannot be negative");
  EXPECT_EQ(error_text([&] { repo_.create_batch_atomic({core::CreateCart{}, in}); }),
            "Validation error: Price cannot be negative");
  // The non-atomic batch keeps its empty first cart and reports the second; no items were written
  // by any of the calls.
  BatchResult<core::Cart> per_item = repo_.create_batch({core::CreateCart{}, in});
  ASSERT_EQ(per_item.failed.size(), 1u);
  EXPECT_EQ(per_item.failed[0].error, "Validation error: Price cannot be negative");
  EXPECT_EQ(count("SELECT COUNT(*) FROM carts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cart_items"), 0);

  core::Cart c = cart();
  core::CartItem item = repo_.add_item(c.id, line("A", 2, "5.00"));
  core::UpdateCartItem minus;
  minus.quantity = -1;
  // Refused updates leave the line as it was, shown by "2 5.00 0".
  EXPECT_EQ(error_text([&] { repo_.update_item(item.id, minus); }),
            "Validation error: Item quantity must be positive, got -1 for 'Line A'");
  core::UpdateCartItem cheap;
  cheap.unit_price = dec("-0.01");
  EXPECT_EQ(error_text([&] { repo_.update_item(item.id, cheap); }),
            "Validation error: Price cannot be negative");
  cheap.unit_price.reset();
  cheap.discount_amount = dec("-1");
  EXPECT_EQ(error_text([&] { repo_.update_item(item.id, cheap); }),
            "Validation error: Price cannot be negative");
  EXPECT_EQ(text("SELECT quantity || ' ' || unit_price || ' ' || discount_amount FROM cart_items"),
            "2 5.00 0");

  set_column(c, "tax_amount", "'1.50'");
  // The planted line tax explains why a line with quantity 0 keeps a total of 0.40, while the
  // cart's grand total falls to its own tax of 1.50.
  exec("UPDATE cart_items SET tax_amount = '0.40'");
  core::UpdateCartItem zero;
  zero.quantity = 0;
  core::CartItem emptied = repo_.update_item(item.id, zero);
  EXPECT_EQ(emptied.quantity, 0);
  EXPECT_EQ(emptied.total.to_string(), "0.40");
  EXPECT_EQ(cart_column(c, "subtotal"), "0.00");
  EXPECT_EQ(cart_column(c, "grand_total"), "1.50");

  // add_item on an unknown cart gives a validation error, while remove, update and clear give
  // "Record not found".
  EXPECT_EQ(error_text([&] { repo_.add_item(base::Uuid::new_v4(), line("A", 1, "1")); })
                .rfind("Validation error: ", 0),
            0u);
  EXPECT_EQ(error_text([&] { repo_.remove_item(base::Uuid::new_v4()); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.update_item(base::Uuid::new_v4(), {}); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.clear_items(base::Uuid::new_v4()); }), "Record not found");
  EXPECT_TRUE(repo_.get_items(base::Uuid::new_v4()).empty());
  // Clearing lines leaves the cart tax, so the grand total stays 1.50.
  repo_.clear_items(c.id);
  EXPECT_EQ(cart_column(c, "grand_total"), "1.50");
}

TEST_F(CartTest, SettersAndStatusChangesReadBack) {
  core::Cart c = cart();
  EXPECT_EQ(error_text([&] { repo_.set_shipping_address(base::Uuid::new_v4(), address()); }),
            "Record not found");
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), {}); }), "Record not found");
  // Shipping rates come back, three of them, even for a cart id that does not exist.
  EXPECT_EQ(repo_.get_shipping_rates(base::Uuid::new_v4()).size(), 3u);

  // Setting either address explicitly turns billing_same_as_shipping off.
  EXPECT_FALSE(repo_.set_billing_address(c.id, address()).billing_same_as_shipping);
  EXPECT_FALSE(repo_.set_shipping_address(c.id, address()).billing_same_as_shipping);
  set_column(c, "payment_token", "'tok'");
  // Choosing a method drops the token planted above and keeps the billing address.
  core::Cart paid = repo_.set_payment(c.id, {"credit_card", std::nullopt, std::nullopt});
  EXPECT_EQ(paid.payment_status, core::CartPaymentStatus::kMethodSelected);
  EXPECT_FALSE(paid.payment_token);
  EXPECT_TRUE(paid.billing_address);

  clock_.set(ts("2025-03-01T10:05:00Z"));
  // The reservation set at 10:05 runs until 10:20.
  core::Cart held = repo_.reserve_inventory(c.id);
  EXPECT_TRUE(held.inventory_reserved);
  EXPECT_EQ(cart_column(c, "reservation_expires_at"), "2025-03-01T10:20:00+00:00");
  // Cancelling does not release the reservation; only release_inventory clears the flag and its
  // expiry.
  EXPECT_EQ(repo_.cancel(c.id).status, CartStatus::kCancelled);
  EXPECT_TRUE(repo_.get(c.id)->inventory_reserved);
  core::Cart released = repo_.release_inventory(c.id);
  EXPECT_FALSE(released.inventory_reserved);
  EXPECT_FALSE(released.reservation_expires_at);
  EXPECT_EQ(error_text([&] { repo_.abandon(base::Uuid::new_v4()); }), "Record not found");
}

// ---- Checkout -----------------------------------------------------------------------------------

TEST_F(CartTest, CompleteIsIdempotent) {
  stock("SKU-1", "5");
  // Five in stock minus two ordered leaves 3 available.
  core::Cart c = ready_cart("ada@example.com", "SKU-1", 2);
  repo_.set_tax(c.id, dec("1.00"));
  core::CheckoutResult first = repo_.complete(c.id);
  core::CheckoutResult again = repo_.complete(c.id);
  EXPECT_EQ(first.order_id, again.order_id);
  EXPECT_EQ(first.order_number, again.order_number);
  // 21.00 charged = 2 × 10.00 + 1.00 tax, while the order row's total_amount reads 20.00.
  EXPECT_EQ(first.total_charged.to_string(), "21.00");
  EXPECT_EQ(again.total_charged.to_string(), "21.00");
  EXPECT_FALSE(first.payment_id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE cart_id = '" + c.id.to_string() + "'"), 1);
  EXPECT_EQ(text("SELECT status || ' ' || payment_status || ' ' || total_amount FROM orders"),
            "confirmed pending 20.00");
  EXPECT_EQ(stock_.get_stock("SKU-1")->total_available.to_string(), "3");
  core::Cart done = *repo_.get(c.id);
  EXPECT_EQ(done.status, CartStatus::kCompleted);
  EXPECT_EQ(done.payment_status, core::CartPaymentStatus::kNone);
  EXPECT_EQ(done.order_id, first.order_id);
  EXPECT_TRUE(done.customer_id);
  EXPECT_TRUE(done.completed_at);

  // Reopened by begin_checkout, the cart completes again with the same order.
  EXPECT_EQ(repo_.begin_checkout(c.id).status, CartStatus::kPaymentPending);
  // Reopening and completing again reuses the first order rather than creating a second one.
  EXPECT_EQ(repo_.complete(c.id).order_id, first.order_id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(repo_.get(c.id)->status, CartStatus::kCompleted);
}

TEST_F(CartTest, GuestCustomerNames) {
  struct Case {
    std::optional<std::string> name;
    std::string first, last;
  };
  // The first word becomes the first name and the remaining words are joined with single spaces; a
  // single word gets the last name "Customer", and an absent or blank name gives "Guest Customer".
  const std::vector<Case> cases = {
      {"Ada  King\tLovelace", "Ada", "King Lovelace"},
      {"  Ada ", "Ada", "Customer"},
      {std::nullopt, "Guest", "Customer"},
      {"   ", "Guest", "Customer"},
  };
  // The counter gives each case its own e-mail, so every case creates a new customer.
  int n = 0;
  for (const Case& k : cases) {
    const std::string email = "guest" + std::to_string(n++) + "@example.com";
    core::Cart c = ready_cart(email);
    if (k.name) {
      core::UpdateCart u;
      u.customer_name = *k.name;
      repo_.update(c.id, u);
    }
    repo_.complete(c.id);
    EXPECT_EQ(text("SELECT first_name || '|' || last_name FROM customers WHERE email = '" + email +
                   "'"),
              k.first + "|" + k.last);
  }
  // The lookup matches the e-mail exactly: another letter case is another customer.
  repo_.complete(ready_cart("guest0@example.com").id);
  repo_.complete(ready_cart("GUEST0@example.com").id);
  // Four customers come from the cases, "guest0" is reused and "GUEST0" adds the fifth.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 5);
}

TEST_F(CartTest, CheckoutRefusals) {
  core::Cart empty = cart("a@example.com");
  EXPECT_EQ(error_text([&] { repo_.complete(empty.id); }),
            "Validation error: Cart is not ready for checkout - ensure items, customer info, and "
            "shipping address are set");
  EXPECT_EQ(error_text([&] { repo_.mark_ready_for_payment(empty.id); }),
            "Validation error: Cart is not ready for checkout");
  core::Cart unshipped = cart("a@example.com");
  repo_.add_item(unshipped.id, line("A", 1, "1"));
  EXPECT_EQ(error_text([&] { repo_.mark_ready_for_payment(unshipped.id); }),
            "Validation error: Cart is not ready for checkout");
  // A line that needs no shipping lets the cart become ready for payment without an address.
  core::AddCartItem digital = line("D", 1, "1");
  digital.requires_shipping = false;
  core::Cart download = cart("d@example.com");
  repo_.add_item(download.id, digital);
  EXPECT_EQ(repo_.mark_ready_for_payment(download.id).status, CartStatus::kReadyForPayment);

  core::Cart cancelled = ready_cart("b@example.com");
  repo_.cancel(cancelled.id);
  // A cancelled cart is a conflict for complete(), but only "not ready" for
  // mark_ready_for_payment().
  EXPECT_EQ(error_text([&] { repo_.complete(cancelled.id); }),
            "Conflict: Cart cannot be checked out in status: cancelled");
  EXPECT_EQ(error_text([&] { repo_.mark_ready_for_payment(cancelled.id); }),
            "Validation error: Cart is not ready for checkout");
  EXPECT_EQ(error_text([&] { repo_.complete(base::Uuid::new_v4()); }), "Record not found");

  // A SKU the order refuses rolls the guest customer back; the cart stays active.
  core::Cart bad = ready_cart("c@example.com", "BAD SKU!");
  EXPECT_EQ(error_text([&] { repo_.complete(bad.id); }),
            "Validation error: SKU can only contain alphanumeric characters, hyphens, and "
            "underscores");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers WHERE email = 'c@example.com'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
  EXPECT_EQ(repo_.get(bad.id)->status, CartStatus::kActive);

  // An empty e-mail passes the readiness check and is refused only when the guest customer is
  // created.
  core::Cart blank = ready_cart("");
  EXPECT_EQ(error_text([&] { repo_.complete(blank.id); }),
            "Validation error: Email cannot be empty");
}

TEST_F(CartTest, CompleteWithPaymentCapturesBoth) {
  core::Cart c = ready_cart("p@example.com");
  repo_.complete_with_payment(c.id);
  EXPECT_EQ(repo_.get(c.id)->payment_status, core::CartPaymentStatus::kCaptured);
  // The plain form marks both the cart's payment and the order's payment as captured or paid.
  EXPECT_EQ(text("SELECT status || ' ' || payment_status FROM orders"), "confirmed paid");

  // The agent form settles the x402 status and captures the cart's payment only.
  core::Cart agent = ready_cart("agent@example.com");
  // Runs the checkout directly on one connection inside a write transaction; the order ends
  // confirmed with its payment still pending.
  with_write_transaction(*db_.pool_handle(), [&](Connection& conn) {
    return checkout_cart_in_transaction(conn, agent.id, true, false, clock_);
  });
  EXPECT_EQ(cart_column(agent, "status || ' ' || payment_status || ' ' || x402_status"),
            "completed captured settled");
  EXPECT_EQ(text("SELECT COUNT(*) FROM orders WHERE status = 'confirmed' AND payment_status = "
                 "'pending'"),
            "1");
}

TEST_F(CartTest, DeletingACheckedOutCartIsRefused) {
  core::Cart c = ready_cart("x@example.com");
  core::Cart other = cart();
  repo_.complete(c.id);
  // A completed cart cannot be deleted, whether alone or in a batch.
  EXPECT_EQ(error_text([&] { repo_.delete_cart(c.id); }).rfind("Validation error: ", 0), 0u);
  // The non-atomic batch deletes `other` and reports c at index 1 as a validation failure.
  BatchResult<base::Uuid> per_item = repo_.delete_batch({other.id, c.id});
  ASSERT_EQ(per_item.failed.size(), 1u);
  EXPECT_EQ(per_item.failed[0].index, 1u);
  EXPECT_EQ(per_item.failed[0].id, c.id.to_string());
  EXPECT_EQ(per_item.failed[0].kind, core::BatchFailureKind::kValidation);
  core::Cart third = cart();
  // The atomic batch fails with the same error and keeps third, c and c's line.
  EXPECT_EQ(error_text([&] { repo_.delete_batch_atomic({third.id, c.id}); }),
            per_item.failed[0].error);
  EXPECT_TRUE(repo_.get(third.id));
  EXPECT_TRUE(repo_.get(c.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM cart_items WHERE cart_id = '" + c.id.to_string() + "'"),
            1);
}

// ---- Listing and expiry -------------------------------------------------------------------------

TEST_F(CartTest, ListingPagesAndItemChunks) {
  // 700 carts with one line each, all written in one atomic batch.
  std::vector<core::CreateCart> inputs(700);
  for (auto& in : inputs) in.items = std::vector<core::AddCartItem>{line("A", 1, "1")};
  repo_.create_batch_atomic(inputs);
  // With no limit given, the listing returns 500 carts.
  EXPECT_EQ(repo_.list({}).size(), 500u);
  core::CartFilter all;
  all.limit = 5000;
  std::vector<core::Cart> listed = repo_.list(all);
  // Every listed cart arrives with its line loaded.
  ASSERT_EQ(listed.size(), 700u);
  for (const core::Cart& c : listed) ASSERT_EQ(c.items.size(), 1u);
  // A limit of 0 returns nothing, while count() ignores limits entirely.
  all.limit = 0;
  EXPECT_TRUE(repo_.list(all).empty());
  EXPECT_EQ(repo_.count({}), 700u);
  core::CartFilter empty_ones;
  // Every cart has a line, so filtering for carts without lines finds none.
  empty_ones.has_items = false;
  EXPECT_TRUE(repo_.list(empty_ones).empty());
}

TEST_F(CartTest, ExpirySweepBoundaries) {
  core::CreateCart in;
  in.expires_in_minutes = 10;
  // due and ready expire at 10:10, later at 10:11, and never has no expiry; ready is moved out of
  // active.
  core::Cart due = repo_.create(in);
  core::Cart ready = repo_.create(in);
  set_column(ready, "status", "'ready_for_payment'");
  in.expires_in_minutes = 11;
  core::Cart later = repo_.create(in);
  core::Cart never = cart();
  const std::string stamp = cart_column(due, "updated_at");

  clock_.set(ts("2025-03-01T10:10:00Z"));  // equal to `due`'s expiry: not yet
  EXPECT_TRUE(repo_.expire_stale().empty());
  // At 10:10:30 only due is past its expiry; ready is skipped because of its status.
  clock_.set(ts("2025-03-01T10:10:30Z"));
  std::vector<core::Cart> expired = repo_.expire_stale();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].id, due.id);
  // The sweep leaves updated_at as it was.
  EXPECT_EQ(cart_column(due, "updated_at"), stamp);
  EXPECT_EQ(cart_column(ready, "status"), "ready_for_payment");
  EXPECT_EQ(cart_column(later, "status"), "active");
  EXPECT_EQ(cart_column(never, "status"), "active");
  EXPECT_EQ(repo_.expire_stale().size(), 1u);
}

// ---- Batches ------------------------------------------------------------------------------------

TEST_F(CartTest, BatchSizesAndFailures) {
  // 1000 is the largest batch allowed; 1001 items are refused before anything is written, which
  // the count of 1000 confirms.
  EXPECT_EQ(repo_.create_batch_atomic(std::vector<core::CreateCart>(1000)).size(), 1000u);
  EXPECT_EQ(error_text([&] { repo_.create_batch(std::vector<core::CreateCart>(1001)); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(error_text([&] { repo_.get_batch(std::vector<base::Uuid>(1001)); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM carts"), 1000);

  core::Cart a = cart();
  core::Cart b = cart();
  const base::Uuid missing = base::Uuid::new_v4();
  core::UpdateCart u;
  u.notes = "n";
  u.discount_amount = dec("3.00");
  // Without atomicity the missing id fails as not found at index 1 while a and b are updated.
  BatchResult<core::Cart> per_item = repo_.update_batch({{a.id, u}, {missing, u}, {b.id, u}});
  EXPECT_EQ(per_item.success_count, 2u);
  ASSERT_EQ(per_item.failed.size(), 1u);
  EXPECT_EQ(per_item.failed[0].index, 1u);
  EXPECT_EQ(per_item.failed[0].id, missing.to_string());
  EXPECT_EQ(per_item.failed[0].kind, core::BatchFailureKind::kNotFound);
  EXPECT_EQ(cart_column(a, "discount_amount"), "3.00");

  u.notes = "atomic";
  u.discount_amount = dec("9.00");
  // The atomic batch stops at the missing id and rolls back, so a keeps the note "n".
  EXPECT_EQ(error_text([&] { repo_.update_batch_atomic({{a.id, u}, {missing, u}}); }),
            "Record not found");
  EXPECT_EQ(cart_column(a, "notes"), "n");
  repo_.add_item(b.id, line("A", 1, "1"));
  // The atomic update returns each cart with its lines loaded.
  std::vector<core::Cart> updated = repo_.update_batch_atomic({{a.id, u}, {b.id, u}});
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_EQ(updated[1].items.size(), 1u);
  EXPECT_EQ(cart_column(a, "notes"), "atomic");
  EXPECT_EQ(cart_column(a, "discount_amount"), "3.00");

  // A repeated id and a missing id are dropped, leaving one cart.
  std::vector<core::Cart> got = repo_.get_batch({a.id, a.id, missing});
  ASSERT_EQ(got.size(), 1u);
  // An unknown id is not an error for either form of delete; the plain batch counts it as a
  // success.
  repo_.delete_batch_atomic({a.id, missing});
  EXPECT_FALSE(repo_.get(a.id));
  EXPECT_EQ(repo_.delete_batch({missing}).success_count, 1u);
}

}  // namespace
}  // namespace veltrane::db
