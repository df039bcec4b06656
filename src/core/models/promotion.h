// Promotion model: the fields its label reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "core/enums/promotion.h"

namespace veltrane::core {

struct Promotion {
  PromotionType promotion_type = PromotionType::kPercentageOff;
  std::optional<base::Decimal> percentage_off;    // a fraction: 0.20 is 20 %
  std::optional<base::Decimal> fixed_amount_off;
  std::optional<std::int32_t> buy_quantity;
  std::optional<std::int32_t> get_quantity;
  std::optional<base::Decimal> get_discount_percent;  // a fraction: 1 is free

  // A short label such as "20% off", "$10.00 off" or "Buy 2 get 1 free". Percentages are
  // shown whole, rounded with ties to even; the dollar sign is written for any currency.
  std::string display_label() const;
};

}  // namespace veltrane::core
