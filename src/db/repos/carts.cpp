/*
 * Stores shopping carts and their lines in SQLite and turns a ready cart into an order. The free
 * functions work on a connection the caller supplies, so CartRepository can run them inside one
 * immediate or write transaction, or on a single pooled connection for one-statement updates. Line
 * changes end in recalculate_cart_totals, which rebuilds the stored subtotal and grand total from
 * the stored lines and the cart's own tax, shipping and discount. Most setters write first and
 * then reread the cart through get, so callers see the stored row. Checkout finds or creates the
 * customer and the order and completes the cart in one transaction.
 */
#include "db/repos/carts.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "core/validation.h"
#include "db/batch_shapes.h"
#include "db/json_columns.h"
#include "db/json_records.h"
#include "db/repo_support.h"
#include "db/repos/orders.h"
#include "db/repos/promotions.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
namespace json = base::json;

// Record names passed to the parse helpers, so that a bad stored value names the table it came
// from.
constexpr std::string_view kCartLabel = "cart";
constexpr std::string_view kItemLabel = "cart_item";
// The most cart ids bound in one IN list when lines are loaded. For example, 1200 carts are
// queried as 500, 500 and 200.
constexpr std::size_t kItemChunk = 500;
// How long an inventory hold lasts: 15 × 60 = 900 seconds after the reservation is made.
constexpr int64_t kHoldSeconds = 15 * 60;

// An explicit column list. Every name here must be one that read_cart_item_row reads.
constexpr std::string_view kItemColumns =
    "SELECT id, cart_id, product_id, variant_id, sku, name, description, image_url, quantity,\n"
    "       unit_price, original_price, discount_amount, tax_amount, total, weight,\n"
    "       requires_shipping, metadata, created_at, updated_at\n"
    "  FROM cart_items";

// A new cart is always 'active', and all five money columns start at '0'. insert_cart recomputes
// the totals afterwards when lines are given. The 13 placeholders match the 13 parameters in
// insert_cart, in the same order.
constexpr std::string_view kInsertCart =
    "INSERT INTO carts (id, cart_number, customer_id, status, currency, subtotal, tax_amount,\n"
    "                   shipping_amount, discount_amount, grand_total, customer_email,\n"
    "                   customer_name, shipping_address, billing_address, notes, metadata,\n"
    "                   expires_at, created_at, updated_at)\n"
    "     VALUES (?, ?, ?, 'active', ?, '0', '0', '0', '0', '0', ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The line discount and tax start at '0'. The 17 placeholders match the parameter list in
// insert_cart_item, total coming after original_price.
constexpr std::string_view kInsertItem =
    "INSERT INTO cart_items (id, cart_id, product_id, variant_id, sku, name, description,\n"
    "                        image_url, quantity, unit_price, original_price, discount_amount,\n"
    "                        tax_amount, total, weight, requires_shipping, metadata, created_at,\n"
    "                        updated_at)\n"
    "     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '0', '0', ?, ?, ?, ?, ?, ?)";

// The fixed key order of the address JSON. Indices 0 to 10 are shared by the pointer arrays in
// cart_address_to_json and by the indices parse_cart_address_json reads, so all three must change
// together.
constexpr std::array<std::string_view, 11> kAddressFields = {
    "first_name", "last_name", "company", "line1",  "line2", "city",
    "state",      "postal_code", "country", "phone", "email"};

// Cents, ties to even; a value with two places or fewer keeps its own scale.
base::Decimal to_cents(const base::Decimal& value) {
  // For example, 1.005 becomes 1.00 and 1.015 becomes 1.02, because a tie goes to the even cent.
  // 1.5 stays 1.5.
  return value.round_dp(2, base::Rounding::HalfEven);
}

// An absent value stays absent, so the column is written as NULL rather than as the JSON text
// null.
std::optional<std::string> optional_json_text(const std::optional<json::Value>& value) {
  if (!value) return std::nullopt;
  return json::write_compact(*value);
}

std::optional<std::string> optional_address_json(const std::optional<core::CartAddress>& a) {
  if (!a) return std::nullopt;
  return cart_address_to_json(*a);
}

bool read_flag(const Statement& row, std::string_view column) {
  // Any stored value other than 1, including 0, reads as false.
  return read_int32_column(row, column) == 1;
}

// A new line needs a quantity of at least 1, so 0 is rejected. A price of zero is allowed, and a
// negative unit price or original price is not.
void check_new_line(const core::AddCartItem& item) {
  if (item.quantity < 1) {
    throw CommerceError::validation_error("Item quantity must be positive, got " +
                                          std::to_string(item.quantity) + " for '" + item.name +
                                          "'");
  }
  if (item.unit_price.is_negative() ||
      (item.original_price && item.original_price->is_negative())) {
    throw CommerceError::validation_error("Price cannot be negative");
  }
}

// minutes × 60 is checked for int64 overflow, and the addition to now is checked too. Either
// failure gives the same validation error. For example, 30 minutes is 1800 seconds after now.
base::Timestamp expiry_after(const base::Timestamp& now, int64_t minutes) {
  int64_t seconds = 0;
  std::optional<base::Timestamp> at;
  if (!__builtin_mul_overflow(minutes, int64_t{60}, &seconds)) {
    at = now.checked_add_seconds(seconds);
  }
  if (!at) throw CommerceError::validation_error("Cart expiry is out of range");
  return *at;
}

// Writes one cart (and its lines) on the caller's transaction; the record is built from the
// values written, with totals recomputed from the lines.
core::Cart insert_cart(Connection& conn, const core::CreateCart& in, const base::Clock& clock) {
  // Checked here as well as in create, because create_batch_atomic calls insert_cart directly.
  if (in.currency) core::validate_currency_code(in.currency->text());
  core::Cart cart;
  cart.id = base::Uuid::new_v4();
  // The number is built from the clock and a random tail (see generate_cart_number). It is not
  // read back to test for a clash.
  cart.cart_number = generate_cart_number(clock);
  const base::Timestamp now = clock.now();
  if (in.expires_in_minutes) cart.expires_at = expiry_after(now, *in.expires_in_minutes);
  cart.customer_id = in.customer_id;
  // USD when no currency is given.
  cart.currency = in.currency.value_or(*core::parse_currency_code("USD"));
  cart.customer_email = in.customer_email;
  cart.customer_name = in.customer_name;
  cart.shipping_address = in.shipping_address;
  cart.billing_address = in.billing_address;
  cart.notes = in.notes;
  cart.metadata = in.metadata;
  cart.created_at = now;
  cart.updated_at = now;
  const SqlParam stamp = timestamp_param(now);
  execute(conn, kInsertCart,
          {uuid_param(cart.id), cart.cart_number, optional_uuid_param(cart.customer_id),
           std::string(cart.currency.text()), optional_text_param(cart.customer_email),
           optional_text_param(cart.customer_name),
           optional_text_param(optional_address_json(cart.shipping_address)),
           optional_text_param(optional_address_json(cart.billing_address)),
           optional_text_param(cart.notes), optional_text_param(optional_json_text(cart.metadata)),
           optional_timestamp_param(cart.expires_at), stamp, stamp});
  // Each line goes through insert_cart_item, which validates it. A bad line throws out of
  // insert_cart with earlier rows already written, and the caller's transaction has to discard
  // them.
  if (in.items) {
    cart.items.reserve(in.items->size());
    for (const core::AddCartItem& item : *in.items) {
      cart.items.push_back(insert_cart_item(conn, cart.id, item, clock));
    }
    // Updates the stored subtotal and grand total now that the lines exist. Carts without lines
    // keep the stored zeros.
    recalculate_cart_totals(conn, cart.id, clock);
  }
  // The record is built from the inputs and not read back, so it computes its own totals from the
  // line records.
  cart.recalculate_totals();
  return cart;
}

