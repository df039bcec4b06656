// Promotion model: promotions with their conditions and discount tiers, coupon codes, recorded
// uses, and the request and result of evaluating a purchase against the active promotions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/promotion.h"
#include "core/money.h"

namespace veltrane::core {

// One band of a tiered discount: amounts from min_value to max_value inclusive.
struct DiscountTier {
  base::Decimal min_value;
  std::optional<base::Decimal> max_value;
  std::optional<base::Decimal> percentage_off;  // a fraction
  std::optional<base::Decimal> fixed_amount_off;
};

struct PromotionCondition {
  base::Uuid id;
  base::Uuid promotion_id;
  ConditionType condition_type = ConditionType::kMinimumSubtotal;
  ConditionOperator op = ConditionOperator::kEquals;
  std::string value;
  bool is_required = true;
};

struct Promotion {
  base::Uuid id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> internal_notes;
  PromotionType promotion_type = PromotionType::kPercentageOff;
  PromotionTrigger trigger = PromotionTrigger::kAutomatic;
  PromotionTarget target = PromotionTarget::kOrder;
  StackingBehavior stacking = StackingBehavior::kStackable;
  PromotionStatus status = PromotionStatus::kDraft;
  std::optional<base::Decimal> percentage_off;    // a fraction: 0.20 is 20 %
  std::optional<base::Decimal> fixed_amount_off;
  std::optional<base::Decimal> max_discount_amount;
  std::optional<std::int32_t> buy_quantity;
  std::optional<std::int32_t> get_quantity;
  std::optional<base::Decimal> get_discount_percent;  // a fraction: 1 is free
  std::optional<std::vector<DiscountTier>> tiers;
  std::optional<std::vector<base::Uuid>> bundle_product_ids;
  std::optional<base::Decimal> bundle_discount;
  base::Timestamp starts_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<std::int32_t> total_usage_limit;
  std::optional<std::int32_t> per_customer_limit;
  std::int32_t usage_count = 0;
  std::vector<base::Uuid> applicable_product_ids;
  std::vector<base::Uuid> applicable_category_ids;
  std::vector<std::string> applicable_skus;
  std::vector<base::Uuid> excluded_product_ids;
  std::vector<base::Uuid> excluded_category_ids;
  std::vector<base::Uuid> eligible_customer_ids;
  std::vector<std::string> eligible_customer_groups;
  CurrencyCode currency = *parse_currency_code("USD");
  std::int32_t priority = 0;
  std::optional<base::json::Value> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<PromotionCondition> conditions;

