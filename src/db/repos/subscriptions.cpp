/*
 * Stores subscription plans, subscriptions, their items, billing cycles and lifecycle events in
 * SQLite through a connection pool. fail, connect, step and run turn every SqliteError into
 * CommerceError::database_error, prefixed by the step that failed. Multi-row writes (creating a
 * plan, creating a subscription, lifecycle transitions) run in one ImmediateTransaction on one
 * pooled connection and commit last. The result is then reread on a fresh connection after the
 * first is released. Plan ids may be stored hyphenated or as 32 hex digits, so plan lookups bind
 * both forms and keep the stored text to find items, and lists fetch rows first and items
 * afterwards in batches of kChunk ids.
 */
#include "db/repos/subscriptions.h"

#include <cstdio>
#include <unordered_map>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/orders.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::SubscriptionStatus;
namespace json = base::json;

constexpr std::string_view kPlanLabel = "subscription_plan";
constexpr std::string_view kPlanItemLabel = "subscription_plan_item";
constexpr std::string_view kSubLabel = "subscription";
constexpr std::string_view kSubItemLabel = "subscription_item";
constexpr std::string_view kCycleLabel = "billing_cycle";
constexpr std::string_view kEventLabel = "subscription_event";
// Upper bound on the ids bound into one IN (...) item query, so a long list is fetched in several
// queries instead of one with thousands of parameters.
constexpr size_t kChunk = 500;
// How many subscription numbers create tries before giving up with a conflict error.
constexpr int kNumberAttempts = 8;
// Seconds in a day; every billing interval below is a whole number of these.
constexpr int64_t kDay = 86400;

// Ends at "WHERE plan_id " so callers append either "= ?1" or "IN (...)"; read_plan_item_row's
// column indexes follow this column order.
constexpr std::string_view kPlanItemColumns =
    "SELECT id, plan_id, product_id, variant_id, sku, name, quantity, min_quantity, max_quantity, "
    "is_required, unit_price\n             FROM subscription_plan_items WHERE plan_id ";
// Same open ending for subscription_id; read_subscription_item_row's indexes follow this column
// order.
constexpr std::string_view kSubItemColumns =
    "SELECT id, subscription_id, product_id, variant_id, sku, name, quantity, unit_price, "
    "line_total\n             FROM subscription_items WHERE subscription_id ";
// The seven positions are bound by insert_subscription_event, which always binds NULL for
// triggered_by.
constexpr std::string_view kInsertEventSql =
    "INSERT INTO subscription_events (id, subscription_id, event_type, description, data, "
    "triggered_by, created_at)\n             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Every cycle starts 'scheduled' with tax '0'; subtotal, discount and total are computed by
// cycle_amounts before the insert.
constexpr std::string_view kInsertCycleSql =
    "INSERT INTO billing_cycles (\n                    id, subscription_id, cycle_number, "
    "status,\n                    period_start, period_end,\n                    subtotal, "
    "discount, tax, total, currency,\n                    created_at, updated_at\n           "
    "     ) VALUES (\n                    ?1, ?2, ?3, 'scheduled',\n                    ?4, "
    "?5,\n                    ?6, ?7, '0', ?8, ?9,\n                    ?10, ?11\n            "
    "    )";

// ---- Failures --------------------------------------------------------------------------

[[noreturn]] void fail(std::string_view prefix, const SqliteError& e) {
  // The SQLite message follows the prefix unchanged, e.g. "Insert error: " then the constraint
  // text; reads pass an empty prefix and get the bare message.
  throw CommerceError::database_error(std::string(prefix) + e.text());
}

PooledConnection connect(ConnectionPool& pool) {
  try {
    // A failure to acquire a connection gets the "Connection error: " prefix; failures after
    // acquire are reported through step.
    return pool.acquire();
  } catch (const SqliteError& e) {
    fail("Connection error: ", e);
  }
}

// Runs `f`, giving a SQLite-layer failure the step's prefix.
template <class F>
decltype(auto) step(std::string_view prefix, F&& f) {
  try {
    // Only SqliteError is translated. CommerceError thrown inside f (not_found, validation errors)
    // passes through untouched, and decltype(auto) keeps f's own return type, so step wraps both
    // void work and value-returning queries.
    return std::forward<F>(f)();
  } catch (const SqliteError& e) {
    fail(prefix, e);
  }
}

void run(Connection& conn, std::string_view prefix, std::string_view sql,
         std::span<const SqlParam> params) {
  // For writes whose result is not needed; the prefix names the kind of write in the error.
  step(prefix, [&] { execute(conn, sql, params); });
}

// Timestamp overflow is reported as a validation error, not a database error.
CommerceError out_of_range_date() {
  return CommerceError::validation_error("Subscription date out of range");
}
// Decimal overflow in prices, line totals or discounts is likewise a validation error.
CommerceError out_of_range_amount() {
  return CommerceError::validation_error("Subscription amount out of range");
}

base::Timestamp add_seconds(const base::Timestamp& t, int64_t seconds) {
  // checked_add_seconds yields nothing on overflow, which becomes the "date out of range"
  // validation error instead of a wrapped date.
  auto r = t.checked_add_seconds(seconds);
  if (!r) throw out_of_range_date();
  return *r;
}

// ---- Positional column readers -----------------------------------------------------------

std::string text_at(const Statement& row, int i) {
  // Looks up the name of column i and reads by that name, so positional readers and the parse
  // helpers can name the offending column.
  return read_text_column(row, row.column_name(i));
}
std::optional<std::string> opt_text_at(const Statement& row, int i) {
  return read_optional_text_column(row, row.column_name(i));
}
int32_t int32_at(const Statement& row, int i) {
  // The stored integer is narrowed through checked_int32, which is given the column index.
  return checked_int32(read_integer_column(row, row.column_name(i)), i);
}
base::Uuid uuid_at(const Statement& row, int i, std::string_view label) {
  return parse_uuid_text(text_at(row, i), label, row.column_name(i));
}
base::Decimal decimal_at(const Statement& row, int i, std::string_view label) {
  return parse_decimal_text(text_at(row, i), label, row.column_name(i));
}
std::optional<base::Decimal> opt_decimal_at(const Statement& row, int i, std::string_view label) {
  return parse_optional_decimal_text(opt_text_at(row, i), label, row.column_name(i));
}
base::Timestamp time_at(const Statement& row, int i, std::string_view label) {
  return parse_datetime_value(text_at(row, i), label, row.column_name(i));
}
std::optional<base::Timestamp> opt_time_at(const Statement& row, int i, std::string_view label) {
  return parse_optional_datetime_value(opt_text_at(row, i), label, row.column_name(i));
}

// Indexes follow kPlanItemColumns. is_required (position 9) is read by name, and any nonzero value
// counts as true.
core::SubscriptionPlanItem read_plan_item_row(const Statement& row) {
  core::SubscriptionPlanItem i;
  i.id = uuid_at(row, 0, kPlanItemLabel);
  i.plan_id = uuid_at(row, 1, kPlanItemLabel);
  i.product_id = uuid_at(row, 2, kPlanItemLabel);
  i.variant_id = parse_optional_uuid_text(opt_text_at(row, 3), kPlanItemLabel, "variant_id");
  i.sku = text_at(row, 4);
  i.name = text_at(row, 5);
  i.quantity = int32_at(row, 6);
  i.min_quantity = read_optional_int32_at(row, 7);
  i.max_quantity = read_optional_int32_at(row, 8);
  i.is_required = read_integer_column(row, "is_required") != 0;
  i.unit_price = opt_decimal_at(row, 10, kPlanItemLabel);
  return i;
}

