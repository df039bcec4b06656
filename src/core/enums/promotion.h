/*
 * Declares the promotion model's enumerations: type, status, trigger, target, stacking, condition
 * kind and operator, and coupon status. Most give each multi-word text form an alias with the
 * underscores removed, such as "buy_x_get_y" and "buyxgety". Every table but CouponStatus parses
 * exactly. CouponStatus trims input and so must carry a failure prefix.
 */
#pragma once

// Enumerations of the promotion model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class PromotionType {
  kPercentageOff,
  kFixedAmountOff,
  kBuyXGetY,
  kFreeShipping,
  kTieredDiscount,
  kBundleDiscount,
  kFirstOrderDiscount,
  kGiftWithPurchase,
};

template <>
struct EnumTraits<PromotionType> {
  // Each underscore-free alias must differ from every other text and alias in the table, including
  // when case is ignored.
  static constexpr EnumVariant kVariants[] = {
      {"PercentageOff", "percentage_off", "percentageoff"},
      {"FixedAmountOff", "fixed_amount_off", "fixedamountoff"},
      {"BuyXGetY", "buy_x_get_y", "buyxgety"},
      {"FreeShipping", "free_shipping", "freeshipping"},
      {"TieredDiscount", "tiered_discount", "tiereddiscount"},
      {"BundleDiscount", "bundle_discount", "bundlediscount"},
      {"FirstOrderDiscount", "first_order_discount", "firstorderdiscount"},
      {"GiftWithPurchase", "gift_with_purchase", "giftwithpurchase"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::PromotionType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// This table has no aliases, so "percentageoff"-style spellings are not accepted for statuses.
enum class PromotionStatus {
  kDraft,
  kScheduled,
  kActive,
  kPaused,
  kExpired,
  kExhausted,
  kArchived,
};

template <>
struct EnumTraits<PromotionStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Scheduled", "scheduled"},
      {"Active", "active"},
      {"Paused", "paused"},
      {"Expired", "expired"},
      {"Exhausted", "exhausted"},
      {"Archived", "archived"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::PromotionStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class PromotionTrigger {
  kAutomatic,
  kCouponCode,
  kBoth,
};

template <>
struct EnumTraits<PromotionTrigger> {
  // Only the multi-word row gets an underscore-free alias; "automatic" and "both" need none.
  static constexpr EnumVariant kVariants[] = {
      {"Automatic", "automatic"},
      {"CouponCode", "coupon_code", "couponcode"},
      {"Both", "both"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::PromotionTrigger",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class PromotionTarget {
  kOrder,
  kProduct,
  kCategory,
  kShipping,
  kLineItem,
};

template <>
struct EnumTraits<PromotionTarget> {
  static constexpr EnumVariant kVariants[] = {
      {"Order", "order"},
      {"Product", "product"},
      {"Category", "category"},
      {"Shipping", "shipping"},
      {"LineItem", "line_item", "lineitem"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::PromotionTarget",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class StackingBehavior {
  kStackable,
  kExclusive,
  kSelectiveStack,
};

template <>
struct EnumTraits<StackingBehavior> {
  static constexpr EnumVariant kVariants[] = {
      {"Stackable", "stackable"},
      {"Exclusive", "exclusive"},
      {"SelectiveStack", "selective_stack", "selectivestack"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::StackingBehavior",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// Thirteen rows, so static_cast<ConditionType>(13) must name no enumerator. Appending a condition
// means appending a row as well.
enum class ConditionType {
  kMinimumSubtotal,
  kMinimumQuantity,
  kProductInCart,
  kCategoryInCart,
  kSkuInCart,
  kCustomerGroup,
  kFirstOrder,
  kCustomerEmailDomain,
  kShippingCountry,
  kShippingState,
  kPaymentMethod,
  kCartItemCount,
  kCustomerId,
};

template <>
struct EnumTraits<ConditionType> {
  static constexpr EnumVariant kVariants[] = {
      {"MinimumSubtotal", "minimum_subtotal", "minimumsubtotal"},
      {"MinimumQuantity", "minimum_quantity", "minimumquantity"},
      {"ProductInCart", "product_in_cart", "productincart"},
      {"CategoryInCart", "category_in_cart", "categoryincart"},
      {"SkuInCart", "sku_in_cart", "skuincart"},
      {"CustomerGroup", "customer_group", "customergroup"},
      {"FirstOrder", "first_order", "firstorder"},
      {"CustomerEmailDomain", "customer_email_domain", "customeremaildomain"},
      {"ShippingCountry", "shipping_country", "shippingcountry"},
      {"ShippingState", "shipping_state", "shippingstate"},
      {"PaymentMethod", "payment_method", "paymentmethod"},
      {"CartItemCount", "cart_item_count", "cartitemcount"},
      {"CustomerId", "customer_id", "customerid"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::ConditionType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ConditionOperator {
  kEquals,
  kNotEquals,
  kGreaterThan,
  kGreaterThanOrEqual,
  kLessThan,
  kLessThanOrEqual,
  kContains,
  kNotContains,
  kIn,
  kNotIn,
};

template <>
struct EnumTraits<ConditionOperator> {
  // Single-word operators such as "equals", "contains" and "in" have no alias, since removing
  // underscores would give the same string.
  static constexpr EnumVariant kVariants[] = {
      {"Equals", "equals"},
      {"NotEquals", "not_equals", "notequals"},
      {"GreaterThan", "greater_than", "greaterthan"},
      {"GreaterThanOrEqual", "greater_than_or_equal", "greaterthanorequal"},
      {"LessThan", "less_than", "lessthan"},
      {"LessThanOrEqual", "less_than_or_equal", "lessthanorequal"},
      {"Contains", "contains"},
      {"NotContains", "not_contains", "notcontains"},
      {"In", "in"},
      {"NotIn", "not_in", "notin"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::ConditionOperator",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CouponStatus {
  kActive,
  kDisabled,
  kExhausted,
  kExpired,
};

template <>
struct EnumTraits<CouponStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Disabled", "disabled"},
      {"Exhausted", "exhausted"},
      {"Expired", "expired"},
  };
  // A trimming parser needs a failure_prefix, and every text must be free of uppercase letters,
  // because input is case-normalised before comparison.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::promotion::CouponStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown coupon status: ",
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
