/*
 * Stores agent-to-agent quotes and purchases in the a2a_quotes and a2a_purchases tables and reads
 * them back into core types. Row readers convert each column and report a malformed stored value
 * as a SqliteError conversion failure naming the column. The quoted item list is kept as one JSON
 * array text, written by quoted_items_json and read by parse_quoted_items. Status changes re-read
 * the row, check the transition and then run an UPDATE guarded by the status just read, looping
 * when another writer got there first. A purchase made from a quote checks and marks that quote
 * inside one write transaction, and every write finishes by re-reading the row so callers get its
 * stored form.
 */
#include "db/repos/a2a.h"

#include <limits>
#include <stdexcept>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/carts.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::A2APurchaseStatus;
using core::A2AQuoteStatus;
using core::CommerceError;
namespace json = base::json;

// Labels passed to the parse helpers and used in conversion error texts to name the table a bad
// value came from.
constexpr std::string_view kQuoteLabel = "a2a_quote";
constexpr std::string_view kPurchaseLabel = "a2a_purchase";

// Item-parsing failures are plain std::runtime_error; read_items_column catches std::exception and
// turns them into a column error, so these messages surface only through that path.
[[noreturn]] void item_fault(std::string message) {
  throw std::runtime_error(std::move(message));
}

// Reads a JSON integer into [low, high], accepting both the unsigned and signed forms the JSON
// value may hold; any other JSON type is an "invalid type" fault, an out-of-range number an
// "invalid value" fault. `type` and `key` appear only in messages.
std::int64_t json_integer(const json::Value& v, std::string_view key, std::int64_t low,
                          std::int64_t high, std::string_view type) {
  std::optional<std::int64_t> value;
  // An unsigned value above `high` leaves `value` empty, so it falls into the range fault below;
  // e.g. 5000000000 for a u32 line_number exceeds 4294967295 and is rejected. The cast of `high`
  // is sound here because every caller passes a non-negative `high`.
  if (const auto* u = v.if_unsigned()) {
    if (*u <= static_cast<std::uint64_t>(high)) value = static_cast<std::int64_t>(*u);
  } else if (const auto* s = v.if_signed()) {
    value = *s;
  } else {
    item_fault("invalid type: " + json::describe(v) + ", expected " + std::string(type) + " for `" +
               std::string(key) + "`");
  }
  // Signed values are range-checked here: a line_number of -1 is below low 0 and fails, while a
  // quantity of -3 lies inside the i32 range and is accepted.
  if (!value || *value < low || *value > high) {
    item_fault("invalid value: " + json::describe(v) + ", expected " + std::string(type) +
               " for `" + std::string(key) + "`");
  }
  return *value;
}

// Accepts a decimal as a string (the form quoted_items_json writes), an unsigned or signed
// integer, or a double; a string that fails Decimal::parse reports the parser's own error text.
base::Decimal json_decimal(const json::Value& v, std::string_view key) {
  std::optional<base::Decimal> d;
  if (const auto* s = v.if_string()) {
    std::string error;
    d = base::Decimal::parse(*s, &error);
    if (!d) item_fault("invalid decimal for `" + std::string(key) + "`: " + error);
  } else if (const auto* u = v.if_unsigned()) {
    d = base::Decimal::from_u64(*u);
  } else if (const auto* i = v.if_signed()) {
    d = base::Decimal::from_i64(*i);
  } else if (const auto* f = v.if_double()) {
    // Conversion from a double can fail, in which case the fault carries no further detail.
    d = base::Decimal::from_double(*f);
    if (!d) item_fault("invalid decimal for `" + std::string(key) + "`");
  } else {
    item_fault("invalid type: " + json::describe(v) + ", expected a decimal for `" +
               std::string(key) + "`");
  }
  return *d;
}

// Returns the JSON string's contents, or faults naming `key` for any other JSON type.
std::string json_string(const json::Value& v, std::string_view key) {
  if (const auto* s = v.if_string()) return *s;
  item_fault("invalid type: " + json::describe(v) + ", expected a string for `" + std::string(key) +
             "`");
}

