/*
 * Implements currency-code parsing and the line-pricing rules. Decimal arithmetic goes through the
 * mul and sub helpers, which throw decimal_overflow instead of returning an out-of-range value.
 * line_net_amount calls line_discount_amount, which runs validate_pricing_line first, so every
 * priced amount comes from a line that passed validation; round_amount and settling_amount stand
 * apart and act on single values.
 */
#include "core/money.h"

#include "base/unicode.h"
#include "core/decimal_guard.h"

namespace veltrane::core {
namespace {

using base::Decimal;

// Merges the lambdas given to std::visit into one overload set; the deduction guide lets it be
// built without naming the lambda types.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

Decimal mul(const Decimal& a, const Decimal& b) {
  std::optional<Decimal> r = a.checked_mul(b);
  if (!r) throw decimal_overflow();
  return *r;
}

Decimal sub(const Decimal& a, const Decimal& b) {
  std::optional<Decimal> r = a.checked_sub(b);
  if (!r) throw decimal_overflow();
  return *r;
}

// Inclusive at both ends: 0 and 1 pass, so a 100 % discount or tax rate is accepted.
bool is_fraction(const Decimal& value) {
  return !(value < Decimal()) && !(value > Decimal::from_i64(1));
}

// May throw on overflow even when called only to validate.
Decimal line_amount(const PricingLine& line) {
  return mul(line.unit_price, Decimal::from_u64(line.quantity));
}

}  // namespace

std::string CurrencyCodeError::text() const {
  if (kind == Kind::kInvalidLength) {
    return "currency code must be exactly 3 characters, got " + std::to_string(length);
  }
  return "currency code must contain only ASCII letters";
}

std::string CurrencyCodeError::debug() const {
  if (kind == Kind::kInvalidLength) return "InvalidLength(" + std::to_string(length) + ")";
  return "InvalidCharacters";
}

std::optional<CurrencyCode> parse_currency_code(std::string_view text, CurrencyCodeError* error) {
  // Counts characters rather than bytes, so a multi-byte character counts once toward the three.
  std::size_t length = base::char_count(text);
  if (length != 3) {
    if (error) *error = {CurrencyCodeError::Kind::kInvalidLength, length};
    return std::nullopt;
  }
  // Three characters but more than three bytes means a non-ASCII character.
  std::array<char, 3> letters{};
  // "usd" becomes USD; "US1" fails as kInvalidCharacters.
  bool ok = text.size() == 3;
  for (std::size_t i = 0; ok && i < 3; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    ok = c >= 'A' && c <= 'Z';
    letters[i] = c;
  }
  if (!ok) {
    if (error) *error = {CurrencyCodeError::Kind::kInvalidCharacters, 0};
    return std::nullopt;
  }
  return CurrencyCode(letters);
}

std::string PricingError::debug() const {
  auto d = [](const Decimal& v) { return v.to_string(); };
  // Each lambda returns std::string so every alternative gives std::visit one common return type.
  return std::visit(
      Overloaded{
          [&](const NegativeAmount& k) {
            return "NegativeAmount { amount: " + d(k.amount) + ", label: \"" + k.label + "\" }";
          },
          [&](const InvalidDiscountPercent& k) {
            return "InvalidDiscountPercent(" + d(k.percent) + ")";
          },
          [&](const InvalidTaxRate& k) { return "InvalidTaxRate(" + d(k.rate) + ")"; },
          [&](const DiscountExceedsLineAmount& k) {
            return "DiscountExceedsLineAmount { discount: " + d(k.discount) +
                   ", line_amount: " + d(k.line_amount) + " }";
          },
          [&](const ZeroQuantity&) { return std::string("ZeroQuantity"); },
          [&](const FixedPriceAboveUnitPrice& k) {
            return "FixedPriceAboveUnitPrice { fixed_price: " + d(k.fixed_price) +
                   ", unit_price: " + d(k.unit_price) + " }";
          },
      },
      kind);
}

std::optional<PricingError> validate_pricing_line(const PricingLine& line) {
  using E = PricingError;
  // The first failure is returned, checked in this order: quantity, unit price, discount, tax
  // rate.
  if (line.quantity == 0) return E{E::ZeroQuantity{}};
  if (line.unit_price.is_negative()) {
    return E{E::NegativeAmount{line.unit_price, "unit price"}};
  }
  if (line.discount) {
    // Computed for every discount kind, though only kAmount compares against it.
    const Decimal amount = line_amount(line);
    const Decimal& value = line.discount->value;
    switch (line.discount->kind) {
      case LineDiscount::Kind::kPercentage:
        if (!is_fraction(value)) return E{E::InvalidDiscountPercent{value}};
        break;
      case LineDiscount::Kind::kAmount:
        if (value.is_negative()) return E{E::NegativeAmount{value, "discount amount"}};
        if (value > amount) return E{E::DiscountExceedsLineAmount{value, amount}};
        break;
      case LineDiscount::Kind::kFixedPrice:
        if (value.is_negative()) return E{E::NegativeAmount{value, "fixed price"}};
        // A fixed price equal to the unit price passes and gives a zero discount.
        if (value > line.unit_price) {
          return E{E::FixedPriceAboveUnitPrice{value, line.unit_price}};
        }
        break;
    }
  }
  if (line.tax_rate && !is_fraction(*line.tax_rate)) return E{E::InvalidTaxRate{*line.tax_rate}};
  return std::nullopt;
}

PricingResult line_discount_amount(const PricingLine& line) {
  if (std::optional<PricingError> error = validate_pricing_line(line)) return *error;
  if (!line.discount) return Decimal();
  const Decimal amount = line_amount(line);
  const Decimal& value = line.discount->value;
  switch (line.discount->kind) {
    case LineDiscount::Kind::kPercentage:
      return mul(amount, value);
    case LineDiscount::Kind::kAmount:
      return value;
    case LineDiscount::Kind::kFixedPrice:
      // Unit price 10 and quantity 3: 25 % gives 30 × 0.25 = 7.5, amount 4 gives 4, fixed price 8
      // gives 30 − 8 × 3 = 6.
      return sub(amount, mul(value, Decimal::from_u64(line.quantity)));
  }
  return Decimal();
}

PricingResult line_net_amount(const PricingLine& line) {
  using E = PricingError;
  // Repeats the first two validation checks before computing the line amount; line_discount_amount
  // then validates the whole line again.
  if (line.quantity == 0) return E{E::ZeroQuantity{}};
  if (line.unit_price.is_negative()) {
    return E{E::NegativeAmount{line.unit_price, "unit price"}};
  }
  const Decimal amount = line_amount(line);
  PricingResult discount = line_discount_amount(line);
  if (const auto* error = std::get_if<PricingError>(&discount)) return *error;
  Decimal net = sub(amount, std::get<Decimal>(discount));
  if (net.is_negative()) return Decimal();
  return net;
}

Decimal round_amount(const Decimal& value, std::uint32_t places, PricingRounding rounding) {
  // With places 2, values such as 10 or 1.20 come back with their scale untouched.
  if (value.scale() <= places) return value;
  switch (rounding) {
    case PricingRounding::kHalfUp:
      return value.round_dp(places, base::Rounding::HalfUp);
    case PricingRounding::kHalfEven:
      return value.round_dp(places, base::Rounding::HalfEven);
    case PricingRounding::kDown:
      return value.round_dp(places, base::Rounding::Down);
    case PricingRounding::kUp:
      break;
  }
  // Cut toward zero, then step one unit of the last place away from zero unless nothing
  // was cut.
  const Decimal cut = value.round_dp(places, base::Rounding::Down);
  if (cut == value) return value;
  // A failed from_parts, like an overflowing add, throws decimal_overflow.
  std::optional<Decimal> unit = Decimal::from_parts(1, places, value.sign_bit());
  std::optional<Decimal> stepped = unit ? cut.checked_add(*unit) : std::nullopt;
  if (!stepped) throw decimal_overflow();
  return *stepped;
}

Decimal settling_amount(const Decimal& amount, bool from_float, const Decimal& balance) {
  // Exact inputs, non-positive amounts and non-positive balances return the amount untouched.
  if (!from_float || !(amount > Decimal()) || !(balance > Decimal())) return amount;
  // Coefficient 5 at scale 5 is 0.00005, half a unit of the fourth decimal place.
  static const Decimal kHalfUnit = *Decimal::from_parts(5, 5, false);
  const std::optional<Decimal> gap = amount.checked_sub(balance);
  // Strictly less: a gap of exactly 0.00005 keeps the amount, as does a subtraction that
  // overflows. 12.34499999 against a balance of 12.345 returns 12.345.
  return gap && gap->abs() < kHalfUnit ? balance : amount;
}

}  // namespace veltrane::core
