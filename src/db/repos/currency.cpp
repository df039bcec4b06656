/*
 * Keeps exchange rates and the store's currency settings in SQL tables. Every rate read goes
 * through lookup, which answers a same-currency pair with a rate of 1, then a stored pair, then
 * the inverse of the reverse pair, computed each time and never stored. Every rate write goes
 * through write_rate inside a transaction, which upserts the pair and appends a history row;
 * callers then re-read the result through get_rate on a fresh pooled connection. Settings live in
 * the one row whose id is 'default', with the enabled currencies kept as a JSON array of enum
 * texts. The atomic batch forms share one transaction, while the other batch forms run item by
 * item.
 */
#include "db/repos/currency.h"

#include "base/json_reader.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::Currency;

// Table labels handed to the column parsers along with each column name, so a parse failure names
// where the bad value came from.
constexpr std::string_view kLabel = "exchange_rate";
constexpr std::string_view kSettingsLabel = "store_currency_settings";
// Rates are rounded half-up to this many places before storage, so 0.12345678905 is stored as
// 0.1234567891.
constexpr uint32_t kRatePlaces = 10;

// Shared column list; read_exchange_rate_row reads these columns by name, so any query built on it
// decodes the same way.
constexpr std::string_view kRateColumns =
    "SELECT id, base_currency, quote_currency, rate, source, rate_at, created_at, updated_at "
    "FROM exchange_rates";

std::string code(Currency c) {
  return std::string(core::enum_text(c));
}

// Matches only the ordered pair as given; the upsert in write_rate conflicts on (base_currency,
// quote_currency), so at most the first row is read.
std::optional<core::ExchangeRate> find_pair(Connection& conn, Currency base, Currency quote) {
  auto st = conn.prepare(std::string(kRateColumns) +
                         " WHERE base_currency = ? AND quote_currency = ?");
  st.bind_text(1, core::enum_text(base));
  st.bind_text(2, core::enum_text(quote));
  if (!st.step()) return std::nullopt;
  return read_exchange_rate_row(st);
}

// The identity rate has a nil id and every timestamp set to now. A derived rate gets a new random
// id on each call, so it is never the id of a stored row, and it keeps the reverse row's rate_at
// while its created_at and updated_at are now.
std::optional<core::ExchangeRate> lookup(Connection& conn, Currency base, Currency quote,
                                         const base::Timestamp& now) {
  if (base == quote) {
    core::ExchangeRate identity;
    identity.id = base::Uuid::nil();
    identity.base_currency = base;
    identity.quote_currency = quote;
    identity.rate = base::Decimal::from_i64(1);
    identity.source = "identity";
    identity.rate_at = identity.created_at = identity.updated_at = now;
    return identity;
  }
  if (auto direct = find_pair(conn, base, quote)) return direct;
  auto reverse = find_pair(conn, quote, base);
  if (!reverse) return std::nullopt;
  core::ExchangeRate derived;
  derived.id = base::Uuid::new_v4();
  derived.base_currency = base;
  derived.quote_currency = quote;
  // Any decimal failure while inverting surfaces as with_decimal_errors maps it; for example, a
  // stored reverse rate of 4 gives 0.25 here.
  derived.rate = core::with_decimal_errors([&] { return core::inverse_rate(reverse->rate); });
  derived.source = "inverse:" + reverse->source;
  derived.rate_at = reverse->rate_at;
  derived.created_at = derived.updated_at = now;
  return derived;
}

