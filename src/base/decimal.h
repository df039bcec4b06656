#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrane::base {

// Thrown by the throwing arithmetic operators of Decimal: "Decimal overflow" or
// "Division by zero".
class DecimalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a value loses digits. Up and Down are away from and toward zero; the Half modes
// go to the nearest value and differ only on an exact tie.
enum class Rounding { HalfUp, HalfDown, Up, Down, HalfEven };

// Exact decimal number for money, quantities and rates: value = (-1)^sign * coefficient /
// 10^scale, with an unsigned coefficient below 2^96 and a scale of 0 to 28. The scale is part
// of the value's text ("10.50" keeps two places) but not of its identity for comparison
// (1.0 == 1.00, -0 == 0).
//
// Arithmetic is exact whenever the exact result fits; otherwise it is rounded half-even at the
// greatest scale at which it fits, and fails only when even the integral part cannot be held.
class Decimal {
 public:
  static constexpr uint32_t kMaxScale = 28;
  // Largest coefficient, 2^96 - 1 = 79228162514264337593543950335.
  static constexpr unsigned __int128 kMaxCoefficient =
      (static_cast<unsigned __int128>(1) << 96) - 1;

  // Zero with scale 0.
  constexpr Decimal() = default;

  // nullopt when coefficient > kMaxCoefficient or scale > kMaxScale.
  static std::optional<Decimal> from_parts(unsigned __int128 coefficient, uint32_t scale,
                                           bool negative);
  static Decimal from_i64(int64_t value);
  static Decimal from_u64(uint64_t value);

  // Reads an optional sign, decimal digits and at most one '.', with at least one digit
  // (".5" and "5." are read); no exponent, separators or white space. A value the type cannot hold is refused, never rounded. On
  // failure, fills *error (when given) with a short description such as
  // "invalid digit 'x' at position 3" (positions count bytes from 0).
  static std::optional<Decimal> parse(std::string_view text, std::string* error = nullptr);

  // The exact value of a double, cut to at most 28 places by the fixed float-argument rule
  // (0.1 gives 0.1000000000000000055511151231). nullopt for NaN, infinities and magnitudes
  // from about 7.9e28 up.
  static std::optional<Decimal> from_double(double value);

  // "-" when the sign is set (also for zero: "-0.00"), the integer digits, then "." and exactly
  // scale() digits when the scale is above zero.
  std::string to_string() const;

  // The double of the fixed decimal-to-float rule: 19.98999999999999843680598132 reads 19.99.
  double to_double() const;

  // The integral part, truncated toward zero; nullopt when it lies outside int64_t.
  std::optional<int64_t> to_i64() const;

  unsigned __int128 coefficient() const {
    return (static_cast<unsigned __int128>(hi_) << 64) | lo_;
  }
  uint32_t scale() const { return scale_; }
  // The stored sign, set for negative values and for negative zero.
  bool sign_bit() const { return negative_; }
  // Strictly below zero (negative zero is not).
  bool is_negative() const { return negative_ && !is_zero(); }
  bool is_zero() const { return lo_ == 0 && hi_ == 0; }
  // Same coefficient, scale and sign: 1.0 and 1.00 are equal but not the same representation.
  bool same_representation(const Decimal& other) const {
    return lo_ == other.lo_ && hi_ == other.hi_ && scale_ == other.scale_ &&
           negative_ == other.negative_;
  }

  // Flips the sign, zero included.
  Decimal operator-() const;
  Decimal abs() const;
  // The same value without trailing fractional zeros (2.500 -> 2.5, 0.00 -> 0); keeps the sign.
  Decimal normalize() const;

  // nullopt when the result cannot be held (or the divisor is zero for checked_div).
  std::optional<Decimal> checked_add(const Decimal& other) const;
  std::optional<Decimal> checked_sub(const Decimal& other) const;
  std::optional<Decimal> checked_mul(const Decimal& other) const;
  // An exact quotient keeps the scale closest to scale() - other.scale() (never below 0) that
  // holds it exactly: 10.00 / 2 = 5.00, 1 / 4 = 0.25, 10 / 0.5 = 20.
  std::optional<Decimal> checked_div(const Decimal& other) const;

  // Throw DecimalError("Decimal overflow") or DecimalError("Division by zero").
  Decimal operator+(const Decimal& other) const;
  Decimal operator-(const Decimal& other) const;
  Decimal operator*(const Decimal& other) const;
  Decimal operator/(const Decimal& other) const;
  Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
  Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
  Decimal& operator*=(const Decimal& other) { return *this = *this * other; }
  Decimal& operator/=(const Decimal& other) { return *this = *this / other; }

  // A value with scale() <= places is returned unchanged (10 stays 10); otherwise it is rounded
  // to exactly `places` places. The sign is kept when the result is zero (-0.001 -> -0.00).
  Decimal round_dp(uint32_t places, Rounding mode) const;
  // Exactly `new_scale` places: rounds when lowering, appends zeros when raising. nullopt when
  // new_scale > kMaxScale or the raised coefficient would not fit.
  std::optional<Decimal> rescale(uint32_t new_scale, Rounding mode) const;

  // Numeric comparison: -1, 0 or 1.
  static int compare(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return compare(a, b) <=> 0;
  }

 private:
  constexpr Decimal(uint64_t lo, uint32_t hi, uint32_t scale, bool negative)
      : lo_(lo), hi_(hi), scale_(static_cast<uint8_t>(scale)), negative_(negative) {}
  static Decimal make(unsigned __int128 coefficient, uint32_t scale, bool negative) {
    return Decimal(static_cast<uint64_t>(coefficient), static_cast<uint32_t>(coefficient >> 64),
                   scale, negative);
  }
  static std::optional<Decimal> add_signed(const Decimal& a, const Decimal& b, bool b_negative);

  uint64_t lo_ = 0;
  uint32_t hi_ = 0;
  uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace veltrane::base
