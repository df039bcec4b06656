/*
 * Stores zone shipping methods in SQLite, turning the conditions column between JSON text and
 * ShippingCondition tiers, and prices each active method. Tiers are read as objects or as
 * five-element arrays, and JSON numbers are turned back into their written digits before Decimal
 * parsing. create inserts inside a write transaction and reads the row back on the same
 * connection. The other methods take a pooled connection and run their work inside mapped.
 * calculate_rates reads every active row and picks each method's rate from its type: a fixed zero,
 * the first matching tier, or the base rate.
 */
#include "db/repos/zone_shipping_methods.h"

#include <array>
#include <stdexcept>

#include "base/json_number.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

namespace {

namespace json = base::json;

// Row kind passed to the column error helpers, so a bad stored value names this table.
constexpr std::string_view kLabel = "zone_shipping_method";
constexpr std::string_view kSelectById = "SELECT * FROM zone_shipping_methods WHERE id = ?";
// Index order shared by the array form, condition_from and the writer: 0 to 3 are the optional
// bounds and 4 is the required rate.
constexpr std::array<std::string_view, 5> kKeys = {"min_weight", "max_weight", "min_price",
                                                   "max_price", "rate"};

// Shape and value failures of a tier. parse_shipping_conditions catches them and reports them the
// same way as JSON syntax errors.
struct ConditionFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A JSON number's own digits, so 4.99 reads as 4.99 and not as the double nearest to it.
std::string number_text(double value) {
  const json::ShortestDigits d = json::shortest_digits(value);
  // A value for which no digits are produced is refused rather than given a decimal form.
  if (d.count == 0) throw ConditionFault("invalid number, expected a decimal");
  const std::string digits(d.digits, static_cast<std::size_t>(d.count));
  std::string out = d.negative ? "-" : "";
  // Point at or left of the first digit: digits 5 with point -1 give "0.05".
  if (d.point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-d.point), '0') + digits;
  } else if (d.point >= d.count) {
    // Point at or past the last digit: digits 12 with point 4 give "1200".
    out += digits + std::string(static_cast<std::size_t>(d.point - d.count), '0');
  } else {
    // Point inside the digits: digits 499 with point 1 give "4.99".
    out += digits.substr(0, static_cast<std::size_t>(d.point)) + "." +
           digits.substr(static_cast<std::size_t>(d.point));
  }
  return out;
}

// JSON null is an absent bound, and a string is parsed exactly as stored. Integers go through
// to_string and doubles through number_text. Booleans, arrays and objects are refused, and every
// failure names `key`.
std::optional<base::Decimal> decimal_value(const json::Value& v, std::string_view key) {
  if (v.is_null()) return std::nullopt;
  std::string text;
  if (const std::string* s = v.if_string()) {
    text = *s;
  } else if (const auto* u = v.if_unsigned()) {
    text = std::to_string(*u);
  } else if (const auto* i = v.if_signed()) {
    text = std::to_string(*i);
  } else if (const double* d = v.if_double()) {
    text = number_text(*d);
  } else {
    throw ConditionFault("invalid type: " + json::describe(v) + ", expected a decimal for `" +
                         std::string(key) + "`");
  }
  std::string fault;
  auto parsed = base::Decimal::parse(text, &fault);
  if (!parsed) {
    throw ConditionFault("invalid decimal for `" + std::string(key) + "`: " + fault);
  }
  return parsed;
}

// Bounds may be absent, but a missing or null rate fails the tier.
core::ShippingCondition condition_from(std::array<std::optional<base::Decimal>, 5> values) {
  if (!values[4]) throw ConditionFault("missing field `rate`");
  return {values[0], values[1], values[2], values[3], *values[4]};
}