// The pair written as set_rate writes it: the upsert, then its history row. `now` is read inside
// the transaction, once the write lock is held, so the stored rate is the one of the latest time.
void write_rate(Connection& conn, const core::SetExchangeRate& input, const SqlParam& now) {
  // The same rounded text goes into both the current row and the history row, so the two never
  // disagree.
  const std::string rate = input.rate.round_dp(kRatePlaces, base::Rounding::HalfUp).to_string();
  const std::string source = input.source.value_or("manual");
  // On conflict only rate, source, rate_at and updated_at change, so an existing pair keeps its
  // original id and created_at.
  execute(conn,
          "INSERT INTO exchange_rates (id, base_currency, quote_currency, rate, source, rate_at, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (base_currency, "
          "quote_currency) DO UPDATE SET rate = excluded.rate, source = excluded.source, rate_at "
          "= excluded.rate_at, updated_at = excluded.updated_at",
          {uuid_param(base::Uuid::new_v4()), code(input.base_currency),
           code(input.quote_currency), rate, source, now, now, now});
  // History rows are only ever inserted, one per write, even when the rate is unchanged.
  execute(conn,
          "INSERT INTO exchange_rate_history (id, base_currency, quote_currency, rate, source, "
          "rate_at) VALUES (?, ?, ?, ?, ?, ?)",
          {uuid_param(base::Uuid::new_v4()), code(input.base_currency),
           code(input.quote_currency), rate, source, now});
}

// Seeded rows carry their ids as 32 hex digits: an id matches in either stored form.
void append_id_forms(const base::Uuid& id, std::vector<SqlParam>& params) {
  // Pushes two parameters, the id's text and the same text with the hyphens stripped, to fill the
  // two placeholders of an `IN (?, ?)` test.
  std::string text = id.to_string();
  std::string bare;
  bare.reserve(32);
  for (char c : text) {
    if (c != '-') bare += c;
  }
  params.emplace_back(std::move(text));
  params.emplace_back(std::move(bare));
}

// Two currencies give `["X","Y"]` with their enum texts, the form that parse_enabled_currencies
// reads back.
std::string currency_list_json(const std::vector<Currency>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += core::enum_text(list[i]);
    out += '"';
  }
  out += ']';
  return out;
}

// Lists every Currency by walking the indices 0 to enum_count-1 and casting each index to the
// enum.
std::string unknown_currency(std::string_view found) {
  std::string m = "unknown variant `";
  m += found;
  m += "`, expected one of ";
  for (size_t i = 0; i < core::enum_count<Currency>(); ++i) {
    if (i > 0) m += ", ";
    m += '`';
    m += core::enum_text(static_cast<Currency>(i));
    m += '`';
  }
  return m;
}

// A JSON array of codes exactly as written (upper case); no folding here.
std::vector<Currency> parse_enabled_currencies(std::string_view text) {
  namespace json = base::json;
  // A value that is not an array, an element that is not a string, or text that does not match
  // exactly all end as a ParseError, which the catch rethrows as a column error on
  // enabled_currencies.
  try {
    json::Reader r(text);
    if (!r.begin_array()) {
      json::Value v = r.read_value();
      r.fail("invalid type: " + json::describe(v) + ", expected a sequence");
    }
    std::vector<Currency> out;
    while (r.next_element()) {
      json::Value v = r.read_value();
      const std::string* s = v.if_string();
      if (s == nullptr) r.fail("invalid type: " + json::describe(v) + ", expected a string");
      auto index = core::match_enum_text_index(core::enum_info<Currency>(), *s);
      if (!index) r.fail(unknown_currency(*s));
      out.push_back(static_cast<Currency>(*index));
    }
    r.finish();
    return out;
  } catch (const json::ParseError& e) {
    throw_json_column_error(text, kSettingsLabel, "enabled_currencies", e);
  }
}

// Any nonzero integer in auto_convert reads as true.
core::StoreCurrencySettings read_settings_row(const Statement& row) {
  core::StoreCurrencySettings s;
  s.base_currency =
      parse_enum_column<Currency>(read_text_column(row, "base_currency"), kSettingsLabel,
                                  "base_currency");
  s.enabled_currencies = parse_enabled_currencies(read_text_column(row, "enabled_currencies"));
  s.auto_convert = read_int32_column(row, "auto_convert") != 0;
  s.rounding_mode = parse_enum_column<core::RoundingMode>(read_text_column(row, "rounding_mode"),
                                                          kSettingsLabel, "rounding_mode");
  return s;
}

}  // namespace

