// Price level model: named B2B price lists with an adjustment and fixed per-product prices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/price_level.h"
#include "core/money.h"

namespace veltrane::core {

// A named price list: adjustment_type and adjustment_value describe a general adjustment, while
// its entries fix prices for individual products; with the default kNone the adjustment value has
// no stated effect.
struct PriceLevel {
  base::Uuid id;
  std::string name;
  std::string code;
  std::optional<std::string> description;
  PriceAdjustmentType adjustment_type = PriceAdjustmentType::kNone;
  base::Decimal adjustment_value;
  CurrencyCode currency = *parse_currency_code("USD");
  // A newly built level is active.
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Ties one product to one price level with a fixed price; the pair of ids identifies the entry.
struct PriceLevelEntry {
  base::Uuid price_level_id;
  base::Uuid product_id;
  base::Decimal price;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreatePriceLevel {
  std::string name;
  std::string code;  // unique among levels
  std::optional<std::string> description;
  PriceAdjustmentType adjustment_type = PriceAdjustmentType::kNone;
  base::Decimal adjustment_value;
  std::optional<CurrencyCode> currency;  // USD when absent
};

// A partial change: code and currency have no field here, so they cannot be changed through this
// input, and an absent field keeps the stored value.
struct UpdatePriceLevel {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<PriceAdjustmentType> adjustment_type;
  std::optional<base::Decimal> adjustment_value;
  std::optional<bool> is_active;
};

// Narrows levels by their active flag, with limit and offset for paging.
struct PriceLevelFilter {
  std::optional<bool> is_active;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