// Builds one QuotedItem from a JSON object by first indexing the eight known keys, then checking
// required ones and converting each field with the json_* helpers.
core::QuotedItem read_item(const json::Value& v) {
  const auto* object = v.if_object();
  if (object == nullptr) {
    item_fault("invalid type: " + json::describe(v) + ", expected struct QuotedItem");
  }
  static constexpr std::string_view kKeys[] = {"line_number",  "sku",           "name",
                                               "quantity",     "unit_price",    "total",
                                               "availability", "lead_time_days"};
  // found[k] holds the value for kKeys[k]; members whose key is not one of the eight are skipped,
  // while a key seen twice is a fault.
  const json::Value* found[8] = {};
  for (const auto& member : *object) {
    for (std::size_t k = 0; k < 8; ++k) {
      if (member.key != kKeys[k]) continue;
      if (found[k]) item_fault("duplicate field `" + member.key + "`");
      found[k] = &member.value;
    }
  }
  // Positions 1 (sku) and 7 (lead_time_days) may be absent; all other fields are required.
  for (std::size_t k : {0, 2, 3, 4, 5, 6}) {
    if (!found[k]) item_fault("missing field `" + std::string(kKeys[k]) + "`");
  }
  core::QuotedItem item;
  item.line_number = static_cast<std::uint32_t>(
      json_integer(*found[0], "line_number", 0, std::numeric_limits<std::uint32_t>::max(), "u32"));
  // An explicit JSON null for sku is treated the same as an absent key and leaves item.sku empty;
  // lead_time_days below follows the same rule.
  if (found[1] && !found[1]->is_null()) item.sku = json_string(*found[1], "sku");
  item.name = json_string(*found[2], "name");
  item.quantity = static_cast<std::int32_t>(
      json_integer(*found[3], "quantity", std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max(), "i32"));
  item.unit_price = json_decimal(*found[4], "unit_price");
  item.total = json_decimal(*found[5], "total");
  const std::string availability = json_string(*found[6], "availability");
  // The availability text must match an enum spelling exactly, otherwise the item is rejected as
  // an unknown variant.
  auto parsed = core::match_enum_text<core::QuoteAvailability>(availability);
  if (!parsed) item_fault("unknown variant `" + availability + "` for `availability`");
  item.availability = *parsed;
  if (found[7] && !found[7]->is_null()) {
    item.lead_time_days = static_cast<std::int32_t>(
        json_integer(*found[7], "lead_time_days", std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max(), "i32"));
  }
  return item;
}

// Parses the stored items text; any exception from parsing goes to throw_json_column_error
// together with the raw text, the table label and the column name "items".
std::vector<core::QuotedItem> read_items_column(const std::string& text, std::string_view label) {
  try {
    return parse_quoted_items(text);
  } catch (const std::exception& e) {
    throw_json_column_error(text, label, "items", e);
  }
}

// Reads the status column and requires an exact enum spelling; anything else is a SqliteError
// conversion failure at the status column's index, naming the label and the enum kind.
template <core::DomainEnum E>
E read_exact_status(const Statement& row, std::string_view label, std::string_view kind) {
  const std::string text = read_text_column(row, "status");
  if (auto s = core::match_enum_text<E>(text)) return *s;
  throw SqliteError::conversion(
      row.column_index("status"), StoredType::Text,
      "Invalid " + std::string(label) + ".status for " + std::string(kind) + ": '" + text + "'");
}

// Reads an optional payment enum column: SQL NULL gives nullopt, and unparsable text is a
// conversion failure that appends parse_enum's error message. The message always names a2a_quote,
// as only quote rows call this.
template <core::DomainEnum E>
std::optional<E> read_optional_x402(const Statement& row, std::string_view column,
                                    std::string_view kind) {
  auto text = read_optional_text_column(row, column);
  if (!text) return std::nullopt;
  auto parsed = core::parse_enum<E>(*text);
  if (parsed.value) return *parsed.value;
  throw SqliteError::conversion(row.column_index(column), StoredType::Text,
                                "Invalid a2a_quote." + std::string(column) + " for " +
                                    std::string(kind) + ": '" + *text + "' - " + parsed.error);
}

