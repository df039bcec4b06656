// Currency storage: one exchange rate per ordered pair with an append-only history, lookups
// that derive identity and inverse rates, exact conversion, batches, and the store's single
// row of currency settings.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/currency.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class CurrencyRepository {
 public:
  explicit CurrencyRepository(std::shared_ptr<ConnectionPool> pool,
                              const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The stored pair; else the inverse of the reversed pair (a new id each call, never
  // stored); the identity (nil id, rate 1) for equal currencies; else none.
  std::optional<core::ExchangeRate> get_rate(core::Currency base, core::Currency quote);
  // Every stored rate of `base`, by quote code.
  std::vector<core::ExchangeRate> get_rates_for(core::Currency base);
  // By base, then quote code; 500 rows unless a limit (at most 1000) is given.
  std::vector<core::ExchangeRate> list_rates(const core::ExchangeRateFilter& filter);
  // Upserts the pair (keeping its id and created_at) with the rate rounded to 10 places
  // and appends a history row, both in one transaction; returns get_rate of the pair.
  core::ExchangeRate set_rate(core::SetExchangeRate input);
  // set_rate in order; the first failure ends the call, earlier rates stay.
  std::vector<core::ExchangeRate> set_rates(std::vector<core::SetExchangeRate> inputs);
  // NotFound when no row has the id (seeded ids are matched in their unhyphenated form too).
  void delete_rate(const base::Uuid& id);
  // ValidationError "No exchange rate found for X to Y" without a rate either way.
  core::ConversionResult convert(const core::ConversionRequest& request);
  // The row 'default', or the built-in defaults when it is missing.
  core::StoreCurrencySettings get_settings();
  core::StoreCurrencySettings update_settings(const core::StoreCurrencySettings& settings);
  std::vector<core::ExchangeRate> set_rates_atomic(std::vector<core::SetExchangeRate> inputs);
  BatchResult<base::Uuid> delete_rates(std::vector<base::Uuid> ids);
  // NotFound, nothing deleted, unless every id deletes one row.
  void delete_rates_atomic(std::vector<base::Uuid> ids);
  // get_rate per pair, in order; pairs without a rate are skipped.
  std::vector<core::ExchangeRate> get_rates(
      const std::vector<std::pair<core::Currency, core::Currency>>& pairs);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::ExchangeRate read_exchange_rate_row(const Statement& row);

}  // namespace veltrane::db
