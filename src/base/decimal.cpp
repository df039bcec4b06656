/*
 * Fixed-point decimals held as a coefficient below 2^96, a scale of at most kMaxScale digits after
 * the point, and a sign flag. Arithmetic first works exactly in unsigned __int128 and falls back
 * to WideUint only when a value outgrows it. Each result that no longer fits goes through fit(),
 * which drops trailing digits with half-even rounding until the coefficient fits, or gives none.
 * The operators throw DecimalError where the checked_ forms give none, and all results are built
 * by make().
 */
#include "base/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "base/wide_uint.h"

namespace veltrane::base {

namespace {

using u128 = unsigned __int128;
using detail::WideUint;

// Every stored coefficient is strictly below this bound, so arithmetic on one or two of them has
// room in 128 bits.
constexpr u128 kLimit = static_cast<u128>(1) << 96;  // first coefficient that does not fit
constexpr u128 kU128Max = ~static_cast<u128>(0);
constexpr uint32_t kMaxScale = Decimal::kMaxScale;

// 10^0 through 10^38; 10^38 is the largest power of ten that fits 128 bits.
constexpr std::array<u128, 39> kPow10 = [] {
  std::array<u128, 39> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Largest c with c * 10^d <= 2^126 - 1, so that two aligned operands add without wrapping.
constexpr std::array<u128, kMaxScale + 1> kAlignLimit = [] {
  std::array<u128, kMaxScale + 1> a{};
  for (size_t d = 0; d < a.size(); ++d) a[d] = ((static_cast<u128>(1) << 126) - 1) / kPow10[d];
  return a;
}();

// Largest c with c * 10^d still in u128.
constexpr std::array<u128, kMaxScale + 1> kMulLimit = [] {
  std::array<u128, kMaxScale + 1> a{};
  for (size_t d = 0; d < a.size(); ++d) a[d] = kU128Max / kPow10[d];
  return a;
}();

// 10^s as the nearest double.
constexpr double kPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                                   1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28};

constexpr uint32_t kPow10U32[] = {1,      10,      100,      1000,      10000,
                                  100000, 1000000, 10000000, 100000000, 1000000000};

// Whether a truncated quotient must move one unit away from zero. `digit` is the first dropped
// digit, `sticky` whether anything non-zero was dropped after it.
bool round_away(Rounding mode, bool quotient_odd, uint32_t digit, bool sticky) {
  // Rounds the magnitude, so Up and Down mean away from and toward zero for either sign. HalfEven
  // with quotient 2, digit 5 and no sticky stays at 2; with quotient 3 it goes to 4.
  switch (mode) {
    case Rounding::Down:
      return false;
    case Rounding::Up:
      return digit != 0 || sticky;
    case Rounding::HalfUp:
      return digit >= 5;
    case Rounding::HalfDown:
      return digit > 5 || (digit == 5 && sticky);
    case Rounding::HalfEven:
      return digit > 5 || (digit == 5 && (sticky || quotient_odd));
  }
  return false;
}

// x / 10^k rounded by `mode`, k >= 1; `sticky` marks non-zero digits already dropped below x.
u128 drop_digits(u128 x, uint32_t k, Rounding mode, bool sticky) {
  u128 q;
  uint32_t digit;
  // Divides by 10^(k-1) first, so its remainder feeds sticky and the last digit dropped is head %
  // 10. For x = 12345, k = 2: head = 1234, sticky is set by the 5, q = 123, digit = 4, and no mode
  // except Up rounds away.
  if (k <= 20 && (x >> 64) == 0) {
    // Native 64-bit division for the common small values.
    const uint64_t x64 = static_cast<uint64_t>(x);
    // With k <= 20, 10^(k-1) is at most 10^19 and fits 64 bits.
    const uint64_t p = static_cast<uint64_t>(kPow10[k - 1]);
    const uint64_t head = x64 / p;
    sticky = sticky || x64 % p != 0;
    q = head / 10;
    digit = static_cast<uint32_t>(head % 10);
  } else if (k <= 38) {
    const u128 head = x / kPow10[k - 1];
    sticky = sticky || x % kPow10[k - 1] != 0;
    q = head / 10;
    digit = static_cast<uint32_t>(head % 10);
  } else if (k == 39) {
    q = 0;
    digit = static_cast<uint32_t>(x / kPow10[38]);
    sticky = sticky || x % kPow10[38] != 0;
  } else {
    // With k > 39 every digit of x lies below the first dropped place, so only Up can give a
    // non-zero result.
    q = 0;
    digit = 0;
    sticky = sticky || x != 0;
  }
  if (round_away(mode, (q & 1) != 0, digit, sticky)) ++q;
  return q;
}

// The same rounding for values beyond 128 bits, dividing nine digits at a time because 10^9 is the
// largest power of ten in kPow10U32.
WideUint drop_digits(WideUint x, uint32_t k, Rounding mode, bool sticky) {
  uint32_t rest = k - 1;
  while (rest > 0) {
    const uint32_t step = std::min<uint32_t>(rest, 9);
    if (x.divmod_small(kPow10U32[step]) != 0) sticky = true;
    rest -= step;
  }
  const uint32_t digit = x.divmod_small(10);
  if (round_away(mode, x.is_odd(), digit, sticky)) {
    // x was divided by at least 10, so adding one cannot outgrow it.
    [[maybe_unused]] const bool fits = x.add(WideUint(1));
  }
  return x;
}

// First k worth trying when fitting a value of `bits` bits below 2^96: any k with
// 10^k < 2^(bits - 97) leaves a quotient of at least 2^96.
uint32_t first_candidate_drop(int bits) {
  // 30102 / 100000 approximates log10(2), so the result stays below the true digit count and never
  // skips a k that could fit. For 128 bits it gives 9.
  return bits > 97 ? static_cast<uint32_t>((bits - 97) * 30102 / 100000) : 0;
}

// The exact value x / 10^scale (plus a non-zero tail below it when `sticky`), rounded half-even
// at the greatest scale <= scale - min_drop at which the coefficient fits; nullopt when even
// scale 0 does not fit.
std::optional<std::pair<u128, uint32_t>> fit(u128 x, bool sticky, uint32_t scale,
                                              uint32_t min_drop) {
  const auto high = static_cast<uint64_t>(x >> 64);
  const int bits = high != 0 ? 128 - std::countl_zero(high)
                             : 64 - std::countl_zero(static_cast<uint64_t>(x));
  uint32_t k = std::max(min_drop, first_candidate_drop(bits));
  // A non-zero tail cannot be kept at the full scale, so at least one digit must be dropped for
  // the rounding to take it into account.
  if (sticky && k == 0) k = 1;
  // Lower scales are tried in order, so the first fit keeps as many places as possible; k never
  // exceeds scale, which is why a value too large at scale 0 gives none.
  for (; k <= scale; ++k) {
    const u128 c = k == 0 ? x : drop_digits(x, k, Rounding::HalfEven, sticky);
    if (c < kLimit) return std::pair{c, scale - k};
  }
  return std::nullopt;
}

std::optional<std::pair<u128, uint32_t>> fit(const WideUint& x, bool sticky, uint32_t scale,
                                              uint32_t min_drop) {
  if (x.fits_u128()) return fit(x.to_u128(), sticky, scale, min_drop);
  uint32_t k = std::max(min_drop, first_candidate_drop(x.bit_length()));
  if (k == 0) k = 1;  // more than 128 bits never fits as it stands
  for (; k <= scale; ++k) {
    const WideUint c = drop_digits(x, k, Rounding::HalfEven, sticky);
    if (c.fits_u128() && c.to_u128() < kLimit) return std::pair{c.to_u128(), scale - k};
  }
  return std::nullopt;
}

int compare_magnitude(u128 ca, uint32_t sa, u128 cb, uint32_t sb) {
  // Align to the larger scale; a side that leaves u128 exceeds any 96-bit coefficient.
  if (sa < sb) {
    const uint32_t d = sb - sa;
    // ca * 10^d would pass the u128 maximum and so exceed any coefficient cb.
    if (ca > kMulLimit[d]) return 1;
    ca *= kPow10[d];
  } else if (sb < sa) {
    const uint32_t d = sa - sb;
    if (cb > kMulLimit[d]) return -1;
    cb *= kPow10[d];
  }
  return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

std::string quote_byte(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  // Printable ASCII is shown as itself in quotes; other bytes as a two-digit hex escape, e.g. byte
  // 0x0A becomes '\x0a'.
  if (byte >= 0x20 && byte < 0x7F) return std::string{'\'', ch, '\''};
  constexpr char kHex[] = "0123456789abcdef";
  return std::string{'\'', '\\', 'x', kHex[byte >> 4], kHex[byte & 0xF], '\''};
}

// Writes the decimal digits of c ending at `end`; returns the first digit.
char* write_digits(u128 c, char* end) {
  char* p = end;
  // Peels off the low 19 digits, zero-padded, so the high part fits 64 bits for any coefficient
  // below 2^96. The 40-byte caller buffer holds the 39 digits a u128 can have.
  if ((c >> 64) != 0) {
    constexpr uint64_t k1e19 = 10000000000000000000ull;
    uint64_t low = static_cast<uint64_t>(c % k1e19);
    c /= k1e19;
    for (int i = 0; i < 19; ++i) {
      *--p = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  uint64_t v = static_cast<uint64_t>(c);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

}  // namespace

std::optional<Decimal> Decimal::from_parts(unsigned __int128 coefficient, uint32_t scale,
                                           bool negative) {
  if (coefficient >= kLimit || scale > kMaxScale) return std::nullopt;
  return make(coefficient, scale, negative);
}

Decimal Decimal::from_i64(int64_t value) {
  // Negating in unsigned arithmetic turns INT64_MIN into 2^63 without signed overflow.
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return make(magnitude, 0, value < 0);
}

Decimal Decimal::from_u64(uint64_t value) { return make(value, 0, false); }

std::optional<Decimal> Decimal::parse(std::string_view text, std::string* error) {
  auto fail = [error](std::string message) -> std::optional<Decimal> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  if (text.empty()) return fail("empty string");

  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  u128 coefficient = 0;
  bool too_large = false;
  bool seen_point = false;
  size_t digits = 0;
  size_t places = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      ++digits;
      if (seen_point) ++places;
      // Once the bound is reached, accumulating stops so the coefficient cannot wrap, but scanning
      // goes on so that a bad character is still reported first.
      if (!too_large) {
        coefficient = coefficient * 10 + static_cast<u128>(ch - '0');
        too_large = coefficient >= kLimit;
      }
    } else if (ch == '.') {
      if (seen_point) return fail("second decimal point at position " + std::to_string(i));
      seen_point = true;
    } else {
      // Positions count from zero and include a leading sign: "1.2.3" fails with a second decimal
      // point at position 3.
      return fail("invalid digit " + quote_byte(ch) + " at position " + std::to_string(i));
    }
  }
  // Checked in this order, so "-" and "." are refused as having no digits.
  if (digits == 0) return fail("no digits");
  if (places > kMaxScale) return fail("too many decimal places");
  if (too_large) return fail("number too large");
  return make(coefficient, static_cast<uint32_t>(places), negative);
}

std::optional<Decimal> Decimal::from_double(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return Decimal();

  // value = m * 2^b, rewritten as m * 10^d * 5^p and then brought to p = 0 while keeping m
  // below 2^96; bits that do not fit are dropped.
  const auto bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  // Normal numbers carry the implicit leading bit; subnormals have none and a fixed exponent of
  // -1074.
  u128 m = biased > 0 ? fraction + (uint64_t{1} << 52) : fraction;
  const int b = biased > 0 ? biased - 1075 : -1074;
  int d = b;
  int p = -b;

  // An even m gives one factor of 2 to pair with a 5 as a 10. For 0.5: m = 2^52, d = -53, p = 53;
  // 52 halvings leave m = 1, d = -1, p = 1, then m becomes 5, giving 0.5 at scale 1.
  while (p > 0) {
    if ((m & 1) == 0) {
      m >>= 1;
      ++d;
      --p;
    } else {
      --p;
      if (m * 5 < kLimit) {
        m *= 5;
      } else {
        // When m * 5 no longer fits, the low bit is dropped and m is halved.
        m >>= 1;
        ++d;
      }
    }
  }
  while (p < 0) {
    if (m < kLimit / 2) {
      m <<= 1;
      --d;
      ++p;
    } else if (2 * d > -p) {
      return std::nullopt;
    } else {
      ++p;
      m /= 5;
    }
  }
  while (d > 0) {
    m *= 10;
    --d;
    if (m >= kLimit) return std::nullopt;
  }
  // Beyond the finest scale each dropped digit rounds half-up on that digit alone; a value that
  // shrinks to nothing becomes zero at scale 0.
  while (d < -static_cast<int>(kMaxScale)) {
    const u128 remainder = m % 10;
    m /= 10;
    ++d;
    if (m == 0) {
      d = 0;
      break;
    }
    if (remainder >= 5) ++m;
  }
  return make(m, static_cast<uint32_t>(-d), negative);
}

std::string Decimal::to_string() const {
  char digits[40];
  char* const end = digits + sizeof(digits);
  const char* first = write_digits(coefficient(), end);
  const size_t count = static_cast<size_t>(end - first);
  const size_t places = scale_;

  // When all digits are places, a single 0 comes before the point and zeros pad after it:
  // coefficient 5 at scale 3 writes "0.005"; 12345 at scale 2 writes "123.45".
  const size_t int_digits = count > places ? count - places : 1;
  std::string out;
  out.reserve((negative_ ? 1 : 0) + int_digits + (places > 0 ? places + 1 : 0));
  if (negative_) out.push_back('-');
  if (count > places) {
    out.append(first, int_digits);
    first += int_digits;
  } else {
    out.push_back('0');
  }
  if (places > 0) {
    out.push_back('.');
    out.append(places - static_cast<size_t>(end - first), '0');
    out.append(first, static_cast<size_t>(end - first));
  }
  return out;
}

double Decimal::to_double() const {
  const u128 c = coefficient();
  double result;
  if (scale_ == 0) {
    result = static_cast<double>(c);
  } else {
    // The integer part converts on its own, so only the fraction goes through a division by a
    // power of ten.
    const u128 q = c / kPow10[scale_];
    const u128 r = c % kPow10[scale_];
    const double integral = static_cast<double>(q);
    const double fraction = static_cast<double>(r) / kPow10Double[scale_];
    if (fraction == 0) {
      result = integral;
    } else {
      const double k = kPow10Double[scale_];
      // Scaling the sum by 10^scale, rounding to a whole number and dividing back brings it toward
      // the double nearest the written digits.
      result = std::round((integral + fraction) * k) / k;
    }
  }
  return negative_ ? -result : result;
}

std::optional<int64_t> Decimal::to_i64() const {
  // Truncates toward zero: -1.9 gives -1. A negative magnitude may reach 2^63, which is INT64_MIN.
  const u128 q = coefficient() / kPow10[scale_];
  constexpr u128 kMaxPositive = static_cast<u128>(INT64_MAX);
  if (negative_) {
    if (q > kMaxPositive + 1) return std::nullopt;
    return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(q));
  }
  if (q > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(q);
}

Decimal Decimal::operator-() const { return Decimal(lo_, hi_, scale_, !negative_); }

Decimal Decimal::abs() const { return Decimal(lo_, hi_, scale_, false); }

Decimal Decimal::normalize() const {
  u128 c = coefficient();
  uint32_t s = scale_;
  // Zero of any scale becomes scale 0, keeping the sign flag; 1.500 otherwise becomes 1.5.
  if (c == 0) return make(0, 0, negative_);
  while (s > 0 && c % 10 == 0) {
    c /= 10;
    --s;
  }
  return make(c, s, negative_);
}

std::optional<Decimal> Decimal::add_signed(const Decimal& a, const Decimal& b, bool b_negative) {
  u128 ca = a.coefficient();
  u128 cb = b.coefficient();
  // b_negative lets subtraction reuse this with b's sign flipped. Only the operand with the
  // smaller scale is multiplied up, and only when it stays under kAlignLimit so the sum cannot
  // wrap.
  const uint32_t scale = std::max(a.scale_, b.scale_);
  const bool same_sign = a.negative_ == b_negative;

  bool aligned = true;
  if (a.scale_ < scale) {
    const uint32_t d = scale - a.scale_;
    if (ca <= kAlignLimit[d]) {
      ca *= kPow10[d];
    } else {
      aligned = false;
    }
  } else if (b.scale_ < scale) {
    const uint32_t d = scale - b.scale_;
    if (cb <= kAlignLimit[d]) {
      cb *= kPow10[d];
    } else {
      aligned = false;
    }
  }

  bool negative;
  std::optional<std::pair<u128, uint32_t>> fitted;
  if (aligned) {
    u128 magnitude;
    if (same_sign) {
      magnitude = ca + cb;  // both below 2^126
      negative = b_negative;
    } else if (ca >= cb) {
      magnitude = ca - cb;
      // Equal magnitudes give zero, which is never marked negative; otherwise the larger side
      // keeps its sign.
      negative = a.negative_ && magnitude != 0;
    } else {
      magnitude = cb - ca;
      negative = b_negative;
    }
    // A sum that reaches 2^96 loses places: (2^96 - 1) + 1 at scale 0 has none to drop and gives
    // none.
    if (magnitude < kLimit) return make(magnitude, scale, negative);
    fitted = fit(magnitude, false, scale, 0);
  } else {
    WideUint wa(a.coefficient());
    WideUint wb(b.coefficient());
    // At most 2^96 * 10^28 < 2^190: always representable.
    if (!(a.scale_ < scale ? wa : wb).mul_pow10(scale - std::min(a.scale_, b.scale_))) {
      return std::nullopt;
    }
    if (same_sign) {
      if (!wa.add(wb)) return std::nullopt;
      negative = b_negative;
    } else if (WideUint::compare(wa, wb) >= 0) {
      wa.sub(wb);
      negative = a.negative_ && !wa.is_zero();
    } else {
      wb.sub(wa);
      wa = wb;
      negative = b_negative;
    }
    fitted = fit(wa, false, scale, 0);
  }
  if (!fitted) return std::nullopt;
  return make(fitted->first, fitted->second, negative);
}

std::optional<Decimal> Decimal::checked_add(const Decimal& other) const {
  return add_signed(*this, other, other.negative_);
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& other) const {
  return add_signed(*this, other, !other.negative_);
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& other) const {
  const bool negative = negative_ != other.negative_;
  const uint32_t scale = scale_ + other.scale_;
  // The exact product's scale may reach twice kMaxScale; min_drop forces at least the excess to be
  // dropped. Two coefficients below 2^64 multiply exactly in u128.
  const uint32_t min_drop = scale > kMaxScale ? scale - kMaxScale : 0;
  const u128 ca = coefficient();
  const u128 cb = other.coefficient();

  std::optional<std::pair<u128, uint32_t>> fitted;
  if ((ca >> 64) == 0 && (cb >> 64) == 0) {
    const u128 product = ca * cb;
    if (product < kLimit && scale <= kMaxScale) return make(product, scale, negative);
    fitted = fit(product, false, scale, min_drop);
  } else {
    WideUint product;
    if (!WideUint::mul(WideUint(ca), WideUint(cb), product)) return std::nullopt;
    fitted = fit(product, false, scale, min_drop);
  }
  if (!fitted) return std::nullopt;
  return make(fitted->first, fitted->second, negative);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& other) const {
  if (other.is_zero()) return std::nullopt;
  const bool negative = negative_ != other.negative_;
  // The scale an exact quotient would ideally keep; the result never goes below scale 0.
  const int ideal = std::max(0, static_cast<int>(scale_) - static_cast<int>(other.scale_));
  if (is_zero()) return make(0, static_cast<uint32_t>(ideal), negative);

  // The quotient at scale 29, one digit beyond the finest scale we can keep:
  // this * 10^29 / other = c1 * 10^(29 + s2 - s1) / c2, truncated, with a flag for the rest.
  constexpr uint32_t kWorkScale = kMaxScale + 1;
  WideUint dividend(coefficient());
  // Since scale_ <= 28 < 29, the exponent 29 + s2 - s1 is never negative.
  if (!dividend.mul_pow10(kWorkScale + other.scale_ - scale_)) return std::nullopt;
  WideUint quotient;
  WideUint remainder;
  WideUint::divmod(dividend, WideUint(other.coefficient()), quotient, remainder);
  const bool sticky = !remainder.is_zero();

  // An exact quotient drops its trailing zeros, but no further than the ideal scale.
  uint32_t min_drop = 1;
  if (!sticky) {
    const uint32_t max_drop = kWorkScale - static_cast<uint32_t>(ideal);
    uint32_t zeros = 0;
    WideUint probe = quotient;
    // Trailing zeros are counted nine digits at a time, then one at a time, never past max_drop.
    // For 1 / 4 the quotient is 25 * 10^27, the ideal scale is 0, 27 zeros are dropped and the
    // result is 0.25.
    while (zeros + 9 <= max_drop) {
      WideUint next = probe;
      if (next.divmod_small(kPow10U32[9]) != 0) break;
      probe = next;
      zeros += 9;
    }
    while (zeros < max_drop && probe.divmod_small(10) == 0) ++zeros;
    min_drop = std::max<uint32_t>(zeros, 1);
  }
  // For 1 / 3 the remainder is non-zero, so one digit is dropped with rounding, giving 28 threes
  // at scale 28.
  const auto fitted = fit(quotient, sticky, kWorkScale, min_drop);
  if (!fitted) return std::nullopt;
  return make(fitted->first, fitted->second, negative);
}

Decimal Decimal::operator+(const Decimal& other) const {
  if (auto r = checked_add(other)) return *r;
  throw DecimalError("Decimal overflow");
}

Decimal Decimal::operator-(const Decimal& other) const {
  if (auto r = checked_sub(other)) return *r;
  throw DecimalError("Decimal overflow");
}

Decimal Decimal::operator*(const Decimal& other) const {
  if (auto r = checked_mul(other)) return *r;
  throw DecimalError("Decimal overflow");
}

Decimal Decimal::operator/(const Decimal& other) const {
  // Checked here so division by zero is told apart from overflow, which checked_div reports the
  // same way.
  if (other.is_zero()) throw DecimalError("Division by zero");
  if (auto r = checked_div(other)) return *r;
  throw DecimalError("Decimal overflow");
}

Decimal Decimal::round_dp(uint32_t places, Rounding mode) const {
  // Never pads: a value already at or below the places asked for comes back unchanged. 2.345 to
  // two places gives 2.34 half-even and 2.35 half-up.
  if (scale_ <= places) return *this;
  // Dropping at least one digit from a 96-bit coefficient leaves room for the carry.
  return make(drop_digits(coefficient(), scale_ - places, mode, false), places, negative_);
}

std::optional<Decimal> Decimal::rescale(uint32_t new_scale, Rounding mode) const {
  if (new_scale > kMaxScale) return std::nullopt;
  if (new_scale <= scale_) return round_dp(new_scale, mode);
  const uint32_t d = new_scale - scale_;
  const u128 c = coefficient();
  // Growing the scale pads with zeros, e.g. 1.5 to scale 3 is 1500 at scale 3, and gives none when
  // the coefficient would reach 2^96.
  if (c > (kLimit - 1) / kPow10[d]) return std::nullopt;
  return make(c * kPow10[d], new_scale, negative_);
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
  const int sign_a = a.is_zero() ? 0 : (a.negative_ ? -1 : 1);
  const int sign_b = b.is_zero() ? 0 : (b.negative_ ? -1 : 1);
  // Zero compares equal to zero whatever its scale or sign flag; same-signed values compare by
  // aligned magnitude, reversed for negatives, so 1.50 and 1.5 are equal.
  if (sign_a != sign_b) return sign_a < sign_b ? -1 : 1;
  if (sign_a == 0) return 0;
  const int magnitude = compare_magnitude(a.coefficient(), a.scale_, b.coefficient(), b.scale_);
  return sign_a < 0 ? -magnitude : magnitude;
}

}  // namespace veltrane::base