// Maps a SELECT * row of a2a_quotes to an A2AQuote by column name, so column order in the table
// does not matter; the first column that fails to convert aborts the whole row with its error.
core::A2AQuote read_quote_row(const Statement& row) {
  core::A2AQuote q;
  q.id = parse_uuid_text(read_text_column(row, "id"), kQuoteLabel, "id");
  q.quote_number = read_text_column(row, "quote_number");
  q.status = read_exact_status<A2AQuoteStatus>(row, kQuoteLabel, "quote_status");
  q.buyer_agent_id =
      parse_uuid_text(read_text_column(row, "buyer_agent_id"), kQuoteLabel, "buyer_agent_id");
  q.seller_agent_id =
      parse_uuid_text(read_text_column(row, "seller_agent_id"), kQuoteLabel, "seller_agent_id");
  q.items = read_items_column(read_text_column(row, "items"), kQuoteLabel);
  q.subtotal = parse_decimal_text(read_text_column(row, "subtotal"), kQuoteLabel, "subtotal");
  q.tax_amount = parse_decimal_text(read_text_column(row, "tax_amount"), kQuoteLabel, "tax_amount");
  q.shipping_amount =
      parse_decimal_text(read_text_column(row, "shipping_amount"), kQuoteLabel, "shipping_amount");
  q.discount_amount =
      parse_decimal_text(read_text_column(row, "discount_amount"), kQuoteLabel, "discount_amount");
  q.total = parse_decimal_text(read_text_column(row, "total"), kQuoteLabel, "total");
  q.currency = read_currency_column(row);
  q.payment_network = read_optional_x402<core::X402Network>(row, "payment_network", "x402_network");
  q.payment_asset = read_optional_x402<core::X402Asset>(row, "payment_asset", "x402_asset");
  // The shipping address is optional JSON text; it is decoded with the cart address reader and
  // reported against this table's label.
  q.shipping_address = parse_cart_address_json(read_optional_text_column(row, "shipping_address"),
                                               kQuoteLabel, "shipping_address");
  q.valid_until =
      parse_datetime_value(read_text_column(row, "valid_until"), kQuoteLabel, "valid_until");
  q.purchase_id = parse_optional_uuid_text(read_optional_text_column(row, "purchase_id"),
                                           kQuoteLabel, "purchase_id");
  q.payment_intent_id = parse_optional_uuid_text(
      read_optional_text_column(row, "payment_intent_id"), kQuoteLabel, "payment_intent_id");
  q.notes = read_optional_text_column(row, "notes");
  q.metadata = read_optional_text_column(row, "metadata");
  q.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kQuoteLabel, "created_at");
  q.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kQuoteLabel, "updated_at");
  return q;
}

// Reads an optional rating column; NULL gives nullopt and any integer outside 0 to 5 is a
// conversion failure, e.g. a stored 7 fails with "expected 0-5".
std::optional<std::uint8_t> read_rating(const Statement& row, std::string_view column) {
  auto value = read_optional_integer_column(row, column);
  if (!value) return std::nullopt;
  if (*value < 0 || *value > 5) {
    throw SqliteError::conversion(row.column_index(column), StoredType::Integer,
                                  "Invalid a2a_purchase." + std::string(column) + " '" +
                                      std::to_string(*value) + "': expected 0-5");
  }
  return static_cast<std::uint8_t>(*value);
}

// Maps a SELECT * row of a2a_purchases to an A2APurchase by column name; delivered_at and
// delivery_confirmed_at are optional timestamps, created_at and updated_at are required.
core::A2APurchase read_purchase_row(const Statement& row) {
  core::A2APurchase p;
  p.id = parse_uuid_text(read_text_column(row, "id"), kPurchaseLabel, "id");
  p.buyer_agent_id =
      parse_uuid_text(read_text_column(row, "buyer_agent_id"), kPurchaseLabel, "buyer_agent_id");
  p.seller_agent_id =
      parse_uuid_text(read_text_column(row, "seller_agent_id"), kPurchaseLabel, "seller_agent_id");
  p.purchase_number = read_text_column(row, "purchase_number");
  p.status = read_exact_status<A2APurchaseStatus>(row, kPurchaseLabel, "purchase_status");
  // The four optional id columns share one parser: each pair names the field to fill and the
  // column to read, and that column name is also the one reported on a bad value.
  for (auto [field, column] :
       {std::pair{&p.quote_id, "quote_id"}, std::pair{&p.cart_id, "cart_id"},
        std::pair{&p.order_id, "order_id"}, std::pair{&p.payment_intent_id, "payment_intent_id"}}) {
    *field =
        parse_optional_uuid_text(read_optional_text_column(row, column), kPurchaseLabel, column);
  }
  p.items = read_items_column(read_text_column(row, "items"), kPurchaseLabel);
  p.total = parse_decimal_text(read_text_column(row, "total"), kPurchaseLabel, "total");
  p.currency = read_currency_column(row);
  p.fulfillment_type = read_optional_text_column(row, "fulfillment_type");
  p.tracking_info = read_optional_text_column(row, "tracking_info");
  p.delivery_confirmation_signature =
      read_optional_text_column(row, "delivery_confirmation_signature");
  p.buyer_feedback = read_optional_text_column(row, "buyer_feedback");
  p.seller_feedback = read_optional_text_column(row, "seller_feedback");
  p.notes = read_optional_text_column(row, "notes");
  p.metadata = read_optional_text_column(row, "metadata");
  p.delivered_at = parse_optional_datetime_value(read_optional_text_column(row, "delivered_at"),
                                                 kPurchaseLabel, "delivered_at");
  p.delivery_confirmed_at =
      parse_optional_datetime_value(read_optional_text_column(row, "delivery_confirmed_at"),
                                    kPurchaseLabel, "delivery_confirmed_at");
  p.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kPurchaseLabel, "created_at");
  p.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kPurchaseLabel, "updated_at");
  p.buyer_rating = read_rating(row, "buyer_rating");
  p.seller_rating = read_rating(row, "seller_rating");
  return p;
}

