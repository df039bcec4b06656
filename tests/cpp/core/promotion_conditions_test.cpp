/*
 * Checks how a single promotion condition is evaluated, how required and optional conditions
 * combine, and what one promotion takes off a request. The builders condition,
 * request_with_subtotal and promotion_of fill only the fields a case needs. promotion_discount
 * also receives the discount already applied before the promotion. A stored condition value that
 * cannot be parsed surfaces as a thrown database error, not as false.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/models/promotion.h"
#include "test_support.h"

namespace veltrane::core {
namespace {

using testing::dec;
using testing::error_text;

// Builds one condition; it is required unless told otherwise.
PromotionCondition condition(ConditionType type, ConditionOperator op, std::string value,
                             bool required = true) {
  PromotionCondition c;
  c.condition_type = type;
  c.op = op;
  c.value = std::move(value);
  c.is_required = required;
  return c;
}

ApplyPromotionsRequest request_with_subtotal(const char* subtotal) {
  ApplyPromotionsRequest r;
  r.subtotal = dec(subtotal);
  return r;
}

// The subtotal is compared numerically, so 50 and 50.00 are equal. An operator the type does not
// support, such as kContains, gives false rather than an error.
TEST(PromotionConditions, MinimumSubtotalComparesTheWholeSubtotal) {
  using Op = ConditionOperator;
  const auto at = [](Op op, const char* subtotal) {
    return evaluate_promotion_condition(condition(ConditionType::kMinimumSubtotal, op, "50"),
                                        request_with_subtotal(subtotal));
  };
  EXPECT_TRUE(at(Op::kGreaterThanOrEqual, "50"));
  EXPECT_TRUE(at(Op::kGreaterThanOrEqual, "50.00"));
  EXPECT_FALSE(at(Op::kGreaterThanOrEqual, "49.99"));
  EXPECT_TRUE(at(Op::kLessThan, "49.99"));
  EXPECT_FALSE(at(Op::kContains, "50"));
}

// The value is parsed for its condition type before the operator is looked at, so even kContains
// throws on bad text. Integers reject a leading space, empty text, and anything outside the 32-bit
// signed range. They accept a leading "+" and INT32_MIN. Only a prefix of each message is
// compared, so the reason text after the decimal value is not pinned.
TEST(PromotionConditions, UnreadableValuesFailWhateverTheOperator) {
  const ApplyPromotionsRequest r = request_with_subtotal("10");
  struct Case {
    ConditionType type;
    const char* value;
    const char* text;
  } cases[] = {
      {ConditionType::kMinimumSubtotal, "abc",
       "Database error: Invalid promotion condition value for MinimumSubtotal: 'abc' - "},
      {ConditionType::kCartItemCount, " 2",
       "Database error: Invalid promotion condition value for CartItemCount: ' 2' - invalid "
       "digit found in string"},
      {ConditionType::kMinimumQuantity, "",
       "Database error: Invalid promotion condition value for MinimumQuantity: '' - cannot "
       "parse integer from empty string"},
      {ConditionType::kMinimumQuantity, "2147483648",
       "Database error: Invalid promotion condition value for MinimumQuantity: '2147483648' - "
       "number too large to fit in target type"},
      {ConditionType::kMinimumQuantity, "-2147483649",
       "Database error: Invalid promotion condition value for MinimumQuantity: '-2147483649' - "
       "number too small to fit in target type"},
  };
  for (const auto& c : cases) {
    const std::string text = error_text(
        [&] { evaluate_promotion_condition(condition(c.type, ConditionOperator::kContains, c.value), r); });
    EXPECT_EQ(text.substr(0, std::string(c.text).size()), c.text) << c.value;
  }
  EXPECT_EQ(parse_condition_integer("-2147483648", nullptr), INT32_MIN);
  EXPECT_EQ(parse_condition_integer("+7", nullptr), 7);
}

// An empty request has no quantity, so "at least 3" fails, while its line count of 0 equals 0.
// With INT32_MAX + 5 units, the quantity must still exceed 100, so the sum is not allowed to wrap.
TEST(PromotionConditions, QuantitiesAndLineCounts) {
  ApplyPromotionsRequest empty;
  EXPECT_FALSE(evaluate_promotion_condition(
      condition(ConditionType::kMinimumQuantity, ConditionOperator::kGreaterThanOrEqual, "3"),
      empty));
  EXPECT_TRUE(evaluate_promotion_condition(
      condition(ConditionType::kCartItemCount, ConditionOperator::kEquals, "0"), empty));
  ApplyPromotionsRequest two_lines;
  two_lines.items = {{std::nullopt, {}, "A", dec("10"), INT32_MAX}, {std::nullopt, {}, "B", dec("1"), 5}};
  // The sum is not allowed to wrap into a small number.
  EXPECT_TRUE(evaluate_promotion_condition(
      condition(ConditionType::kMinimumQuantity, ConditionOperator::kGreaterThan, "100"),
      two_lines));
}

TEST(PromotionConditions, ShippingTexts) {
  ApplyPromotionsRequest r;
  // Sets or clears shipping_country, then evaluates one country condition against it.
  const auto country = [&](ConditionOperator op, const char* value, const char* actual) {
    r.shipping_country = actual ? std::optional<std::string>(actual) : std::nullopt;
    return evaluate_promotion_condition(condition(ConditionType::kShippingCountry, op, value), r);
  };
  // Equality ignores case. kIn and kNotIn split the value on commas and trim the list entries, but
  // not the actual country, so " ca" misses. A trailing comma yields an empty entry that matches
  // "". kContains with an empty value matches any present country but fails when none is set.
  // Ordering operators give false.
  EXPECT_TRUE(country(ConditionOperator::kEquals, "US", "us"));
  EXPECT_TRUE(country(ConditionOperator::kEquals, "US", "Us"));
  EXPECT_TRUE(country(ConditionOperator::kIn, "us, ca ,mx", "ca"));
  EXPECT_FALSE(country(ConditionOperator::kIn, "us, ca ,mx", " ca"));
  EXPECT_TRUE(country(ConditionOperator::kNotIn, "us, ca ,mx", "de"));
  EXPECT_TRUE(country(ConditionOperator::kIn, "us,", ""));
  EXPECT_TRUE(country(ConditionOperator::kContains, "", "fr"));
  EXPECT_FALSE(country(ConditionOperator::kContains, "", nullptr));
  EXPECT_FALSE(country(ConditionOperator::kGreaterThan, "a", "b"));
}

// With no conditions the result is true, and every required condition must hold. When optional
// conditions exist, one must hold, so first(false) alone fails. The CustomerId condition holds on
// this request, as the second expectation shows.
TEST(PromotionConditions, RequiredAndOptionalCombine) {
  ApplyPromotionsRequest r;
  r.is_first_order = false;
  const auto first = [](bool required) {
    return condition(ConditionType::kFirstOrder, ConditionOperator::kEquals, "x", required);
  };
  const auto always = [](bool required) {
    return condition(ConditionType::kCustomerId, ConditionOperator::kEquals, "someone", required);
  };
  EXPECT_TRUE(promotion_conditions_met({}, r));
  EXPECT_TRUE(promotion_conditions_met({first(false), always(false)}, r));
  EXPECT_FALSE(promotion_conditions_met({always(true), first(true)}, r));
  EXPECT_FALSE(promotion_conditions_met({first(false)}, r));
  // The deciding condition ends the check: a bad value after it never surfaces.
  auto bad = condition(ConditionType::kMinimumSubtotal, ConditionOperator::kEquals, "x", false);
  EXPECT_TRUE(promotion_conditions_met({always(false), bad}, r));
  EXPECT_NE(error_text([&] { promotion_conditions_met({first(false), bad}, r); }), "");
}

// so_far is the discount already taken by earlier promotions.
struct DiscountCase {
  const char* name;
  Promotion promotion;
  const char* subtotal;
  const char* shipping;
  const char* so_far;
  const char* expected;
};

Promotion promotion_of(PromotionType type) {
  Promotion p;
  p.promotion_type = type;
  return p;
}

TEST(PromotionDiscount, ByType) {
  auto percent = [](const char* rate) {
    Promotion p = promotion_of(PromotionType::kPercentageOff);
    p.percentage_off = dec(rate);
    return p;
  };
  Promotion capped = percent("0.20");
  capped.max_discount_amount = dec("10");
  Promotion fixed = promotion_of(PromotionType::kFixedAmountOff);
  fixed.fixed_amount_off = dec("30");
  Promotion shipping = promotion_of(PromotionType::kFreeShipping);
  Promotion tiered = promotion_of(PromotionType::kTieredDiscount);
  tiered.tiers = std::vector<DiscountTier>{{dec("0"), dec("99.99"), dec("0.05"), std::nullopt},
                                           {dec("100"), std::nullopt, dec("0.10"), std::nullopt}};
  Promotion later_open = promotion_of(PromotionType::kTieredDiscount);
  later_open.tiers = std::vector<DiscountTier>{{dec("100"), std::nullopt, dec("0.10"), std::nullopt},
                                               {dec("0"), std::nullopt, dec("0.05"), std::nullopt}};
  Promotion zero_group = promotion_of(PromotionType::kBuyXGetY);
  zero_group.buy_quantity = 0;
  zero_group.get_quantity = 0;
  zero_group.get_discount_percent = dec("1");
  const DiscountCase cases[] = {
      {"15 % of 100", percent("0.15"), "100", "0", "0", "15.00"},
      {"second half of what is left", percent("0.5"), "100", "0", "50", "25.0"},
      {"cap", capped, "100", "0", "0", "10"},
      {"ties to even down", percent("0.25"), "10.10", "0", "0", "2.52"},
      {"ties to even up", percent("0.25"), "10.30", "0", "0", "2.58"},
      {"fixed beyond the subtotal", fixed, "20", "0", "0", "30"},
      {"free shipping", shipping, "20", "7.50", "0", "7.50"},
      {"upper tier", tiered, "150", "0", "0", "15.00"},
      {"lower tier", tiered, "50", "0", "0", "2.50"},
      {"open tier listed later", later_open, "150", "0", "0", "15.00"},
      {"tiny rate rounds away", percent("0.0001"), "10", "0", "0", "0.00"},
      {"group of nothing", zero_group, "10", "0", "0", "0"},
  };
  for (const auto& c : cases) {
    ApplyPromotionsRequest r;
    r.subtotal = dec(c.subtotal);
    r.shipping_amount = dec(c.shipping);
    r.items = {{std::nullopt, {}, "A", dec(c.subtotal), 3}};
    EXPECT_EQ(promotion_discount(c.promotion, r, dec(c.so_far)).to_string(), c.expected) << c.name;
  }
}

// 50% of line B's 40.00 gives 20.00, so the SKU filter bases the discount on matching lines, not
// on the 70.00 subtotal. With no lines that filtered discount is 0.0, yet free shipping ignores
// the filter and returns the full 5.
TEST(PromotionDiscount, BuyXGetYAndTargeting) {
  Promotion bogo = promotion_of(PromotionType::kBuyXGetY);
  bogo.buy_quantity = 2;
  bogo.get_quantity = 1;
  bogo.get_discount_percent = dec("1");
  ApplyPromotionsRequest r;
  r.subtotal = dec("70.00");
  r.items = {{std::nullopt, {}, "A", dec("30.00"), 3}, {std::nullopt, {}, "B", dec("40.00"), 4}};
  EXPECT_EQ(promotion_discount(bogo, r, dec("0")).to_string(), "20.00");

  Promotion by_sku = promotion_of(PromotionType::kPercentageOff);
  by_sku.percentage_off = dec("0.5");
  by_sku.applicable_skus = {"B"};
  EXPECT_EQ(promotion_discount(by_sku, r, dec("0")).to_string(), "20.00");
  ApplyPromotionsRequest no_lines;
  no_lines.subtotal = dec("70");
  no_lines.shipping_amount = dec("5");
  EXPECT_EQ(promotion_discount(by_sku, no_lines, dec("0")).to_string(), "0.0");
  Promotion shipping = promotion_of(PromotionType::kFreeShipping);
  shipping.applicable_skus = {"B"};
  EXPECT_EQ(promotion_discount(shipping, no_lines, dec("0")).to_string(), "5");
}

// Multiplying the largest subtotal by this rate overflows, and promotion_discount throws instead
// of returning a value.
TEST(PromotionDiscount, OverflowIsAnErrorNotAWrongAmount) {
  Promotion p = promotion_of(PromotionType::kPercentageOff);
  p.percentage_off = dec("79228162514264337593543950335");
  ApplyPromotionsRequest r;
  r.subtotal = dec("79228162514264337593543950335");
  EXPECT_EQ(error_text([&] { promotion_discount(p, r, dec("0")); }),
            "Validation error: Decimal overflow");
}

}  // namespace
}  // namespace veltrane::core