// "UPDATE carts SET updated_at = ?, <given fields> WHERE id = ?"; the discount fields only
// where `with_discount`.
void update_cart_in(Connection& conn, const base::Uuid& id, const core::UpdateCart& in,
                    const base::Timestamp& now, bool with_discount) {
  // updated_at is always set first, so the statement stays valid when no field is given.
  std::string sql = "UPDATE carts SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(now)};
  // Each call appends the column and its parameter together, which keeps placeholders and
  // parameters in the same order.
  auto set = [&](std::string_view column, SqlParam value) {
    sql += ", ";
    sql += column;
    sql += " = ?";
    params.push_back(std::move(value));
  };
  if (in.customer_id) set("customer_id", uuid_param(*in.customer_id));
  // Only fields that are present are written. Nothing in UpdateCart can set a column back to NULL.
  if (in.customer_email) set("customer_email", *in.customer_email);
  if (in.customer_phone) set("customer_phone", *in.customer_phone);
  if (in.customer_name) set("customer_name", *in.customer_name);
  if (in.shipping_address) set("shipping_address", cart_address_to_json(*in.shipping_address));
  if (in.billing_address) set("billing_address", cart_address_to_json(*in.billing_address));
  if (in.billing_same_as_shipping) {
    set("billing_same_as_shipping", bool_param(*in.billing_same_as_shipping));
  }
  if (in.fulfillment_type) {
    set("fulfillment_type", std::string(core::enum_text(*in.fulfillment_type)));
  }
  if (in.shipping_method) set("shipping_method", *in.shipping_method);
  if (in.shipping_carrier) set("shipping_carrier", *in.shipping_carrier);
  if (in.coupon_code) set("coupon_code", *in.coupon_code);
  // with_discount is false only for update_batch_atomic, so discount fields in batch updates are
  // dropped.
  if (with_discount && in.discount_amount) {
    set("discount_amount", decimal_param(*in.discount_amount));
  }
  if (with_discount && in.discount_description) {
    set("discount_description", *in.discount_description);
  }
  if (in.notes) set("notes", *in.notes);
  if (in.metadata) set("metadata", json::write_compact(*in.metadata));
  sql += " WHERE id = ?";
  params.push_back(uuid_param(id));
  // An unknown id changes no row and raises nothing here. update_batch_atomic checks changes()
  // itself, and CartRepository::update relies on reread. The totals are not recomputed here.
  execute(conn, sql, params);
}

// All lines come from one batched load. A cart with no lines keeps the items it already had, which
// are empty for a freshly read row. The map's vectors are moved out.
void attach_items(Connection& conn, std::vector<core::Cart>& carts) {
  std::vector<base::Uuid> ids;
  ids.reserve(carts.size());
  for (const core::Cart& c : carts) ids.push_back(c.id);
  auto items = load_items_for_carts(conn, ids);
  for (core::Cart& c : carts) {
    auto found = items.find(c.id);
    if (found != items.end()) c.items = std::move(found->second);
  }
}

