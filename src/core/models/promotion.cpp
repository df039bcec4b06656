/*
 * Turns promotions into shopper-facing labels and decides whether a promotion applies to a cart
 * and how much it takes off. Condition values are stored as text and parsed on every check, and a
 * malformed value throws a database error. promotion_conditions_met calls
 * evaluate_promotion_condition for each condition. promotion_discount narrows the cart to the
 * lines the promotion targets and limits the base to what earlier discounts left of the subtotal.
 * It then computes a raw amount by promotion type, applies the caps and rounds to cents. The
 * caller passes the running order discount, so each later promotion works from a smaller base.
 */
#include "core/models/promotion.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/unicode.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"

namespace veltrane::core {
namespace {

// A fraction shown as a whole percentage, ties to even: 0.125 -> "12".
std::string percent(const base::Decimal& fraction) {
  // Example: 0.125 × 100 = 12.5, which rounds half-to-even to 12, while 0.135 gives 13.5 and
  // rounds to 14.
  return with_decimal_errors([&] {
    return (fraction * base::Decimal::from_i64(100))
        .round_dp(0, base::Rounding::HalfEven)
        .to_string();
  });
}

// Always uses a dollar sign, followed by the amount in Decimal's own text form.
std::string dollars(const base::Decimal& amount) { return "$" + amount.to_string(); }

}  // namespace

// Each type that needs a value has a generic fallback label for when that value is absent, so a
// half-filled promotion still renders.
std::string Promotion::display_label() const {
  switch (promotion_type) {
    case PromotionType::kPercentageOff:
      return percentage_off ? percent(*percentage_off) + "% off" : "Percentage discount";
    case PromotionType::kFixedAmountOff:
      return fixed_amount_off ? dollars(*fixed_amount_off) + " off" : "Fixed discount";
    case PromotionType::kBuyXGetY: {
      // Missing quantities read as 1, and a missing discount fraction reads as 1, a full discount,
      // which prints as "free"; a fraction of 0.5 prints "at 50% off".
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
      // When both values are set, the percentage wins.
      if (percentage_off) return percent(*percentage_off) + "% off first order";
      if (fixed_amount_off) return dollars(*fixed_amount_off) + " off first order";
      return "First order discount";
    case PromotionType::kGiftWithPurchase:
      return "Gift with purchase";
  }
  // Reached only for a value outside the listed enumerators, and gives an empty label.
  return {};
}

}  // namespace veltrane::core

namespace veltrane::core {
namespace {

using base::Decimal;

// Maps a three-way comparison (negative, zero, positive) onto an ordering operator; text operators
// such as contains or in yield false.
bool compare_ordered(int comparison, ConditionOperator op) {
  switch (op) {
    case ConditionOperator::kEquals: return comparison == 0;
    case ConditionOperator::kNotEquals: return comparison != 0;
    case ConditionOperator::kGreaterThan: return comparison > 0;
    case ConditionOperator::kGreaterThanOrEqual: return comparison >= 0;
    case ConditionOperator::kLessThan: return comparison < 0;
    case ConditionOperator::kLessThanOrEqual: return comparison <= 0;
    default: return false;
  }
}

// The message names the condition type and quotes the raw stored value along with the parser's
// fault text.
[[noreturn]] void bad_condition_value(const PromotionCondition& condition, std::string_view fault) {
  throw CommerceError::database_error("Invalid promotion condition value for " +
                                      std::string(enum_variant_name(condition.condition_type)) +
                                      ": '" + condition.value + "' - " + std::string(fault));
}

// Never falls off the end: bad_condition_value is noreturn, so a failed parse throws.
std::int32_t condition_integer(const PromotionCondition& condition) {
  std::string fault;
  if (auto value = parse_condition_integer(condition.value, &fault)) return *value;
  bad_condition_value(condition, fault);
}

// Trims ASCII white space only: the space character plus tab, newline, vertical tab, form feed and
// carriage return.
std::string_view trim_white_space(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Case-insensitive match in which an absent field fails every operator, not-equals and not-in
// included. For in and not-in the value is a comma list, so "US, ca" matches a field "CA" once
// each item is trimmed.
bool match_condition_text(const std::optional<std::string>& field, const PromotionCondition& c) {
  if (!field) return false;
  const std::string actual = base::to_lower(*field);
  const std::string wanted = base::to_lower(c.value);
  auto in_list = [&] {
    std::string_view rest = wanted;
    while (true) {
      const std::size_t comma = rest.find(',');
      // An empty item, as in "a,,b", matches only an empty field.
      if (trim_white_space(rest.substr(0, comma)) == actual) return true;
      if (comma == std::string_view::npos) return false;
      rest.remove_prefix(comma + 1);
    }
  };
  switch (c.op) {
    case ConditionOperator::kEquals: return actual == wanted;
    case ConditionOperator::kNotEquals: return actual != wanted;
    case ConditionOperator::kContains: return actual.find(wanted) != std::string::npos;
    case ConditionOperator::kNotContains: return actual.find(wanted) == std::string::npos;
    case ConditionOperator::kIn: return in_list();
    case ConditionOperator::kNotIn: return !in_list();
    default: return false;
  }
}

// Summed in 64 bits, so many large line quantities cannot wrap the total.
std::int64_t total_quantity(const std::vector<PromotionLineItem>& items) {
  std::int64_t sum = 0;
  for (const auto& item : items) sum += item.quantity;
  return sum;
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Skips tiers whose minimum exceeds base. A later bounded tier that holds base always replaces the
// current choice, while an open-ended tier wins only if it has a higher minimum. Example: A
// {0..100} then B {50, no max} with base 80: A is chosen, then B replaces it because 50 > 0. With
// base 120, A fails its max and B wins.
const DiscountTier* chosen_tier(const std::vector<DiscountTier>& tiers, const Decimal& base) {
  const DiscountTier* chosen = nullptr;
  for (const auto& tier : tiers) {
    if (tier.min_value > base) continue;
    if (tier.max_value) {
      if (base <= *tier.max_value) chosen = &tier;
    } else if (chosen == nullptr || tier.min_value > chosen->min_value) {
      chosen = &tier;
    }
  }
  return chosen;
}

}  // namespace

// Strict decimal parse: one optional sign, then ASCII digits only, with no white space. Each
// failure writes its reason into *fault when fault is non-null.
std::optional<std::int32_t> parse_condition_integer(std::string_view text, std::string* fault) {
  auto fail = [&](const char* why) -> std::optional<std::int32_t> {
    if (fault) *fault = why;
    return std::nullopt;
  };
  if (text.empty()) return fail("cannot parse integer from empty string");
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
    if (digits.empty()) return fail("invalid digit found in string");
  }
  // Accumulated up to just past the 32-bit range; a longer run of digits is out of range too.
  constexpr std::int64_t kCap = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    // Growth stops once magnitude passes 2^32, but later characters are still checked as digits:
    // "99999999999" stops at 9999999999 and fails the range check.
    if (magnitude <= kCap) magnitude = magnitude * 10 + (c - '0');
  }
  if (negative) {
    // The negated minimum is 2147483648, so "-2147483648" is accepted while "2147483648" fails
    // below.
    if (magnitude > -static_cast<std::int64_t>(INT32_MIN)) {
      return fail("number too small to fit in target type");
    }
    return static_cast<std::int32_t>(-magnitude);
  }
  if (magnitude > INT32_MAX) return fail("number too large to fit in target type");
  return static_cast<std::int32_t>(magnitude);
}

// Condition types not listed here evaluate true, so they never block a promotion.
bool evaluate_promotion_condition(const PromotionCondition& condition,
                                  const ApplyPromotionsRequest& request) {
  switch (condition.condition_type) {
    case ConditionType::kMinimumSubtotal: {
      std::string fault;
      auto value = Decimal::parse(condition.value, &fault);
      if (!value) bad_condition_value(condition, fault);
      // Example: the value "50" with greater-than-or-equal passes a 50.00 subtotal.
      return compare_ordered(Decimal::compare(request.subtotal, *value), condition.op);
    }
    case ConditionType::kMinimumQuantity: {
      const std::int64_t wanted = condition_integer(condition);
      // The sum is a 32-bit quantity; wrapping it would let a huge cart look small.
      const std::int64_t sum = total_quantity(request.items);
      // Example: wanted 3 with 5 units in the cart gives 1, so greater-than holds.
      return compare_ordered(sum < wanted ? -1 : (sum > wanted ? 1 : 0), condition.op);
    }
    case ConditionType::kCartItemCount: {
      const std::int64_t wanted = condition_integer(condition);
      // Counts lines, not units: two lines of 5 units each count as 2.
      const auto count = static_cast<std::int64_t>(request.items.size());
      return compare_ordered(count < wanted ? -1 : (count > wanted ? 1 : 0), condition.op);
    }
    case ConditionType::kFirstOrder:
      // Ignores the operator and the value.
      return request.is_first_order;
    case ConditionType::kShippingCountry:
      return match_condition_text(request.shipping_country, condition);
    case ConditionType::kShippingState:
      return match_condition_text(request.shipping_state, condition);
    default:
      return true;
  }
}

// Every required condition must hold, and if any optional conditions exist at least one of them
// must hold too; an empty list is met. Example: required A true, optional B false and optional C
// true gives met.
bool promotion_conditions_met(const std::vector<PromotionCondition>& conditions,
                              const ApplyPromotionsRequest& request) {
  bool has_optional = false;
  for (const auto& condition : conditions) {
    if (!condition.is_required) {
      has_optional = true;
      continue;
    }
    if (!evaluate_promotion_condition(condition, request)) return false;
  }
  if (!has_optional) return true;
  for (const auto& condition : conditions) {
    if (!condition.is_required && evaluate_promotion_condition(condition, request)) return true;
  }
  return false;
}

Decimal promotion_discount(const Promotion& p, const ApplyPromotionsRequest& request,
                           const Decimal& order_discount_so_far) {
  // All decimal arithmetic below runs inside with_decimal_errors.
  return with_decimal_errors([&] {
    const Decimal zero;
    // Any include or exclude list makes the promotion targeted; an untargeted one uses the whole
    // subtotal and every unit.
    const bool targeted = !p.applicable_product_ids.empty() ||
                          !p.applicable_category_ids.empty() || !p.applicable_skus.empty() ||
                          !p.excluded_product_ids.empty() || !p.excluded_category_ids.empty();
    Decimal eligible_subtotal = request.subtotal;
    std::int64_t eligible_quantity = 0;
    if (!targeted) {
      eligible_quantity = total_quantity(request.items);
    } else {
      eligible_subtotal = zero;
      // With only exclusion lists, every line that is not excluded counts.
      const bool limited = !p.applicable_product_ids.empty() ||
                           !p.applicable_category_ids.empty() || !p.applicable_skus.empty();
      for (const auto& line : request.items) {
        // Exclusions win: a line excluded by its product or by any of its categories is dropped
        // even if its SKU is applicable.
        if (line.product_id && contains(p.excluded_product_ids, *line.product_id)) continue;
        bool excluded = false;
        for (const auto& category : line.category_ids) {
          if (contains(p.excluded_category_ids, category)) excluded = true;
        }
        if (excluded) continue;
        if (limited) {
          // A line is kept if its SKU, its product or any one of its categories is on the
          // applicable lists.
          bool kept = (line.sku && contains(p.applicable_skus, *line.sku)) ||
                      (line.product_id && contains(p.applicable_product_ids, *line.product_id));
          for (const auto& category : line.category_ids) {
            if (contains(p.applicable_category_ids, category)) kept = true;
          }
          if (!kept) continue;
        }
        eligible_subtotal += line.line_total;
        eligible_quantity += line.quantity;
      }
    }

    // Example: a subtotal of 100 with 30 already discounted and an eligible subtotal of 80 gives
    // room 70, so base is 70; base is floored at zero.
    Decimal room = request.subtotal - order_discount_so_far;
    Decimal base = eligible_subtotal < room ? eligible_subtotal : room;
    if (base.is_negative()) base = zero;

    Decimal raw = zero;
    bool capped_at_base = true;
    switch (p.promotion_type) {
      case PromotionType::kPercentageOff:
      case PromotionType::kFirstOrderDiscount:
        // Example: percentage_off 0.15 on a base of 70 gives 10.50.
        raw = base * p.percentage_off.value_or(zero);
        break;
      case PromotionType::kFixedAmountOff:
        raw = p.fixed_amount_off.value_or(zero);
        // Capped by base only when targeted: an untargeted 20.00 coupon on a 15.00 base stays
        // 20.00 until max_discount_amount applies.
        capped_at_base = targeted;
        break;
      case PromotionType::kBuyXGetY:
        if (p.buy_quantity && p.get_quantity && p.get_discount_percent) {
          const std::int64_t group =
              static_cast<std::int64_t>(*p.buy_quantity) + static_cast<std::int64_t>(*p.get_quantity);
          // A group of no units buys nothing; dividing by it would be meaningless.
          if (group <= 0) break;
          // Integer division counts whole groups: buy 2 get 1 at 1.0 with 7 eligible units worth
          // 70.00 gives a group of 3, 2 sets, a unit price of 10.00 and a raw discount of 20.00.
          const std::int64_t sets = eligible_quantity / group;
          if (eligible_quantity > 0 && sets > 0) {
            // Uses the average price of the eligible units, not the cheapest.
            const Decimal unit_price = eligible_subtotal / Decimal::from_i64(eligible_quantity);
            raw = unit_price * Decimal::from_i64(sets) * Decimal::from_i64(*p.get_quantity) *
                  *p.get_discount_percent;
          }
        }
        break;
      case PromotionType::kFreeShipping:
        // Discounts the shipping amount, which is independent of base.
        raw = request.shipping_amount;
        capped_at_base = false;
        break;
      case PromotionType::kTieredDiscount:
        if (p.tiers) {
          // The tier is chosen against the base left after earlier discounts, not against the raw
          // subtotal.
          if (const DiscountTier* tier = chosen_tier(*p.tiers, base)) {
            if (tier->percentage_off) {
              raw = *tier->percentage_off * base;
            } else if (tier->fixed_amount_off) {
              raw = *tier->fixed_amount_off;
            }
          }
        }
        break;
      case PromotionType::kBundleDiscount:
        // A fixed bundle value that base does not cap.
        raw = p.bundle_discount.value_or(zero);
        capped_at_base = false;
        break;
      case PromotionType::kGiftWithPurchase:
        // Gift with purchase leaves the discount at zero.
        break;
    }
    // Order of steps: cap at base, then at max_discount_amount, then round to cents half-to-even,
    // so a raw 10.125 becomes 10.12.
    if (capped_at_base && raw > base) raw = base;
    if (p.max_discount_amount && raw > *p.max_discount_amount) raw = *p.max_discount_amount;
    return raw.round_dp(2, base::Rounding::HalfEven);
  });
}

}  // namespace veltrane::core
