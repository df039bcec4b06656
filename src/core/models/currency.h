// Currency model: exchange rates, conversions and the store's currency settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/currency.h"

namespace veltrane::core {

// Quote units one base unit buys. Identity and inverse records are derived, never stored.
struct ExchangeRate {
  base::Uuid id;
  Currency base_currency = Currency::kUsd;
  Currency quote_currency = Currency::kUsd;
  base::Decimal rate;
  std::string source;
  base::Timestamp rate_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct SetExchangeRate {
  Currency base_currency = Currency::kUsd;
  Currency quote_currency = Currency::kUsd;
  base::Decimal rate;
  std::optional<std::string> source;  // "manual"
};

struct ExchangeRateFilter {
  std::optional<Currency> base_currency;
  std::optional<Currency> quote_currency;
  std::optional<base::Timestamp> since;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct ConversionRequest {
  base::Decimal amount;
  Currency from_currency = Currency::kUsd;
  Currency to_currency = Currency::kUsd;
};

struct ConversionResult {
  base::Decimal original_amount;
  Currency original_currency = Currency::kUsd;
  base::Decimal converted_amount;
  Currency target_currency = Currency::kUsd;
  base::Decimal rate;
  base::Decimal inverse_rate;
  base::Timestamp rate_at;
};

struct StoreCurrencySettings {
  Currency base_currency = Currency::kUsd;
  std::vector<Currency> enabled_currencies{Currency::kUsd, Currency::kEur, Currency::kGbp};
  bool auto_convert = true;
  RoundingMode rounding_mode = RoundingMode::kHalfUp;

  friend bool operator==(const StoreCurrencySettings&, const StoreCurrencySettings&) = default;
};

// 1 / rate at the full precision of the decimal type, 0 for a zero rate.
base::Decimal inverse_rate(const base::Decimal& rate);

}  // namespace veltrane::core