// Indexes follow kSubItemColumns; unit_price and line_total are required, unlike a plan item's
// optional unit_price.
core::SubscriptionItem read_subscription_item_row(const Statement& row) {
  core::SubscriptionItem i;
  i.id = uuid_at(row, 0, kSubItemLabel);
  i.subscription_id = uuid_at(row, 1, kSubItemLabel);
  i.product_id = uuid_at(row, 2, kSubItemLabel);
  i.variant_id = parse_optional_uuid_text(opt_text_at(row, 3), kSubItemLabel, "variant_id");
  i.sku = text_at(row, 4);
  i.name = text_at(row, 5);
  i.quantity = int32_at(row, 6);
  i.unit_price = decimal_at(row, 7, kSubItemLabel);
  i.line_total = decimal_at(row, 8, kSubItemLabel);
  return i;
}

// Indexes follow the column list in list_events; data is JSON text or NULL, and triggered_by is
// kept as raw text.
core::SubscriptionEvent read_event_row(const Statement& row) {
  core::SubscriptionEvent e;
  e.id = uuid_at(row, 0, kEventLabel);
  e.subscription_id = uuid_at(row, 1, kEventLabel);
  e.event_type =
      parse_enum_column<core::SubscriptionEventType>(text_at(row, 2), kEventLabel, "event_type");
  e.description = text_at(row, 3);
  e.data = parse_optional_json_value(opt_text_at(row, 4), kEventLabel, "data");
  e.triggered_by = opt_text_at(row, 5);
  e.created_at = time_at(row, 6, kEventLabel);
  return e;
}

// An absent value stays NULL; a present one is stored as compact JSON text.
std::optional<std::string> json_text(const std::optional<json::Value>& v) {
  if (!v) return std::nullopt;
  return json::write_compact(*v);
}

// Addresses are stored as JSON text by address_to_json and read back by parse_address_json.
std::optional<std::string> address_text(const std::optional<core::Address>& a) {
  if (!a) return std::nullopt;
  return address_to_json(*a);
}

// ---- Plans ------------------------------------------------------------------------------

// A plan with its id as the row holds it (the seeded plans hold 32 hex digits).
struct StoredPlan {
  core::SubscriptionPlan plan;
  // Column 0 exactly as stored. The plan's items are matched on this text, so they are found
  // whichever id form the plan row uses.
  std::string stored_id;
};

// The id in both forms a row may hold: hyphenated, then 32 hex digits.
std::vector<SqlParam> id_forms(const base::Uuid& id) {
  return {id.to_string(), id.simple()};
}

// Items are matched on the exact stored id text, not a parsed Uuid, so a plan stored as 32 hex
// digits finds items that hold the same digits.
std::vector<core::SubscriptionPlanItem> load_plan_items(ConnectionPool& pool,
                                                        const std::string& stored_id) {
  PooledConnection conn = connect(pool);
  return step("", [&] {
    auto st = conn->prepare(std::string(kPlanItemColumns) + "= ?1");
    st.bind_text(1, stored_id);
    std::vector<core::SubscriptionPlanItem> items;
    while (st.step()) items.push_back(read_plan_item_row(st));
    return items;
  });
}

std::optional<StoredPlan> load_plan(ConnectionPool& pool, std::string_view sql,
                                    std::span<const SqlParam> params) {
  // Only the first matching row is used.
  std::optional<StoredPlan> found;
  {
    // The block returns this connection to the pool before load_plan_items takes another, so the
    // call never holds two pool connections at once.
    PooledConnection conn = connect(pool);
    step("", [&] {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      if (st.step()) found = StoredPlan{read_plan_row(st), text_at(st, 0)};
    });
  }
  // Items are loaded only when a plan was found; a miss returns an empty optional without a second
  // query.
  if (found) found->plan.items = load_plan_items(pool, found->stored_id);
  return found;
}

std::optional<StoredPlan> load_plan_by_id(ConnectionPool& pool, const base::Uuid& id) {
  // Both id forms go to ?1 and ?2, so a plan matches whichever form its row holds.
  const auto params = id_forms(id);
  return load_plan(pool, "SELECT * FROM subscription_plans WHERE id IN (?1, ?2)", params);
}

void validate_plan_amounts(const std::optional<base::Decimal>& price,
                           const std::optional<base::Decimal>& setup_fee,
                           const std::optional<base::Decimal>& discount_percent,
                           const std::optional<base::Decimal>& discount_amount) {
  // Called before any connection is taken, so invalid amounts write nothing; the first argument is
  // left empty because only amounts are checked here.
  core::first_field_violation(
      core::validate_subscription_input({}, price, setup_fee, discount_percent, discount_amount));
}

// Every lower-case text that reads as `interval`.
std::vector<SqlParam> interval_texts(core::BillingInterval interval) {
  // The canonical text comes first, then each alias that take_alias peels off v.aliases, until it
  // returns an empty view.
  const auto& v = core::enum_variant(interval);
  std::vector<SqlParam> texts{std::string(v.text)};
  std::string_view rest = v.aliases;
  for (auto alias = core::take_alias(rest); !alias.empty(); alias = core::take_alias(rest)) {
    texts.emplace_back(std::string(alias));
  }
  return texts;
}

// ---- Subscriptions -----------------------------------------------------------------------

std::optional<core::Subscription> read_subscription(Connection& conn, std::string_view sql,
                                                    const std::string& key) {
  // Runs on the caller's connection, so transition reads inside its own transaction; no row gives
  // an empty optional, not an error.
  return step("", [&]() -> std::optional<core::Subscription> {
    auto st = conn.prepare(sql);
    st.bind_text(1, key);
    if (!st.step()) return std::nullopt;
    return read_subscription_row(st);
  });
}

std::vector<core::SubscriptionItem> load_subscription_items(ConnectionPool& pool,
                                                            const base::Uuid& id) {
  PooledConnection conn = connect(pool);
  return step("", [&] {
    auto st = conn->prepare(std::string(kSubItemColumns) + "= ?1");
    // Items are looked up by the hyphenated id text.
    st.bind_text(1, id.to_string());
    std::vector<core::SubscriptionItem> items;
    while (st.step()) items.push_back(read_subscription_item_row(st));
    return items;
  });
}

std::optional<core::Subscription> find_subscription(ConnectionPool& pool, std::string_view sql,
                                                    const std::string& key) {
  std::optional<core::Subscription> sub;
  {
    // As in load_plan, the subscription row is read on a connection released before its items are
    // read on another.
    PooledConnection conn = connect(pool);
    sub = read_subscription(*conn, sql, key);
  }
  // Items are attached only when the subscription exists.
  if (sub) sub->items = load_subscription_items(pool, sub->id);
  return sub;
}