core::ExchangeRate read_exchange_rate_row(const Statement& row) {
  core::ExchangeRate r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  r.base_currency =
      parse_enum_column<Currency>(read_text_column(row, "base_currency"), kLabel, "base_currency");
  r.quote_currency = parse_enum_column<Currency>(read_text_column(row, "quote_currency"), kLabel,
                                                 "quote_currency");
  r.rate = parse_decimal_text(read_text_column(row, "rate"), kLabel, "rate");
  r.source = read_text_column(row, "source");
  r.rate_at = parse_datetime_value(read_text_column(row, "rate_at"), kLabel, "rate_at");
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return r;
}

// Each call takes its own connection and reads the clock, so identity and derived rates carry the
// time of this call.
std::optional<core::ExchangeRate> CurrencyRepository::get_rate(Currency base, Currency quote) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return lookup(*conn, base, quote, clock_->now()); });
}

std::vector<core::ExchangeRate> CurrencyRepository::get_rates_for(Currency base) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(std::string(kRateColumns) +
                            " WHERE base_currency = ? ORDER BY quote_currency");
    st.bind_text(1, core::enum_text(base));
    std::vector<core::ExchangeRate> out;
    while (st.step()) out.push_back(read_exchange_rate_row(st));
    return out;
  });
}

std::vector<core::ExchangeRate> CurrencyRepository::list_rates(
    const core::ExchangeRateFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The `1=1` lets every filter clause start with AND; the params are pushed in the same order
    // as their placeholders.
    std::string sql = std::string(kRateColumns) + " WHERE 1=1";
    std::vector<SqlParam> params;
    if (filter.base_currency) {
      sql += " AND base_currency = ?";
      params.emplace_back(code(*filter.base_currency));
    }
    if (filter.quote_currency) {
      sql += " AND quote_currency = ?";
      params.emplace_back(code(*filter.quote_currency));
    }
    if (filter.since) {
      sql += " AND rate_at >= ?";
      params.push_back(timestamp_param(*filter.since));
    }
    sql += " ORDER BY base_currency, quote_currency";
    append_limit_offset(sql, filter.limit, filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::ExchangeRate> out;
    while (st.step()) out.push_back(read_exchange_rate_row(st));
    return out;
  });
}

// The returned rate is re-read after commit on another connection, so on a conflict it carries the
// stored row's id and created_at, not the new id generated in write_rate.
core::ExchangeRate CurrencyRepository::set_rate(core::SetExchangeRate input) {
  with_write_transaction(
      *pool_, [&](Connection& conn) { write_rate(conn, input, timestamp_param(clock_->now())); });
  auto stored = get_rate(input.base_currency, input.quote_currency);
  if (!stored) throw CommerceError::not_found();
  return std::move(*stored);
}

std::vector<core::ExchangeRate> CurrencyRepository::set_rates(
    std::vector<core::SetExchangeRate> inputs) {
  std::vector<core::ExchangeRate> out;
  out.reserve(inputs.size());
  // Each input commits in its own transaction; if one throws, the earlier ones stay written and
  // the rest are not attempted.
  for (auto& input : inputs) out.push_back(set_rate(std::move(input)));
  return out;
}

void CurrencyRepository::delete_rate(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    std::vector<SqlParam> params;
    append_id_forms(id, params);
    // Zero changed rows means neither id form matched, which is reported as not_found.
    execute(*conn, "DELETE FROM exchange_rates WHERE id IN (?, ?)", params);
    if (conn->changes() == 0) throw CommerceError::not_found();
  });
}

// For example, an amount of 10 with a rate of 1.5 converts to 15, with no rounding applied here.
// Because the rate comes from get_rate, a pair stored only in reverse converts through its
// inverse.
core::ConversionResult CurrencyRepository::convert(const core::ConversionRequest& request) {
  core::ConversionResult result;
  result.original_amount = request.amount;
  result.original_currency = request.from_currency;
  result.target_currency = request.to_currency;
  // Equal currencies skip the lookup entirely and stamp rate_at with the current time.
  if (request.from_currency == request.to_currency) {
    result.converted_amount = request.amount;
    result.rate = result.inverse_rate = base::Decimal::from_i64(1);
    result.rate_at = clock_->now();
    return result;
  }
  auto rate = get_rate(request.from_currency, request.to_currency);
  if (!rate) {
    throw CommerceError::validation_error("No exchange rate found for " +
                                          code(request.from_currency) + " to " +
                                          code(request.to_currency));
  }
  core::with_decimal_errors([&] {
    result.converted_amount = request.amount * rate->rate;
    result.inverse_rate = core::inverse_rate(rate->rate);
  });
  result.rate = rate->rate;
  result.rate_at = rate->rate_at;
  return result;
}

