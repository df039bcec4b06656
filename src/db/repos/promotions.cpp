/*
 * Stores promotions, their conditions, coupon codes and usage records in SQLite through a shared
 * connection pool, and works out which promotions an order request earns. The row readers map
 * columns by name into core types and decode the JSON columns: tiers, id lists, string lists and
 * metadata. The `reported` wrappers turn SQLite failures into CommerceError database errors.
 * `create` and `record_usage` do all their writes in one retrying write transaction; the other
 * writers run one statement on a pooled connection and then read the record back with `get` or
 * `get_coupon`. `apply_promotions` builds on `list`, `get` and `get_coupon_by_code`. It collects
 * active automatic promotions and the promotions behind valid coupons, sorts them by priority, and
 * adds up order and shipping discounts, capped at the request's amounts.
 */
#include "db/repos/promotions.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/double_text.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "core/decimal_guard.h"
#include "core/errors.h"
#include "core/validation.h"
#include "db/batch.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Record names passed to the column parsers, so a bad value's error names the table it came from.
constexpr std::string_view kPromotion = "promotion";
constexpr std::string_view kCondition = "promotion_condition";
constexpr std::string_view kCoupon = "coupon_code";
// The most promotion ids bound in one `IN (...)` query when `list` loads conditions. This keeps
// each statement to at most 500 parameters.
constexpr std::size_t kConditionChunk = 500;

// Only a SqliteError from `acquire` is converted, into DatabaseError "Connection error: <text>".
// Any other exception passes through unchanged.
PooledConnection connect(ConnectionPool& pool) {
  try {
    return pool.acquire();
  } catch (const SqliteError& e) {
    throw CommerceError::database_error("Connection error: " + e.text());
  }
}

// Runs `body`, turning a SqliteError into DatabaseError "<prefix><the layer's text>".
template <class Body>
decltype(auto) reported(std::string_view prefix, Body&& body) {
  // `decltype(auto)` passes the body's own return type through. Exceptions other than SqliteError,
  // such as CommerceError or JSON column errors, reach the caller untouched.
  try {
    return std::forward<Body>(body)();
  } catch (const SqliteError& e) {
    throw CommerceError::database_error(std::string(prefix) + e.text());
  }
}

// The same inside a retrying write transaction: busy and locked failures stay SqliteError so
// that the transaction tries again.
template <class Body>
decltype(auto) reported_in_transaction(std::string_view prefix, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const SqliteError& e) {
    // Rethrown unchanged for the retry; every other SqliteError is reported as a DatabaseError
    // carrying the prefix.
    if (e.is_busy_or_locked()) throw;
    throw CommerceError::database_error(std::string(prefix) + e.text());
  }
}

// Accepts a decimal in any JSON number or string form. A string is taken verbatim ("12.50" stays
// "12.50"), integers go through to_string (10 becomes "10"), and doubles are written in plain
// notation. Booleans, arrays and objects are refused. Null never gets here, because
// `optional_tier_decimal` handles it first.
std::string decimal_text(const base::json::Value& value) {
  if (const auto* text = value.if_string()) return *text;
  if (const auto* u = value.if_unsigned()) return std::to_string(*u);
  if (const auto* i = value.if_signed()) return std::to_string(*i);
  if (const auto* d = value.if_double()) return base::format_double_plain(*d);
  throw base::json::Error("invalid type: " + base::json::describe(value) +
                          ", expected a Decimal type representing a fixed-point number");
}

base::Decimal tier_decimal(const base::json::Value& value) {
  const std::string text = decimal_text(value);
  std::string fault;
  // The parser's fault text becomes the JSON error, which `parse_discount_tiers_json` then reports
  // against the `tiers` column.
  if (auto d = base::Decimal::parse(text, &fault)) return *d;
  throw base::json::Error(fault);
}

std::optional<base::Decimal> optional_tier_decimal(const base::json::Value& value) {
  // A JSON null means "no bound", not zero.
  if (value.is_null()) return std::nullopt;
  return tier_decimal(value);
}

// A tier is read from either of two forms. One is a four-element array in the fixed order min,
// max, percentage, fixed. The other is an object keyed by field name, which is the form
// `discount_tiers_to_json` writes.
core::DiscountTier read_tier(const base::json::Value& element) {
  core::DiscountTier tier;
  if (const auto* array = element.if_array()) {
    // Array length must be exactly four, e.g. a three-element array fails with "invalid length 3,
    // ...".
    if (array->size() != 4) {
      throw base::json::Error("invalid length " + std::to_string(array->size()) +
                              ", expected struct DiscountTier with 4 elements");
    }
    tier.min_value = tier_decimal((*array)[0]);
    tier.max_value = optional_tier_decimal((*array)[1]);
    tier.percentage_off = optional_tier_decimal((*array)[2]);
    tier.fixed_amount_off = optional_tier_decimal((*array)[3]);
    return tier;
  }
  const auto* object = element.if_object();
  if (object == nullptr) {
    throw base::json::Error("invalid type: " + base::json::describe(element) +
                            ", expected struct DiscountTier");
  }
  // `seen` marks which known keys have appeared, for the duplicate and missing-field checks.
  bool seen[4] = {false, false, false, false};
  static constexpr std::string_view kKeys[4] = {"min_value", "max_value", "percentage_off",
                                                "fixed_amount_off"};
  for (const auto& member : *object) {
    const auto* key = std::find(std::begin(kKeys), std::end(kKeys), member.key);
    // Unknown keys are skipped rather than refused.
    if (key == std::end(kKeys)) continue;
    const auto index = static_cast<std::size_t>(key - std::begin(kKeys));
    // A key given twice is an error, not last-one-wins.
    if (seen[index]) throw base::json::Error("duplicate field `" + member.key + "`");
    seen[index] = true;
    switch (index) {
      case 0: tier.min_value = tier_decimal(member.value); break;
      case 1: tier.max_value = optional_tier_decimal(member.value); break;
      case 2: tier.percentage_off = optional_tier_decimal(member.value); break;
      // Index 3 is the only one left, `fixed_amount_off`.
      default: tier.fixed_amount_off = optional_tier_decimal(member.value); break;
    }
  }
  // Only `min_value` is required. A tier missing any other key keeps the value that DiscountTier
  // starts with.
  if (!seen[0]) throw base::json::Error("missing field `min_value`");
  return tier;
}