// The first four bytes of a new random UUID, big-endian.
uint32_t random_u32() {
  const base::Uuid id = base::Uuid::new_v4();
  const auto& b = id.bytes();
  // Bytes 0x12 0x34 0x56 0x78 give 0x12345678.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Produces SUB-<unix millis>-<eight upper-case hex digits>; two creates in the same millisecond
// differ only in the random part, and create retries on a clash.
std::string subscription_number(const base::Timestamp& now) {
  // Eight hex digits plus the terminating NUL.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", random_u32());
  return "SUB-" + std::to_string(now.unix_millis()) + "-" + hex;
}

struct CycleAmounts {
  base::Decimal subtotal, discount, total;
};

// subtotal = the line totals; discount = amount + percent x subtotal, uncapped; the total
// never goes below zero.
CycleAmounts cycle_amounts(const std::vector<base::Decimal>& line_totals,
                           const std::optional<base::Decimal>& discount_percent,
                           const std::optional<base::Decimal>& discount_amount) {
  // Sums with checked_add, so an overflow throws the amount error instead of wrapping; an empty
  // list gives a subtotal of 0.
  CycleAmounts a;
  for (const auto& line : line_totals) {
    auto sum = a.subtotal.checked_add(line);
    if (!sum) throw out_of_range_amount();
    a.subtotal = *sum;
  }
  auto share = discount_percent.value_or(base::Decimal()).checked_mul(a.subtotal);
  if (!share) throw out_of_range_amount();
  auto discount = discount_amount.value_or(base::Decimal()).checked_add(*share);
  if (!discount) throw out_of_range_amount();
  a.discount = *discount;
  auto total = a.subtotal.checked_sub(a.discount);
  if (!total) throw out_of_range_amount();
  // Only the total is clamped; the stored discount may still exceed the subtotal.
  a.total = total->is_negative() ? base::Decimal() : *total;
  return a;
}

void insert_cycle(Connection& conn, const std::string& id, const std::string& subscription_id,
                  int32_t number, const base::Timestamp& start, const base::Timestamp& end,
                  const CycleAmounts& a, const core::CurrencyCode& currency,
                  const base::Timestamp& now) {
  // Order matches ?1..?11 of kInsertCycleSql; created_at and updated_at are both the given now.
  const SqlParam params[] = {id,
                             subscription_id,
                             int_param(number),
                             timestamp_param(start),
                             timestamp_param(end),
                             decimal_param(a.subtotal),
                             decimal_param(a.discount),
                             decimal_param(a.total),
                             std::string(currency.text()),
                             timestamp_param(now),
                             timestamp_param(now)};
  run(conn, "Insert error: ", kInsertCycleSql, params);
}

core::SubscriptionEvent insert_subscription_event(Connection& conn, const base::Clock& clock,
                                                  const base::Uuid& subscription_id,
                                                  core::SubscriptionEventType type,
                                                  std::string description,
                                                  std::optional<json::Value> data) {
  // The event is built first and returned as built, with triggered_by unset, instead of being read
  // back.
  core::SubscriptionEvent e;
  e.id = base::Uuid::new_v4();
  // Each event reads the clock itself, so events written in one transaction may get successive
  // timestamps; list_events breaks equal timestamps by rowid.
  e.created_at = clock.now();
  e.subscription_id = subscription_id;
  e.event_type = type;
  e.description = std::move(description);
  e.data = std::move(data);
  const SqlParam params[] = {uuid_param(e.id),
                             uuid_param(subscription_id),
                             std::string(core::enum_text(type)),
                             e.description,
                             optional_text_param(json_text(e.data)),
                             nullptr,
                             timestamp_param(e.created_at)};
  run(conn, "Insert error: ", kInsertEventSql, params);
  return e;
}

// What a lifecycle operation writes once its status test has passed.
struct Change {
  // SQL whose positional parameters match params; transition runs it and then writes event,
  // description and data as one subscription_events row.
  std::string sql;
  std::vector<SqlParam> params;
  core::SubscriptionEventType event;
  std::string description;
  std::optional<json::Value> data;
};

}  // namespace

// ---- Shared rules --------------------------------------------------------------------------

int64_t interval_length_seconds(core::BillingInterval interval,
                                std::optional<int32_t> custom_days) {
  using I = core::BillingInterval;
  // Intervals are fixed day counts with no calendar arithmetic: monthly is always 30 days
  // (2,592,000 s) and annual 365 days.
  switch (interval) {
    case I::kWeekly:
      return 7 * kDay;
    case I::kBiweekly:
      return 14 * kDay;
    case I::kMonthly:
      return 30 * kDay;
    case I::kBimonthly:
      return 60 * kDay;
    case I::kQuarterly:
      return 90 * kDay;
    case I::kSemiannual:
      return 180 * kDay;
    case I::kAnnual:
      return 365 * kDay;
    case I::kCustom:
      break;
  }
  // Reached for kCustom. custom_days 45 gives 45 × 86400 = 3,888,000 s, and a missing count falls
  // back to 30 days; the cast to int64_t keeps large day counts from overflowing int32.
  return custom_days ? static_cast<int64_t>(*custom_days) * kDay : 30 * kDay;
}

std::string generate_plan_code(std::string_view name, uint32_t n) {
  // Upper-cases the whole name, then keeps at most 20 code points that are spaces, letters or
  // digits; every other code point is dropped without counting toward the 20.
  const std::string upper = base::to_upper(name);
  std::string kept;
  size_t count = 0;
  for (size_t pos = 0; pos < upper.size() && count < 20;) {
    auto c = base::decode_utf8(upper, pos);
    if (!c) break;  // the name is valid UTF-8, so this does not happen
    if (*c == U' ' || base::is_alphabetic(*c) || base::is_numeric(*c)) {
      base::append_utf8(kept, *c);
      ++count;
    }
  }
  // Only outer spaces are trimmed; each inner space becomes one hyphen, so two spaces in a row
  // give "--".
  std::string_view trimmed = kept;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  std::string code;
  for (char ch : trimmed) code += ch == ' ' ? '-' : ch;
  char digits[8];
  // n % 10000 is padded to four digits. "Coffee Club!" with n = 123456 gives "COFFEE-CLUB-3456",
  // and a name that keeps nothing gives "PLAN-3456".
  std::snprintf(digits, sizeof digits, "%04u", n % 10000);
  return (code.empty() ? std::string("PLAN") : code) + "-" + digits;
}

// Read from SELECT * rows, so each index depends on the column order of subscription_plans; column
// 0 is also kept raw by load_plan as the stored id.
core::SubscriptionPlan read_plan_row(const Statement& row) {
  core::SubscriptionPlan p;
  p.id = uuid_at(row, 0, kPlanLabel);
  p.code = text_at(row, 1);
  p.name = text_at(row, 2);
  p.description = opt_text_at(row, 3);
  p.status = parse_enum_column<core::PlanStatus>(text_at(row, 4), kPlanLabel, "status");
  p.billing_interval =
      parse_enum_column<core::BillingInterval>(text_at(row, 5), kPlanLabel, "billing_interval");
  p.custom_interval_days = read_optional_int32_at(row, 6);
  p.price = decimal_at(row, 7, kPlanLabel);
  p.setup_fee = opt_decimal_at(row, 8, kPlanLabel);
  p.currency = parse_currency_code_text(text_at(row, 9), kPlanLabel);
  p.trial_days = int32_at(row, 10);
  // Any nonzero integer counts as true.
  p.trial_requires_payment_method = read_integer_column(row, row.column_name(11)) != 0;
  p.min_cycles = read_optional_int32_at(row, 12);
  p.max_cycles = read_optional_int32_at(row, 13);
  p.discount_percent = opt_decimal_at(row, 14, kPlanLabel);
  p.discount_amount = opt_decimal_at(row, 15, kPlanLabel);
  p.metadata = parse_optional_json_value(opt_text_at(row, 16), kPlanLabel, "metadata");
  p.created_at = time_at(row, 17, kPlanLabel);
  p.updated_at = time_at(row, 18, kPlanLabel);
  return p;
}