core::ShippingCondition read_condition(const json::Value& v) {
  std::array<std::optional<base::Decimal>, 5> values;
  // Array form: position i fills kKeys[i], so a null in position 4 reports a missing rate.
  if (const json::Array* a = v.if_array()) {
    if (a->size() != 5) {
      throw ConditionFault("invalid length " + std::to_string(a->size()) +
                           ", expected an array of 5 elements");
    }
    for (std::size_t i = 0; i < 5; ++i) values[i] = decimal_value((*a)[i], kKeys[i]);
    return condition_from(values);
  }
  const json::Object* o = v.if_object();
  if (o == nullptr) {
    throw ConditionFault("invalid type: " + json::describe(v) + ", expected a rate tier");
  }
  // Unknown keys are skipped, and keys not given stay absent. A second occurrence of a known key
  // fails even when both values agree.
  std::array<bool, 5> seen{};
  for (const json::Member& m : *o) {
    for (std::size_t i = 0; i < 5; ++i) {
      if (m.key != kKeys[i]) continue;
      if (seen[i]) throw ConditionFault("duplicate field `" + m.key + "`");
      seen[i] = true;
      values[i] = decimal_value(m.value, kKeys[i]);
    }
  }
  return condition_from(values);
}

bool within(const base::Decimal& value, const std::optional<base::Decimal>& min,
            const std::optional<base::Decimal>& max) {
  // Both ends are inclusive and an absent bound is open: weight 5 falls within min 5 with no max.
  return (!min || value >= *min) && (!max || value <= *max);
}

// Weight tiers test only the weight bounds and price tiers only the price bounds. Tiers are tried
// in stored order, and the first match wins. With tiers [0–1 → 3] and [1–5 → 6], a weight of 1
// gets 3. With no matching tier, or no weight or total in the request, the base rate is used.
base::Decimal rate_of(const core::ZoneShippingMethod& m, const core::ShippingRateRequest& r) {
  using core::ShippingMethodType;
  switch (m.method_type) {
    case ShippingMethodType::kFree:
      return base::Decimal();
    case ShippingMethodType::kWeightBased:
      if (r.weight) {
        for (const auto& c : m.conditions) {
          if (within(*r.weight, c.min_weight, c.max_weight)) return c.rate;
        }
      }
      return m.base_rate;
    case ShippingMethodType::kPriceBased:
      if (r.order_total) {
        for (const auto& c : m.conditions) {
          if (within(*r.order_total, c.min_price, c.max_price)) return c.rate;
        }
      }
      return m.base_rate;
    case ShippingMethodType::kFlat:
    case ShippingMethodType::kCalculated:
      break;
  }
  // Flat and calculated methods, and any value outside the listed cases, take the base rate.
  return m.base_rate;
}

// Runs on the caller's connection, so inside create's transaction it sees the row just inserted.
// No row is SqliteError::no_rows.
core::ZoneShippingMethod read_by_id(Connection& conn, const std::string& id) {
  auto st = conn.prepare(kSelectById);
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_zone_shipping_method_row(st);
}

}  // namespace

// The top level must be an array, and an empty array gives no tiers. Syntax and tier failures both
// go to throw_json_column_error with the stored text and the column name.
std::vector<core::ShippingCondition> parse_shipping_conditions(std::string_view text) {
  try {
    const json::Value v = json::parse(text);
    const json::Array* tiers = v.if_array();
    if (tiers == nullptr) {
      throw ConditionFault("invalid type: " + json::describe(v) + ", expected a sequence");
    }
    std::vector<core::ShippingCondition> out;
    for (const auto& tier : *tiers) out.push_back(read_condition(tier));
    return out;
  } catch (const json::Error& e) {
    throw_json_column_error(text, kLabel, "conditions", e);
  } catch (const ConditionFault& e) {
    throw_json_column_error(text, kLabel, "conditions", e);
  }
}

// All five keys are always written, with decimals as strings. A read-back therefore takes the
// string branch and keeps the exact digits. An empty vector gives "[]".
std::string shipping_conditions_to_json(const std::vector<core::ShippingCondition>& conditions) {
  std::string out = "[";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const auto& c = conditions[i];
    if (i > 0) out += ',';
    // Same order as kKeys[0..3], so the key and value written at step k belong together.
    const std::array<const std::optional<base::Decimal>*, 4> bounds = {&c.min_weight, &c.max_weight,
                                                                       &c.min_price, &c.max_price};
    out += '{';
    for (std::size_t k = 0; k < 4; ++k) {
      json::append_escaped_string(out, kKeys[k]);
      out += ':';
      if (*bounds[k]) {
        json::append_escaped_string(out, (*bounds[k])->to_string());
      } else {
        out += "null";
      }
      out += ',';
    }
    json::append_escaped_string(out, kKeys[4]);
    out += ':';
    json::append_escaped_string(out, c.rate.to_string());
    out += '}';
  }
  out += ']';
  return out;
}