std::optional<std::vector<base::Uuid>> parse_uuid_list_column(
    const std::optional<std::string>& text, std::string_view column) {
  // NULL and empty text both mean "no list", so an empty column is not a parse error.
  if (!text || text->empty()) return std::nullopt;
  return parse_uuid_list_json(*text, kPromotion, column);
}

std::vector<base::Uuid> uuid_list_or_empty(const std::optional<std::string>& text,
                                           std::string_view column) {
  // For the filter lists an absent column and an empty list read the same: an empty vector.
  return parse_uuid_list_column(text, column).value_or(std::vector<base::Uuid>{});
}

std::vector<std::string> string_list_or_empty(const std::optional<std::string>& text,
                                              std::string_view column) {
  // Same rule as the id lists: NULL or empty text reads as no strings.
  if (!text || text->empty()) return {};
  return parse_string_list_json(*text, kPromotion, column);
}

template <class E>
E enum_column(const Statement& row, std::string_view column, std::string_view record) {
  // Reads the text column and parses it into enum E. The record and column names go along for the
  // error text.
  return parse_enum_column<E>(read_text_column(row, column), record, column);
}

// An absent list is stored as the JSON array "[]", never as NULL.
std::string string_list_json(const std::optional<std::vector<std::string>>& list) {
  std::string out;
  write_json_string_array(list.value_or(std::vector<std::string>{}), out);
  return out;
}

std::string uuid_list_json(const std::optional<std::vector<base::Uuid>>& list) {
  return uuid_list_to_json(list.value_or(std::vector<base::Uuid>{}));
}

SqlParam optional_json_param(const std::optional<base::json::Value>& value) {
  // Absent metadata binds SQL NULL; present metadata is stored as compact JSON text.
  if (!value) return nullptr;
  return base::json::write_compact(*value);
}

std::vector<core::PromotionCondition> load_promotion_conditions(Connection& conn,
                                                                const base::Uuid& promotion_id) {
  // No ORDER BY, so the conditions come back in whatever order the database returns them.
  auto st = conn.prepare(
      "SELECT id, promotion_id, condition_type, operator, value, is_required\n"
      "                 FROM promotion_conditions WHERE promotion_id = ?1");
  st.bind_all(std::vector<SqlParam>{uuid_param(promotion_id)});
  std::vector<core::PromotionCondition> out;
  while (st.step()) out.push_back(promotion_condition_from_row(st));
  return out;
}

// `sql` must select promotion rows with a single `?1` parameter; only the first row is used.
std::optional<core::Promotion> read_promotion(Connection& conn, std::string_view sql,
                                              SqlParam key) {
  auto st = conn.prepare(sql);
  st.bind_all(std::vector<SqlParam>{std::move(key)});
  if (!st.step()) return std::nullopt;
  core::Promotion promotion = promotion_from_row(st);
  // The first statement is reset before the conditions query runs on the same connection.
  st.reset();
  // Conditions are loaded separately because `promotion_from_row` does not fill them.
  promotion.conditions = load_promotion_conditions(conn, promotion.id);
  return promotion;
}

std::optional<core::Coupon> read_coupon(ConnectionPool& pool, std::string_view sql, SqlParam key) {
  // Each coupon read takes its own pooled connection. Errors are reported with an empty prefix, so
  // the message is just the layer's text.
  PooledConnection conn = connect(pool);
  return reported("", [&]() -> std::optional<core::Coupon> {
    auto st = conn->prepare(sql);
    st.bind_all(std::vector<SqlParam>{std::move(key)});
    if (!st.step()) return std::nullopt;
    return coupon_from_row(st);
  });
}

// "PROMO-<milliseconds mod 1000000>-<four random digits>".
std::string generate_promotion_code(const base::Timestamp& now) {
  // The four random digits come from the first four bytes of a fresh version-4 UUID.
  const base::Uuid random = base::Uuid::new_v4();
  const auto& bytes = random.bytes();
  // The bytes are assembled big-endian into one 32-bit word.
  const uint32_t word = (static_cast<uint32_t>(bytes[0]) << 24) |
                        (static_cast<uint32_t>(bytes[1]) << 16) |
                        (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
  // `word % 10000` lies in 0..9999; the next line left-pads it to four digits, so 42 becomes
  // "0042".
  std::string digits = std::to_string(word % 10000);
  digits.insert(0, 4 - digits.size(), '0');
  // The millisecond part is not padded. For unix_millis 1234567 it is 234567, giving
  // "PROMO-234567-0042"; millis 5 gives "PROMO-5-...".
  int64_t millis = now.unix_millis() % 1000000;
  // `%` keeps the dividend's sign in C++, so an instant before the epoch such as -1500 becomes
  // 998500 instead of a negative number.
  if (millis < 0) millis += 1000000;
  return "PROMO-" + std::to_string(millis) + "-" + digits;
}

// `sql` must count with the owner bound as `?1` and the customer as `?2`.
int64_t count_uses(ConnectionPool& pool, std::string_view sql, const base::Uuid& owner,
                   const base::Uuid& customer) {
  PooledConnection conn = connect(pool);
  return reported("Query error: ", [&] {
    return query_int64(*conn, sql, {uuid_param(owner), uuid_param(customer)});
  });
}

// Active means status active and `now` within [starts_at, ends_at], both ends inclusive, with a
// missing end meaning open-ended. Usage must also be strictly below any total limit: with a limit
// of 100 and a usage_count of 100 the promotion is no longer active.
bool active_at(const core::Promotion& p, const base::Timestamp& now) {
  return p.status == core::PromotionStatus::kActive && now >= p.starts_at &&
         (!p.ends_at || now <= *p.ends_at) &&
         (!p.total_usage_limit || p.usage_count < *p.total_usage_limit);
}

}  // namespace