// Splits on Unicode white space and copies the raw bytes of every other code point. A byte the
// decoder refuses stays in the word as it is. Runs of spaces make no empty words: "Ana  María
// López" gives three words.
std::vector<std::string> split_name_words(std::string_view name) {
  std::vector<std::string> words;
  std::string current;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    std::optional<char32_t> c = base::decode_utf8(name, pos);
    if (pos == start) ++pos;  // never stall on a byte the decoder refuses
    if (c && base::is_white_space(*c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(name.substr(start, pos - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// The cart's customer: its id, the customer with its e-mail, or a new guest customer.
base::Uuid checkout_customer(Connection& conn, const core::Cart& cart, const base::Clock& clock) {
  // A cart that already has a customer id uses it unchecked, without touching the customers table.
  if (cart.customer_id) return *cart.customer_id;
  const std::string email = cart.customer_email.value_or("");
  // Guest checkout needs a valid e-mail, and it is checked before any lookup or insert.
  core::validate_email(email);
  std::string first = "Guest";
  std::string last = "Customer";
  const std::vector<std::string> words =
      split_name_words(base::trim_white_space(cart.customer_name.value_or("")));
  // The first word becomes the first name and the rest become the last name, joined by single
  // spaces. "Mary Ann Smith" gives "Mary" / "Ann Smith". "Cher" gives "Cher" / "Customer", and an
  // empty name gives "Guest" / "Customer".
  if (!words.empty()) {
    first = words[0];
    if (words.size() > 1) {
      last.clear();
      for (std::size_t i = 1; i < words.size(); ++i) {
        if (i > 1) last += ' ';
        last += words[i];
      }
    }
  }
  core::validate_required_length(core::fields::kCustomerFirstName, first);
  core::validate_required_length(core::fields::kCustomerLastName, last);
  // The phone is validated even when an existing customer ends up being reused.
  if (cart.customer_phone) core::validate_phone(*cart.customer_phone);
  {
    // A customer who already has this e-mail is reused as stored. The names and phone from the
    // cart do not change that row.
    auto st = conn.prepare("SELECT id FROM customers WHERE email = ?");
    st.bind_text(1, email);
    if (st.step()) return parse_uuid_text(read_text_column(st, "id"), "customer", "id");
  }
  const base::Uuid id = base::Uuid::new_v4();
  const SqlParam now = timestamp_param(clock.now());
  // A new guest is active, does not accept marketing, is unverified and has an empty tag list.
  execute(conn,
          "INSERT INTO customers (id, email, first_name, last_name, phone, status,\n"
          "                       accepts_marketing, email_verified, tags, metadata, created_at,\n"
          "                       updated_at)\n"
          "     VALUES (?, ?, ?, ?, ?, 'active', 0, 0, '[]', NULL, ?, ?)",
          {uuid_param(id), email, first, last, optional_text_param(cart.customer_phone), now, now});
  return id;
}

std::optional<core::Address> order_address(const std::optional<core::CartAddress>& address) {
  if (!address) return std::nullopt;
  return core::cart_address_into_address(*address);
}

core::CreateOrder order_from_cart(const core::Cart& cart, const base::Uuid& customer_id) {
  core::CreateOrder order;
  order.customer_id = customer_id;
  order.currency = cart.currency;
  order.shipping_address = order_address(cart.shipping_address);
  // The cart's own billing address comes first. Without one, the shipping address is used when
  // billing_same_as_shipping is set, and otherwise there is no billing address.
  order.billing_address = order_address(
      cart.billing_address ? cart.billing_address
                           : (cart.billing_same_as_shipping ? cart.shipping_address
                                                            : std::nullopt));
  order.notes = cart.notes;
  order.payment_method = cart.payment_method;
  order.shipping_method = cart.shipping_method;
  order.items.reserve(cart.items.size());
  for (const core::CartItem& line : cart.items) {
    core::CreateOrderItem item;
    // A line without a product id gets a fresh random id, so the order item points at no existing
    // product.
    item.product_id = line.product_id.value_or(base::Uuid::new_v4());
    item.variant_id = line.variant_id;
    item.sku = line.sku;
    item.name = line.name;
    item.quantity = line.quantity;
    item.unit_price = line.unit_price;
    item.discount = line.discount_amount;
    item.tax_amount = line.tax_amount;
    order.items.push_back(std::move(item));
  }
  return order;
}

// The payment slot stays empty. Total and currency come from the cart as passed in.
core::CheckoutResult checkout_result(const core::Cart& cart, const base::Uuid& order_id,
                                     std::string order_number) {
  return core::CheckoutResult{order_id, std::move(order_number), cart.id, std::nullopt,
                              cart.grand_total, cart.currency};
}

// Finds which cart a line belongs to, so that cart can be recalculated. An unknown line id is
// not_found.
std::string cart_id_text_of_item(Connection& conn, const std::string& item_id) {
  auto st = conn.prepare("SELECT cart_id FROM cart_items WHERE id = ?");
  st.bind_text(1, item_id);
  if (!st.step()) throw CommerceError::not_found();
  return read_text_column(st, "cart_id");
}

template <core::DomainEnum E>
std::optional<E> optional_enum(const std::optional<std::string>& text, std::string_view column) {
  if (!text) return std::nullopt;
  return parse_enum_column<E>(*text, kCartLabel, column);
}

}  // namespace

// ---- Addresses and enum fields ----------------------------------------------------------------

std::string cart_address_to_json(const core::CartAddress& a) {
  // Two parallel 11-slot arrays. For each index exactly one of them is non-null, and the loop
  // relies on this: when the required slot is null, it dereferences the optional slot. Every key
  // is always written, with missing optional fields as null.
  const std::array<const std::optional<std::string>*, 11> optional = {
      nullptr, nullptr, &a.company, nullptr, &a.line2, nullptr, &a.state, nullptr, nullptr,
      &a.phone, &a.email};
  const std::array<const std::string*, 11> required = {
      &a.first_name, &a.last_name, nullptr,        &a.line1,   nullptr, &a.city,
      nullptr,       &a.postal_code, &a.country, nullptr,    nullptr};
  std::string out;
  out += '{';
  for (std::size_t i = 0; i < kAddressFields.size(); ++i) {
    if (i > 0) out += ',';
    json::append_escaped_string(out, kAddressFields[i]);
    out += ':';
    if (required[i] != nullptr) {
      json::append_escaped_string(out, *required[i]);
    } else if (*optional[i]) {
      json::append_escaped_string(out, **optional[i]);
    } else {
      out += "null";
    }
  }
  out += '}';
  return out;
}

std::optional<core::CartAddress> parse_cart_address_json(const std::optional<std::string>& text,
                                                         std::string_view record,
                                                         std::string_view column) {
  // No text, or empty text, means no address.
  if (!text || text->empty()) return std::nullopt;
  try {
    const json::Value value = parse_json_document(*text);
    JsonRecord r(value, "CartAddress", kAddressFields, end_position(*text));
    core::CartAddress a;
    a.first_name = r.required_string(0);
    a.last_name = r.required_string(1);
    a.company = r.optional_string(2);
    a.line1 = r.required_string(3);
    a.line2 = r.optional_string(4);
    a.city = r.required_string(5);
    a.state = r.optional_string(6);
    a.postal_code = r.required_string(7);
    a.country = r.required_string(8);
    a.phone = r.optional_string(9);
    a.email = r.optional_string(10);
    return a;
  } catch (const json::ParseError& e) {
    // A JSON parse failure is reported with the record and column it came from.
    throw_json_column_error(*text, record, column, e);
  }
}

// Thin wrappers that read_cart_row uses for the optional x402 columns.
core::X402Network parse_x402_network_field(std::string_view text, std::string_view record,
                                           std::string_view column) {
  return parse_enum_column<core::X402Network>(text, record, column);
}

core::X402Asset parse_x402_asset_field(std::string_view text, std::string_view record,
                                       std::string_view column) {
  return parse_enum_column<core::X402Asset>(text, record, column);
}

core::X402IntentStatus parse_x402_intent_status_field(std::string_view text,
                                                      std::string_view record,
                                                      std::string_view column) {
  return parse_enum_column<core::X402IntentStatus>(text, record, column);
}

// ---- Rows -------------------------------------------------------------------------------------

core::Cart read_cart_row(const Statement& row) {
  core::Cart c;
  const auto shipping = read_optional_text_column(row, "shipping_address");
  const auto billing = read_optional_text_column(row, "billing_address");
  const auto metadata = read_optional_text_column(row, "metadata");
  c.id = parse_uuid_text(read_text_column(row, "id"), kCartLabel, "id");
  c.cart_number = read_text_column(row, "cart_number");
  c.customer_id = parse_optional_uuid_text(read_optional_text_column(row, "customer_id"),
                                           kCartLabel, "customer_id");
  // Status text that does not parse throws, naming the cart record and column.
  c.status =
      parse_enum_column<core::CartStatus>(read_text_column(row, "status"), kCartLabel, "status");
  c.currency = read_currency_column(row);
  c.subtotal = parse_decimal_text(read_text_column(row, "subtotal"), kCartLabel, "subtotal");
  c.tax_amount = parse_decimal_text(read_text_column(row, "tax_amount"), kCartLabel, "tax_amount");
  c.shipping_amount =
      parse_decimal_text(read_text_column(row, "shipping_amount"), kCartLabel, "shipping_amount");
  c.discount_amount =
      parse_decimal_text(read_text_column(row, "discount_amount"), kCartLabel, "discount_amount");
  c.grand_total =
      parse_decimal_text(read_text_column(row, "grand_total"), kCartLabel, "grand_total");
  c.customer_email = read_optional_text_column(row, "customer_email");
  c.customer_phone = read_optional_text_column(row, "customer_phone");
  c.customer_name = read_optional_text_column(row, "customer_name");
  c.shipping_address = parse_cart_address_json(shipping, kCartLabel, "shipping_address");
  c.billing_address = parse_cart_address_json(billing, kCartLabel, "billing_address");
  c.billing_same_as_shipping = read_flag(row, "billing_same_as_shipping");
  c.fulfillment_type = optional_enum<core::FulfillmentType>(
      read_optional_text_column(row, "fulfillment_type"), "fulfillment_type");
  c.shipping_method = read_optional_text_column(row, "shipping_method");
  c.shipping_carrier = read_optional_text_column(row, "shipping_carrier");
  c.estimated_delivery = parse_optional_datetime_value(
      read_optional_text_column(row, "estimated_delivery"), kCartLabel, "estimated_delivery");
  c.payment_method = read_optional_text_column(row, "payment_method");
  c.payment_token = read_optional_text_column(row, "payment_token");
  c.payment_status = parse_enum_column<core::CartPaymentStatus>(
      read_text_column(row, "payment_status"), kCartLabel, "payment_status");
  c.coupon_code = read_optional_text_column(row, "coupon_code");
  c.discount_description = read_optional_text_column(row, "discount_description");
  c.order_id = parse_optional_uuid_text(read_optional_text_column(row, "order_id"), kCartLabel,
                                        "order_id");
  c.order_number = read_optional_text_column(row, "order_number");
  c.notes = read_optional_text_column(row, "notes");
  c.metadata = parse_optional_json_value(metadata, kCartLabel, "metadata");
  c.inventory_reserved = read_flag(row, "inventory_reserved");
  c.reservation_expires_at =
      parse_optional_datetime_value(read_optional_text_column(row, "reservation_expires_at"),
                                    kCartLabel, "reservation_expires_at");
  c.x402_payer_address = read_optional_text_column(row, "x402_payer_address");
  c.expires_at = parse_optional_datetime_value(read_optional_text_column(row, "expires_at"),
                                               kCartLabel, "expires_at");
  c.completed_at = parse_optional_datetime_value(read_optional_text_column(row, "completed_at"),
                                                 kCartLabel, "completed_at");
  c.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kCartLabel, "created_at");
  c.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kCartLabel, "updated_at");
  // The x402 columns are read last. A NULL column leaves the field unset, and unknown text throws
  // through the parse helpers.
  const auto network = read_optional_text_column(row, "x402_network");
  const auto asset = read_optional_text_column(row, "x402_asset");
  const auto intent = read_optional_text_column(row, "x402_intent_id");
  const auto x402_status = read_optional_text_column(row, "x402_status");
  c.x402_intent_id = parse_optional_uuid_text(intent, kCartLabel, "x402_intent_id");
  if (network) c.x402_network = parse_x402_network_field(*network, kCartLabel, "x402_network");
  if (asset) c.x402_asset = parse_x402_asset_field(*asset, kCartLabel, "x402_asset");
  if (x402_status) {
    c.x402_status = parse_x402_intent_status_field(*x402_status, kCartLabel, "x402_status");
  }
  return c;
}

core::CartItem read_cart_item_row(const Statement& row) {
  core::CartItem i;
  const auto metadata = read_optional_text_column(row, "metadata");
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.cart_id = parse_uuid_text(read_text_column(row, "cart_id"), kItemLabel, "cart_id");
  i.product_id = parse_optional_uuid_text(read_optional_text_column(row, "product_id"),
                                          kItemLabel, "product_id");
  i.variant_id = parse_optional_uuid_text(read_optional_text_column(row, "variant_id"),
                                          kItemLabel, "variant_id");
  i.sku = read_text_column(row, "sku");
  i.name = read_text_column(row, "name");
  i.description = read_optional_text_column(row, "description");
  i.image_url = read_optional_text_column(row, "image_url");
  // The quantity is read as a 32-bit value, the same width that recalculate_cart_totals reads.
  i.quantity = read_int32_column(row, "quantity");
  i.unit_price = parse_decimal_text(read_text_column(row, "unit_price"), kItemLabel, "unit_price");
  i.original_price = parse_optional_decimal_text(read_optional_text_column(row, "original_price"),
                                                 kItemLabel, "original_price");
  i.discount_amount =
      parse_decimal_text(read_text_column(row, "discount_amount"), kItemLabel, "discount_amount");
  i.tax_amount = parse_decimal_text(read_text_column(row, "tax_amount"), kItemLabel, "tax_amount");
  i.total = parse_decimal_text(read_text_column(row, "total"), kItemLabel, "total");
  i.weight = parse_optional_decimal_text(read_optional_text_column(row, "weight"), kItemLabel,
                                         "weight");
  i.requires_shipping = read_flag(row, "requires_shipping");
  i.metadata = parse_optional_json_value(metadata, kItemLabel, "metadata");
  i.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kItemLabel, "created_at");
  i.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kItemLabel, "updated_at");
  return i;
}