// The stored text of a status, the same spelling read_exact_status accepts back.
std::string status_text(A2AQuoteStatus s) {
  return std::string(core::enum_text(s));
}
std::string status_text(A2APurchaseStatus s) {
  return std::string(core::enum_text(s));
}

// "1=1" and the shared conditions of the quote and purchase lists.
struct Conditions {
  // Starts as "1=1" so every added condition can be prefixed with " AND " without a special first
  // case.
  std::string where = "1=1";
  std::vector<SqlParam> params;
  // Appends one condition with a single placeholder and its value; params stay in the same order
  // as the placeholders in `where`.
  void add(const char* condition, const std::string& value) {
    where += " AND ";
    where += condition;
    params.emplace_back(value);
  }
  // Appends the LIMIT and OFFSET values after the filter values, matching the " LIMIT ? OFFSET ?"
  // that the list queries put after the WHERE clause; count queries skip this so their params
  // match their placeholders.
  void page(std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
    // An absent limit means 100 and any limit is capped at 1000: a limit of 5000 becomes 1000, a
    // limit of 20 stays 20; an absent offset is 0.
    const int64_t l = std::min<std::uint32_t>(limit.value_or(100), 1000);
    const int64_t o = offset.value_or(0);
    params.reserve(params.size() + 2);
    params.emplace_back(l);
    params.emplace_back(o);
  }
};

// Each filter field that is set adds one condition; with no field set the clause is just "1=1" and
// matches every quote. Date bounds are inclusive on both ends.
Conditions quote_conditions(const core::A2AQuoteFilter& f) {
  Conditions c;
  if (f.buyer_agent_id) c.add("buyer_agent_id = ?", f.buyer_agent_id->to_string());
  if (f.seller_agent_id) c.add("seller_agent_id = ?", f.seller_agent_id->to_string());
  if (f.status) c.add("status = ?", status_text(*f.status));
  if (f.created_from) c.add("created_at >= ?", datetime_to_rfc3339(*f.created_from));
  if (f.created_to) c.add("created_at <= ?", datetime_to_rfc3339(*f.created_to));
  return c;
}

Conditions purchase_conditions(const core::A2APurchaseFilter& f) {
  Conditions c;
  if (f.buyer_agent_id) c.add("buyer_agent_id = ?", f.buyer_agent_id->to_string());
  if (f.seller_agent_id) c.add("seller_agent_id = ?", f.seller_agent_id->to_string());
  if (f.status) c.add("status = ?", status_text(*f.status));
  if (f.order_id) c.add("order_id = ?", f.order_id->to_string());
  if (f.created_from) c.add("created_at >= ?", datetime_to_rfc3339(*f.created_from));
  if (f.created_to) c.add("created_at <= ?", datetime_to_rfc3339(*f.created_to));
  return c;
}

// A nil UUID for either agent is invalid input; the buyer is checked first, so with both nil only
// the buyer error is reported.
void check_participants(const base::Uuid& buyer, const base::Uuid& seller) {
  if (buyer.is_nil()) {
    throw CommerceError::invalid_input("buyer_agent_id", "buyer_agent_id cannot be nil UUID");
  }
  if (seller.is_nil()) {
    throw CommerceError::invalid_input("seller_agent_id", "seller_agent_id cannot be nil UUID");
  }
}

// True when the text is empty or holds only white space once trimmed.
bool only_white_space(const std::string& text) {
  return base::trim_white_space(text).empty();
}

}  // namespace

// Writes items as a JSON array in the shape read_item expects: absent sku and lead_time_days
// become null, and decimals and availability are written as escaped strings so parse_quoted_items
// reads them back with the string branch.
std::string quoted_items_json(const std::vector<core::QuotedItem>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const core::QuotedItem& item = items[i];
    if (i > 0) out += ',';
    out += "{\"line_number\":" + std::to_string(item.line_number) + ",\"sku\":";
    if (item.sku) {
      json::append_escaped_string(out, *item.sku);
    } else {
      out += "null";
    }
    out += ",\"name\":";
    json::append_escaped_string(out, item.name);
    out += ",\"quantity\":" + std::to_string(item.quantity) + ",\"unit_price\":";
    json::append_escaped_string(out, item.unit_price.to_string());
    out += ",\"total\":";
    json::append_escaped_string(out, item.total.to_string());
    out += ",\"availability\":";
    json::append_escaped_string(out, core::enum_text(item.availability));
    out += ",\"lead_time_days\":";
    // lead_time_days is written as a bare JSON number, or null when unset.
    out += item.lead_time_days ? std::to_string(*item.lead_time_days) : "null";
    out += '}';
  }
  out += ']';
  return out;
}

