/*
 * Checks the core model rules through their public functions, building plain values with dec and
 * comparing either the text form of a result or, through error_text, the text of the thrown error.
 * It covers cart and line totals, validation of new cart lines and subscription amounts, refund
 * acceptance, promotion labels, slugs, lot and asset differences, and whether a warranty is in
 * effect at a fixed time. Most tests are tables looped over one assertion, so adding a row is how
 * a new rule gets pinned.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/models/cart.h"
#include "core/models/fixed_asset.h"
#include "core/models/lot.h"
#include "core/models/order.h"
#include "core/models/payment.h"
#include "core/models/product.h"
#include "core/models/promotion.h"
#include "core/models/subscription.h"
#include "core/models/warranty.h"
#include "test_support.h"

namespace veltrane::core {
namespace {

using testing::dec;
using testing::error_text;

// Worked: the subtotal is 9.99 × 2 + 5.00 × 1 = 23.98, and the grand total is 23.98 + 1.50 tax +
// 4.99 shipping − 2.00 discount = 28.47. The last two fields of each item do not move either
// result.
TEST(CartTotals, ItemsTaxShippingAndDiscount) {
  Cart cart;
  cart.items = {{dec("9.99"), 2, dec("1.00"), dec("0.80")}, {dec("5.00"), 1, dec("0"), dec("9")}};
  cart.tax_amount = dec("1.50");
  cart.shipping_amount = dec("4.99");
  cart.discount_amount = dec("2.00");
  cart.recalculate_totals();
  // The items' own tax amounts are part of neither number.
  EXPECT_EQ(cart.subtotal.to_string(), "23.98");
  EXPECT_EQ(cart.grand_total.to_string(), "28.47");
}

TEST(CartTotals, EmptyCartAndNoRounding) {
  Cart empty;
  empty.shipping_amount = dec("3.5");
  empty.recalculate_totals();
  EXPECT_EQ(empty.subtotal.to_string(), "0");
  EXPECT_EQ(empty.grand_total.to_string(), "3.5");

  Cart fine;
  fine.items = {{dec("0.333"), 3, dec("0"), dec("0")}};
  fine.discount_amount = dec("1.5");
  fine.recalculate_totals();
  EXPECT_EQ(fine.subtotal.to_string(), "0.999");
  EXPECT_EQ(fine.grand_total.to_string(), "-0.501");  // no lower bound
}

// Doubling this price overflows. The subtotal is preset to 1 to show that the throw comes before
// any field is written, so a failed recalculation keeps the old totals.
TEST(CartTotals, OverflowLeavesTheCartUnchanged) {
  Cart cart;
  cart.items = {{dec("79228162514264337593543950335"), 2, dec("0"), dec("0")}};
  cart.subtotal = dec("1");
  EXPECT_EQ(error_text([&] { cart.recalculate_totals(); }), "Validation error: Decimal overflow");
  EXPECT_EQ(cart.subtotal.to_string(), "1");
}

// Every row goes through both order_item_line_total and cart_item_line_total, which must agree.
// The cart form takes plain decimals, so a missing discount or tax becomes 0 for it. Worked: 2 ×
// 9.99 = 19.98, minus the 1.00 discount plus the 0.50 tax gives 19.48. For the last row, 0.015 −
// 0.03 = −0.015, and rounding to the even cent gives −0.02.
TEST(LineTotals, RoundToCentsWithTiesToEven) {
  struct Case {
    std::int32_t quantity;
    const char* unit_price;
    std::optional<base::Decimal> discount;
    std::optional<base::Decimal> tax;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {3, "3.335", std::nullopt, std::nullopt, "10.00"},  // 10.005
      {3, "3.345", std::nullopt, std::nullopt, "10.04"},  // 10.035
      {1, "10.015", std::nullopt, std::nullopt, "10.02"},
      {1, "10.025", std::nullopt, std::nullopt, "10.02"},
      {2, "5", std::nullopt, std::nullopt, "10"},  // two or fewer places stay as they are
      {1, "10.5", std::nullopt, std::nullopt, "10.5"},
      {2, "9.99", dec("1.00"), dec("0.50"), "19.48"},
      {1, "10", dec("0.005"), dec("0"), "10.00"},  // 9.995 -> ties to even
      {-2, "1.25", std::nullopt, std::nullopt, "-2.50"},
      {-1, "0.125", std::nullopt, std::nullopt, "-0.12"},
      {1, "0.015", dec("0.03"), std::nullopt, "-0.02"},
  };
  for (const Case& c : cases) {
    // All rows share one loop, so the trace labels any failure with its quantity and price.
    SCOPED_TRACE(std::to_string(c.quantity) + " x " + c.unit_price);
    EXPECT_EQ(order_item_line_total(c.quantity, dec(c.unit_price), c.discount, c.tax).to_string(),
              c.expected);
    EXPECT_EQ(cart_item_line_total(c.quantity, dec(c.unit_price), c.discount.value_or(dec("0")),
                                   c.tax.value_or(dec("0")))
                  .to_string(),
              c.expected);
  }
  // Only the order form is checked here: 3 times this price overflows and must throw, not wrap.
  EXPECT_EQ(error_text([] {
              order_item_line_total(3, dec("79228162514264337593543950335"), std::nullopt,
                                    std::nullopt);
            }),
            "Validation error: Decimal overflow");
}

// validate_line_item_input throws at the first failing check, in the order sku, name, quantity,
// unit_price, original_price. Rows with several faults show which one wins. Blank or
// whitespace-only text counts as empty, and a quantity of zero fails like a negative one. Prices
// may be zero, and an absent original_price passes. An empty expected text means nothing was
// thrown.
TEST(NewCartLine, FirstViolationInCheckOrder) {
  struct Case {
    AddCartItem item;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"SKU", "Name", 1, dec("0"), std::nullopt}, ""},
      {{"SKU", "Name", 1, dec("1"), dec("0")}, ""},
      {{" ", "Name", 0, dec("-1"), std::nullopt}, "Invalid input: sku - cannot be empty"},
      {{"", "", 1, dec("1"), std::nullopt}, "Invalid input: sku - cannot be empty"},
      {{"SKU", "   ", 1, dec("1"), std::nullopt}, "Invalid input: name - cannot be empty"},
      {{"SKU", "Name", 0, dec("-1"), std::nullopt}, "Invalid input: quantity - must be positive"},
      {{"SKU", "Name", -5, dec("1"), std::nullopt}, "Invalid input: quantity - must be positive"},
      {{"SKU", "Name", 1, dec("-0.01"), dec("-1")},
       "Invalid input: unit_price - cannot be negative"},
      {{"SKU", "Name", 1, dec("1"), dec("-1")},
       "Invalid input: original_price - cannot be negative"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text([&] { validate_line_item_input(c.item); }), c.error);
  }
}

// The conversion keeps the two street lines, city, optional region slot, postal code and country.
// It drops the names, company, phone and email.
TEST(CartAddress, IntoOrderAddressKeepsThePostalFields) {
  CartAddress in{"Ada", "Lovelace", "Analytical", "1 Engine St", "Floor 2", "London",
                 std::nullopt, "N1 9GU", "GB", "+44 20 1234 5678", "ada@example.com"};
  Address out = cart_address_into_address(in);
  EXPECT_EQ(out, (Address{"1 Engine St", "Floor 2", "London", std::nullopt, "N1 9GU", "GB"}));
}

// validate_refund_amount returns the amount to refund or throws CommerceError. With no requested
// amount it uses amount − amount_refunded (100.00 − 30.00 = 70.00). A request must be above zero
// and at most that remainder. The status is checked before the amount: the refunded case with
// nothing left reports its status, not the zero amount.
TEST(Refund, AcceptanceRule) {
  using S = PaymentTransactionStatus;
  // The expected message is the prefix in each row, the status name, then this suffix. Each row
  // opens the quote and this text closes it.
  const std::string not_refundable =
      "'; only completed or partially refunded payments are refundable";
  struct Paid {
    S status;
    base::Decimal amount, amount_refunded;
  };
  struct Case {
    Paid paid;
    std::optional<base::Decimal> requested;
    std::string result;  // the amount, or the error text
  };
  const std::vector<Case> cases = {
      {{S::kCompleted, dec("100.00"), dec("30.00")}, std::nullopt, "70.00"},
      {{S::kCompleted, dec("100.00"), dec("30.00")}, dec("70.00"), "70.00"},
      {{S::kPartiallyRefunded, dec("100.00"), dec("30.00")}, dec("0.01"), "0.01"},
      {{S::kCompleted, dec("100.00"), dec("30.00")}, dec("70.01"),
       "Validation error: Refund amount 70.01 exceeds remaining refundable balance 70.00"},
      {{S::kCompleted, dec("100.00"), dec("30.00")}, dec("0"),
       "Validation error: Refund amount must be greater than zero"},
      {{S::kCompleted, dec("100.00"), dec("30.00")}, dec("-5"),
       "Validation error: Refund amount must be greater than zero"},
      {{S::kCompleted, dec("50"), dec("50")}, std::nullopt,
       "Validation error: Refund amount must be greater than zero"},
      {{S::kPending, dec("100"), dec("0")}, dec("1"),
       "Validation error: Cannot refund a payment in status 'pending" + not_refundable},
      {{S::kRefunded, dec("100"), dec("100")}, std::nullopt,
       "Validation error: Cannot refund a payment in status 'refunded" + not_refundable},
  };
  for (const Case& c : cases) {
    Payment payment;
    payment.status = c.paid.status;
    payment.amount = c.paid.amount;
    payment.amount_refunded = c.paid.amount_refunded;
    std::string result;
    try {
      result = validate_refund_amount(payment, c.requested).to_string();
    } catch (const CommerceError& e) {
      result = e.text();
    }
    EXPECT_EQ(result, c.result);
  }
}

// Without optional fields, each type gets a generic label, and BuyXGetY shows "Buy 1 get 1 free".
// Percentages round to a whole percent with ties to even (0.125 → 12%, 0.135 → 14%). Fixed amounts
// print as given after "$" ("$5.5"). A get_discount_percent of 1.00 reads "free", and 0.5 reads
// "at 50% off". First-order labels prefer percentage_off over fixed_amount_off.
TEST(Promotion, DisplayLabels) {
  using T = PromotionType;
  auto promo = [](T type) {
    Promotion p;
    p.promotion_type = type;
    return p;
  };
  struct Case {
    Promotion promotion;
    std::string label;
  };
  std::vector<Case> cases = {
      {promo(T::kPercentageOff), "Percentage discount"},
      {promo(T::kFixedAmountOff), "Fixed discount"},
      {promo(T::kBuyXGetY), "Buy 1 get 1 free"},
      {promo(T::kFreeShipping), "Free shipping"},
      {promo(T::kTieredDiscount), "Tiered discount"},
      {promo(T::kBundleDiscount), "Bundle discount"},
      {promo(T::kFirstOrderDiscount), "First order discount"},
      {promo(T::kGiftWithPurchase), "Gift with purchase"},
  };
  // with builds a promotion of one type, lets the lambda set its fields and appends the expected
  // label. This is why cases is not const.
  auto with = [&](T type, auto&& set, std::string label) {
    Promotion p = promo(type);
    set(p);
    cases.push_back({p, std::move(label)});
  };
  with(T::kPercentageOff, [](Promotion& p) { p.percentage_off = dec("0.20"); }, "20% off");
  with(T::kPercentageOff, [](Promotion& p) { p.percentage_off = dec("0.125"); }, "12% off");
  with(T::kPercentageOff, [](Promotion& p) { p.percentage_off = dec("0.135"); }, "14% off");
  with(T::kPercentageOff, [](Promotion& p) { p.percentage_off = dec("1"); }, "100% off");
  with(T::kFixedAmountOff, [](Promotion& p) { p.fixed_amount_off = dec("10.00"); }, "$10.00 off");
  with(T::kBuyXGetY,
       [](Promotion& p) {
         p.buy_quantity = 2;
         p.get_quantity = 1;
       },
       "Buy 2 get 1 free");
  with(T::kBuyXGetY, [](Promotion& p) { p.get_discount_percent = dec("0.5"); },
       "Buy 1 get 1 at 50% off");
  with(T::kBuyXGetY,
       [](Promotion& p) {
         p.buy_quantity = 3;
         p.get_discount_percent = dec("1.00");
       },
       "Buy 3 get 1 free");
  with(T::kFirstOrderDiscount,
       [](Promotion& p) {
         p.percentage_off = dec("0.1");
         p.fixed_amount_off = dec("5");
       },
       "10% off first order");
  with(T::kFirstOrderDiscount, [](Promotion& p) { p.fixed_amount_off = dec("5.5"); },
       "$5.5 off first order");
  // Fields that another type reads do not change a label.
  with(T::kFreeShipping, [](Promotion& p) { p.percentage_off = dec("0.5"); }, "Free shipping");
  for (const Case& c : cases) EXPECT_EQ(c.promotion.display_label(), c.label);
}

// slugify lower-cases, including non-ASCII letters, and keeps letters and digits as UTF-8. Each
// run of other characters becomes one hyphen, and hyphens are trimmed from both ends, so an input
// with no letters or digits gives "". Lower-casing comes before splitting, which is why the
// combining mark breaks "İstanbul". A byte that is not UTF-8 acts as a separator.
TEST(Slugify, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Summer Sale -- 2025!", "summer-sale-2025"},
      {"Caf\u00e9 Cr\u00e8me", "caf\u00e9-cr\u00e8me"},
      {"--!!--", ""},
      {"", ""},
      {"  Hello   World  ", "hello-world"},
      {"A_B.C/D", "a-b-c-d"},
      {"\u0130stanbul", "i-stanbul"},  // full lower-casing gives i and U+0307, not a letter
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"x\xffy", "x-y"},                          // a byte that is not UTF-8 separates
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

// validate_subscription_input appends to the list it is given, in the order price, setup_fee,
// discount_percent, discount_amount. Absent values are skipped and zero passes. discount_percent
// must lie in 0 to 1 inclusive, so 1 passes while 1.5 and −0.1 fail. first_field_violation throws
// for the first entry in the list.
TEST(Subscription, AmountViolationsAppendInOrder) {
  std::vector<FieldViolation> earlier = {{"name", "cannot be empty"}};
  auto all = validate_subscription_input(earlier, dec("-1"), dec("-0.01"), dec("1.5"), dec("-2"));
  EXPECT_EQ(all, (std::vector<FieldViolation>{
                     {"name", "cannot be empty"},
                     {"price", "cannot be negative"},
                     {"setup_fee", "cannot be negative"},
                     {"discount_percent", "must be a fraction between 0 and 1"},
                     {"discount_amount", "cannot be negative"},
                 }));
  EXPECT_TRUE(validate_subscription_input({}, dec("0"), dec("0"), dec("0"), dec("0")).empty());
  EXPECT_TRUE(validate_subscription_input({}, std::nullopt, std::nullopt, dec("1"), std::nullopt)
                  .empty());
  EXPECT_TRUE(
      validate_subscription_input({}, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
          .empty());
  auto percent = validate_subscription_input({}, std::nullopt, std::nullopt, dec("-0.1"),
                                             std::nullopt);
  EXPECT_EQ(percent, (std::vector<FieldViolation>{
                         {"discount_percent", "must be a fraction between 0 and 1"}}));
  EXPECT_EQ(error_text([&] { first_field_violation(all); }),
            "Invalid input: name - cannot be empty");
}

// depreciable_amount is 1000.00 − 100 = 900.00. available_quantity is remaining − reserved −
// quarantined with no floor: 10 − 8 − 5 = −3, and 10.5 − 0.25 − 0 = 10.25. Subtracting 1 from the
// most negative value overflows and throws.
TEST(FixedAssetAndLot, Differences) {
  EXPECT_EQ((FixedAsset{dec("1000.00"), dec("100")}).depreciable_amount().to_string(), "900.00");
  EXPECT_EQ((Lot{.quantity_remaining = dec("10"), .quantity_reserved = dec("8"),
      .quantity_quarantined = dec("5")}).available_quantity().to_string(), "-3");
  EXPECT_EQ((Lot{.quantity_remaining = dec("10.5"), .quantity_reserved = dec("0.25"),
      .quantity_quarantined = dec("0")}).available_quantity().to_string(), "10.25");
  EXPECT_EQ(error_text([] {
              Lot{.quantity_remaining = dec("-79228162514264337593543950335"),
                  .quantity_reserved = dec("1"),
                  .quantity_quarantined = dec("0")}
                  .available_quantity();
            }),
            "Validation error: Decimal overflow");
}

// is_in_effect reads the time from the clock it is given, so a FixedClock makes every row
// deterministic.
TEST(Warranty, InEffect) {
  const base::Timestamp now = *base::Timestamp::from_unix(1'700'000'000);
  const base::Timestamp before = *base::Timestamp::from_unix(1'600'000'000);
  const base::Timestamp after = *base::Timestamp::from_unix(1'800'000'000);
  const base::FixedClock clock(now);
  using S = WarrantyStatus;
  struct Case {
    Warranty warranty;
    bool in_effect;
  };
  // Only kActive can be in effect. A start after now, or an end before now, makes it false. When
  // the fourth field is set and the fifth has reached it (2 of 2), the warranty is no longer in
  // effect.
  const std::vector<Case> cases = {
      {{S::kActive, before, std::nullopt, std::nullopt, 0}, true},
      {{S::kActive, now, now, std::nullopt, 0}, true},  // both ends count
      {{S::kActive, after, std::nullopt, std::nullopt, 0}, false},
      {{S::kActive, before, before, std::nullopt, 0}, false},
      {{S::kActive, before, after, 2, 1}, true},
      {{S::kActive, before, after, 2, 2}, false},
      {{S::kVoided, before, after, std::nullopt, 0}, false},
      {{S::kExpired, before, std::nullopt, std::nullopt, 0}, false},
      {{S::kTransferred, before, std::nullopt, std::nullopt, 0}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].warranty.is_in_effect(clock), cases[i].in_effect) << "case " << i;
  }
}

}  // namespace
}  // namespace veltrane::core