std::optional<std::vector<core::DiscountTier>> parse_discount_tiers_json(
    const std::optional<std::string>& text) {
  // NULL or empty text means the promotion has no tiers.
  if (!text || text->empty()) return std::nullopt;
  try {
    base::json::Value value = base::json::parse(*text);
    const auto* array = value.if_array();
    // The top level must be an array; a lone object or scalar is refused.
    if (array == nullptr) {
      throw base::json::Error("invalid type: " + base::json::describe(value) +
                              ", expected a sequence");
    }
    std::vector<core::DiscountTier> tiers;
    tiers.reserve(array->size());
    for (const auto& element : *array) tiers.push_back(read_tier(element));
    return tiers;
  } catch (const base::json::Error& e) {
    // Both parse errors and tier errors are reported through the column-error helper, together
    // with the stored text, the record and the column `tiers`.
    throw_json_column_error(*text, kPromotion, "tiers", e);
  }
}

// Each tier is written as an object with all four keys in fixed order and absent bounds as null.
// Decimals are written as strings, so reading them back takes the verbatim string branch of
// `decimal_text`.
std::string discount_tiers_to_json(const std::vector<core::DiscountTier>& tiers) {
  base::json::Array array;
  array.reserve(tiers.size());
  auto decimal = [](const std::optional<base::Decimal>& d) -> base::json::Value {
    if (!d) return nullptr;
    return d->to_string();
  };
  for (const auto& tier : tiers) {
    base::json::Object object;
    object.push_back({"min_value", tier.min_value.to_string()});
    object.push_back({"max_value", decimal(tier.max_value)});
    object.push_back({"percentage_off", decimal(tier.percentage_off)});
    object.push_back({"fixed_amount_off", decimal(tier.fixed_amount_off)});
    array.emplace_back(std::move(object));
  }
  return base::json::write_compact(base::json::Value(std::move(array)));
}

// Columns are read by name, so this works with `SELECT *` whatever the column order. Conditions
// are left unset for the caller to load.
core::Promotion promotion_from_row(const Statement& row) {
  core::Promotion p;
  p.id = parse_uuid_text(read_text_column(row, "id"), kPromotion, "id");
  p.code = read_text_column(row, "code");
  p.name = read_text_column(row, "name");
  p.description = read_optional_text_column(row, "description");
  p.internal_notes = read_optional_text_column(row, "internal_notes");
  p.promotion_type = enum_column<core::PromotionType>(row, "promotion_type", kPromotion);
  p.trigger = enum_column<core::PromotionTrigger>(row, "trigger", kPromotion);
  p.target = enum_column<core::PromotionTarget>(row, "target", kPromotion);
  p.stacking = enum_column<core::StackingBehavior>(row, "stacking", kPromotion);
  p.status = enum_column<core::PromotionStatus>(row, "status", kPromotion);
  // A NULL decimal column reads as no value; otherwise the text must parse as a decimal.
  auto decimal = [&](std::string_view column) {
    return parse_optional_decimal_text(read_optional_text_column(row, column), kPromotion, column);
  };
  auto optional_int32 = [&](std::string_view column) {
    return read_optional_int32_at(row, row.column_index(column));
  };
  p.percentage_off = decimal("percentage_off");
  p.fixed_amount_off = decimal("fixed_amount_off");
  p.max_discount_amount = decimal("max_discount_amount");
  p.buy_quantity = optional_int32("buy_quantity");
  p.get_quantity = optional_int32("get_quantity");
  p.get_discount_percent = decimal("get_discount_percent");
  // Tiers and bundle ids stay optional: NULL or empty text gives no value. The filter lists below
  // collapse to empty vectors instead.
  p.tiers = parse_discount_tiers_json(read_optional_text_column(row, "tiers"));
  p.bundle_product_ids =
      parse_uuid_list_column(read_optional_text_column(row, "bundle_product_ids"),
                             "bundle_product_ids");
  p.bundle_discount = decimal("bundle_discount");
  p.starts_at = parse_datetime_value(read_text_column(row, "starts_at"), kPromotion, "starts_at");
  p.ends_at = parse_optional_datetime_value(read_optional_text_column(row, "ends_at"), kPromotion,
                                            "ends_at");
  p.total_usage_limit = optional_int32("total_usage_limit");
  p.per_customer_limit = optional_int32("per_customer_limit");
  // `usage_count` must hold an integer; unlike the limits it has no NULL case.
  p.usage_count = read_int32_column(row, "usage_count");
  auto uuids = [&](std::string_view column) {
    return uuid_list_or_empty(read_optional_text_column(row, column), column);
  };
  auto texts = [&](std::string_view column) {
    return string_list_or_empty(read_optional_text_column(row, column), column);
  };
  p.applicable_product_ids = uuids("applicable_product_ids");
  p.applicable_category_ids = uuids("applicable_category_ids");
  p.applicable_skus = texts("applicable_skus");
  p.excluded_product_ids = uuids("excluded_product_ids");
  p.excluded_category_ids = uuids("excluded_category_ids");
  p.eligible_customer_ids = uuids("eligible_customer_ids");
  p.eligible_customer_groups = texts("eligible_customer_groups");
  p.currency = read_currency_column(row);
  p.priority = read_int32_column(row, "priority");
  p.metadata = parse_optional_json_value(read_optional_text_column(row, "metadata"), kPromotion,
                                         "metadata");
  p.created_at = parse_datetime_value(read_text_column(row, "created_at"), kPromotion, "created_at");
  p.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kPromotion, "updated_at");
  return p;
}