// Parses the whole text, requires a top-level array and converts every element with read_item; the
// first bad element aborts the parse with its fault.
std::vector<core::QuotedItem> parse_quoted_items(std::string_view text) {
  const json::Value value = json::parse(text);
  const auto* array = value.if_array();
  if (array == nullptr)
    item_fault("invalid type: " + json::describe(value) + ", expected a sequence");
  std::vector<core::QuotedItem> items;
  items.reserve(array->size());
  for (const auto& v : *array) items.push_back(read_item(v));
  return items;
}

// ---- Quotes ------------------------------------------------------------------------------------

core::A2AQuote A2ARepository::reread_quote(const base::Uuid& id) {
  // Loads a row that must exist; a missing row becomes not_found. The write methods use it to
  // return what was stored.
  auto q = get_quote(id);
  if (!q) throw CommerceError::not_found();
  return std::move(*q);
}

core::A2APurchase A2ARepository::reread_purchase(const base::Uuid& id) {
  auto p = get_purchase(id);
  if (!p) throw CommerceError::not_found();
  return std::move(*p);
}

// Validates the input, then inserts one pending quote and returns it as re-read from the table.
// Checks run in order: participants, at least one item, non-negative total and subtotal,
// valid_until later than the clock's current time.
core::A2AQuote A2ARepository::create_quote(const core::A2AQuoteInput& in) {
  check_participants(in.buyer_agent_id, in.seller_agent_id);
  if (in.items.empty()) {
    throw CommerceError::validation_error("a2a quote must include at least one item");
  }
  if (in.total.is_negative()) {
    throw CommerceError::invalid_input("total", "total must be non-negative");
  }
  if (in.subtotal.is_negative()) {
    throw CommerceError::invalid_input("subtotal", "subtotal must be non-negative");
  }
  if (!(in.valid_until > clock_->now())) {
    throw CommerceError::validation_error("valid_until must be in the future");
  }
  const base::Timestamp now = clock_->now();
  const base::Uuid id = base::Uuid::new_v4();
  // The quote number is made with the "QTE" prefix from the clock; unlike insert_numbered, a clash
  // with an existing number is not retried here.
  const std::string number = core::a2a_document_number("QTE", *clock_);
  // The default-constructed Decimal stands in for any tax, shipping or discount amount the input
  // leaves out.
  const base::Decimal zero;
  std::optional<std::string> address;
  if (in.shipping_address) address = cart_address_to_json(*in.shipping_address);
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // Placeholders ?1 to ?20 are numbered explicitly and bound in the listed order; the currency
      // defaults to USD when the input has none, and created_at and updated_at get the same
      // instant.
      execute(*conn,
              "INSERT INTO a2a_quotes (id, quote_number, status, buyer_agent_id, "
              "seller_agent_id, items, subtotal, tax_amount, shipping_amount, discount_amount, "
              "total, currency, payment_network, payment_asset, shipping_address, valid_until, "
              "notes, metadata, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
              "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
              {uuid_param(id),
               number,
               status_text(A2AQuoteStatus::kPending),
               uuid_param(in.buyer_agent_id),
               uuid_param(in.seller_agent_id),
               quoted_items_json(in.items),
               decimal_param(in.subtotal),
               decimal_param(in.tax_amount.value_or(zero)),
               decimal_param(in.shipping_amount.value_or(zero)),
               decimal_param(in.discount_amount.value_or(zero)),
               decimal_param(in.total),
               std::string(in.currency.value_or(*core::parse_currency_code("USD")).text()),
               optional_enum_param(in.payment_network),
               optional_enum_param(in.payment_asset),
               optional_text_param(address),
               timestamp_param(in.valid_until),
               optional_text_param(in.notes),
               optional_text_param(in.metadata),
               timestamp_param(now),
               timestamp_param(now)});
    });
  }
  // Runs after the connection's scope has closed, so the re-read takes its own pooled connection.
  return reread_quote(id);
}

std::optional<core::A2AQuote> A2ARepository::get_quote(const base::Uuid& id) {
  // Looks a quote up by id through find_by_id with the quote row reader; an absent row is nullopt,
  // not an error.
  return find_by_id(*pool_, "a2a_quotes", id, read_quote_row);
}

