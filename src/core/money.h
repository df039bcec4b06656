// Money primitives: the validated three-letter CurrencyCode, the line-pricing rules with
// their own rounding, and the rule by which a float amount settles a balance. (The closed list
// of currencies, Currency, is in core/enums/currency.h.)
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/decimal.h"

namespace veltrane::core {

// Why a text is not a currency code.
struct CurrencyCodeError {
  enum class Kind : std::uint8_t { kInvalidLength, kInvalidCharacters };

  Kind kind = Kind::kInvalidLength;
  // The rejected text's length in characters; used by kInvalidLength only.
  std::size_t length = 0;

  // "currency code must be exactly 3 characters, got N" or
  // "currency code must contain only ASCII letters".
  std::string text() const;
  // "InvalidLength(N)" or "InvalidCharacters".
  std::string debug() const;

  friend bool operator==(const CurrencyCodeError&, const CurrencyCodeError&) = default;
};

// Three ASCII upper-case letters. Any three letters are a code, not only those of Currency.
class CurrencyCode {
 public:
  // The three letters, e.g. "USD".
  std::string_view text() const { return {letters_.data(), letters_.size()}; }

  friend bool operator==(const CurrencyCode&, const CurrencyCode&) = default;
  friend std::strong_ordering operator<=>(const CurrencyCode&, const CurrencyCode&) = default;

 private:
  explicit CurrencyCode(std::array<char, 3> letters) : letters_(letters) {}
  friend std::optional<CurrencyCode> parse_currency_code(std::string_view, CurrencyCodeError*);

  std::array<char, 3> letters_;
};

// Exactly three characters (not trimmed); ASCII lower-case letters are upper-cased and the
// result must be A to Z. The length is checked first. On failure returns nullopt and, when
// `error` is given, stores the reason there.
std::optional<CurrencyCode> parse_currency_code(std::string_view text,
                                                CurrencyCodeError* error = nullptr);

// A line's discount.
struct LineDiscount {
  enum class Kind : std::uint8_t {
    kPercentage,  // a fraction of the line amount, 0 to 1
    kAmount,      // taken off the whole line, not per unit
    kFixedPrice,  // a unit price replacing the line's unit price
  };
  Kind kind = Kind::kPercentage;
  base::Decimal value;

  static LineDiscount percentage(base::Decimal fraction) { return {Kind::kPercentage, fraction}; }
  static LineDiscount amount(base::Decimal amount) { return {Kind::kAmount, amount}; }
  static LineDiscount fixed_price(base::Decimal price) { return {Kind::kFixedPrice, price}; }
};

// One order line as the pricing rules see it.
struct PricingLine {
  std::string sku;   // carried for the caller
  std::string name;  // carried for the caller
  base::Decimal unit_price;
  std::optional<base::Decimal> tax_rate;  // a fraction: 0.2 is 20 %
  std::optional<LineDiscount> discount;
  std::uint32_t quantity = 0;
};

// Why a line cannot be priced. It has no text form: the caller words it.
struct PricingError {
  struct NegativeAmount {
    base::Decimal amount;
    std::string label;  // "unit price", "discount amount", "fixed price", "shipping cost"
  };
  struct InvalidDiscountPercent { base::Decimal percent; };
  struct InvalidTaxRate { base::Decimal rate; };
  struct DiscountExceedsLineAmount { base::Decimal discount, line_amount; };
  struct ZeroQuantity {};
  struct FixedPriceAboveUnitPrice { base::Decimal fixed_price, unit_price; };
  using Kind = std::variant<NegativeAmount, InvalidDiscountPercent, InvalidTaxRate,
                            DiscountExceedsLineAmount, ZeroQuantity, FixedPriceAboveUnitPrice>;

  Kind kind;

  // Variant name and values, for diagnostics.
  std::string debug() const;
};

// An amount, or why the line could not be priced.
using PricingResult = std::variant<base::Decimal, PricingError>;

// The rounding rule of round_amount; separate from the store's RoundingMode.
enum class PricingRounding : std::uint8_t {
  kHalfUp,    // nearest; a tie goes away from zero
  kHalfEven,  // nearest; a tie goes to the even digit
  kDown,      // toward zero
  kUp,        // away from zero
};

// The pricing rules leave the line unchanged. Amounts are exact and not rounded; an amount
// that leaves the decimal range throws CommerceError ValidationError "Decimal overflow".
std::optional<PricingError> validate_pricing_line(const PricingLine& line);
// The discount of the whole line (0 without one); validates the line first.
PricingResult line_discount_amount(const PricingLine& line);
// The line amount after its discount, never below zero.
PricingResult line_net_amount(const PricingLine& line);

// A value with at most `places` decimal places is returned unchanged (10 stays 10);
// otherwise it is rounded to `places` places by `rounding`.
base::Decimal round_amount(const base::Decimal& value, std::uint32_t places,
                           PricingRounding rounding);

// A caller's float stands for a decimal that no double holds: read back from a record and
// passed on, it misses the stored figure by the double's error, far below the fourth decimal
// place that amounts are kept to. So a positive amount given as a float (`from_float`) that
// lies within half a unit of that place of the positive balance it settles (the refundable
// rest, the available credit, the remaining quantity, the amount due), above or below it,
// counts as exactly that balance and the balance is returned; any other amount, and every
// amount given exactly (a Decimal, an int, a text), is returned as it is.
base::Decimal settling_amount(const base::Decimal& amount, bool from_float,
                              const base::Decimal& balance);

}  // namespace veltrane::core