// Only the six columns the condition queries select are read.
core::PromotionCondition promotion_condition_from_row(const Statement& row) {
  core::PromotionCondition c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kCondition, "id");
  c.promotion_id = parse_uuid_text(read_text_column(row, "promotion_id"), kCondition,
                                   "promotion_id");
  c.condition_type = enum_column<core::ConditionType>(row, "condition_type", kCondition);
  c.op = enum_column<core::ConditionOperator>(row, "operator", kCondition);
  c.value = read_text_column(row, "value");
  // The flag is stored as an integer; any nonzero value is true.
  c.is_required = read_int32_column(row, "is_required") != 0;
  return c;
}

// Unlike a promotion, a coupon's start time is optional, so a coupon may have no window at all.
core::Coupon coupon_from_row(const Statement& row) {
  core::Coupon c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kCoupon, "id");
  c.promotion_id = parse_uuid_text(read_text_column(row, "promotion_id"), kCoupon, "promotion_id");
  c.code = read_text_column(row, "code");
  c.status = enum_column<core::CouponStatus>(row, "status", kCoupon);
  c.usage_limit = read_optional_int32_at(row, row.column_index("usage_limit"));
  c.per_customer_limit = read_optional_int32_at(row, row.column_index("per_customer_limit"));
  c.usage_count = read_int32_column(row, "usage_count");
  c.starts_at = parse_optional_datetime_value(read_optional_text_column(row, "starts_at"), kCoupon,
                                              "starts_at");
  c.ends_at = parse_optional_datetime_value(read_optional_text_column(row, "ends_at"), kCoupon,
                                            "ends_at");
  c.metadata = parse_optional_json_value(read_optional_text_column(row, "metadata"), kCoupon,
                                         "metadata");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kCoupon, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kCoupon, "updated_at");
  return c;
}

core::Promotion PromotionRepository::create(core::CreatePromotion input) {
  // The id is fixed before the transaction, so the conditions can reference it and the read-back
  // can find it.
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  // Condition ids are generated outside the transaction, so a retried transaction inserts the same
  // ids again.
  std::vector<base::Uuid> condition_ids;
  if (input.conditions) {
    for (std::size_t i = 0; i < input.conditions->size(); ++i) {
      condition_ids.push_back(base::Uuid::new_v4());
    }
  }
  // Element k binds `?(k+1)`. `usage_count` is the literal 0 in the SQL, so `?24` onward are the
  // filter lists. Defaults apply here: status draft, starts_at now, currency USD, priority 0.
  // Absent filter lists are stored as "[]", while absent tiers and bundle ids are stored as NULL.
  std::vector<SqlParam> params = {
      uuid_param(id),
      nullptr,  // the code, set for each try
      text_param(input.name),
      optional_text_param(input.description),
      optional_text_param(input.internal_notes),
      text_param(core::enum_text(input.promotion_type)),
      text_param(core::enum_text(input.trigger)),
      text_param(core::enum_text(input.target)),
      text_param(core::enum_text(input.stacking)),
      text_param("draft"),
      optional_decimal_param(input.percentage_off),
      optional_decimal_param(input.fixed_amount_off),
      optional_decimal_param(input.max_discount_amount),
      optional_int_param(input.buy_quantity),
      optional_int_param(input.get_quantity),
      optional_decimal_param(input.get_discount_percent),
      input.tiers ? SqlParam(discount_tiers_to_json(*input.tiers)) : SqlParam(nullptr),
      input.bundle_product_ids ? SqlParam(uuid_list_to_json(*input.bundle_product_ids))
                               : SqlParam(nullptr),
      optional_decimal_param(input.bundle_discount),
      timestamp_param(input.starts_at.value_or(now)),
      optional_timestamp_param(input.ends_at),
      optional_int_param(input.total_usage_limit),
      optional_int_param(input.per_customer_limit),
      uuid_list_json(input.applicable_product_ids),
      uuid_list_json(input.applicable_category_ids),
      string_list_json(input.applicable_skus),
      uuid_list_json(input.excluded_product_ids),
      uuid_list_json(input.excluded_category_ids),
      uuid_list_json(input.eligible_customer_ids),
      string_list_json(input.eligible_customer_groups),
      text_param(input.currency ? input.currency->text() : std::string_view("USD")),
      int_param(input.priority.value_or(0)),
      optional_json_param(input.metadata),
      timestamp_param(now),
      timestamp_param(now),
  };
  // The promotion row and all its conditions are written in one write transaction.
  with_write_transaction(*pool_, [&](Connection& conn) {
    reported_in_transaction("Insert error: ", [&] {
      // The insert lambda receives each code that `insert_numbered` tries, with the generator
      // lambda offered for new codes. Each try writes the code into slot 1 and executes the
      // insert.
      insert_numbered(
          "promotions.code", input.code, [&] { return generate_promotion_code(now); },
          [&](const std::string& number) {
            params[1] = text_param(number);
            execute(
                conn,
                "INSERT INTO promotions (id, code, name, description, internal_notes, "
                "promotion_type, trigger, target, stacking, status, percentage_off, "
                "fixed_amount_off, max_discount_amount, buy_quantity, get_quantity, "
                "get_discount_percent, tiers, bundle_product_ids, bundle_discount, starts_at, "
                "ends_at, total_usage_limit, per_customer_limit, usage_count, "
                "applicable_product_ids, applicable_category_ids, applicable_skus, "
                "excluded_product_ids, excluded_category_ids, eligible_customer_ids, "
                "eligible_customer_groups, currency, priority, metadata, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                "?17, ?18, ?19, ?20, ?21, ?22, ?23, 0, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, "
                "?32, ?33, ?34, ?35)",
                params);
          });
    });
    // Without conditions the transaction holds only the promotion row.
    if (!input.conditions) return;
    // Condition i uses the id pre-generated at the same index.
    for (std::size_t i = 0; i < input.conditions->size(); ++i) {
      const auto& c = (*input.conditions)[i];
      reported_in_transaction("Insert condition error: ", [&] {
        execute(conn,
                "INSERT INTO promotion_conditions (id, promotion_id, condition_type, operator, "
                "value, is_required) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                {uuid_param(condition_ids[i]), uuid_param(id),
                 text_param(core::enum_text(c.condition_type)), text_param(core::enum_text(c.op)),
                 text_param(c.value), bool_param(c.is_required)});
      });
    }
  });
  // The read-back runs after the transaction has finished. If the row is not found, that is
  // reported as a database error.
  auto created = get(id);
  if (!created) throw CommerceError::database_error("Failed to retrieve created promotion");
  return std::move(*created);
}