std::optional<core::A2AQuote> A2ARepository::get_quote_by_number(const std::string& number) {
  return find_one(*pool_, "SELECT * FROM a2a_quotes WHERE quote_number = ?", number,
                  read_quote_row);
}

// Moves a quote to `status`, returning the quote after the write; a missing quote is not_found and
// a disallowed transition is a validation error naming both statuses.
core::A2AQuote A2ARepository::update_quote_status(const base::Uuid& id, A2AQuoteStatus status) {
  // A lost race is checked again against the status that won it.
  for (;;) {
    core::A2AQuote quote = reread_quote(id);
    // Asking for the status the quote already has succeeds without writing, so updated_at is left
    // unchanged.
    if (quote.status == status) return quote;
    if (!core::a2a_quote_transition_allowed(quote.status, status)) {
      throw CommerceError::validation_error(
          "invalid quote status transition: " + std::string(core::enum_variant_name(quote.status)) +
          " -> " + std::string(core::enum_variant_name(status)));
    }
    int64_t changed = 0;
    {
      PooledConnection conn = take_connection(*pool_);
      changed = mapped([&] {
        // The "AND status = ?" guard makes this a compare-and-set: if another writer changed the
        // status since the re-read, no row matches and changes() is 0.
        execute(*conn,
                "UPDATE a2a_quotes SET status = ?, updated_at = ? WHERE id = ? AND status = ?",
                {status_text(status), timestamp_param(clock_->now()), uuid_param(id),
                 status_text(quote.status)});
        return conn->changes();
      });
    }
    // With 0 rows changed the loop re-reads the quote and checks the transition again from its new
    // status, which may now equal the target or be refused.
    if (changed == 1) return reread_quote(id);
  }
}

// Lists quotes matching the filter, newest created first, at most 1000 per page.
std::vector<core::A2AQuote> A2ARepository::list_quotes(const core::A2AQuoteFilter& filter) {
  Conditions c = quote_conditions(filter);
  c.page(filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Only fixed condition strings are concatenated into the SQL; every filter value is bound
    // through c.params, with limit and offset last.
    auto st = conn->prepare("SELECT * FROM a2a_quotes WHERE " + c.where +
                            " ORDER BY created_at DESC LIMIT ? OFFSET ?");
    st.bind_all(c.params);
    std::vector<core::A2AQuote> out;
    while (st.step()) out.push_back(read_quote_row(st));
    return out;
  });
}

// Counts all quotes matching the filter, ignoring limit and offset, so it gives the total behind a
// paged list.
std::int64_t A2ARepository::count_quotes(const core::A2AQuoteFilter& filter) {
  const Conditions c = quote_conditions(filter);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_int64(*conn, "SELECT COUNT(*) FROM a2a_quotes WHERE " + c.where, c.params);
  });
}

// ---- Purchases ---------------------------------------------------------------------------------