// An unknown id throws SqliteError::no_rows, not CommerceError::not_found.
core::CartItem get_cart_item_by_id(Connection& conn, const base::Uuid& item_id) {
  auto st = conn.prepare("SELECT * FROM cart_items WHERE id = ?");
  st.bind_text(1, item_id.to_string());
  if (!st.step()) throw SqliteError::no_rows();
  return read_cart_item_row(st);
}

// SELECT * so that every column read_cart_row expects is present. An unknown id throws
// SqliteError::no_rows.
core::Cart load_cart_row(Connection& conn, const std::string& cart_id) {
  auto st = conn.prepare("SELECT * FROM carts WHERE id = ?");
  st.bind_text(1, cart_id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_cart_row(st);
}

// Lines come back in the order the store returns them, since there is no ORDER BY.
std::vector<core::CartItem> load_cart_items(Connection& conn, const base::Uuid& cart_id) {
  auto st = conn.prepare(std::string(kItemColumns) + " WHERE cart_id = ?");
  st.bind_text(1, cart_id.to_string());
  std::vector<core::CartItem> items;
  while (st.step()) items.push_back(read_cart_item_row(st));
  return items;
}

// One IN query per chunk of kItemChunk ids. Carts without lines have no entry in the map. An id
// given twice still gets each line only once, because IN matches each row once.
std::unordered_map<base::Uuid, std::vector<core::CartItem>> load_items_for_carts(
    Connection& conn, const std::vector<base::Uuid>& cart_ids) {
  std::unordered_map<base::Uuid, std::vector<core::CartItem>> map;
  for (std::size_t start = 0; start < cart_ids.size(); start += kItemChunk) {
    const std::size_t n = std::min(kItemChunk, cart_ids.size() - start);
    std::vector<SqlParam> params;
    params.reserve(n);
    for (std::size_t i = 0; i < n; ++i) params.push_back(uuid_param(cart_ids[start + i]));
    auto st = conn.prepare(std::string(kItemColumns) + " WHERE cart_id IN (" +
                           sql_placeholders(n) + ")");
    st.bind_all(params);
    while (st.step()) {
      core::CartItem item = read_cart_item_row(st);
      map[item.cart_id].push_back(std::move(item));
    }
  }
  return map;
}

std::vector<core::Cart> collect_cart_rows(Statement& query) {
  std::vector<core::Cart> carts;
  while (query.step()) carts.push_back(read_cart_row(query));
  return carts;
}

// ---- Lines and totals --------------------------------------------------------------------------

std::string generate_cart_number(const base::Clock& clock) {
  // The number has the form "CART-" + Unix milliseconds + "-" + 16 lowercase hex digits taken from
  // bytes 8 to 15 of a new version-4 UUID. For example, "CART-1234567890123-8f3a…". Byte 8 of such
  // a UUID carries variant bits, so the tail is not fully random.
  const int64_t millis = clock.now().unix_millis();
  const base::Uuid::Bytes bytes = base::Uuid::new_v4().bytes();
  uint64_t tail = 0;
  for (std::size_t i = 8; i < 16; ++i) tail = (tail << 8) | bytes[i];
  char hex[17];
  // %016llx pads the tail to 16 digits. The buffer has 17 bytes to hold the terminating NUL.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tail));
  return "CART-" + std::to_string(millis) + "-" + hex;
}

core::CartItem insert_cart_item(Connection& conn, const base::Uuid& cart_id,
                                const core::AddCartItem& in, const base::Clock& clock) {
  // Validated here too, because insert_cart passes its items straight in.
  check_new_line(in);
  core::CartItem item;
  item.id = base::Uuid::new_v4();
  item.cart_id = cart_id;
  item.product_id = in.product_id;
  item.variant_id = in.variant_id;
  item.sku = in.sku;
  item.name = in.name;
  item.description = in.description;
  item.image_url = in.image_url;
  item.quantity = in.quantity;
  item.unit_price = in.unit_price;
  item.original_price = in.original_price;
  item.weight = in.weight;
  // A line requires shipping unless told otherwise.
  item.requires_shipping = in.requires_shipping.value_or(true);
  item.metadata = in.metadata;
  // The first total uses only quantity and unit price, with no discount and no tax, matching the
  // '0' written for both columns.
  item.total = core::with_decimal_errors([&] {
    return core::cart_item_line_total(in.quantity, in.unit_price, std::nullopt, std::nullopt);
  });
  const base::Timestamp now = clock.now();
  item.created_at = now;
  item.updated_at = now;
  const SqlParam stamp = timestamp_param(now);
  execute(conn, kInsertItem,
          {uuid_param(item.id), uuid_param(cart_id), optional_uuid_param(item.product_id),
           optional_uuid_param(item.variant_id), item.sku, item.name,
           optional_text_param(item.description), optional_text_param(item.image_url),
           int64_t{item.quantity}, decimal_param(item.unit_price),
           optional_decimal_param(item.original_price), decimal_param(item.total),
           optional_decimal_param(item.weight), bool_param(item.requires_shipping),
           optional_text_param(optional_json_text(item.metadata)), stamp, stamp});
  return item;
}

void recalculate_cart_totals(Connection& conn, const base::Uuid& cart_id,
                             const base::Clock& clock) {
  const std::string id = cart_id.to_string();
  // Sums quantity × unit price − line discount over the stored lines. The line tax and the stored
  // line total are not used here.
  base::Decimal sum;
  {
    auto st = conn.prepare(
        "SELECT quantity, unit_price, discount_amount FROM cart_items WHERE cart_id = ?");
    st.bind_text(1, id);
    while (st.step()) {
      const int32_t quantity = read_int32_column(st, "quantity");
      const base::Decimal price =
          parse_decimal_field(read_text_column(st, "unit_price"), kItemLabel, "unit_price");
      const base::Decimal discount = parse_decimal_field(read_text_column(st, "discount_amount"),
                                                         kItemLabel, "discount_amount");
      core::with_decimal_errors(
          [&] { sum += price * base::Decimal::from_i64(quantity) - discount; });
    }
  }
  base::Decimal tax, shipping, discount;
  {
    auto st =
        conn.prepare("SELECT tax_amount, shipping_amount, discount_amount FROM carts WHERE id = ?");
    st.bind_text(1, id);
    // A missing cart is found only after the line scan, and it throws not_found.
    if (!st.step()) throw CommerceError::not_found();
    tax = parse_decimal_field(read_text_column(st, "tax_amount"), kCartLabel, "tax_amount");
    shipping =
        parse_decimal_field(read_text_column(st, "shipping_amount"), kCartLabel, "shipping_amount");
    discount =
        parse_decimal_field(read_text_column(st, "discount_amount"), kCartLabel, "discount_amount");
  }
  base::Decimal subtotal, grand;
  core::with_decimal_errors([&] {
    // For example, lines worth 19.99 with tax 1.60, shipping 5.99 and cart discount 30 give −2.42,
    // which the next line clamps to 0.
    subtotal = to_cents(sum);
    grand = to_cents(subtotal + tax + shipping - discount);
  });
  // A discount larger than the rest never stores a negative grand total.
  if (grand.is_negative()) grand = base::Decimal();
  execute(conn, "UPDATE carts SET subtotal = ?, grand_total = ?, updated_at = ? WHERE id = ?",
          {decimal_param(subtotal), decimal_param(grand), timestamp_param(clock.now()), id});
}

// ---- Checkout ----------------------------------------------------------------------------------

core::CheckoutResult checkout_cart_in_transaction(Connection& conn, const base::Uuid& cart_id,
                                                  bool x402, bool payment_captured,
                                                  const base::Clock& clock) {
  // Everything is read through the caller's transaction. An unknown cart throws
  // SqliteError::no_rows.
  core::Cart cart = load_cart_row(conn, cart_id.to_string());
  cart.items = load_cart_items(conn, cart_id);
  if (cart.status == core::CartStatus::kCompleted && cart.order_number && cart.order_id) {
    return checkout_result(cart, *cart.order_id, *cart.order_number);
  }
  switch (cart.status) {
    case core::CartStatus::kCompleted:
    case core::CartStatus::kAbandoned:
    case core::CartStatus::kCancelled:
    case core::CartStatus::kExpired:
      throw CommerceError::conflict("Cart cannot be checked out in status: " +
                                    std::string(core::enum_text(cart.status)));
    default:
      break;
  }
  if (!cart.is_ready_for_checkout()) {
    throw CommerceError::validation_error(
        "Cart is not ready for checkout - ensure items, customer info, and shipping address are "
        "set");
  }
  // The customer is resolved first, which may insert a guest, because the order needs its id.
  const base::Uuid customer_id = checkout_customer(conn, cart, clock);
  const core::CreateOrder input = order_from_cart(cart, customer_id);
  // The order input is validated even when an order already exists, so a cart that no longer makes
  // a valid order fails here.
  core::validate_new_order(input);
  // An order already made for this cart is reused instead of inserting a second one.
  std::optional<core::Order> order = find_order_by_cart_id(conn, cart_id);
  if (!order) order = insert_order_in_transaction(conn, cart_id, true, input, clock);
  // Only a pending or confirmed order can go on. Any other status throws as a transition to
  // confirmed.
  if (order->status != core::OrderStatus::kPending &&
      order->status != core::OrderStatus::kConfirmed) {
    throw CommerceError(CommerceError::InvalidOrderStatusTransition{
        std::string(core::enum_text(order->status)), "confirmed"});
  }
  // With payment captured the order becomes paid. Otherwise it keeps its own payment status.
  const core::PaymentStatus payment =
      payment_captured ? core::PaymentStatus::kPaid : order->payment_status;
  // The order is written, and its version bumped, only when its status or payment status actually
  // changes.
  if (order->status != core::OrderStatus::kConfirmed || order->payment_status != payment) {
    execute(conn,
            "UPDATE orders SET status = ?, payment_status = ?, updated_at = ?, version = version "
            "+ 1 WHERE id = ?",
            {std::string("confirmed"), std::string(core::enum_text(payment)),
             timestamp_param(clock.now()), uuid_param(order->id)});
  }
  // All three forms complete the cart and write the order and customer back. Captured payment also
  // sets payment_status to 'captured', and x402 additionally marks x402_status 'settled'.
  std::string_view sql =
      x402 ? "UPDATE carts SET status = 'completed', order_id = ?, order_number = ?,\n"
             "       payment_status = 'captured', x402_status = 'settled', completed_at = ?,\n"
             "       updated_at = ?, customer_id = ? WHERE id = ?"
      : payment_captured
          ? "UPDATE carts SET status = 'completed', order_id = ?, order_number = ?,\n"
            "       payment_status = 'captured', completed_at = ?, updated_at = ?, customer_id = "
            "? WHERE id = ?"
          : "UPDATE carts SET status = 'completed', order_id = ?, order_number = ?,\n"
            "       completed_at = ?, updated_at = ?, customer_id = ? WHERE id = ?";
  const SqlParam now = timestamp_param(clock.now());
  execute(conn, sql,
          {uuid_param(order->id), order->order_number, now, now, uuid_param(customer_id),
           uuid_param(cart_id)});
  // Total and currency come from the cart as it was read before this update.
  return checkout_result(cart, order->id, order->order_number);
}

// ---- Lifecycle ---------------------------------------------------------------------------------

core::Cart CartRepository::create(core::CreateCart input) {
  // The currency is checked before a transaction is opened.
  if (input.currency) core::validate_currency_code(input.currency->text());
  return with_immediate_transaction(
      *pool_, [&](Connection& conn) { return insert_cart(conn, input, *clock_); });
}

// The cart and its lines are read on one pooled connection. An unknown id gives nullopt.
std::optional<core::Cart> CartRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::Cart> {
    auto st = conn->prepare("SELECT * FROM carts WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    core::Cart cart = read_cart_row(st);
    cart.items = load_cart_items(*conn, cart.id);
    return cart;
  });
}