std::optional<core::Promotion> PromotionRepository::get(const base::Uuid& id) {
  PooledConnection conn = connect(*pool_);
  return reported("", [&] {
    return read_promotion(*conn, "SELECT * FROM promotions WHERE id = ?1", uuid_param(id));
  });
}

// Promotion codes are matched exactly as given; unlike coupon lookups, the code is not
// upper-cased.
std::optional<core::Promotion> PromotionRepository::get_by_code(const std::string& code) {
  PooledConnection conn = connect(*pool_);
  return reported("", [&] {
    return read_promotion(*conn, "SELECT * FROM promotions WHERE code = ?1", text_param(code));
  });
}

std::vector<core::Promotion> PromotionRepository::list(const core::PromotionFilter& filter) {
  PooledConnection conn = connect(*pool_);
  return reported("", [&] {
    // `WHERE 1=1` lets each filter append " AND ..." unconditionally. Its `?` placeholders bind in
    // the order `params` is filled.
    std::string sql = "SELECT * FROM promotions WHERE 1=1";
    std::vector<SqlParam> params;
    if (filter.status) {
      sql += " AND status = ?";
      params.push_back(text_param(core::enum_text(*filter.status)));
    }
    if (filter.promotion_type) {
      sql += " AND promotion_type = ?";
      params.push_back(text_param(core::enum_text(*filter.promotion_type)));
    }
    if (filter.trigger) {
      sql += " AND trigger = ?";
      params.push_back(text_param(core::enum_text(*filter.trigger)));
    }
    // Only a true `is_active` filters, so false behaves like no filter. This SQL check ignores
    // usage limits; `apply_promotions` tests those through `active_at`.
    if (filter.is_active.value_or(false)) {
      // SQLite's date functions give NULL for some instants a store holds: second 60 (kept by
      // older versions), the last half-millisecond of year 9999 (they round to milliseconds
      // first) and lenient forms a host may have written. Such a value is compared as its
      // text, which orders it against 'now' by its written date and time; the first two lie in
      // the last second of their UTC day, which that order keeps.
      sql +=
          " AND status = 'active' AND COALESCE(datetime(starts_at), starts_at) <= "
          "datetime('now') AND (ends_at IS NULL OR COALESCE(datetime(ends_at), ends_at) >= "
          "datetime('now'))";
    }
    if (filter.search) {
      // Escaped: a "%" or "_" in the search text means itself.
      sql +=
          " AND (name LIKE ? ESCAPE '\\' OR code LIKE ? ESCAPE '\\' OR description LIKE ? "
          "ESCAPE '\\')";
      // One pattern is bound three times, once each for name, code and description, as a substring
      // match.
      const std::string pattern = "%" + escape_like_pattern(*filter.search) + "%";
      for (int i = 0; i < 3; ++i) params.push_back(pattern);
    }
    // A lower priority number comes first; ties go newest first.
    sql += " ORDER BY priority ASC, created_at DESC";
    append_limit_offset(sql, filter.limit, filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Promotion> promotions;
    while (st.step()) promotions.push_back(promotion_from_row(st));
    // The listing statement is reset before the condition queries reuse the connection.
    st.reset();
    // With no promotions there are no conditions to load, and an empty IN list is avoided.
    if (promotions.empty()) return promotions;

    // Conditions are grouped by the promotion id's text form so each promotion can be looked up
    // once.
    std::unordered_map<std::string, std::vector<core::PromotionCondition>> by_promotion;
    by_promotion.reserve(promotions.size());
    // For 1200 promotions this runs three queries, covering 0..500, 500..1000 and 1000..1200.
    for (std::size_t start = 0; start < promotions.size(); start += kConditionChunk) {
      const std::size_t end = std::min(promotions.size(), start + kConditionChunk);
      std::vector<SqlParam> ids;
      ids.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) ids.push_back(uuid_param(promotions[i].id));
      auto cs = conn->prepare(
          "SELECT id, promotion_id, condition_type, operator, value, is_required FROM "
          "promotion_conditions WHERE promotion_id IN (" +
          sql_placeholders(ids.size()) + ")");
      cs.bind_all(ids);
      while (cs.step()) {
        core::PromotionCondition condition = promotion_condition_from_row(cs);
        by_promotion[condition.promotion_id.to_string()].push_back(std::move(condition));
      }
    }
    for (auto& promotion : promotions) {
      auto found = by_promotion.find(promotion.id.to_string());
      // A promotion with no condition rows keeps the conditions value it was read with.
      if (found != by_promotion.end()) promotion.conditions = std::move(found->second);
    }
    return promotions;
  });
}