core::A2APurchase A2ARepository::create_purchase(const core::A2APurchaseInput& in) {
  // Validates the input, inserts an initiated purchase and, when it names a quote, marks that
  // quote purchased with this purchase's id, all within one write transaction; returns the
  // purchase as re-read afterwards.
  check_participants(in.buyer_agent_id, in.seller_agent_id);
  if (in.items.empty()) {
    throw CommerceError::validation_error("a2a purchase must include at least one item");
  }
  if (in.total.is_negative()) {
    throw CommerceError::invalid_input("total", "total must be non-negative");
  }
  // The timestamp is formatted once as text and used for both created_at and updated_at of the
  // purchase and for the quote's updated_at.
  const std::string now = datetime_to_rfc3339(clock_->now());
  const base::Uuid id = base::Uuid::new_v4();
  const std::string number = core::a2a_document_number("PUR", *clock_);
  // Purchase currency defaults to USD and is compared as text with the quote's stored currency
  // below.
  const std::string currency(in.currency.value_or(*core::parse_currency_code("USD")).text());
  const std::string items = quoted_items_json(in.items);
  with_write_transaction(*pool_, [&](Connection& conn) {
    // The quote is checked and marked under the write lock, so it is bought once.
    if (in.quote_id) {
      auto st = conn.prepare(
          "SELECT buyer_agent_id, seller_agent_id, status, total, currency, valid_until "
          "FROM a2a_quotes WHERE id = ?");
      st.bind_text(1, in.quote_id->to_string());
      // A quote id that names no row is not_found.
      if (!st.step()) throw CommerceError::not_found();
      const base::Uuid buyer = parse_uuid_text(st.column_text(0), kQuoteLabel, "buyer_agent_id");
      const base::Uuid seller = parse_uuid_text(st.column_text(1), kQuoteLabel, "seller_agent_id");
      const auto status = read_exact_status<A2AQuoteStatus>(st, kQuoteLabel, "quote_status");
      const base::Decimal total = parse_decimal_text(st.column_text(3), kQuoteLabel, "total");
      const std::string quote_currency(st.column_text(4));
      const base::Timestamp valid_until =
          parse_datetime_value(st.column_text(5), kQuoteLabel, "valid_until");
      // The quote is fully read before reset, so the statement is finished before the INSERT and
      // UPDATE run on the same connection.
      st.reset();
      if (buyer != in.buyer_agent_id || seller != in.seller_agent_id) {
        throw CommerceError::validation_error(
            "quote participants do not match purchase participants");
      }
      // Only a quote in quoted or accepted status can be bought; e.g. a pending quote or one
      // already purchased is rejected here.
      if (status != A2AQuoteStatus::kQuoted && status != A2AQuoteStatus::kAccepted) {
        throw CommerceError::validation_error("quote is not available for purchase creation");
      }
      if (!(valid_until > clock_->now())) {
        throw CommerceError::validation_error("quote has expired");
      }
      if (currency != quote_currency) {
        throw CommerceError::validation_error("purchase currency does not match quote currency");
      }
      // The purchase total must equal the quote total exactly as Decimal values; items are not
      // compared with the quote's items.
      if (in.total != total) {
        throw CommerceError::validation_error("purchase total must match quote total");
      }
    }
    // cart_id and order_id always start as NULL; order_id is set later by link_order.
    execute(conn,
            "INSERT INTO a2a_purchases (id, purchase_number, status, buyer_agent_id, "
            "seller_agent_id, quote_id, cart_id, order_id, payment_intent_id, items, total, "
            "currency, fulfillment_type, notes, metadata, created_at, updated_at) VALUES (?1, ?2, "
            "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
            {uuid_param(id), number, status_text(A2APurchaseStatus::kInitiated),
             uuid_param(in.buyer_agent_id), uuid_param(in.seller_agent_id),
             optional_uuid_param(in.quote_id), nullptr, nullptr,
             optional_uuid_param(in.payment_intent_id), items, decimal_param(in.total), currency,
             optional_text_param(in.fulfillment_type), optional_text_param(in.notes),
             optional_text_param(in.metadata), now, now});
    if (in.quote_id) {
      // The status guard repeats the check made above, so this UPDATE changes exactly one row only
      // while the quote is still quoted or accepted.
      execute(
          conn,
          "UPDATE a2a_quotes SET purchase_id = ?, status = ?, updated_at = ? WHERE id = ? "
          "AND status IN (?, ?)",
          {uuid_param(id), status_text(A2AQuoteStatus::kPurchased), now, uuid_param(*in.quote_id),
           status_text(A2AQuoteStatus::kQuoted), status_text(A2AQuoteStatus::kAccepted)});
      // Anything other than one changed row is reported as the same unavailability error as the
      // status check.
      if (conn.changes() != 1) {
        throw CommerceError::validation_error("quote is not available for purchase creation");
      }
    }
  });
  // Re-read after the transaction body returns, on a fresh pooled connection.
  return reread_purchase(id);
}

std::optional<core::A2APurchase> A2ARepository::get_purchase(const base::Uuid& id) {
  // Looks a purchase up by id; an absent row is nullopt.
  return find_by_id(*pool_, "a2a_purchases", id, read_purchase_row);
}

std::optional<core::A2APurchase> A2ARepository::get_purchase_by_number(const std::string& number) {
  return find_one(*pool_, "SELECT * FROM a2a_purchases WHERE purchase_number = ?", number,
                  read_purchase_row);
}

// Same compare-and-set loop as update_quote_status, against a2a_purchase_transition_allowed;
// asking for the current status returns the purchase without writing.
core::A2APurchase A2ARepository::update_purchase_status(const base::Uuid& id,
                                                        A2APurchaseStatus status) {
  // A lost race is checked again against the status that won it.
  for (;;) {
    core::A2APurchase purchase = reread_purchase(id);
    if (purchase.status == status) return purchase;
    if (!core::a2a_purchase_transition_allowed(purchase.status, status)) {
      throw CommerceError::validation_error("invalid purchase status transition: " +
                                            std::string(core::enum_variant_name(purchase.status)) +
                                            " -> " + std::string(core::enum_variant_name(status)));
    }
    int64_t changed = 0;
    {
      PooledConnection conn = take_connection(*pool_);
      changed = mapped([&] {
        execute(*conn,
                "UPDATE a2a_purchases SET status = ?, updated_at = ? WHERE id = ? AND status = ?",
                {status_text(status), timestamp_param(clock_->now()), uuid_param(id),
                 status_text(purchase.status)});
        return conn->changes();
      });
    }
    if (changed == 1) return reread_purchase(id);
  }
}