core::ZoneShippingMethod read_zone_shipping_method_row(const Statement& row) {
  core::ZoneShippingMethod m;
  m.conditions = parse_shipping_conditions(read_text_column(row, "conditions"));
  m.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  m.zone_id = parse_uuid_text(read_text_column(row, "zone_id"), kLabel, "zone_id");
  m.name = read_text_column(row, "name");
  m.carrier = read_optional_text_column(row, "carrier");
  m.method_type = parse_enum_column<core::ShippingMethodType>(read_text_column(row, "method_type"),
                                                              kLabel, "method_type");
  m.base_rate = parse_decimal_text(read_text_column(row, "base_rate"), kLabel, "base_rate");
  m.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  m.min_delivery_days = read_optional_int32_at(row, row.column_index("min_delivery_days"));
  m.max_delivery_days = read_optional_int32_at(row, row.column_index("max_delivery_days"));
  // Any nonzero stored integer counts as active.
  m.is_active = read_int32_column(row, "is_active") != 0;
  m.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  m.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return m;
}

// The id, timestamp and tier JSON are made before the transaction starts. A new method is always
// active, and created_at equals updated_at. The result is the row as stored, read back.
core::ZoneShippingMethod ZoneShippingMethodRepository::create(
    const core::CreateZoneShippingMethod& in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  const std::string conditions = shipping_conditions_to_json(in.conditions);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO zone_shipping_methods (id, zone_id, name, carrier, method_type, "
            "base_rate, currency, min_delivery_days, max_delivery_days, conditions, is_active, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
            {id, uuid_param(in.zone_id), in.name, optional_text_param(in.carrier),
             enum_param(in.method_type), decimal_param(in.base_rate),
             std::string(in.currency.text()), optional_int_param(in.min_delivery_days),
             optional_int_param(in.max_delivery_days), conditions, time, time});
    return read_by_id(conn, id);
  });
}

// A missing id is an empty result rather than a no-rows failure.
std::optional<core::ZoneShippingMethod> ZoneShippingMethodRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::ZoneShippingMethod> {
    auto st = conn->prepare(kSelectById);
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    return read_zone_shipping_method_row(st);
  });
}

std::vector<core::ZoneShippingMethod> ZoneShippingMethodRepository::list(
    const core::ZoneShippingMethodFilter& filter) {
  // "WHERE 1=1" lets every optional filter begin with " AND ". Filters are combined with AND, each
  // one only when given.
  std::string sql = "SELECT * FROM zone_shipping_methods WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.zone_id) {
    sql += " AND zone_id = ?";
    params.push_back(uuid_param(*filter.zone_id));
  }
  if (filter.carrier) {
    sql += " AND carrier = ?";
    params.push_back(*filter.carrier);
  }
  if (filter.method_type) {
    sql += " AND method_type = ?";
    params.push_back(enum_param(*filter.method_type));
  }
  if (filter.is_active) {
    sql += " AND is_active = ?";
    // A given false selects only inactive methods; an absent filter selects both.
    params.push_back(bool_param(*filter.is_active));
  }
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::ZoneShippingMethod> methods;
    auto st = conn->prepare(sql);
    st.bind_all(params);
    while (st.step()) methods.push_back(read_zone_shipping_method_row(st));
    return methods;
  });
}

// The changed-row count is not checked, so deleting an unknown id passes silently.
void ZoneShippingMethodRepository::delete_method(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped(
      [&] { execute(*conn, "DELETE FROM zone_shipping_methods WHERE id = ?", {id.to_string()}); });
}

std::vector<core::ZoneShippingRate> ZoneShippingMethodRepository::calculate_rates(
    const core::ShippingRateRequest& request) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::ZoneShippingRate> rates;
    // Every zone's active methods, in no set order. One unreadable row fails the whole call.
    auto st = conn->prepare("SELECT * FROM zone_shipping_methods WHERE is_active = 1");
    while (st.step()) {
      const core::ZoneShippingMethod m = read_zone_shipping_method_row(st);
      rates.push_back({m.id, m.name, m.carrier, rate_of(m, request), m.currency,
                       m.min_delivery_days, m.max_delivery_days});
    }
    return rates;
  });
}

}  // namespace veltrane::db