core::Promotion PromotionRepository::update(const base::Uuid& id,
                                            const core::UpdatePromotion& input) {
  {
    // The scope returns the connection to the pool before `get` takes one for the read-back.
    PooledConnection conn = connect(*pool_);
    const base::Timestamp now = clock_->now();
    reported("Update error: ", [&] {
      // Each COALESCE keeps the stored value when its parameter is NULL, so an absent field is
      // left as it is and no field can be set back to NULL here. Only these twelve fields and
      // updated_at are writable.
      execute(*conn,
              "UPDATE promotions SET name = COALESCE(?1, name), description = COALESCE(?2, "
              "description), internal_notes = COALESCE(?3, internal_notes), status = "
              "COALESCE(?4, status), percentage_off = COALESCE(?5, percentage_off), "
              "fixed_amount_off = COALESCE(?6, fixed_amount_off), max_discount_amount = "
              "COALESCE(?7, max_discount_amount), starts_at = COALESCE(?8, starts_at), ends_at "
              "= COALESCE(?9, ends_at), total_usage_limit = COALESCE(?10, total_usage_limit), "
              "per_customer_limit = COALESCE(?11, per_customer_limit), priority = COALESCE(?12, "
              "priority), updated_at = ?13 WHERE id = ?14",
              {optional_text_param(input.name), optional_text_param(input.description),
               optional_text_param(input.internal_notes),
               input.status ? SqlParam(std::string(core::enum_text(*input.status)))
                            : SqlParam(nullptr),
               optional_decimal_param(input.percentage_off),
               optional_decimal_param(input.fixed_amount_off),
               optional_decimal_param(input.max_discount_amount),
               optional_timestamp_param(input.starts_at), optional_timestamp_param(input.ends_at),
               optional_int_param(input.total_usage_limit),
               optional_int_param(input.per_customer_limit), optional_int_param(input.priority),
               timestamp_param(now), uuid_param(id)});
    });
  }
  auto updated = get(id);
  // An unknown id updates no row and is reported here as not found.
  if (!updated) throw CommerceError::not_found();
  return std::move(*updated);
}

void PromotionRepository::delete_promotion(const base::Uuid& id) {
  PooledConnection conn = connect(*pool_);
  // A hard delete. No check is made that a row existed, so an unknown id raises no error.
  reported("Delete error: ",
           [&] { execute(*conn, "DELETE FROM promotions WHERE id = ?1", {uuid_param(id)}); });
}

// Only the status changes, through the same path as `update`, which also bumps `updated_at`.
core::Promotion PromotionRepository::activate(const base::Uuid& id) {
  core::UpdatePromotion input;
  input.status = core::PromotionStatus::kActive;
  return update(id, input);
}

core::Promotion PromotionRepository::deactivate(const base::Uuid& id) {
  core::UpdatePromotion input;
  // Deactivation sets the status to paused, not to a draft or archived state.
  input.status = core::PromotionStatus::kPaused;
  return update(id, input);
}

core::Coupon PromotionRepository::create_coupon(core::CreateCoupon input) {
  const base::Uuid id = base::Uuid::new_v4();
  {
    PooledConnection conn = connect(*pool_);
    const base::Timestamp now = clock_->now();
    reported("Insert error: ", [&] {
      // Codes are stored upper-cased, and every coupon starts active with zero uses.
      execute(*conn,
              "INSERT INTO coupon_codes (id, promotion_id, code, status, usage_limit, "
              "per_customer_limit, usage_count, starts_at, ends_at, metadata, created_at, "
              "updated_at) VALUES (?1, ?2, ?3, 'active', ?4, ?5, 0, ?6, ?7, ?8, ?9, ?10)",
              {uuid_param(id), uuid_param(input.promotion_id),
               text_param(base::to_upper(input.code)), optional_int_param(input.usage_limit),
               optional_int_param(input.per_customer_limit),
               optional_timestamp_param(input.starts_at), optional_timestamp_param(input.ends_at),
               optional_json_param(input.metadata), timestamp_param(now), timestamp_param(now)});
    });
  }
  auto created = get_coupon(id);
  if (!created) throw CommerceError::database_error("Failed to retrieve created coupon");
  return std::move(*created);
}

std::optional<core::Coupon> PromotionRepository::get_coupon(const base::Uuid& id) {
  return read_coupon(*pool_, "SELECT * FROM coupon_codes WHERE id = ?1", uuid_param(id));
}

std::optional<core::Coupon> PromotionRepository::get_coupon_by_code(const std::string& code) {
  // The lookup code is upper-cased too, so "save10" finds a coupon created as "SAVE10".
  return read_coupon(*pool_, "SELECT * FROM coupon_codes WHERE code = ?1",
                     text_param(base::to_upper(code)));
}