// Also read from SELECT *, so the indexes follow the column order of subscriptions; both addresses
// are JSON text parsed by parse_address_json.
core::Subscription read_subscription_row(const Statement& row) {
  core::Subscription s;
  s.id = uuid_at(row, 0, kSubLabel);
  s.subscription_number = text_at(row, 1);
  s.customer_id = uuid_at(row, 2, kSubLabel);
  s.plan_id = uuid_at(row, 3, kSubLabel);
  s.plan_name = text_at(row, 4);
  s.status = parse_enum_column<SubscriptionStatus>(text_at(row, 5), kSubLabel, "status");
  s.billing_interval =
      parse_enum_column<core::BillingInterval>(text_at(row, 6), kSubLabel, "billing_interval");
  s.custom_interval_days = read_optional_int32_at(row, 7);
  s.price = decimal_at(row, 8, kSubLabel);
  s.currency = parse_currency_code_text(text_at(row, 9), kSubLabel);
  s.payment_method_id = opt_text_at(row, 10);
  s.started_at = time_at(row, 11, kSubLabel);
  s.current_period_start = time_at(row, 12, kSubLabel);
  s.current_period_end = time_at(row, 13, kSubLabel);
  s.next_billing_date = opt_time_at(row, 14, kSubLabel);
  s.trial_ends_at = opt_time_at(row, 15, kSubLabel);
  s.cancelled_at = opt_time_at(row, 16, kSubLabel);
  s.ends_at = opt_time_at(row, 17, kSubLabel);
  s.paused_at = opt_time_at(row, 18, kSubLabel);
  s.resume_at = opt_time_at(row, 19, kSubLabel);
  s.billing_cycle_count = int32_at(row, 20);
  s.failed_payment_attempts = int32_at(row, 21);
  s.shipping_address = parse_address_json(opt_text_at(row, 22), kSubLabel, "shipping_address");
  s.billing_address = parse_address_json(opt_text_at(row, 23), kSubLabel, "billing_address");
  s.discount_percent = opt_decimal_at(row, 24, kSubLabel);
  s.discount_amount = opt_decimal_at(row, 25, kSubLabel);
  s.coupon_code = opt_text_at(row, 26);
  s.metadata = parse_optional_json_value(opt_text_at(row, 27), kSubLabel, "metadata");
  s.created_at = time_at(row, 28, kSubLabel);
  s.updated_at = time_at(row, 29, kSubLabel);
  return s;
}

// Read from SELECT * on billing_cycles; order_id and invoice_id, when present, must parse as
// UUIDs.
core::BillingCycle read_billing_cycle_row(const Statement& row) {
  core::BillingCycle c;
  c.id = uuid_at(row, 0, kCycleLabel);
  c.subscription_id = uuid_at(row, 1, kCycleLabel);
  c.cycle_number = int32_at(row, 2);
  c.status = parse_enum_column<core::BillingCycleStatus>(text_at(row, 3), kCycleLabel, "status");
  c.period_start = time_at(row, 4, kCycleLabel);
  c.period_end = time_at(row, 5, kCycleLabel);
  c.billed_at = opt_time_at(row, 6, kCycleLabel);
  c.subtotal = decimal_at(row, 7, kCycleLabel);
  c.discount = decimal_at(row, 8, kCycleLabel);
  c.tax = decimal_at(row, 9, kCycleLabel);
  c.total = decimal_at(row, 10, kCycleLabel);
  c.currency = parse_currency_code_text(text_at(row, 11), kCycleLabel);
  c.payment_id = opt_text_at(row, 12);
  c.order_id = parse_optional_uuid_text(opt_text_at(row, 13), kCycleLabel, "order_id");
  c.invoice_id = parse_optional_uuid_text(opt_text_at(row, 14), kCycleLabel, "invoice_id");
  c.failure_reason = opt_text_at(row, 15);
  c.retry_count = int32_at(row, 16);
  c.next_retry_at = opt_time_at(row, 17, kCycleLabel);
  c.created_at = time_at(row, 18, kCycleLabel);
  c.updated_at = time_at(row, 19, kCycleLabel);
  return c;
}

// ---- Plans ----------------------------------------------------------------------------------

core::SubscriptionPlan SubscriptionRepository::create_plan(
    const core::CreateSubscriptionPlan& input) {
  // Amounts are checked before an id is drawn or a connection taken, so invalid input writes
  // nothing.
  validate_plan_amounts(input.price, input.setup_fee, input.discount_percent,
                        input.discount_amount);
  const base::Uuid id = base::Uuid::new_v4();
  // One timestamp serves as both created_at and updated_at of the plan row.
  const SqlParam now = timestamp_param(clock_->now());
  {
    PooledConnection conn = connect(*pool_);
    std::optional<ImmediateTransaction> tx;
    // Begun inside step, so a failure to start the transaction gets the "Transaction error: "
    // prefix; it sits in an optional because it can only start once the connection exists.
    step("Transaction error: ", [&] { tx.emplace(*conn); });
    // New plans always start as 'draft' and must be activated before create accepts them. An
    // absent currency becomes 'USD', trial_days 0 and trial_requires_payment_method true.
    SqlParam plan[] = {
        uuid_param(id),
        nullptr,  // the code, set for each try
        input.name,
        optional_text_param(input.description),
        std::string("draft"),
        enum_param(input.billing_interval),
        optional_int_param(input.custom_interval_days),
        decimal_param(input.price),
        optional_decimal_param(input.setup_fee),
        input.currency ? std::string(input.currency->text()) : std::string("USD"),
        int_param(input.trial_days.value_or(0)),
        bool_param(input.trial_requires_payment_method.value_or(true)),
        optional_int_param(input.min_cycles),
        optional_int_param(input.max_cycles),
        optional_decimal_param(input.discount_percent),
        optional_decimal_param(input.discount_amount),
        optional_text_param(json_text(input.metadata)),
        now,
        now};
    step("Insert error: ", [&] {
      // insert_numbered receives the caller's code, a generator of generate_plan_code codes from
      // the name and a random number, and the insert; each attempt writes the code it is handed
      // into plan[1] (?2), the only slot that changes.
      insert_numbered(
          "subscription_plans.code", input.code,
          [&] { return generate_plan_code(input.name, random_u32()); },
          [&](const std::string& code) {
            plan[1] = code;
            execute(*conn,
                    "INSERT INTO subscription_plans (\n"
                    "                    id, code, name, description, status,\n"
                    "                    billing_interval, custom_interval_days, price, setup_fee, "
                    "currency,\n"
                    "                    trial_days, trial_requires_payment_method,\n"
                    "                    min_cycles, max_cycles,\n"
                    "                    discount_percent, discount_amount,\n"
                    "                    metadata, created_at, updated_at\n"
                    "                ) VALUES (\n"
                    "                    ?1, ?2, ?3, ?4, ?5,\n"
                    "                    ?6, ?7, ?8, ?9, ?10,\n"
                    "                    ?11, ?12,\n"
                    "                    ?13, ?14,\n"
                    "                    ?15, ?16,\n"
                    "                    ?17, ?18, ?19\n"
                    "                )",
                    plan);
          });
    });
    // Items go in under the same transaction, each with is_required defaulting to true; without
    // items the plan is created with none.
    for (const auto& item : input.items.value_or(std::vector<core::CreateSubscriptionPlanItem>{})) {
      const SqlParam row[] = {uuid_param(base::Uuid::new_v4()),
                              uuid_param(id),
                              uuid_param(item.product_id),
                              optional_uuid_param(item.variant_id),
                              item.sku,
                              item.name,
                              int_param(item.quantity),
                              optional_int_param(item.min_quantity),
                              optional_int_param(item.max_quantity),
                              bool_param(item.is_required.value_or(true)),
                              optional_decimal_param(item.unit_price)};
      run(*conn, "Insert error: ",
          "INSERT INTO subscription_plan_items (id, plan_id, product_id, variant_id, sku, name, "
          "quantity, min_quantity, max_quantity, is_required, unit_price)\n             VALUES "
          "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
          row);
    }
    // Commit is the last step, so a throw anywhere above leaves nothing committed.
    step("Commit error: ", [&] { tx->commit(); });
  }
  // Reread after the block has released the connection, so the returned plan carries its items.
  auto plan = load_plan_by_id(*pool_, id);
  if (!plan) throw CommerceError::database_error("Failed to retrieve created plan");
  return std::move(plan->plan);
}

std::optional<core::SubscriptionPlan> SubscriptionRepository::get_plan(const base::Uuid& id) {
  auto plan = load_plan_by_id(*pool_, id);
  if (!plan) return std::nullopt;
  return std::move(plan->plan);
}

std::optional<core::SubscriptionPlan> SubscriptionRepository::get_plan_by_code(
    const std::string& code) {
  const SqlParam params[] = {code};
  auto plan = load_plan(*pool_, "SELECT * FROM subscription_plans WHERE code = ?1", params);
  if (!plan) return std::nullopt;
  return std::move(plan->plan);
}

