/*
 * Converts core promotion models into the Python records of promotions.h and builds each record's
 * Python class from a FieldDef table. Every enum uses EnumStyle::kLowerName and every money value
 * uses DecimalFloat. OptionalFloat covers the amounts a promotion may leave unset. Three
 * converters are flat copies that move their strings, while apply_promotions_result_to_py also
 * rebuilds each applied promotion as a nested AppliedPromotion record.
 */
#include "python/records/promotions.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using TypeName = form::Enum<core::PromotionType, EnumStyle::kLowerName>;
using TriggerName = form::Enum<core::PromotionTrigger, EnumStyle::kLowerName>;
using TargetName = form::Enum<core::PromotionTarget, EnumStyle::kLowerName>;
using StackingName = form::Enum<core::StackingBehavior, EnumStyle::kLowerName>;
using StatusName = form::Enum<core::PromotionStatus, EnumStyle::kLowerName>;
using CouponStatusName = form::Enum<core::CouponStatus, EnumStyle::kLowerName>;
using OptionalFloat = form::Optional<form::DecimalFloat>;

// There are twenty-three attributes. buy_quantity, get_quantity and the two usage limits are
// optional int32 values passed with no explicit form, as are the timestamps and the currency.
constexpr FieldDef kPromotionFields[] = {
    field<&Promotion::id>("id"),
    field<&Promotion::code>("code"),
    field<&Promotion::name>("name"),
    field<&Promotion::description>("description"),
    field<&Promotion::promotion_type, TypeName>("promotion_type"),
    field<&Promotion::trigger, TriggerName>("trigger"),
    field<&Promotion::target, TargetName>("target"),
    field<&Promotion::stacking, StackingName>("stacking"),
    field<&Promotion::status, StatusName>("status"),
    field<&Promotion::percentage_off, OptionalFloat>("percentage_off"),
    field<&Promotion::fixed_amount_off, OptionalFloat>("fixed_amount_off"),
    field<&Promotion::max_discount_amount, OptionalFloat>("max_discount_amount"),
    field<&Promotion::buy_quantity>("buy_quantity"),
    field<&Promotion::get_quantity>("get_quantity"),
    field<&Promotion::starts_at>("starts_at"),
    field<&Promotion::ends_at>("ends_at"),
    field<&Promotion::total_usage_limit>("total_usage_limit"),
    field<&Promotion::per_customer_limit>("per_customer_limit"),
    field<&Promotion::usage_count>("usage_count"),
    field<&Promotion::currency>("currency"),
    field<&Promotion::priority>("priority"),
    field<&Promotion::created_at>("created_at"),
    field<&Promotion::updated_at>("updated_at"),
};

// Unlike Promotion, a coupon's starts_at is optional as well as its ends_at.
constexpr FieldDef kCouponFields[] = {
    field<&Coupon::id>("id"),
    field<&Coupon::promotion_id>("promotion_id"),
    field<&Coupon::code>("code"),
    field<&Coupon::status, CouponStatusName>("status"),
    field<&Coupon::usage_limit>("usage_limit"),
    field<&Coupon::per_customer_limit>("per_customer_limit"),
    field<&Coupon::usage_count>("usage_count"),
    field<&Coupon::starts_at>("starts_at"),
    field<&Coupon::ends_at>("ends_at"),
    field<&Coupon::created_at>("created_at"),
    field<&Coupon::updated_at>("updated_at"),
};

// coupon_code is optional, and discount_type reuses the promotion type alias.
constexpr FieldDef kAppliedPromotionFields[] = {
    field<&AppliedPromotion::promotion_id>("promotion_id"),
    field<&AppliedPromotion::promotion_name>("promotion_name"),
    field<&AppliedPromotion::coupon_code>("coupon_code"),
    field<&AppliedPromotion::discount_amount, form::DecimalFloat>("discount_amount"),
    field<&AppliedPromotion::discount_type, TypeName>("discount_type"),
};

// The seven totals are shown as the core result computed them; nothing here checks, for example,
// that grand_total equals discounted_subtotal plus final_shipping.
constexpr FieldDef kApplyPromotionsResultFields[] = {
    field<&ApplyPromotionsResult::original_subtotal, form::DecimalFloat>("original_subtotal"),
    field<&ApplyPromotionsResult::total_discount, form::DecimalFloat>("total_discount"),
    field<&ApplyPromotionsResult::discounted_subtotal, form::DecimalFloat>("discounted_subtotal"),
    field<&ApplyPromotionsResult::original_shipping, form::DecimalFloat>("original_shipping"),
    field<&ApplyPromotionsResult::shipping_discount, form::DecimalFloat>("shipping_discount"),
    field<&ApplyPromotionsResult::final_shipping, form::DecimalFloat>("final_shipping"),
    field<&ApplyPromotionsResult::grand_total, form::DecimalFloat>("grand_total"),
    field<&ApplyPromotionsResult::applied_promotions>("applied_promotions"),
};