std::vector<core::Coupon> PromotionRepository::list_coupons(const core::CouponFilter& filter) {
  PooledConnection conn = connect(*pool_);
  return reported("", [&] {
    std::string sql = "SELECT * FROM coupon_codes WHERE 1=1";
    std::vector<SqlParam> params;
    if (filter.promotion_id) {
      sql += " AND promotion_id = ?";
      params.push_back(uuid_param(*filter.promotion_id));
    }
    if (filter.status) {
      sql += " AND status = ?";
      params.push_back(text_param(core::enum_text(*filter.status)));
    }
    if (filter.code) {
      sql += " AND code LIKE ? ESCAPE '\\'";
      // The code filter is a substring match on the upper-cased, escaped text.
      params.push_back("%" + escape_like_pattern(base::to_upper(*filter.code)) + "%");
    }
    sql += " ORDER BY created_at DESC";
    append_limit_offset(sql, filter.limit, filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Coupon> out;
    while (st.step()) out.push_back(coupon_from_row(st));
    return out;
  });
}

core::ApplyPromotionsResult PromotionRepository::apply_promotions(
    core::ApplyPromotionsRequest request) {
  using core::RejectionKind;
  core::ApplyPromotionsResult result;
  struct Candidate {
    core::Promotion promotion;
    std::optional<std::string> coupon_code;
  };
  std::vector<Candidate> candidates;
  // Automatic candidates come from the active listing. Coupon-triggered promotions are skipped
  // here and can enter only through a valid coupon below.
  core::PromotionFilter active;
  active.is_active = true;
  for (auto& promotion : list(active)) {
    if (promotion.trigger == core::PromotionTrigger::kCouponCode) continue;
    candidates.push_back({std::move(promotion), std::nullopt});
  }
  // Rejections for a code carry no promotion id, because no promotion has been resolved yet.
  auto reject_code = [&](const std::string& code, const char* reason, RejectionKind kind) {
    result.rejected_promotions.push_back({reason, code, std::nullopt, kind});
  };
  // Each code is checked in order: it exists, its status is active, it is within its window, it is
  // under its total use limit, and it is under its per-customer limit. A code given twice is
  // checked and added twice.
  for (const std::string& code : request.coupon_codes) {
    auto coupon = get_coupon_by_code(code);
    if (!coupon) {
      reject_code(code, "Invalid coupon code", RejectionKind::kInvalidCode);
      continue;
    }
    if (coupon->status != core::CouponStatus::kActive) {
      reject_code(code, "Coupon is not active", RejectionKind::kNotActive);
      continue;
    }
    const base::Timestamp now = clock_->now();
    if ((coupon->starts_at && now < *coupon->starts_at) ||
        (coupon->ends_at && now > *coupon->ends_at)) {
      reject_code(code, "Coupon is outside its validity window", RejectionKind::kNotActive);
      continue;
    }
    if (coupon->usage_limit && coupon->usage_count >= *coupon->usage_limit) {
      reject_code(code, "Coupon usage limit reached", RejectionKind::kUsageLimitReached);
      continue;
    }
    // The per-customer check runs only when both a limit and a customer id are present.
    if (coupon->per_customer_limit && request.customer_id &&
        count_uses(*pool_,
                   "SELECT COUNT(*) FROM promotion_usage WHERE coupon_id = ?1 AND customer_id = ?2",
                   coupon->id, *request.customer_id) >= *coupon->per_customer_limit) {
      reject_code(code, "Per-customer coupon usage limit reached",
                  RejectionKind::kUsageLimitReached);
      continue;
    }
    auto promotion = get(coupon->promotion_id);
    // A coupon whose promotion no longer exists is dropped without a rejection entry.
    if (!promotion) continue;
    candidates.push_back({std::move(*promotion), code});
  }
  // The stable sort keeps the collection order among equal priorities, so automatic promotions
  // come before coupon ones and listing order is kept.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.promotion.priority < b.promotion.priority;
  });

  // `order_discount` accumulates across the loop and is passed to `promotion_discount`, so each
  // promotion is computed with the order discount already granted.
  base::Decimal order_discount;
  base::Decimal shipping_discount;
  bool exclusive_applied = false;
  for (const Candidate& candidate : candidates) {
    const core::Promotion& p = candidate.promotion;
    auto reject = [&](const char* reason, RejectionKind kind) {
      result.rejected_promotions.push_back({reason, candidate.coupon_code, p.id, kind});
    };
    // Checked again here because coupon promotions did not pass the listing's filter, and
    // `active_at` also tests the total usage limit.
    if (!active_at(p, clock_->now())) {
      reject("Promotion is not active", RejectionKind::kNotActive);
      continue;
    }
    // The customer-id check applies only when ids are listed and no groups are. If any group is
    // listed, the id list is not enforced here.
    if (!p.eligible_customer_ids.empty() && p.eligible_customer_groups.empty() &&
        !(request.customer_id &&
          std::find(p.eligible_customer_ids.begin(), p.eligible_customer_ids.end(),
                    *request.customer_id) != p.eligible_customer_ids.end())) {
      reject("Customer is not eligible for this promotion", RejectionKind::kCustomerNotEligible);
      continue;
    }
    // Only a second exclusive promotion is refused. Non-exclusive promotions after an exclusive
    // one still apply.
    if (p.stacking == core::StackingBehavior::kExclusive && exclusive_applied) {
      reject("Cannot combine with other promotions", RejectionKind::kNotCombinable);
      continue;
    }
    if (!core::promotion_conditions_met(p.conditions, request)) {
      reject("Promotion conditions not met", RejectionKind::kConditionsNotMet);
      continue;
    }
    if (p.per_customer_limit && request.customer_id &&
        count_uses(*pool_,
                   "SELECT COUNT(*) FROM promotion_usage WHERE promotion_id = ?1 AND "
                   "customer_id = ?2",
                   p.id, *request.customer_id) >= *p.per_customer_limit) {
      reject("Per-customer usage limit reached", RejectionKind::kUsageLimitReached);
      continue;
    }
    const base::Decimal discount = core::promotion_discount(p, request, order_discount);
    // A zero or negative discount is skipped silently, with no rejection entry.
    if (discount.is_zero() || discount.is_negative()) continue;
    core::with_decimal_errors([&] {
      // Shipping-targeted discounts go to the shipping total; every other target adds to the order
      // discount.
      if (p.target == core::PromotionTarget::kShipping) {
        shipping_discount += discount;
      } else {
        order_discount += discount;
      }
    });
    result.applied_promotions.push_back({p.id, p.code, p.name, p.display_label(),
                                         candidate.coupon_code, discount, p.promotion_type,
                                         p.target});
    // Set only after an exclusive promotion has actually applied, so a rejected exclusive one
    // blocks nothing.
    if (p.stacking == core::StackingBehavior::kExclusive) exclusive_applied = true;
  }

  // Discounts are capped at what they reduce: with a subtotal of 50 and order discounts of 30 and
  // 40, the total discount is 50 and the discounted subtotal is 0. Shipping is capped the same
  // way.
  core::with_decimal_errors([&] {
    if (shipping_discount > request.shipping_amount) shipping_discount = request.shipping_amount;
    if (order_discount > request.subtotal) order_discount = request.subtotal;
    result.original_subtotal = request.subtotal;
    result.total_discount = order_discount;
    result.discounted_subtotal = request.subtotal - order_discount;
    result.original_shipping = request.shipping_amount;
    result.shipping_discount = shipping_discount;
    result.final_shipping = request.shipping_amount - shipping_discount;
    result.grand_total = result.discounted_subtotal + result.final_shipping;
  });
  return result;
}