std::optional<core::Cart> CartRepository::get_by_number(const std::string& cart_number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::Cart> {
    auto st = conn->prepare("SELECT * FROM carts WHERE cart_number = ?");
    st.bind_text(1, cart_number);
    if (!st.step()) return std::nullopt;
    core::Cart cart = read_cart_row(st);
    cart.items = load_cart_items(*conn, cart.id);
    return cart;
  });
}

// The write methods above change no row for an unknown id and raise nothing, so their callers
// learn of it here as not_found.
core::Cart CartRepository::reread(const base::Uuid& id) {
  std::optional<core::Cart> cart = get(id);
  if (!cart) throw CommerceError::not_found();
  return std::move(*cart);
}

// now is taken once, before the connection. Discount fields are included here, unlike in the
// atomic batch update.
core::Cart CartRepository::update(const base::Uuid& id, core::UpdateCart input) {
  const base::Timestamp now = clock_->now();
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] { update_cart_in(*conn, id, input, now, true); });
  }
  return reread(id);
}

// Lines are deleted before their cart, in one transaction. An unknown id deletes nothing and
// raises nothing.
void CartRepository::delete_cart(const base::Uuid& id) {
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string text = id.to_string();
    execute(conn, "DELETE FROM cart_items WHERE cart_id = ?", {text});
    execute(conn, "DELETE FROM carts WHERE id = ?", {text});
  });
}