// The four optional ids pass through unchanged, so a usage may carry none of coupon, customer,
// order or cart.
constexpr FieldDef kPromotionUsageFields[] = {
    field<&PromotionUsage::id>("id"),
    field<&PromotionUsage::promotion_id>("promotion_id"),
    field<&PromotionUsage::coupon_id>("coupon_id"),
    field<&PromotionUsage::customer_id>("customer_id"),
    field<&PromotionUsage::order_id>("order_id"),
    field<&PromotionUsage::cart_id>("cart_id"),
    field<&PromotionUsage::discount_amount, form::DecimalFloat>("discount_amount"),
    field<&PromotionUsage::currency>("currency"),
    field<&PromotionUsage::used_at>("used_at"),
};

}  // namespace

// Each py_class is constant-initialized from its table, and the second argument becomes the class
// docstring.
constinit ClassDef Promotion::py_class =
    record_class<Promotion, kPromotionFields>("Promotion", "Promotion output");
constinit ClassDef Coupon::py_class =
    record_class<Coupon, kCouponFields>("Coupon", "Coupon code output");
constinit ClassDef AppliedPromotion::py_class =
    record_class<AppliedPromotion, kAppliedPromotionFields>("AppliedPromotion",
                                                            "An applied promotion");
constinit ClassDef ApplyPromotionsResult::py_class =
    record_class<ApplyPromotionsResult, kApplyPromotionsResultFields>(
        "ApplyPromotionsResult", "Result of applying promotions");
constinit ClassDef PromotionUsage::py_class =
    record_class<PromotionUsage, kPromotionUsageFields>("PromotionUsage", "Promotion usage record");

// This uses positional aggregate initialization in Promotion's member order: the three strings are
// moved and everything else is copied. Swapping two same-typed members in the struct, such as
// percentage_off and fixed_amount_off, would still compile.
Promotion promotion_to_py(core::Promotion p) {
  return Promotion{p.id,
                   std::move(p.code),
                   std::move(p.name),
                   std::move(p.description),
                   p.promotion_type,
                   p.trigger,
                   p.target,
                   p.stacking,
                   p.status,
                   p.percentage_off,
                   p.fixed_amount_off,
                   p.max_discount_amount,
                   p.buy_quantity,
                   p.get_quantity,
                   p.starts_at,
                   p.ends_at,
                   p.total_usage_limit,
                   p.per_customer_limit,
                   p.usage_count,
                   p.currency,
                   p.priority,
                   p.created_at,
                   p.updated_at};
}

// Only code is moved; the eleven values follow Coupon's member order.
Coupon coupon_to_py(core::Coupon c) {
  return Coupon{c.id,          c.promotion_id, std::move(c.code), c.status,
                c.usage_limit, c.per_customer_limit, c.usage_count, c.starts_at,
                c.ends_at,     c.created_at,   c.updated_at};
}

// The seven totals are set positionally, and the trailing {} leaves applied_promotions empty until
// the loop fills it in core order.
ApplyPromotionsResult apply_promotions_result_to_py(core::ApplyPromotionsResult r) {
  ApplyPromotionsResult out{r.original_subtotal,  r.total_discount,    r.discounted_subtotal,
                            r.original_shipping,  r.shipping_discount, r.final_shipping,
                            r.grand_total,        {}};
  out.applied_promotions.reserve(r.applied_promotions.size());
  // This is a non-const reference so promotion_name and coupon_code can be moved out of r, which
  // the function owns by value.
  for (auto& applied : r.applied_promotions) {
    out.applied_promotions.push_back(AppliedPromotion{applied.promotion_id,
                                                      std::move(applied.promotion_name),
                                                      std::move(applied.coupon_code),
                                                      applied.discount_amount,
                                                      applied.discount_type});
  }
  return out;
}

// All nine values are copied in PromotionUsage's member order, and none is moved.
PromotionUsage promotion_usage_to_py(core::PromotionUsage u) {
  return PromotionUsage{u.id,       u.promotion_id, u.coupon_id,         u.customer_id, u.order_id,
                        u.cart_id,  u.discount_amount, u.currency,       u.used_at};
}

}  // namespace veltrane::python