std::vector<core::SubscriptionPlan> SubscriptionRepository::list_plans(
    const core::SubscriptionPlanFilter& filter) {
  // The 1=1 lets each optional filter append " AND ..." freely; filters combine by AND.
  std::string sql = "SELECT * FROM subscription_plans WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.billing_interval) {
    // Compared as lower-case text against every text of the interval, so rows holding an alias or
    // different capitalisation still match.
    const auto texts = interval_texts(*filter.billing_interval);
    sql += " AND lower(billing_interval) IN (" + sql_placeholders(texts.size()) + ")";
    params.insert(params.end(), texts.begin(), texts.end());
  }
  if (filter.search) {
    sql +=
        " AND (name LIKE ? ESCAPE '\\' OR code LIKE ? ESCAPE '\\' OR description LIKE ? "
        "ESCAPE '\\')";
    // escape_like_pattern escapes the search text so its wildcards match literally under ESCAPE
    // '\'; the same pattern is bound once for each of the three columns.
    const std::string pattern = "%" + escape_like_pattern(*filter.search) + "%";
    for (int k = 0; k < 3; ++k) params.push_back(pattern);
  }
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, filter.limit, filter.offset);
  PooledConnection conn = connect(*pool_);
  return step("", [&] {
    std::vector<core::SubscriptionPlan> plans;
    std::vector<std::string> stored_ids;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      // plans and stored_ids grow together, so index k links each plan to the id text its items
      // use.
      while (st.step()) {
        plans.push_back(read_plan_row(st));
        stored_ids.push_back(text_at(st, 0));
      }
    }
    std::unordered_map<std::string, std::vector<core::SubscriptionPlanItem>> groups;
    // 1,200 plans are served by three item queries over 500, 500 and 200 ids.
    for (size_t start = 0; start < stored_ids.size(); start += kChunk) {
      const size_t n = std::min(kChunk, stored_ids.size() - start);
      std::vector<SqlParam> ids(stored_ids.begin() + static_cast<std::ptrdiff_t>(start),
                                stored_ids.begin() + static_cast<std::ptrdiff_t>(start + n));
      auto st = conn->prepare(std::string(kPlanItemColumns) + "IN (" + sql_placeholders(n) + ")");
      st.bind_all(ids);
      while (st.step()) groups[text_at(st, 1)].push_back(read_plan_item_row(st));
    }
    for (size_t k = 0; k < plans.size(); ++k) {
      auto it = groups.find(stored_ids[k]);
      // A plan with no item rows keeps its default empty item list.
      if (it != groups.end()) plans[k].items = std::move(it->second);
    }
    return plans;
  });
}

core::SubscriptionPlan SubscriptionRepository::update_plan(
    const base::Uuid& id, const core::UpdateSubscriptionPlan& input) {
  validate_plan_amounts(input.price, input.setup_fee, input.discount_percent,
                        input.discount_amount);
  const SqlParam now = timestamp_param(clock_->now());
  {
    const auto forms = id_forms(id);
    // Each absent field binds NULL, which COALESCE turns into "keep the current value", so fields
    // can be changed here but not cleared. Code, billing_interval, custom_interval_days and
    // currency are not in the statement at all.
    const SqlParam params[] = {optional_text_param(input.name),
                               optional_text_param(input.description),
                               optional_enum_param(input.status),
                               optional_decimal_param(input.price),
                               optional_decimal_param(input.setup_fee),
                               optional_int_param(input.trial_days),
                               input.trial_requires_payment_method
                                   ? bool_param(*input.trial_requires_payment_method)
                                   : SqlParam(nullptr),
                               optional_int_param(input.min_cycles),
                               optional_int_param(input.max_cycles),
                               optional_decimal_param(input.discount_percent),
                               optional_decimal_param(input.discount_amount),
                               optional_text_param(json_text(input.metadata)),
                               now,
                               forms[0],
                               forms[1]};
    PooledConnection conn = connect(*pool_);
    // A single UPDATE without a transaction, matching either stored id form through ?14 and ?15.
    run(*conn, "Update error: ",
        "UPDATE subscription_plans SET\n                    name = COALESCE(?1, name),\n      "
        "              description = COALESCE(?2, description),\n                    status = "
        "COALESCE(?3, status),\n                    price = COALESCE(?4, price),\n             "
        "       setup_fee = COALESCE(?5, setup_fee),\n                    trial_days = "
        "COALESCE(?6, trial_days),\n                    trial_requires_payment_method = "
        "COALESCE(?7, trial_requires_payment_method),\n                    min_cycles = "
        "COALESCE(?8, min_cycles),\n                    max_cycles = COALESCE(?9, max_cycles),\n "
        "                   discount_percent = COALESCE(?10, discount_percent),\n              "
        "      discount_amount = COALESCE(?11, discount_amount),\n                    metadata "
        "= COALESCE(?12, metadata),\n                    updated_at = ?13\n                 "
        "WHERE id IN (?14, ?15)",
        params);
  }
  // An unknown id updates no row and surfaces here as not_found after the reread.
  auto plan = load_plan_by_id(*pool_, id);
  if (!plan) throw CommerceError::not_found();
  return std::move(plan->plan);
}

core::SubscriptionPlan SubscriptionRepository::activate_plan(const base::Uuid& id) {
  core::UpdateSubscriptionPlan change;
  // Only status is set, so the update changes status and updated_at and nothing else; the amount
  // checks have nothing to check.
  change.status = core::PlanStatus::kActive;
  return update_plan(id, change);
}

core::SubscriptionPlan SubscriptionRepository::archive_plan(const base::Uuid& id) {
  core::UpdateSubscriptionPlan change;
  change.status = core::PlanStatus::kArchived;
  return update_plan(id, change);
}

// ---- Subscriptions ----------------------------------------------------------------------------

