// Record classes of promotions and coupons: promotions, coupon codes, the result of pricing a
// purchase against the promotions, and recorded uses. All in the float regime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/promotion.h"
#include "core/models/promotion.h"
#include "core/money.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// This mirrors core::Promotion for Python. promotion_to_py fills it positionally, so the member
// order here binds that function. The enum defaults and the parsed USD currency matter only for a
// default-constructed Promotion.
struct Promotion {
  base::Uuid id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  core::PromotionType promotion_type = core::PromotionType::kPercentageOff;
  core::PromotionTrigger trigger = core::PromotionTrigger::kAutomatic;
  core::PromotionTarget target = core::PromotionTarget::kOrder;
  core::StackingBehavior stacking = core::StackingBehavior::kStackable;
  core::PromotionStatus status = core::PromotionStatus::kDraft;
  std::optional<base::Decimal> percentage_off;
  std::optional<base::Decimal> fixed_amount_off;
  std::optional<base::Decimal> max_discount_amount;
  // buy_quantity and get_quantity are optional and copied as they are; no pairing between them is
  // checked here.
  std::optional<std::int32_t> buy_quantity;
  std::optional<std::int32_t> get_quantity;
  base::Timestamp starts_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<std::int32_t> total_usage_limit;
  std::optional<std::int32_t> per_customer_limit;
  // usage_count is a plain int32 starting at zero, unlike the optional limits around it.
  std::int32_t usage_count = 0;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  std::int32_t priority = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Coupon mirrors core::Coupon in coupon_to_py's positional order. Its limits and both dates are
// optional.
struct Coupon {
  base::Uuid id;
  base::Uuid promotion_id;
  std::string code;
  core::CouponStatus status = core::CouponStatus::kActive;
  std::optional<std::int32_t> usage_limit;
  std::optional<std::int32_t> per_customer_limit;
  std::int32_t usage_count = 0;
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// This is the element type of ApplyPromotionsResult::applied_promotions. coupon_code is empty when
// the core entry has none.
struct AppliedPromotion {
  base::Uuid promotion_id;
  std::string promotion_name;
  std::optional<std::string> coupon_code;
  base::Decimal discount_amount;
  core::PromotionType discount_type = core::PromotionType::kPercentageOff;
  static ClassDef py_class;
};

// The money totals are in the order apply_promotions_result_to_py lists them, and the vector comes
// last because it is filled separately.
struct ApplyPromotionsResult {
  base::Decimal original_subtotal;
  base::Decimal total_discount;
  base::Decimal discounted_subtotal;
  base::Decimal original_shipping;
  base::Decimal shipping_discount;
  base::Decimal final_shipping;
  base::Decimal grand_total;
  std::vector<AppliedPromotion> applied_promotions;
  static ClassDef py_class;
};

// currency defaults to the parsed USD code, as in Promotion, and promotion_usage_to_py always
// overwrites it.
struct PromotionUsage {
  base::Uuid id;
  base::Uuid promotion_id;
  std::optional<base::Uuid> coupon_id;
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> cart_id;
  base::Decimal discount_amount;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  base::Timestamp used_at;
  static ClassDef py_class;
};

Promotion promotion_to_py(core::Promotion promotion);
Coupon coupon_to_py(core::Coupon coupon);
ApplyPromotionsResult apply_promotions_result_to_py(core::ApplyPromotionsResult result);
PromotionUsage promotion_usage_to_py(core::PromotionUsage usage);

}  // namespace veltrane::python