core::PromotionUsage PromotionRepository::record_usage(const core::RecordPromotionUsage& input) {
  const base::Uuid usage_id = base::Uuid::new_v4();
  const base::Timestamp used_at = clock_->now();
  // The stored and the returned currency are one: normalised once and checked.
  std::string currency_text;
  // Only ASCII a-z are upper-cased, so "usd" becomes "USD" before validation.
  for (char c : input.currency) {
    currency_text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  core::validate_currency_code(currency_text);
  // The parse result is dereferenced directly, relying on the validation just before it.
  const core::CurrencyCode currency = *core::parse_currency_code(currency_text);
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Per-customer limits are checked only for a usage with a customer id.
    if (input.customer_id) {
      const auto limit_of = [&](std::string_view sql, const base::Uuid& owner) {
        auto st = conn.prepare(sql);
        st.bind_all(std::vector<SqlParam>{uuid_param(owner)});
        // A missing promotion or coupon row raises a no-rows SqliteError, which fails the
        // recording.
        if (!st.step()) throw SqliteError::no_rows();
        // A NULL limit reads as no value, so that per-customer limit is not checked.
        return read_optional_integer_at(st, 0);
      };
      const auto promotion_limit =
          limit_of("SELECT per_customer_limit FROM promotions WHERE id = ?1", input.promotion_id);
      // The limit is reached when recorded uses are at least the limit: with a limit of 2, a third
      // use is refused.
      if (promotion_limit &&
          query_int64(conn,
                      "SELECT COUNT(*) FROM promotion_usage WHERE promotion_id = ?1 AND "
                      "customer_id = ?2",
                      {uuid_param(input.promotion_id), uuid_param(*input.customer_id)}) >=
              *promotion_limit) {
        throw CommerceError::validation_error("Per-customer promotion usage limit reached");
      }
      if (input.coupon_id) {
        const auto coupon_limit =
            limit_of("SELECT per_customer_limit FROM coupon_codes WHERE id = ?1", *input.coupon_id);
        if (coupon_limit &&
            query_int64(conn,
                        "SELECT COUNT(*) FROM promotion_usage WHERE coupon_id = ?1 AND "
                        "customer_id = ?2",
                        {uuid_param(*input.coupon_id), uuid_param(*input.customer_id)}) >=
                *coupon_limit) {
          throw CommerceError::validation_error("Per-customer coupon usage limit reached");
        }
      }
    }
    // The count is increased only while it is below any total limit, so the check and the
    // increment happen in one statement.
    execute(conn,
            "UPDATE promotions SET usage_count = usage_count + 1 WHERE id = ?1 AND "
            "(total_usage_limit IS NULL OR usage_count < total_usage_limit)",
            {uuid_param(input.promotion_id)});
    // No changed row means the promotion is missing or its total limit is reached; the two cases
    // are not told apart.
    if (conn.changes() == 0) {
      throw CommerceError::validation_error("Promotion not found or usage limit reached");
    }
    // The coupon increment, the promotion increment and the usage insert all run in the one write
    // transaction.
    if (input.coupon_id) {
      execute(conn,
              "UPDATE coupon_codes SET usage_count = usage_count + 1 WHERE id = ?1 AND "
              "(usage_limit IS NULL OR usage_count < usage_limit)",
              {uuid_param(*input.coupon_id)});
      if (conn.changes() == 0) {
        throw CommerceError::validation_error("Coupon not found or usage limit reached");
      }
    }
    execute(conn,
            "INSERT INTO promotion_usage (id, promotion_id, coupon_id, customer_id, order_id, "
            "cart_id, discount_amount, currency, used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
            "?8, ?9)",
            {uuid_param(usage_id), uuid_param(input.promotion_id),
             optional_uuid_param(input.coupon_id), optional_uuid_param(input.customer_id),
             optional_uuid_param(input.order_id), optional_uuid_param(input.cart_id),
             decimal_param(input.discount_amount), text_param(currency.text()),
             timestamp_param(used_at)});
  });
  // The result is built from the inputs and the normalised currency, without reading the stored
  // row back.
  return core::PromotionUsage{usage_id,         input.promotion_id,   input.coupon_id,
                              input.customer_id, input.order_id,      input.cart_id,
                              input.discount_amount, currency,        used_at};
}

}  // namespace veltrane::db