core::Subscription SubscriptionRepository::create(const core::CreateSubscription& input) {
  // Only the price override is checked here; the plan's own amounts were checked when the plan was
  // written.
  validate_plan_amounts(input.price, std::nullopt, std::nullopt, std::nullopt);
  auto stored = load_plan_by_id(*pool_, input.plan_id);
  if (!stored) throw CommerceError::not_found();
  const core::SubscriptionPlan& plan = stored->plan;
  // Draft and archived plans are refused, so a new plan needs activate_plan first.
  if (plan.status != core::PlanStatus::kActive) {
    throw CommerceError::validation_error("Plan is not active");
  }
  // start_date may be past or future; the period dates and the row's created_at and updated_at all
  // derive from it.
  const base::Timestamp start = input.start_date ? *input.start_date : clock_->now();
  const int64_t period = interval_length_seconds(plan.billing_interval, plan.custom_interval_days);
  // A trial runs unless skip_trial is explicitly true, and only when the plan has at least one
  // trial day. With trial_days 14 and start T, trial_ends_at and period_end are T + 1,209,600 s;
  // without a trial, a monthly plan ends at T + 2,592,000 s.
  const bool trial = !(input.skip_trial && *input.skip_trial) && plan.trial_days >= 1;
  std::optional<base::Timestamp> trial_ends_at;
  base::Timestamp period_end;
  if (trial) {
    trial_ends_at = add_seconds(start, static_cast<int64_t>(plan.trial_days) * kDay);
    period_end = *trial_ends_at;
  } else {
    period_end = add_seconds(start, period);
  }
  const SubscriptionStatus status =
      trial ? SubscriptionStatus::kTrial : SubscriptionStatus::kActive;
  const base::Decimal price = input.price ? *input.price : plan.price;

  // Items and amounts are settled before anything is written.
  std::vector<core::CreateSubscriptionItem> items;
  // Caller items replace the plan's entirely; otherwise the plan's items are copied, unit price
  // included when set.
  if (input.items) {
    items = *input.items;
  } else {
    for (const auto& p : plan.items) {
      items.push_back({p.product_id, p.variant_id, p.sku, p.name, p.quantity, p.unit_price});
    }
  }
  const base::Decimal divisor = base::Decimal::from_u64(plan.items.empty() ? 1 : plan.items.size());
  std::vector<base::Decimal> unit_prices, line_totals;
  for (const auto& item : items) {
    std::optional<base::Decimal> unit = item.unit_price;
    if (!unit) unit = price.checked_div(divisor);
    if (!unit) throw out_of_range_amount();
    auto line = unit->checked_mul(base::Decimal::from_i64(item.quantity));
    if (!line) throw out_of_range_amount();
    unit_prices.push_back(*unit);
    line_totals.push_back(*line);
  }
  // The first cycle's amounts use the plan's discounts and are settled before the retry loop, so
  // every attempt writes the same figures.
  const CycleAmounts amounts =
      cycle_amounts(line_totals, plan.discount_percent, plan.discount_amount);

  std::optional<base::Uuid> created;
  // Each attempt draws a new id and number and opens its own connection and transaction; the loop
  // stops once created is set.
  for (int attempt = 1; attempt <= kNumberAttempts && !created; ++attempt) {
    const base::Uuid id = base::Uuid::new_v4();
    const std::string number = subscription_number(clock_->now());
    PooledConnection conn = connect(*pool_);
    std::optional<ImmediateTransaction> tx;
    step("Transaction error: ", [&] { tx.emplace(*conn); });
    // Order matches ?1..?24. plan_id is the plan's id exactly as stored, not the form the caller
    // passed. next_billing_date equals period_end, and created_at and updated_at are start rather
    // than the clock.
    const SqlParam row[] = {uuid_param(id),
                            number,
                            uuid_param(input.customer_id),
                            stored->stored_id,
                            plan.name,
                            enum_param(status),
                            enum_param(plan.billing_interval),
                            optional_int_param(plan.custom_interval_days),
                            decimal_param(price),
                            std::string(plan.currency.text()),
                            optional_text_param(input.payment_method_id),
                            timestamp_param(start),
                            timestamp_param(start),
                            timestamp_param(period_end),
                            timestamp_param(period_end),
                            optional_timestamp_param(trial_ends_at),
                            optional_text_param(address_text(input.shipping_address)),
                            optional_text_param(address_text(input.billing_address)),
                            optional_decimal_param(plan.discount_percent),
                            optional_decimal_param(plan.discount_amount),
                            optional_text_param(input.coupon_code),
                            optional_text_param(json_text(input.metadata)),
                            timestamp_param(start),
                            timestamp_param(start)};
    try {
      execute(*conn,
              "INSERT INTO subscriptions (\n                    id, subscription_number, "
              "customer_id, plan_id, plan_name, status,\n                    billing_interval, "
              "custom_interval_days, price, currency, payment_method_id,\n                    "
              "started_at, current_period_start, current_period_end, next_billing_date, "
              "trial_ends_at,\n                    billing_cycle_count, failed_payment_attempts,\n "
              "                   shipping_address, billing_address,\n                    "
              "discount_percent, discount_amount, coupon_code,\n                    metadata, "
              "created_at, updated_at\n                ) VALUES (\n                    ?1, ?2, "
              "?3, ?4, ?5, ?6,\n                    ?7, ?8, ?9, ?10, ?11,\n                    "
              "?12, ?13, ?14, ?15, ?16,\n                    0, 0,\n                    ?17, "
              "?18,\n                    ?19, ?20, ?21,\n                    ?22, ?23, ?24\n    "
              "            )",
              row);
    } catch (const SqliteError& e) {
      // Only a clash on subscription_number is retried; any other SQLite failure is rethrown with
      // the "Insert error: " prefix.
      if (e.text().find("UNIQUE constraint failed: subscriptions.subscription_number") ==
          std::string::npos) {
        fail("Insert error: ", e);
      }
      // After the last permitted clash the caller gets a conflict error.
      if (attempt == kNumberAttempts) {
        throw CommerceError::conflict(
            "unable to allocate unique subscription number after retries");
      }
      continue;  // the transaction rolls back as it goes out of scope
    }
    const std::string id_text = id.to_string();
    // unit_prices and line_totals were filled in the order of items, so index k links each item to
    // its amounts.
    for (size_t k = 0; k < items.size(); ++k) {
      const auto& item = items[k];
      const SqlParam item_row[] = {uuid_param(base::Uuid::new_v4()),
                                   id_text,
                                   uuid_param(item.product_id),
                                   optional_uuid_param(item.variant_id),
                                   item.sku,
                                   item.name,
                                   int_param(item.quantity),
                                   decimal_param(unit_prices[k]),
                                   decimal_param(line_totals[k])};
      run(*conn, "Insert error: ",
          "INSERT INTO subscription_items (id, subscription_id, product_id, variant_id, sku, "
          "name, quantity, unit_price, line_total)\n             VALUES (?1, ?2, ?3, ?4, ?5, "
          "?6, ?7, ?8, ?9)",
          item_row);
    }
    // Two events are written: created, then either trial_started (naming the trial's end date) or
    // activated.
    insert_subscription_event(*conn, *clock_, id, core::SubscriptionEventType::kCreated,
                              "Subscription created", std::nullopt);
    if (trial) {
      insert_subscription_event(*conn, *clock_, id, core::SubscriptionEventType::kTrialStarted,
                                "Trial started, ends on " + trial_ends_at->date().to_string(),
                                std::nullopt);
    } else {
      insert_subscription_event(*conn, *clock_, id, core::SubscriptionEventType::kActivated,
                                "Subscription activated", std::nullopt);
    }
    // Cycle number 1 covers start to period_end, so for a trial subscription the first cycle spans
    // the trial period.
    insert_cycle(*conn, base::Uuid::new_v4().to_string(), id_text, 1, start, period_end, amounts,
                 plan.currency, clock_->now());
    step("Commit error: ", [&] { tx->commit(); });
    created = id;
  }
  // Every path through the loop either sets created or throws, so it is set here; the reread
  // happens after commit on a fresh connection.
  auto sub = get(*created);
  if (!sub) throw CommerceError::database_error("Failed to retrieve created subscription");
  return std::move(*sub);
}

std::optional<core::Subscription> SubscriptionRepository::get(const base::Uuid& id) {
  return find_subscription(*pool_, "SELECT * FROM subscriptions WHERE id = ?1", id.to_string());
}

std::optional<core::Subscription> SubscriptionRepository::get_by_number(const std::string& number) {
  return find_subscription(*pool_, "SELECT * FROM subscriptions WHERE subscription_number = ?1",
                           number);
}

std::vector<core::Subscription> SubscriptionRepository::list(
    const core::SubscriptionFilter& filter) {
  // The connection is taken before the SQL is assembled and used for both the row query and the
  // item batches.
  PooledConnection conn = connect(*pool_);
  std::string sql = "SELECT * FROM subscriptions WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.plan_id) {
    // A seeded plan's subscriptions hold its id as 32 hex digits.
    sql += " AND plan_id IN (?, ?)";
    // Both id forms are bound, filling the two placeholders above.
    for (auto& form : id_forms(*filter.plan_id)) params.push_back(std::move(form));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.created_after) {
    // Both date bounds are inclusive.
    sql += " AND created_at >= ?";
    params.push_back(timestamp_param(*filter.created_after));
  }
  if (filter.created_before) {
    sql += " AND created_at <= ?";
    params.push_back(timestamp_param(*filter.created_before));
  }
  if (filter.search) {
    sql += " AND (subscription_number LIKE ? ESCAPE '\\' OR plan_name LIKE ? ESCAPE '\\')";
    // The same escaped pattern is bound for the number and for the plan name.
    const std::string pattern = "%" + escape_like_pattern(*filter.search) + "%";
    params.push_back(pattern);
    params.push_back(pattern);
  }
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, filter.limit, filter.offset);
  return step("", [&] {
    std::vector<core::Subscription> subs;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      while (st.step()) subs.push_back(read_subscription_row(st));
    }
    std::unordered_map<std::string, std::vector<core::SubscriptionItem>> groups;
    for (size_t start = 0; start < subs.size(); start += kChunk) {
      const size_t n = std::min(kChunk, subs.size() - start);
      std::vector<SqlParam> ids;
      ids.reserve(n);
      // Batches of at most kChunk ids; items are grouped by subscription_id (column 1) and matched
      // on each subscription's hyphenated id.
      for (size_t k = 0; k < n; ++k) ids.push_back(uuid_param(subs[start + k].id));
      auto st = conn->prepare(std::string(kSubItemColumns) + "IN (" + sql_placeholders(n) + ")");
      st.bind_all(ids);
      while (st.step()) groups[text_at(st, 1)].push_back(read_subscription_item_row(st));
    }
    for (auto& s : subs) {
      auto it = groups.find(s.id.to_string());
      // Subscriptions without item rows keep an empty item list.
      if (it != groups.end()) s.items = std::move(it->second);
    }
    return subs;
  });
}