// ---- Lines -------------------------------------------------------------------------------------

core::CartItem CartRepository::add_item(const base::Uuid& cart_id, core::AddCartItem item) {
  // Rejects bad input before a transaction is opened. insert_cart_item checks again inside.
  check_new_line(item);
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    core::CartItem line = insert_cart_item(conn, cart_id, item, *clock_);
    recalculate_cart_totals(conn, cart_id, *clock_);
    return line;
  });
}

core::CartItem CartRepository::update_item(const base::Uuid& item_id, core::UpdateCartItem in) {
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    const std::string id = item_id.to_string();
    // Looked up first, so an unknown line is not_found before its input is validated.
    const std::string cart_text = cart_id_text_of_item(conn, id);
    // A negative quantity is rejected. The message carries the line's name, read separately.
    if (in.quantity && *in.quantity < 0) {
      auto st = conn.prepare("SELECT name FROM cart_items WHERE id = ?");
      st.bind_text(1, id);
      const std::string name = st.step() ? read_text_column(st, "name") : std::string();
      throw CommerceError::validation_error("Item quantity must be positive, got " +
                                            std::to_string(*in.quantity) + " for '" + name + "'");
    }
    if ((in.unit_price && in.unit_price->is_negative()) ||
        (in.discount_amount && in.discount_amount->is_negative())) {
      throw CommerceError::validation_error("Price cannot be negative");
    }
    // Only the fields given are changed, and updated_at always is.
    std::string sql = "UPDATE cart_items SET updated_at = ?";
    std::vector<SqlParam> params{timestamp_param(now)};
    if (in.quantity) {
      sql += ", quantity = ?";
      params.push_back(int_param(*in.quantity));
    }
    if (in.unit_price) {
      sql += ", unit_price = ?";
      params.push_back(decimal_param(*in.unit_price));
    }
    if (in.discount_amount) {
      sql += ", discount_amount = ?";
      params.push_back(decimal_param(*in.discount_amount));
    }
    if (in.metadata) {
      sql += ", metadata = ?";
      params.emplace_back(json::write_compact(*in.metadata));
    }
    sql += " WHERE id = ?";
    params.emplace_back(id);
    execute(conn, sql, params);
    // The line total is recomputed from the row after the update, so fields not given keep their
    // stored values in the sum.
    base::Decimal total;
    {
      auto st = conn.prepare(
          "SELECT quantity, unit_price, discount_amount, tax_amount FROM cart_items WHERE id = ?");
      st.bind_text(1, id);
      if (!st.step()) throw CommerceError::not_found();
      const int32_t quantity = read_int32_column(st, "quantity");
      const base::Decimal price =
          parse_decimal_field(read_text_column(st, "unit_price"), kItemLabel, "unit_price");
      const base::Decimal discount = parse_decimal_field(read_text_column(st, "discount_amount"),
                                                         kItemLabel, "discount_amount");
      const base::Decimal tax =
          parse_decimal_field(read_text_column(st, "tax_amount"), kItemLabel, "tax_amount");
      total = core::with_decimal_errors(
          [&] { return core::cart_item_line_total(quantity, price, discount, tax); });
    }
    execute(conn, "UPDATE cart_items SET total = ? WHERE id = ?", {decimal_param(total), id});
    // The cart id read before the update is parsed back into a Uuid, so the owning cart can be
    // recalculated.
    recalculate_cart_totals(conn, parse_uuid_field(cart_text, kItemLabel, "cart_id"), *clock_);
    // The line is read back inside the same transaction, so it reflects the new total.
    return get_cart_item_by_id(conn, item_id);
  });
}

void CartRepository::remove_item(const base::Uuid& item_id) {
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string id = item_id.to_string();
    // An unknown line throws not_found before anything is deleted.
    const std::string cart_text = cart_id_text_of_item(conn, id);
    execute(conn, "DELETE FROM cart_items WHERE id = ?", {id});
    recalculate_cart_totals(conn, parse_uuid_field(cart_text, kItemLabel, "cart_id"), *clock_);
  });
}

std::vector<core::CartItem> CartRepository::get_items(const base::Uuid& cart_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return load_cart_items(*conn, cart_id); });
}

void CartRepository::clear_items(const base::Uuid& cart_id) {
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "DELETE FROM cart_items WHERE cart_id = ?", {uuid_param(cart_id)});
    // An unknown cart makes the recalculation throw not_found inside the transaction.
    recalculate_cart_totals(conn, cart_id, *clock_);
  });
}

// Reads and the update in one write transaction, so the stored totals always match the lines
// they were computed from.
core::Cart CartRepository::recalculate(const base::Uuid& id) {
  with_immediate_transaction(
      *pool_, [&](Connection& conn) { recalculate_cart_totals(conn, id, *clock_); });
  // The cart is read after the transaction ends, on a fresh connection.
  return reread(id);
}

// ---- Addresses, shipping, payment and tax ------------------------------------------------------

