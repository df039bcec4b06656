#include "core/models/promotion.h"

#include "core/decimal_guard.h"

namespace veltrane::core {
namespace {

// A fraction shown as a whole percentage, ties to even: 0.125 -> "12".
std::string percent(const base::Decimal& fraction) {
  return with_decimal_errors([&] {
    return (fraction * base::Decimal::from_i64(100))
        .round_dp(0, base::Rounding::HalfEven)
        .to_string();
  });
}

std::string dollars(const base::Decimal& amount) { return "$" + amount.to_string(); }

}  // namespace

std::string Promotion::display_label() const {
  switch (promotion_type) {
    case PromotionType::kPercentageOff:
      return percentage_off ? percent(*percentage_off) + "% off" : "Percentage discount";
    case PromotionType::kFixedAmountOff:
      return fixed_amount_off ? dollars(*fixed_amount_off) + " off" : "Fixed discount";
    case PromotionType::kBuyXGetY: {
      const std::string x = std::to_string(buy_quantity.value_or(1));
      const std::string y = std::to_string(get_quantity.value_or(1));
      const base::Decimal g = get_discount_percent.value_or(base::Decimal::from_i64(1));
      if (g == base::Decimal::from_i64(1)) return "Buy " + x + " get " + y + " free";
      return "Buy " + x + " get " + y + " at " + percent(g) + "% off";
    }
    case PromotionType::kFreeShipping:
      return "Free shipping";
    case PromotionType::kTieredDiscount:
      return "Tiered discount";
    case PromotionType::kBundleDiscount:
      return "Bundle discount";
    case PromotionType::kFirstOrderDiscount:
      if (percentage_off) return percent(*percentage_off) + "% off first order";
      if (fixed_amount_off) return dollars(*fixed_amount_off) + " off first order";
      return "First order discount";
    case PromotionType::kGiftWithPurchase:
      return "Gift with purchase";
  }
  return {};
}

}  // namespace veltrane::core