core::Subscription SubscriptionRepository::update(const base::Uuid& id,
                                                  const core::UpdateSubscription& input) {
  // Price and both discounts are validated; no setup fee applies to a subscription.
  validate_plan_amounts(input.price, std::nullopt, input.discount_percent, input.discount_amount);
  {
    PooledConnection conn = connect(*pool_);
    // Absent fields bind NULL and COALESCE keeps the current value, so nothing can be cleared
    // here. Status is set directly, without the checks of the lifecycle operations and without
    // writing an event; plan, interval and period dates are not in the statement.
    const SqlParam params[] = {optional_enum_param(input.status),
                               optional_decimal_param(input.price),
                               optional_text_param(input.payment_method_id),
                               optional_text_param(address_text(input.shipping_address)),
                               optional_text_param(address_text(input.billing_address)),
                               optional_timestamp_param(input.next_billing_date),
                               optional_decimal_param(input.discount_percent),
                               optional_decimal_param(input.discount_amount),
                               optional_text_param(input.coupon_code),
                               optional_text_param(json_text(input.metadata)),
                               timestamp_param(clock_->now()),
                               uuid_param(id)};
    // A single UPDATE without a transaction; an unknown id changes nothing.
    run(*conn, "Update error: ",
        "UPDATE subscriptions SET\n                    status = COALESCE(?1, status),\n       "
        "             price = COALESCE(?2, price),\n                    payment_method_id = "
        "COALESCE(?3, payment_method_id),\n                    shipping_address = COALESCE(?4, "
        "shipping_address),\n                    billing_address = COALESCE(?5, "
        "billing_address),\n                    next_billing_date = COALESCE(?6, "
        "next_billing_date),\n                    discount_percent = COALESCE(?7, "
        "discount_percent),\n                    discount_amount = COALESCE(?8, "
        "discount_amount),\n                    coupon_code = COALESCE(?9, coupon_code),\n     "
        "               metadata = COALESCE(?10, metadata),\n                    updated_at = "
        "?11\n                 WHERE id = ?12",
        params);
  }
  // Unknown ids surface as not_found only after the update, on the reread.
  auto sub = get(id);
  if (!sub) throw CommerceError::not_found();
  return std::move(*sub);
}

// The frame of the lifecycle operations: one transaction holds the write lock from the read of
// the status to the event, so no other writer slips in between.
template <class Decide>
static core::Subscription transition(ConnectionPool& pool, const base::Clock& clock,
                                     SubscriptionRepository& repo, const base::Uuid& id,
                                     Decide&& decide) {
  {
    // The order is begin, read, decide, update, event, commit. If decide throws (refuse or a
    // validation error), commit is never reached and nothing is written.
    PooledConnection conn = connect(pool);
    std::optional<ImmediateTransaction> tx;
    step("Transaction error: ", [&] { tx.emplace(*conn); });
    auto sub =
        read_subscription(*conn, "SELECT * FROM subscriptions WHERE id = ?1", id.to_string());
    if (!sub) throw CommerceError::not_found();
    // decide gets the row as read inside the transaction and a single clock reading, which it uses
    // for every timestamp it writes.
    Change change = decide(*sub, clock.now());
    run(*conn, "Update error: ", change.sql, change.params);
    // The event's created_at comes from its own clock reading, so it can be a moment after the
    // update's now.
    insert_subscription_event(*conn, clock, id, change.event, std::move(change.description),
                              std::move(change.data));
    step("Commit error: ", [&] { tx->commit(); });
  }
  // The subscription is reread with its items after the transaction's connection is released.
  auto sub = repo.get(id);
  if (!sub) throw CommerceError::not_found();
  return std::move(*sub);
}

namespace {

// Produces messages such as "Cannot pause subscription in cancelled status".
[[noreturn]] void refuse(std::string_view verb, SubscriptionStatus status) {
  throw CommerceError::validation_error("Cannot " + std::string(verb) + " subscription in " +
                                        std::string(core::enum_text(status)) + " status");
}

}  // namespace

core::Subscription SubscriptionRepository::cancel(const base::Uuid& id,
                                                  const core::CancelSubscription& input) {
  return transition(
      *pool_, *clock_, *this, id, [&](const core::Subscription& s, const base::Timestamp& now) {
        // Every other status can be cancelled, including trial and paused.
        if (s.status == SubscriptionStatus::kCancelled ||
            s.status == SubscriptionStatus::kExpired) {
          refuse("cancel", s.status);
        }
        // Immediate only when the flag is present and true.
        const bool immediate = input.immediate && *input.immediate;
        Change c;
        c.sql =
            "UPDATE subscriptions SET\n                    status = ?1,\n                    "
            "cancelled_at = ?2,\n                    ends_at = ?3,\n                    "
            "next_billing_date = NULL,\n                    updated_at = ?4\n                 "
            "WHERE "
            "id = ?5";
        // Immediate cancellation sets status 'expired' and ends_at now; otherwise the status is
        // 'cancelled' and ends_at is current_period_end. next_billing_date is cleared either way.
        c.params = {std::string(immediate ? "expired" : "cancelled"), timestamp_param(now),
                    timestamp_param(immediate ? now : s.current_period_end), timestamp_param(now),
                    uuid_param(id)};
        c.event = core::SubscriptionEventType::kCancelled;
        c.description = input.reason.value_or("Cancelled by customer");
        // Feedback goes into the event data as {"feedback": text}; without feedback the data is
        // NULL.
        if (input.feedback) c.data = json::Object{{"feedback", json::Value(*input.feedback)}};
        return c;
      });
}

core::Subscription SubscriptionRepository::pause(const base::Uuid& id,
                                                 const core::PauseSubscription& input) {
  return transition(
      *pool_, *clock_, *this, id, [&](const core::Subscription& s, const base::Timestamp& now) {
        // Only trial and active subscriptions pause; pausing one that is already paused is
        // refused.
        if (s.status != SubscriptionStatus::kTrial && s.status != SubscriptionStatus::kActive) {
          refuse("pause", s.status);
        }
        Change c;
        c.sql =
            "UPDATE subscriptions SET\n                    status = 'paused',\n                    "
            "paused_at = ?1,\n                    resume_at = ?2,\n                    "
            "next_billing_date = NULL,\n                    updated_at = ?3\n                 "
            "WHERE "
            "id = ?4";
        // resume_at is stored as given, or NULL when none is given; next_billing_date is cleared.
        c.params = {timestamp_param(now), optional_timestamp_param(input.resume_at),
                    timestamp_param(now), uuid_param(id)};
        c.event = core::SubscriptionEventType::kPaused;
        // With a reason the description is "Paused: " followed by it.
        c.description = input.reason ? "Paused: " + *input.reason : "Paused by customer";
        return c;
      });
}