core::Cart CartRepository::set_shipping_address(const base::Uuid& id,
                                                const core::CartAddress& address) {
  // The JSON is built before a connection is taken.
  const std::string json_text = cart_address_to_json(address);
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn, "UPDATE carts SET shipping_address = ?, updated_at = ? WHERE id = ?",
              {json_text, timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return reread(id);
}

core::Cart CartRepository::set_billing_address(const base::Uuid& id,
                                               const core::CartAddress& address) {
  const std::string json_text = cart_address_to_json(address);
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // Setting a billing address of its own also clears billing_same_as_shipping.
      execute(*conn,
              "UPDATE carts SET billing_address = ?, billing_same_as_shipping = 0, updated_at = ? "
              "WHERE id = ?",
              {json_text, timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return reread(id);
}

core::Cart CartRepository::set_shipping(const base::Uuid& id, core::SetCartShippingInput in) {
  // The method, carrier and amount are all replaced. Missing ones become NULL or, for the amount,
  // zero. Then the cart is recalculated, because shipping counts toward the grand total.
  const std::string json_text = cart_address_to_json(in.address);
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE carts SET shipping_address = ?, shipping_method = ?, shipping_carrier = ?,\n"
              "       shipping_amount = ?, updated_at = ? WHERE id = ?",
              {json_text, optional_text_param(in.shipping_method),
               optional_text_param(in.shipping_carrier),
               decimal_param(in.shipping_amount.value_or(base::Decimal())),
               timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return recalculate(id);
}

std::vector<core::ShippingRate> CartRepository::get_shipping_rates(const base::Uuid& /*id*/) {
  // Builds an amount with two decimal places, so cents(599) is 5.99.
  auto cents = [](int64_t value) { return *base::Decimal::from_parts(value, 2, false); };
  // The same fixed list for every cart. The id is not read.
  return {
      {"standard", "USPS", "Ground", "Standard shipping (5-7 business days)", cents(599),
       *core::parse_currency_code("USD"), 7, std::nullopt},
      {"express", "UPS", "Express", "Express shipping (2-3 business days)", cents(1499),
       *core::parse_currency_code("USD"), 3, std::nullopt},
      {"overnight", "FedEx", "Overnight", "Next business day delivery", cents(2999),
       *core::parse_currency_code("USD"), 1, std::nullopt},
  };
}

core::Cart CartRepository::set_payment(const base::Uuid& id, core::SetCartPaymentInput in) {
  // An absent billing address goes in as NULL, so COALESCE keeps the stored one.
  const std::optional<std::string> billing = optional_address_json(in.billing_address);
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE carts SET payment_method = ?, payment_token = ?, payment_status = "
              "'method_selected',\n"
              "       billing_address = COALESCE(?, billing_address), updated_at = ? WHERE id = ?",
              {in.payment_method, optional_text_param(in.payment_token),
               optional_text_param(billing), timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return reread(id);
}

core::Cart CartRepository::set_tax(const base::Uuid& id, const base::Decimal& tax_amount) {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn, "UPDATE carts SET tax_amount = ?, updated_at = ? WHERE id = ?",
              {decimal_param(tax_amount), timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  // Tax is part of the grand total, so the cart is recalculated.
  return recalculate(id);
}

// ---- Coupons -----------------------------------------------------------------------------------

core::Cart CartRepository::apply_discount(const base::Uuid& id, const std::string& coupon_code) {
  // The discount is based on the cart's stored subtotal as it is read here.
  const std::optional<core::Cart> cart = get(id);
  if (!cart) throw core::CommerceError::not_found();
  // Uses the same pool and clock as this repository.
  PromotionRepository promotions(pool_, *clock_);
  const std::optional<core::Coupon> coupon = promotions.get_coupon_by_code(coupon_code);
  if (!coupon) {
    throw core::CommerceError::validation_error("Invalid coupon code: " + coupon_code);
  }
  const std::optional<core::Promotion> promotion = promotions.get(coupon->promotion_id);
  if (!promotion) throw core::CommerceError::validation_error("Promotion not found");
  // Computed in full before anything is written: an amount beyond the decimal range fails here.
  const base::Decimal discount = core::with_decimal_errors([&] {
    const base::Decimal zero;
    const base::Decimal& subtotal = cart->subtotal;
    base::Decimal amount = zero;
    switch (promotion->promotion_type) {
      case core::PromotionType::kPercentageOff:
        // The subtotal is multiplied by percentage_off as stored. For example, 80 × 0.25 = 20, and
        // a max_discount_amount of 15 cuts that to 15.
        amount = subtotal * promotion->percentage_off.value_or(zero);
        if (promotion->max_discount_amount && amount > *promotion->max_discount_amount) {
          amount = *promotion->max_discount_amount;
        }
        break;
      case core::PromotionType::kFixedAmountOff:
        // A fixed amount never exceeds the subtotal, so 50 off a 30 subtotal gives 30.
        amount = promotion->fixed_amount_off.value_or(zero);
        if (amount > subtotal) amount = subtotal;
        break;
      default:
        // Any other promotion type gives no discount.
        break;
    }
    // A zero amount of any scale is returned as the plain zero value.
    return amount.is_zero() ? zero : amount;
  });
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // The coupon code, the amount and the promotion's name are written together, then the totals
      // are recalculated.
      execute(*conn,
              "UPDATE carts SET coupon_code = ?, discount_amount = ?, discount_description = ?, "
              "updated_at = ? WHERE id = ?",
              {coupon_code, decimal_param(discount), promotion->name,
               timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return recalculate(id);
}

core::Cart CartRepository::remove_discount(const base::Uuid& id) {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // Clears the coupon and resets the discount to '0'. The recalculation then restores the
      // grand total.
      execute(*conn,
              "UPDATE carts SET coupon_code = NULL, discount_amount = '0', discount_description = "
              "NULL,\nupdated_at = ? WHERE id = ?",
              {timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return recalculate(id);
}

// ---- Checkout and status -----------------------------------------------------------------------

core::Cart CartRepository::mark_ready_for_payment(const base::Uuid& id) {
  const core::Cart cart = reread(id);
  // Only an open cart with everything set for checkout may move on.
  const bool open = cart.status == core::CartStatus::kActive ||
                    cart.status == core::CartStatus::kReadyForPayment ||
                    cart.status == core::CartStatus::kPaymentPending;
  if (!open || !cart.is_ready_for_checkout()) {
    throw CommerceError::validation_error("Cart is not ready for checkout");
  }
  bool moved = false;
  {
    PooledConnection conn = take_connection(*pool_);
    // The status condition sits in the statement, so a checkout that completed the cart
    // meanwhile (another process) is never undone.
    mapped([&] {
      execute(*conn,
              "UPDATE carts SET status = 'ready_for_payment', updated_at = ? WHERE id = ? AND\n"
              "       lower(status) IN ('active', 'ready_for_payment', 'readyforpayment',\n"
              "                         'payment_pending', 'paymentpending')",
              {timestamp_param(clock_->now()), uuid_param(id)});
      // No change means the status moved away between the reread and this update, or the row is
      // gone.
      moved = conn->changes() > 0;
    });
  }
  if (!moved) throw CommerceError::validation_error("Cart is not ready for checkout");
  return reread(id);
}

core::Cart CartRepository::begin_checkout(const base::Uuid& id) {
  // Written unconditionally through set_status, with no check of the current status.
  return set_status(id, "UPDATE carts SET status = 'payment_pending', updated_at = ? WHERE id = ?");
}

core::CheckoutResult CartRepository::complete(const base::Uuid& id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // No capture: the order keeps its payment status, and the cart's payment_status is left as it
    // is.
    return checkout_cart_in_transaction(conn, id, false, false, *clock_);
  });
}

core::CheckoutResult CartRepository::complete_with_payment(const base::Uuid& id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // The order becomes paid, and the cart's payment_status becomes 'captured'.
    return checkout_cart_in_transaction(conn, id, false, true, *clock_);
  });
}

// sql must have exactly two placeholders, updated_at first and then id. An unknown id surfaces as
// not_found from reread.
core::Cart CartRepository::set_status(const base::Uuid& id, std::string_view sql) {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] { execute(*conn, sql, {timestamp_param(clock_->now()), uuid_param(id)}); });
  }
  return reread(id);
}

core::Cart CartRepository::cancel(const base::Uuid& id) {
  // Like abandon and expire, written unconditionally through set_status.
  return set_status(id, "UPDATE carts SET status = 'cancelled', updated_at = ? WHERE id = ?");
}

core::Cart CartRepository::abandon(const base::Uuid& id) {
  return set_status(id, "UPDATE carts SET status = 'abandoned', updated_at = ? WHERE id = ?");
}

core::Cart CartRepository::expire(const base::Uuid& id) {
  return set_status(id, "UPDATE carts SET status = 'expired', updated_at = ? WHERE id = ?");
}

core::Cart CartRepository::reserve_inventory(const base::Uuid& id) {
  // The hold ends 900 seconds after now, and an overflow of the timestamp fails before any write.
  // updated_at takes a second, slightly later reading of the clock.
  const std::optional<base::Timestamp> until = clock_->now().checked_add_seconds(kHoldSeconds);
  if (!until) throw CommerceError::validation_error("Cart expiry is out of range");
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE carts SET inventory_reserved = 1, reservation_expires_at = ?, updated_at = "
              "? WHERE id = ?",
              {timestamp_param(*until), timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  return reread(id);
}

core::Cart CartRepository::release_inventory(const base::Uuid& id) {
  // Reuses set_status because this statement has the same two placeholders.
  return set_status(id,
                    "UPDATE carts SET inventory_reserved = 0, reservation_expires_at = NULL, "
                    "updated_at = ? WHERE id = ?");
}

// ---- Listing -----------------------------------------------------------------------------------

std::vector<core::Cart> CartRepository::list(const core::CartFilter& f) {
  // WHERE 1=1 lets every filter append " AND …". params grows in the same order as the
  // placeholders.
  std::string sql = "SELECT * FROM carts WHERE 1=1";
  std::vector<SqlParam> params;
  if (f.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*f.customer_id));
  }
  if (f.customer_email) {
    sql += " AND customer_email = ?";
    params.emplace_back(*f.customer_email);
  }
  if (f.status) {
    sql += " AND status = ?";
    params.emplace_back(std::string(core::enum_text(*f.status)));
  }
  if (f.has_items) {
    // Each cart's own lines are looked up by key (cart_id is never null).
    sql += *f.has_items
               ? " AND EXISTS (SELECT 1 FROM cart_items WHERE cart_items.cart_id = carts.id)"
               : " AND NOT EXISTS (SELECT 1 FROM cart_items WHERE cart_items.cart_id = carts.id)";
  }
  // Only true adds a condition. Combined with a different status filter, it matches no cart.
  if (f.is_abandoned.value_or(false)) sql += " AND status = 'abandoned'";
  if (f.created_after) {
    sql += " AND created_at >= ?";
    params.push_back(timestamp_param(*f.created_after));
  }
  if (f.created_before) {
    sql += " AND created_at <= ?";
    params.push_back(timestamp_param(*f.created_before));
  }
  // Newest first, then any limit and offset the filter gives.
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, f.limit, f.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    // The rows are read first, then their lines in batched loads on the same connection.
    std::vector<core::Cart> carts = collect_cart_rows(st);
    attach_items(*conn, carts);
    return carts;
  });
}

