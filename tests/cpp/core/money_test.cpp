/*
 * Checks the money helpers: currency code parsing, pricing-line validation and amounts, rounding
 * modes, and the settling rule for float-sourced payments. Pricing functions return a variant of
 * Decimal or PricingError, and the local describe overloads flatten both into one string so a row
 * can expect either. Decimal overflow is not returned as a PricingError; it is thrown and read
 * through error_text.
 */
#include "core/money.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace veltrane::core {
namespace {

using testing::dec;
using testing::error_text;

// parse_currency_code upper-cases its input and checks the length in characters first, so two euro
// signs count as 2. That is why "usd " fails on length while " US" passes length and fails on
// characters. Any three ASCII letters parse, as "xyz" shows. On failure it returns nullopt and
// fills the error with both a text and a debug form.
TEST(CurrencyCode, Parse) {
  struct Case {
    std::string input;
    std::string code;   // "" when it fails
    std::string error;  // text form of the failure
    std::string debug;
  };
  const std::vector<Case> cases = {
      {"USD", "USD", "", ""},
      {"usd", "USD", "", ""},
      {"Usd", "USD", "", ""},
      {"xyz", "XYZ", "", ""},
      {"US", "", "currency code must be exactly 3 characters, got 2", "InvalidLength(2)"},
      {"", "", "currency code must be exactly 3 characters, got 0", "InvalidLength(0)"},
      {"USD1", "", "currency code must be exactly 3 characters, got 4", "InvalidLength(4)"},
      {"usd ", "", "currency code must be exactly 3 characters, got 4", "InvalidLength(4)"},
      {"\u20ac\u20ac", "", "currency code must be exactly 3 characters, got 2",
       "InvalidLength(2)"},
      {"U$D", "", "currency code must contain only ASCII letters", "InvalidCharacters"},
      {"U\u20acD", "", "currency code must contain only ASCII letters", "InvalidCharacters"},
      {" US", "", "currency code must contain only ASCII letters", "InvalidCharacters"},
      {"\u00e9ur", "", "currency code must contain only ASCII letters", "InvalidCharacters"},
  };
  for (const Case& c : cases) {
    CurrencyCodeError error;
    std::optional<CurrencyCode> code = parse_currency_code(c.input, &error);
    if (c.code.empty()) {
      ASSERT_FALSE(code.has_value()) << c.input;
      EXPECT_EQ(error.text(), c.error) << c.input;
      EXPECT_EQ(error.debug(), c.debug) << c.input;
    } else {
      ASSERT_TRUE(code.has_value()) << c.input;
      EXPECT_EQ(code->text(), c.code);
    }
  }
  // Codes parsed from inputs that differ only in case compare equal.
  EXPECT_EQ(*parse_currency_code("eur"), *parse_currency_code("EUR"));
}

// Builds a PricingLine with a fixed SKU and name, so rows vary only in price, quantity, discount
// and tax rate.
PricingLine line(const char* unit_price, std::uint32_t quantity,
                 std::optional<LineDiscount> discount = std::nullopt,
                 std::optional<base::Decimal> tax_rate = std::nullopt) {
  return PricingLine{"SKU-1", "Widget", dec(unit_price), tax_rate, discount, quantity};
}

// Gives the error's debug text, or the decimal's text on success.
std::string describe(const PricingResult& result) {
  if (const auto* error = std::get_if<PricingError>(&result)) return error->debug();
  return std::get<base::Decimal>(result).to_string();
}

std::string describe(const std::optional<PricingError>& error) {
  return error ? error->debug() : "ok";
}

// Checks run in the order quantity, unit price sign, discount, then tax rate. Percentage discounts
// and tax rates must lie in 0 to 1 inclusive. An amount discount may reach unit price × quantity
// (20.00 at 10.00 × 2) but not go past it. A fixed price must lie between 0 and the unit price. A
// negative value is reported with a label naming its field.
TEST(Pricing, ValidateLine) {
  struct Case {
    PricingLine line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {line("10.00", 2), "ok"},
      {line("0", 1), "ok"},
      {line("-1", 0), "ZeroQuantity"},  // quantity is tested first
      {line("-1", 1), "NegativeAmount { amount: -1, label: \"unit price\" }"},
      {line("10", 2, LineDiscount::percentage(dec("0"))), "ok"},
      {line("10", 2, LineDiscount::percentage(dec("1"))), "ok"},
      {line("10", 2, LineDiscount::percentage(dec("1.01"))), "InvalidDiscountPercent(1.01)"},
      {line("10", 2, LineDiscount::percentage(dec("-0.1"))), "InvalidDiscountPercent(-0.1)"},
      {line("10.00", 2, LineDiscount::amount(dec("20.00"))), "ok"},
      {line("10.00", 2, LineDiscount::amount(dec("20.01"))),
       "DiscountExceedsLineAmount { discount: 20.01, line_amount: 20.00 }"},
      {line("10.00", 2, LineDiscount::amount(dec("-1"))),
       "NegativeAmount { amount: -1, label: \"discount amount\" }"},
      {line("10.00", 2, LineDiscount::fixed_price(dec("0"))), "ok"},
      {line("10.00", 2, LineDiscount::fixed_price(dec("10.00"))), "ok"},
      {line("10.00", 2, LineDiscount::fixed_price(dec("10.01"))),
       "FixedPriceAboveUnitPrice { fixed_price: 10.01, unit_price: 10.00 }"},
      {line("10.00", 2, LineDiscount::fixed_price(dec("-0.01"))),
       "NegativeAmount { amount: -0.01, label: \"fixed price\" }"},
      {line("10", 1, std::nullopt, dec("0")), "ok"},
      {line("10", 1, std::nullopt, dec("1")), "ok"},
      {line("10", 1, std::nullopt, dec("1.01")), "InvalidTaxRate(1.01)"},
      {line("10", 1, std::nullopt, dec("-0.01")), "InvalidTaxRate(-0.01)"},
      // The discount is checked before the tax rate.
      {line("10", 1, LineDiscount::percentage(dec("2")), dec("2")), "InvalidDiscountPercent(2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(validate_pricing_line(c.line)), c.expected)
        << c.line.unit_price.to_string() << " x " << c.line.quantity;
  }
}

// Worked: 10% of 30.00 is 3.000, leaving 27.000, so nothing is rounded and the scale grows. A
// fixed price of 8.50 gives (10.00 − 8.50) × 3 = 4.50 off and 25.50 net. Similarly 3.333 × 3 =
// 9.999, and × 0.333 gives 3.329667 off and 6.669333 net. An invalid line returns the same error
// from both functions.
TEST(Pricing, DiscountAndNetAmounts) {
  struct Case {
    PricingLine line;
    std::string discount;
    std::string net;
  };
  const std::vector<Case> cases = {
      {line("10.00", 3), "0", "30.00"},
      {line("10.00", 3, LineDiscount::percentage(dec("0.1"))), "3.000", "27.000"},
      {line("10.00", 3, LineDiscount::percentage(dec("1"))), "30.00", "0.00"},
      {line("10.00", 3, LineDiscount::amount(dec("5"))), "5", "25.00"},
      {line("10.00", 3, LineDiscount::amount(dec("30.00"))), "30.00", "0.00"},
      {line("10.00", 3, LineDiscount::fixed_price(dec("8.50"))), "4.50", "25.50"},
      {line("10.00", 3, LineDiscount::fixed_price(dec("0"))), "30.00", "0.00"},
      {line("10.00", 3, LineDiscount::fixed_price(dec("10.00"))), "0.00", "30.00"},
      {line("3.333", 3, LineDiscount::percentage(dec("0.333"))), "3.329667", "6.669333"},
      {line("1", 0), "ZeroQuantity", "ZeroQuantity"},
      {line("-2", 1), "NegativeAmount { amount: -2, label: \"unit price\" }",
       "NegativeAmount { amount: -2, label: \"unit price\" }"},
      {line("10", 1, LineDiscount::amount(dec("11"))),
       "DiscountExceedsLineAmount { discount: 11, line_amount: 10 }",
       "DiscountExceedsLineAmount { discount: 11, line_amount: 10 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.unit_price.to_string() + " x " + std::to_string(c.line.quantity));
    EXPECT_EQ(describe(line_discount_amount(c.line)), c.discount);
    EXPECT_EQ(describe(line_net_amount(c.line)), c.net);
  }
}

// Both calls throw instead of returning a PricingError. The amount discount makes
// validate_pricing_line compute the line amount, and that is where the overflow occurs.
TEST(Pricing, OverflowIsAValidationErrorNotAWrongAmount) {
  PricingLine huge = line("79228162514264337593543950335", 2);
  EXPECT_EQ(error_text([&] { line_net_amount(huge); }), "Validation error: Decimal overflow");
  huge.discount = LineDiscount::amount(dec("1"));
  EXPECT_EQ(error_text([&] { validate_pricing_line(huge); }),
            "Validation error: Decimal overflow");
}

TEST(RoundAmount, EveryModeWithTiesAndNegatives) {
  using R = PricingRounding;
  struct Case {
    const char* value;
    std::uint32_t places;
    R rounding;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // At most `places` places: unchanged, scale kept.
      {"10", 2, R::kHalfUp, "10"},
      {"10.5", 2, R::kUp, "10.5"},
      {"-1.25", 2, R::kDown, "-1.25"},
      // HalfUp: ties away from zero.
      {"2.345", 2, R::kHalfUp, "2.35"},
      {"-2.345", 2, R::kHalfUp, "-2.35"},
      {"2.3450", 2, R::kHalfUp, "2.35"},
      {"2.3449", 2, R::kHalfUp, "2.34"},
      {"2.5", 0, R::kHalfUp, "3"},
      {"-2.5", 0, R::kHalfUp, "-3"},
      // HalfEven: ties to the even digit.
      {"2.345", 2, R::kHalfEven, "2.34"},
      {"2.355", 2, R::kHalfEven, "2.36"},
      {"-2.345", 2, R::kHalfEven, "-2.34"},
      {"2.3451", 2, R::kHalfEven, "2.35"},
      {"2.5", 0, R::kHalfEven, "2"},
      {"3.5", 0, R::kHalfEven, "4"},
      // Down: toward zero.
      {"2.349", 2, R::kDown, "2.34"},
      {"-2.349", 2, R::kDown, "-2.34"},
      {"2.3400", 2, R::kDown, "2.34"},
      // Up: away from zero; nothing cut means the value comes back as it was.
      {"2.341", 2, R::kUp, "2.35"},
      {"-2.341", 2, R::kUp, "-2.35"},
      {"2.01", 0, R::kUp, "3"},
      {"2.3400", 2, R::kUp, "2.3400"},
      {"0.001", 2, R::kUp, "0.01"},
      {"-0.001", 2, R::kUp, "-0.01"},
      {"9.999", 2, R::kUp, "10.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_amount(dec(c.value), c.places, c.rounding).to_string(), c.expected)
        << c.value << " to " << c.places << " mode " << static_cast<int>(c.rounding);
  }
}

// The bounds of the one rule by which a float settles a balance.
TEST(SettlingAmount, AFloatWithinHalfAUnitOfTheFourthPlaceIsTheBalance) {
  struct Case {
    const char* amount;
    bool from_float;
    const char* balance;
    const char* taken;
  };
  // settling_amount returns the balance instead of the amount only when the amount came from a
  // float, both values are above zero, and they differ by less than 0.00005. Worked: 1000.07004999
  // is within that margin and becomes 1000.07, while 1000.07005 is exactly on it and is kept. In
  // the last row the two values differ by 0.00001, so the balance 0.00001 is taken.
  const std::vector<Case> cases = {
      {"1000.0700000000000500222085972", true, "1000.07", "1000.07"},
      {"1000.0099999999999909050529822", true, "1000.01", "1000.01"},
      {"600.07000000000005002220859751", true, "600.06999999999997953636921025",
       "600.06999999999997953636921025"},
      {"1000.07004999", true, "1000.07", "1000.07"},
      {"1000.06995001", true, "1000.07", "1000.07"},
      // Half a unit away, or more, is what it says.
      {"1000.07005", true, "1000.07", "1000.07005"},
      {"1000.06995", true, "1000.07", "1000.06995"},
      {"1000.08", true, "1000.07", "1000.08"},
      // Exact arguments are never moved.
      {"1000.0700000000000500222085972", false, "1000.07", "1000.0700000000000500222085972"},
      {"1000.07", false, "1000.0700000000000500222085972", "1000.07"},
      // Nothing to settle, and no amount that is not above zero, moves either.
      {"0.00001", true, "0", "0.00001"},
      {"0.00001", true, "-0.00002", "0.00001"},
      {"-0.00001", true, "0.00001", "-0.00001"},
      {"0", true, "0.00001", "0"},
      {"0.00002", true, "0.00001", "0.00001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settling_amount(dec(c.amount), c.from_float, dec(c.balance)).to_string(), c.taken)
        << c.amount << " against " << c.balance << (c.from_float ? " as a float" : "");
  }
}

}  // namespace
}  // namespace veltrane::core