core::Subscription SubscriptionRepository::resume(const base::Uuid& id) {
  return transition(
      *pool_, *clock_, *this, id, [&](const core::Subscription& s, const base::Timestamp& now) {
        // Only paused subscriptions resume.
        if (s.status != SubscriptionStatus::kPaused) refuse("resume", s.status);
        // The new period starts at the moment of resuming, not where the paused one stopped: a
        // monthly plan resumed at T runs to T + 2,592,000 s, which is also the next billing date.
        const base::Timestamp end =
            add_seconds(now, interval_length_seconds(s.billing_interval, s.custom_interval_days));
        Change c;
        c.sql =
            "UPDATE subscriptions SET\n                    status = 'active',\n                    "
            "paused_at = NULL,\n                    resume_at = NULL,\n                    "
            "current_period_start = ?1,\n                    current_period_end = ?2,\n           "
            "         next_billing_date = ?3,\n                    updated_at = ?4\n               "
            "  WHERE id = ?5";
        c.params = {timestamp_param(now), timestamp_param(end), timestamp_param(end),
                    timestamp_param(now), uuid_param(id)};
        c.event = core::SubscriptionEventType::kResumed;
        c.description = "Subscription resumed";
        return c;
      });
}

core::Subscription SubscriptionRepository::skip_next_cycle(
    const base::Uuid& id, const std::optional<std::string>& reason) {
  return transition(
      *pool_, *clock_, *this, id, [&](const core::Subscription& s, const base::Timestamp& now) {
        // Trial, paused and all other non-active statuses are refused.
        if (s.status != SubscriptionStatus::kActive) {
          throw CommerceError::validation_error("Can only skip billing for active subscriptions");
        }
        // Pushes next_billing_date when set, else current_period_end. A weekly subscription
        // billing next at D moves to D + 604,800 s, and current_period_end moves to the same
        // instant.
        const base::Timestamp base_date = s.next_billing_date.value_or(s.current_period_end);
        const base::Timestamp next = add_seconds(
            base_date, interval_length_seconds(s.billing_interval, s.custom_interval_days));
        Change c;
        c.sql =
            "UPDATE subscriptions SET\n                    next_billing_date = ?1,\n              "
            "      current_period_end = ?2,\n                    updated_at = ?3\n                 "
            "WHERE id = ?4";
        c.params = {timestamp_param(next), timestamp_param(next), timestamp_param(now),
                    uuid_param(id)};
        c.event = core::SubscriptionEventType::kSkipped;
        c.description = reason.value_or("Customer skipped billing cycle");
        return c;
      });
}

// ---- Billing cycles and events ---------------------------------------------------------------

core::BillingCycle SubscriptionRepository::create_billing_cycle(
    const core::CreateBillingCycle& input) {
  // Amounts come from the subscription's stored line totals and its own discounts, not the plan's
  // current ones.
  auto sub = get(input.subscription_id);
  if (!sub) throw CommerceError::not_found();
  std::vector<base::Decimal> lines;
  for (const auto& item : sub->items) lines.push_back(item.line_total);
  const CycleAmounts amounts = cycle_amounts(lines, sub->discount_percent, sub->discount_amount);
  const base::Uuid id = base::Uuid::new_v4();
  {
    // A single insert without a transaction; the cycle number and period come from the input as
    // given.
    PooledConnection conn = connect(*pool_);
    insert_cycle(*conn, id.to_string(), input.subscription_id.to_string(), input.cycle_number,
                 input.period_start, input.period_end, amounts, sub->currency, clock_->now());
  }
  // Reread by id on a fresh connection.
  auto cycle = get_billing_cycle(id);
  if (!cycle) throw CommerceError::database_error("Failed to retrieve created billing cycle");
  return std::move(*cycle);
}

std::optional<core::BillingCycle> SubscriptionRepository::get_billing_cycle(const base::Uuid& id) {
  PooledConnection conn = connect(*pool_);
  return step("", [&]() -> std::optional<core::BillingCycle> {
    auto st = conn->prepare("SELECT * FROM billing_cycles WHERE id = ?1");
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    return read_billing_cycle_row(st);
  });
}

std::vector<core::BillingCycle> SubscriptionRepository::list_billing_cycles(
    const core::BillingCycleFilter& filter) {
  PooledConnection conn = connect(*pool_);
  std::string sql = "SELECT * FROM billing_cycles WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.subscription_id) {
    sql += " AND subscription_id = ?";
    params.push_back(uuid_param(*filter.subscription_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.from_date) {
    sql += " AND period_start >= ?";
    params.push_back(timestamp_param(*filter.from_date));
  }
  if (filter.to_date) {
    sql += " AND period_end <= ?";
    params.push_back(timestamp_param(*filter.to_date));
  }
  // Latest period first.
  sql += " ORDER BY period_start DESC";
  append_limit_offset(sql, filter.limit, filter.offset);
  return step("", [&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::BillingCycle> out;
    while (st.step()) out.push_back(read_billing_cycle_row(st));
    return out;
  });
}

core::BillingCycle SubscriptionRepository::update_billing_cycle_status(
    const base::Uuid& id, core::BillingCycleStatus status) {
  {
    PooledConnection conn = connect(*pool_);
    const base::Timestamp now = clock_->now();
    // billed_at is set to now only for paid or failed; any other status binds NULL, and COALESCE
    // keeps the existing billed_at.
    const bool billed =
        status == core::BillingCycleStatus::kPaid || status == core::BillingCycleStatus::kFailed;
    // payment_id binds NULL, so COALESCE keeps the stored one; failure_reason binds NULL and is
    // assigned directly, so every status change clears it.
    const SqlParam params[] = {enum_param(status),
                               nullptr,
                               billed ? timestamp_param(now) : SqlParam(nullptr),
                               nullptr,
                               timestamp_param(now),
                               uuid_param(id)};
    // retry_count grows by one each time the bound status text is 'failed', so three failed
    // updates raise it by 3 whatever the previous status was.
    run(*conn, "Update error: ",
        "UPDATE billing_cycles SET\n                    status = ?1,\n                    "
        "payment_id = COALESCE(?2, payment_id),\n                    billed_at = COALESCE(?3, "
        "billed_at),\n                    failure_reason = ?4,\n                    retry_count "
        "= CASE WHEN ?1 = 'failed' THEN retry_count + 1 ELSE retry_count END,\n              "
        "      updated_at = ?5\n                 WHERE id = ?6",
        params);
  }
  // An unknown id updates nothing and surfaces here as not_found.
  auto cycle = get_billing_cycle(id);
  if (!cycle) throw CommerceError::not_found();
  return std::move(*cycle);
}

core::SubscriptionEvent SubscriptionRepository::record_event(
    const base::Uuid& subscription_id, core::SubscriptionEventType type,
    const std::optional<std::string>& description) {
  PooledConnection conn = connect(*pool_);
  // An absent description is stored as an empty string; the event is inserted without a
  // transaction.
  return insert_subscription_event(*conn, *clock_, subscription_id, type, description.value_or(""),
                                   std::nullopt);
}

std::vector<core::SubscriptionEvent> SubscriptionRepository::list_events(
    const base::Uuid& subscription_id) {
  PooledConnection conn = connect(*pool_);
  return step("", [&] {
    // rowid DESC breaks ties between events with equal created_at, so the later insert comes
    // first.
    auto st = conn->prepare(
        "SELECT id, subscription_id, event_type, description, data, triggered_by, created_at\n"
        "                       FROM subscription_events WHERE subscription_id = ?1 ORDER BY "
        "created_at DESC, rowid DESC");
    st.bind_text(1, subscription_id.to_string());
    std::vector<core::SubscriptionEvent> out;
    while (st.step()) out.push_back(read_event_row(st));
    return out;
  });
}

}  // namespace veltrane::db