// Sets or replaces the purchase's order_id whatever its status; 0 changed rows means no purchase
// with that id, reported as not_found.
core::A2APurchase A2ARepository::link_order(const base::Uuid& id, const base::Uuid& order_id) {
  {
    PooledConnection conn = take_connection(*pool_);
    const int64_t changed = mapped([&] {
      execute(*conn, "UPDATE a2a_purchases SET order_id = ?, updated_at = ? WHERE id = ?",
              {uuid_param(order_id), timestamp_param(clock_->now()), uuid_param(id)});
      return conn->changes();
    });
    if (changed == 0) throw CommerceError::not_found();
  }
  return reread_purchase(id);
}

core::A2APurchase A2ARepository::confirm_delivery(const base::Uuid& id,
                                                  const std::string& signature,
                                                  std::optional<std::uint8_t> buyer_rating,
                                                  std::optional<std::string> buyer_feedback) {
  // A signature that is empty or white space only is rejected before any read.
  if (only_white_space(signature)) {
    throw CommerceError::invalid_input("signature", "signature cannot be empty");
  }
  // A stored rating above 5 would make the purchase unreadable.
  if (buyer_rating && *buyer_rating > 5) {
    throw CommerceError::validation_error("buyer_rating must be between 0 and 5");
  }
  // Each pass re-reads the purchase and re-checks its status, so a status change by another writer
  // between the read and the UPDATE is judged afresh.
  for (;;) {
    const core::A2APurchase purchase = reread_purchase(id);
    if (purchase.status == A2APurchaseStatus::kCancelled ||
        purchase.status == A2APurchaseStatus::kDisputed) {
      throw CommerceError::validation_error("cannot confirm delivery for cancelled purchase");
    }
    // Only shipped, delivered or completed purchases can be confirmed; confirming a completed one
    // again rewrites the signature and confirmation time.
    if (purchase.status != A2APurchaseStatus::kShipped &&
        purchase.status != A2APurchaseStatus::kDelivered &&
        purchase.status != A2APurchaseStatus::kCompleted) {
      throw CommerceError::validation_error("purchase must be shipped before confirming delivery");
    }
    const base::Timestamp now = clock_->now();
    // An existing delivered_at is kept; only when none is stored does the confirmation time become
    // the delivery time.
    const base::Timestamp delivered_at = purchase.delivered_at.value_or(now);
    int64_t changed = 0;
    {
      PooledConnection conn = take_connection(*pool_);
      changed = mapped([&] {
        // COALESCE keeps the stored rating or feedback when the caller passes none, so a
        // confirmation without a rating never erases an earlier one; the status is always set to
        // completed.
        execute(*conn,
                "UPDATE a2a_purchases SET status = ?, delivered_at = ?, delivery_confirmed_at = ?, "
                "delivery_confirmation_signature = ?, buyer_rating = COALESCE(?, buyer_rating), "
                "buyer_feedback = COALESCE(?, buyer_feedback), updated_at = ? "
                "WHERE id = ? AND status = ?",
                {status_text(A2APurchaseStatus::kCompleted), timestamp_param(delivered_at),
                 timestamp_param(now), signature, optional_int_param(buyer_rating),
                 optional_text_param(buyer_feedback), timestamp_param(now), uuid_param(id),
                 status_text(purchase.status)});
        return conn->changes();
      });
    }
    // 0 changed rows means the status moved since the read, and the loop tries again from the new
    // status.
    if (changed == 1) return reread_purchase(id);
  }
}

// Lists purchases matching the filter, newest created first, paged like list_quotes with the 100
// default and 1000 cap.
std::vector<core::A2APurchase> A2ARepository::list_purchases(
    const core::A2APurchaseFilter& filter) {
  Conditions c = purchase_conditions(filter);
  c.page(filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM a2a_purchases WHERE " + c.where +
                            " ORDER BY created_at DESC LIMIT ? OFFSET ?");
    st.bind_all(c.params);
    std::vector<core::A2APurchase> out;
    while (st.step()) out.push_back(read_purchase_row(st));
    return out;
  });
}

// Counts all purchases matching the filter without paging, using only the filter's bound values.
std::int64_t A2ARepository::count_purchases(const core::A2APurchaseFilter& filter) {
  const Conditions c = purchase_conditions(filter);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_int64(*conn, "SELECT COUNT(*) FROM a2a_purchases WHERE " + c.where, c.params);
  });
}

}  // namespace veltrane::db