// Goes through list, so the default ordering and paging apply.
std::vector<core::Cart> CartRepository::for_customer(const base::Uuid& customer_id) {
  core::CartFilter filter;
  filter.customer_id = customer_id;
  return list(filter);
}

std::vector<core::Cart> CartRepository::get_abandoned() {
  core::CartFilter filter;
  filter.status = core::CartStatus::kAbandoned;
  return list(filter);
}

// Marks active carts whose expiry has passed and leaves updated_at unchanged.
std::vector<core::Cart> CartRepository::expire_stale() {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE carts SET status = 'expired' WHERE status = 'active' AND expires_at IS NOT "
              "NULL AND expires_at < ?",
              {timestamp_param(clock_->now())});
    });
  }
  core::CartFilter filter;
  filter.status = core::CartStatus::kExpired;
  // Returns every expired cart that list yields, not only those expired just now.
  return list(filter);
}

// Only the customer and status filters count here. Every other CartFilter field is ignored.
uint64_t CartRepository::count(const core::CartFilter& f) {
  std::string sql = "SELECT COUNT(*) FROM carts WHERE 1=1";
  std::vector<SqlParam> params;
  if (f.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*f.customer_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.emplace_back(std::string(core::enum_text(*f.status)));
  }
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return static_cast<uint64_t>(query_int64(*conn, sql, params)); });
}

// ---- Batches -----------------------------------------------------------------------------------

BatchResult<core::Cart> CartRepository::create_batch(std::vector<core::CreateCart> inputs) {
  // Each input goes through create on its own. Inputs are moved out, so the vector is consumed.
  return run_per_item<core::Cart>(
      inputs.size(), [&](std::size_t i) { return create(std::move(inputs[i])); }, no_batch_id);
}

std::vector<core::Cart> CartRepository::create_batch_atomic(std::vector<core::CreateCart> inputs) {
  // All carts are inserted through run_atomic on one connection. insert_cart validates the
  // currency, since create is bypassed.
  return run_atomic<core::Cart>(*pool_, inputs, [&](Connection& conn, const auto& input) {
    return insert_cart(conn, input, *clock_);
  });
}

BatchResult<core::Cart> CartRepository::update_batch(
    std::vector<std::pair<base::Uuid, core::UpdateCart>> updates) {
  return run_per_item<core::Cart>(
      updates.size(),
      [&](std::size_t i) { return update(updates[i].first, std::move(updates[i].second)); },
      batch_pair_id_of(updates));
}

std::vector<core::Cart> CartRepository::update_batch_atomic(
    std::vector<std::pair<base::Uuid, core::UpdateCart>> updates) {
  std::vector<core::Cart> carts =
      run_atomic<core::Cart>(*pool_, updates, [&](Connection& conn, const auto& update) {
        // Discount fields are left out. No change means an unknown id, which throws not_found and
        // stops the whole batch.
        update_cart_in(conn, update.first, update.second, clock_->now(), false);
        if (conn.changes() == 0) throw CommerceError::not_found();
        // Rows are read without lines. The lines are attached after the transaction in one batched
        // load.
        return load_cart_row(conn, update.first.to_string());
      });
  // An empty result needs no connection.
  if (carts.empty()) return carts;
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { attach_items(*conn, carts); });
  return carts;
}

BatchResult<base::Uuid> CartRepository::delete_batch(std::vector<base::Uuid> ids) {
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        // Each delete runs in its own transaction, and its id is the item's result.
        delete_cart(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void CartRepository::delete_batch_atomic(std::vector<base::Uuid> ids) {
  // The size check runs before the empty shortcut. Then lines and carts are deleted with the same
  // IN list, lines first, in one transaction.
  check_batch_size(ids.size());
  if (ids.empty()) return;
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::vector<SqlParam> params = id_params(ids);
    const std::string in = sql_placeholders(ids.size());
    execute(conn, std::string("DELETE FROM cart_items WHERE cart_id IN (").append(in).append(")"),
            params);
    execute(conn, std::string("DELETE FROM carts WHERE id IN (").append(in).append(")"), params);
  });
}

// Unknown ids are left out, and an id given twice yields one cart. The order is whatever the store
// returns.
std::vector<core::Cart> CartRepository::get_batch(const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM carts WHERE id IN (" + sql_placeholders(ids.size()) +
                            ")");
    st.bind_all(id_params(ids));
    std::vector<core::Cart> carts = collect_cart_rows(st);
    attach_items(*conn, carts);
    return carts;
  });
}

}  // namespace veltrane::db