  // A short label such as "20% off", "$10.00 off" or "Buy 2 get 1 free". Percentages are
  // shown whole, rounded with ties to even; the dollar sign is written for any currency.
  std::string display_label() const;
};

struct CreatePromotionCondition {
  ConditionType condition_type = ConditionType::kMinimumSubtotal;
  ConditionOperator op = ConditionOperator::kEquals;
  std::string value;
  bool is_required = true;
};

struct CreatePromotion {
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> description;
  std::optional<std::string> internal_notes;
  PromotionType promotion_type = PromotionType::kPercentageOff;
  PromotionTrigger trigger = PromotionTrigger::kAutomatic;
  PromotionTarget target = PromotionTarget::kOrder;
  StackingBehavior stacking = StackingBehavior::kStackable;
  std::optional<base::Decimal> percentage_off;
  std::optional<base::Decimal> fixed_amount_off;
  std::optional<base::Decimal> max_discount_amount;
  std::optional<std::int32_t> buy_quantity;
  std::optional<std::int32_t> get_quantity;
  std::optional<base::Decimal> get_discount_percent;
  std::optional<std::vector<DiscountTier>> tiers;
  std::optional<std::vector<base::Uuid>> bundle_product_ids;
  std::optional<base::Decimal> bundle_discount;
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<std::int32_t> total_usage_limit;
  std::optional<std::int32_t> per_customer_limit;
  std::optional<std::vector<base::Uuid>> applicable_product_ids;
  std::optional<std::vector<base::Uuid>> applicable_category_ids;
  std::optional<std::vector<std::string>> applicable_skus;
  std::optional<std::vector<base::Uuid>> excluded_product_ids;
  std::optional<std::vector<base::Uuid>> excluded_category_ids;
  std::optional<std::vector<base::Uuid>> eligible_customer_ids;
  std::optional<std::vector<std::string>> eligible_customer_groups;
  std::optional<CurrencyCode> currency;
  std::optional<std::int32_t> priority;
  std::optional<base::json::Value> metadata;
  std::optional<std::vector<CreatePromotionCondition>> conditions;
};

// Absent fields keep their stored values; nothing can be set back to NULL.
struct UpdatePromotion {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> internal_notes;
  std::optional<PromotionStatus> status;
  std::optional<base::Decimal> percentage_off;
  std::optional<base::Decimal> fixed_amount_off;
  std::optional<base::Decimal> max_discount_amount;
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<std::int32_t> total_usage_limit;
  std::optional<std::int32_t> per_customer_limit;
  std::optional<std::int32_t> priority;
};

struct PromotionFilter {
  std::optional<std::string> search;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  std::optional<bool> is_active;
  std::optional<PromotionTrigger> trigger;
  std::optional<PromotionStatus> status;
  std::optional<PromotionType> promotion_type;
};

struct Coupon {
  base::Uuid id;
  base::Uuid promotion_id;
  std::string code;
  CouponStatus status = CouponStatus::kActive;
  std::optional<std::int32_t> usage_limit;
  std::optional<std::int32_t> per_customer_limit;
  std::int32_t usage_count = 0;
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<base::json::Value> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateCoupon {
  base::Uuid promotion_id;
  std::string code;
  std::optional<std::int32_t> usage_limit;
  std::optional<std::int32_t> per_customer_limit;
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<base::json::Value> metadata;
};

struct CouponFilter {
  std::optional<std::string> code;  // a substring of the stored (upper-cased) code
  std::optional<base::Uuid> promotion_id;
  std::optional<CouponStatus> status;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct PromotionUsage {
  base::Uuid id;
  base::Uuid promotion_id;
  std::optional<base::Uuid> coupon_id;
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> cart_id;
  base::Decimal discount_amount;
  CurrencyCode currency = *parse_currency_code("USD");
  base::Timestamp used_at;
};

struct RecordPromotionUsage {
  base::Uuid promotion_id;
  std::optional<base::Uuid> coupon_id;
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> cart_id;
  base::Decimal discount_amount;
  std::string currency;
};

// One order line as the evaluation sees it.
struct PromotionLineItem {
  std::optional<base::Uuid> product_id;
  std::vector<base::Uuid> category_ids;
  std::optional<std::string> sku;
  base::Decimal line_total;  // already multiplied by the quantity
  std::int32_t quantity = 0;
};

struct ApplyPromotionsRequest {
  std::vector<std::string> coupon_codes;
  std::vector<PromotionLineItem> items;
  std::optional<std::string> shipping_country;
  std::optional<std::string> shipping_state;
  base::Decimal subtotal;
  base::Decimal shipping_amount;
  std::optional<base::Uuid> customer_id;
  bool is_first_order = false;
  CurrencyCode currency = *parse_currency_code("USD");
};

struct AppliedPromotion {
  base::Uuid promotion_id;
  std::string promotion_code;
  std::string promotion_name;
  std::string display_label;
  std::optional<std::string> coupon_code;
  base::Decimal discount_amount;
  PromotionType discount_type = PromotionType::kPercentageOff;
  PromotionTarget target = PromotionTarget::kOrder;
};

enum class RejectionKind {
  kInvalidCode,
  kNotActive,
  kUsageLimitReached,
  kConditionsNotMet,
  kCustomerNotEligible,
  kNotCombinable,
};

struct PromotionRejection {
  std::string reason;
  std::optional<std::string> coupon_code;
  std::optional<base::Uuid> promotion_id;
  RejectionKind kind = RejectionKind::kInvalidCode;
};

struct ApplyPromotionsResult {
  base::Decimal original_subtotal;
  base::Decimal total_discount;
  base::Decimal discounted_subtotal;
  base::Decimal original_shipping;
  base::Decimal shipping_discount;
  base::Decimal final_shipping;
  base::Decimal grand_total;
  std::vector<AppliedPromotion> applied_promotions;
  std::vector<PromotionRejection> rejected_promotions;
};

// Whether one condition holds for the request; DatabaseError "Invalid promotion condition
// value for <Type>: '<value>' - <fault>" when a numeric value does not read.
bool evaluate_promotion_condition(const PromotionCondition& condition,
                                  const ApplyPromotionsRequest& request);

// Every required condition holds and, when there are optional ones, at least one of them.
// Evaluation stops at the deciding condition.
bool promotion_conditions_met(const std::vector<PromotionCondition>& conditions,
                              const ApplyPromotionsRequest& request);

// The 32-bit condition integer: an optional sign and ASCII digits only. nullopt with `fault`
// set to the reason otherwise.
std::optional<std::int32_t> parse_condition_integer(std::string_view text, std::string* fault);

// The discount one promotion takes off, before it is added to the running totals: by type
// from the eligible lines and the room left (`order_discount_so_far` against the subtotal),
// capped, then rounded to cents half to even. Zero or less means the promotion does nothing.
// ValidationError "Decimal overflow" when an amount leaves the decimal range.
base::Decimal promotion_discount(const Promotion& promotion, const ApplyPromotionsRequest& request,
                                 const base::Decimal& order_discount_so_far);

}  // namespace veltrane::core