core::StoreCurrencySettings CurrencyRepository::get_settings() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT base_currency, enabled_currencies, auto_convert, rounding_mode FROM "
        "store_currency_settings WHERE id = 'default'");
    // With no 'default' row, the default-constructed settings are returned and nothing is written.
    if (!st.step()) return core::StoreCurrencySettings{};
    return read_settings_row(st);
  });
}

core::StoreCurrencySettings CurrencyRepository::update_settings(
    const core::StoreCurrencySettings& settings) {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // updated_at comes from the database's own datetime('now'), not from clock_. The enclosing
      // block hands the connection back before get_settings takes another.
      execute(*conn,
              "INSERT INTO store_currency_settings (id, base_currency, enabled_currencies, "
              "auto_convert, rounding_mode, updated_at) VALUES ('default', ?, ?, ?, ?, "
              "datetime('now')) ON CONFLICT (id) DO UPDATE SET base_currency = "
              "excluded.base_currency, enabled_currencies = excluded.enabled_currencies, "
              "auto_convert = excluded.auto_convert, rounding_mode = excluded.rounding_mode, "
              "updated_at = excluded.updated_at",
              {code(settings.base_currency), currency_list_json(settings.enabled_currencies),
               bool_param(settings.auto_convert),
               std::string(core::enum_text(settings.rounding_mode))});
    });
  }
  return get_settings();
}

std::vector<core::ExchangeRate> CurrencyRepository::set_rates_atomic(
    std::vector<core::SetExchangeRate> inputs) {
  // The size check runs before the empty check, so an oversized batch is refused even though an
  // empty one returns at once.
  check_batch_size(inputs.size());
  if (inputs.empty()) return {};
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    // A single timestamp is read once the transaction has begun, so every rate in the batch shares
    // the same rate_at.
    const SqlParam now = timestamp_param(clock_->now());
    for (const auto& input : inputs) write_rate(conn, input, now);
  });
  std::vector<core::ExchangeRate> out;
  out.reserve(inputs.size());
  // Pairs that cannot be read back are skipped, so the output can be shorter than the inputs.
  for (const auto& input : inputs) {
    if (auto rate = get_rate(input.base_currency, input.quote_currency)) {
      out.push_back(std::move(*rate));
    }
  }
  return out;
}

BatchResult<base::Uuid> CurrencyRepository::delete_rates(std::vector<base::Uuid> ids) {
  // Each id is deleted on its own through delete_rate, so one missing id does not stop the others.
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        delete_rate(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void CurrencyRepository::delete_rates_atomic(std::vector<base::Uuid> ids) {
  check_batch_size(ids.size());
  if (ids.empty()) return;
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    std::vector<SqlParam> params;
    params.reserve(ids.size() * 2);
    for (const auto& id : ids) append_id_forms(id, params);
    execute(conn,
            "DELETE FROM exchange_rates WHERE id IN (" + sql_placeholders(params.size()) + ")",
            params);
    // The number of deleted rows must equal the number of ids, so an unknown id fails the call,
    // and so does an id listed twice, because it removes one row but is counted twice.
    if (conn.changes() != static_cast<int64_t>(ids.size())) throw CommerceError::not_found();
  });
}

std::vector<core::ExchangeRate> CurrencyRepository::get_rates(
    const std::vector<std::pair<Currency, Currency>>& pairs) {
  // Pairs without a rate are skipped, so the output is not index-aligned with the pairs.
  check_batch_size(pairs.size());
  std::vector<core::ExchangeRate> out;
  for (const auto& [base, quote] : pairs) {
    if (auto rate = get_rate(base, quote)) out.push_back(std::move(*rate));
  }
  return out;
}

}  // namespace veltrane::db
