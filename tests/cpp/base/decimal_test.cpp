/*
 * Checks base::Decimal against exact expected texts: parsing, printing, comparison, checked and
 * throwing arithmetic, rounding, rescaling, and conversion to and from integers and doubles, plus
 * format_double_plain. Most tests are tables of cases run in one loop, with the input streamed
 * into each failure message. dec turns a literal into a Decimal, and text turns an optional result
 * into a string, so present and absent results compare alike. Taken together, the cases pin the
 * type's limits: a coefficient of at most 2^96 - 1 and a scale of at most 28.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/double_text.h"

namespace veltrane::base {

// Lets gtest print a Decimal in failure messages as its text. It sits in the type's own namespace
// so argument-dependent lookup finds it.
void PrintTo(const Decimal& d, std::ostream* os) { *os << d.to_string(); }

namespace {

// Throws instead of asserting, so it can be used inside expressions. A mistyped literal then fails
// the test as an uncaught exception rather than as a wrong value.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) throw std::invalid_argument("bad test literal " + std::string(text));
  return *d;
}

// Maps an absent result to "nullopt", so a refused operation can be expected as a plain string.
std::string text(const std::optional<Decimal>& d) { return d ? d->to_string() : "nullopt"; }

// The first coefficient past the limit; from_parts refuses it.
constexpr unsigned __int128 kTwo96 = static_cast<unsigned __int128>(1) << 96;
const char* const kMax = "79228162514264337593543950335";  // 2^96 - 1

// Parsing keeps trailing zeros as scale: "10.50" stays two places. It drops a plus sign and
// leading zeros, and keeps the sign of a zero. "5." ends with scale 0. The forty-character run of
// zeros before a 1 shows that the limit counts the value, not the characters.
TEST(DecimalParse, AcceptedTextsKeepTheirScale) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"0", "0"},
      {"10.50", "10.50"},
      {"+7", "7"},
      {"-0.00", "-0.00"},
      {".5", "0.5"},
      {"5.", "5"},
      {"-.25", "-0.25"},
      {"007.10", "7.10"},
      {"0.05", "0.05"},
      {kMax, kMax},
      {"-7.9228162514264337593543950335", "-7.9228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"0000000000000000000000000000000000000001", "1"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto d = Decimal::parse(c.in, &error);
    ASSERT_TRUE(d.has_value()) << c.in << ": " << error;
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
}

// Positions are zero-based byte offsets, and bytes that are not printable appear as \x escapes. A
// text with 29 places is refused even when its value is tiny or its last digits are zeros.
// "-792281625142643375935439503.36" is refused as too large, because its coefficient,
// 79228162514264337593543950336, is 2^96.
TEST(DecimalParse, RefusedTextsSayWhy) {
  struct Case {
    std::string in;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"", "empty string"},
      {"-", "no digits"},
      {"+.", "no digits"},
      {".", "no digits"},
      {"12x", "invalid digit 'x' at position 2"},
      {" 1", "invalid digit ' ' at position 0"},
      {"1 ", "invalid digit ' ' at position 1"},
      {"1e5", "invalid digit 'e' at position 1"},
      {"1,000", "invalid digit ',' at position 1"},
      {"1_000", "invalid digit '_' at position 1"},
      {"--1", "invalid digit '-' at position 1"},
      {"1-", "invalid digit '-' at position 1"},
      {"NaN", "invalid digit 'N' at position 0"},
      {"1.2.3", "second decimal point at position 3"},
      {"1\xff", "invalid digit '\\xff' at position 1"},
      {std::string("1\0", 2), "invalid digit '\\x00' at position 1"},
      {"0.00000000000000000000000000001", "too many decimal places"},
      {"1.00000000000000000000000000000", "too many decimal places"},
      {"79228162514264337593543950336", "number too large"},
      {"-792281625142643375935439503.36", "number too large"},
      {"99999999999999999999999999999999999999999999999999", "number too large"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Decimal::parse(c.in, &error).has_value()) << c.in;
    EXPECT_EQ(error, c.error) << c.in;
  }
  // Without an error pointer, parse only reports refusal through the empty optional.
  EXPECT_FALSE(Decimal::parse("abc").has_value());  // no error sink needed
}

// from_parts takes a coefficient, a scale and a sign. A negative zero keeps its sign and all 28
// places in its text. A coefficient of 2^96 or a scale of 29 yields nothing.
TEST(DecimalText, ScaleAndSignAreWritten) {
  EXPECT_EQ(Decimal().to_string(), "0");
  EXPECT_EQ(Decimal::from_i64(-42).to_string(), "-42");
  EXPECT_EQ(Decimal::from_i64(std::numeric_limits<int64_t>::min()).to_string(),
            "-9223372036854775808");
  EXPECT_EQ(Decimal::from_u64(std::numeric_limits<uint64_t>::max()).to_string(),
            "18446744073709551615");
  EXPECT_EQ(text(Decimal::from_parts(0, 28, true)), "-0.0000000000000000000000000000");
  EXPECT_EQ(text(Decimal::from_parts(Decimal::kMaxCoefficient, 28, false)),
            "7.9228162514264337593543950335");
  EXPECT_EQ(text(Decimal::from_parts(12345, 3, false)), "12.345");
  EXPECT_EQ(text(Decimal::from_parts(kTwo96, 0, false)), "nullopt");
  EXPECT_EQ(text(Decimal::from_parts(1, 29, false)), "nullopt");
}

// Comparison is by value: "1.0" equals "1.00" though same_representation tells them apart, and
// "-0" equals "0.000". sign_bit reports the sign of a negative zero, while is_negative is false
// for it.
TEST(DecimalCompare, ByValueNotRepresentation) {
  EXPECT_EQ(dec("1.0"), dec("1.00"));
  EXPECT_FALSE(dec("1.0").same_representation(dec("1.00")));
  EXPECT_EQ(dec("-0"), dec("0.000"));
  EXPECT_LT(dec("-0.01"), dec("0"));
  EXPECT_LT(dec("-2"), dec("-1.99"));
  EXPECT_GT(dec("10.5"), dec("10.49999999999999999999999999"));
  EXPECT_LT(dec("0.0000000000000000000000000001"), dec(kMax));
  EXPECT_GT(dec(kMax), dec("7.9228162514264337593543950335"));
  EXPECT_LT(dec("-79228162514264337593543950335"), dec("-7922816251426433759354395033.5"));
  EXPECT_TRUE(dec("3") >= dec("3.000"));
  EXPECT_TRUE(dec("-0.00").sign_bit());
  EXPECT_FALSE(dec("-0.00").is_negative());
  EXPECT_TRUE(dec("-0.01").is_negative());
}

// Addition keeps the larger scale (1.10 + 2.2 gives 3.30), and multiplication adds the scales
// (3.335 * 3 gives 10.005). An exact quotient takes the dividend's scale minus the divisor's,
// floored at zero: 10.00 / 2 gives 5.00, 0.0000 / -0.01 gives -0.00, and 10 / 0.5 gives 20.
// Results past 28 places round half to even: 1.5 and 2.5 in the last place both become 2. A sum of
// opposite values gives positive zero, while zero times a negative gives -0.
TEST(DecimalArithmetic, WorkedResults) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"1.10", '+', "2.2", "3.30"},
      {"5", '-', "7.25", "-2.25"},
      {"1.5", '+', "-1.5", "0.0"},
      {"-1.5", '-', "-1.5", "0.0"},
      {"-0", '+', "-0.00", "-0.00"},
      {"-0", '-', "0", "-0"},
      {"9.99", '*', "3", "29.97"},
      {"3.335", '*', "3", "10.005"},
      {"0", '*', "-5", "-0"},
      {"0.0000000000000000000000000001", '*', "0.1", "0.0000000000000000000000000000"},
      {"-0.00000000000001", '*', "0.000000000000005", "-0.0000000000000000000000000000"},
      {"0.00000000000001", '*', "0.000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000001", '*', "0.000000000000025", "0.0000000000000000000000000002"},
      {"10.00", '/', "2", "5.00"},
      {"1", '/', "4", "0.25"},
      {"10", '/', "0.5", "20"},
      {"100", '/', "0.5", "200"},
      {"0.00", '/', "0.0001", "0"},
      {"0.0000", '/', "-0.01", "-0.00"},
      {"7", '/', "7", "1"},
      {"10", '/', "3", "3.3333333333333333333333333333"},
      {"-2", '/', "3", "-0.6666666666666666666666666667"},
      {"1", '/', "0.92", "1.0869565217391304347826086957"},
      {"1", '/', "7.9228162514264337593543950335", "0.1262177448353618888658765704"},
      {"0.0000000000000000000000000001", '/', "3", "0.0000000000000000000000000000"},
      // Results too long for 28 places keep as many as fit.
      {"7922816251426433759354395032.5", '+', "0.06", "7922816251426433759354395032.6"},
      {"7922816251426433759354395032.5", '+', "0.05", "7922816251426433759354395032.6"},
      {"7922816251426433759354395032.4", '+', "0.05", "7922816251426433759354395032.4"},
      // At one place the coefficient would round up to 2^96.
      {"7922816251426433759354395033.5", '+', "0.06", "7922816251426433759354395034"},
      {kMax, '-', "0.5", "79228162514264337593543950334"},
      {kMax, '-', "0.51", "79228162514264337593543950334"},
      {"79228162514264337593543950334", '+', "0.5", "79228162514264337593543950334"},
      {"79228162514264337593543950334", '+', "0.50000000000000000000000001",
       "79228162514264337593543950335"},
      {"1.0000000000000000000000000001", '*', "1.0000000000000000000000000001",
       "1.0000000000000000000000000002"},
      {"2.5000000000000000000000000000", '*', "4", "10.000000000000000000000000000"},
      {"100000000000000", '*', "100000000000000", "10000000000000000000000000000"},
      {"1000000000000000000000000000", '/', "0.3", "3333333333333333333333333333.3"},
      // Exact quotients longer than the ideal scale, and the ideal scale beyond what fits.
      {"1", '/', "1024", "0.0009765625"},
      {"3.9614081257132168796771975168", '/', "0.5", "7.922816251426433759354395034"},
      {"7.9228162514264337593543950335", '/', "1", "7.9228162514264337593543950335"},
      {"7.0000000000000000000000000000", '/', "0.7", "10.000000000000000000000000000"},
  };
  // An op outside the four cases leaves r empty, so that case would fail as "nullopt".
  for (const auto& c : cases) {
    const Decimal a = dec(c.a);
    const Decimal b = dec(c.b);
    std::optional<Decimal> r;
    switch (c.op) {
      case '+': r = a.checked_add(b); break;
      case '-': r = a.checked_sub(b); break;
      case '*': r = a.checked_mul(b); break;
      case '/': r = a.checked_div(b); break;
    }
    EXPECT_EQ(text(r), c.out) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

// kMax + 0.4 rounds back to kMax. kMax + 0.5 is a tie that rounds to even, which is 2^96, so it is
// refused. The checked forms return nothing, while the operators throw DecimalError with "Decimal
// overflow".
TEST(DecimalArithmetic, OverflowAtTheCoefficientLimit) {
  const Decimal max = dec(kMax);
  EXPECT_EQ(text(max.checked_add(Decimal())), kMax);
  EXPECT_EQ(text(max.checked_add(dec("0.4"))), kMax);
  EXPECT_FALSE(max.checked_add(Decimal::from_i64(1)).has_value());
  EXPECT_FALSE(max.checked_add(dec("0.5")).has_value());  // ties to even: 2^96
  EXPECT_FALSE((-max).checked_sub(Decimal::from_i64(1)).has_value());
  EXPECT_EQ(text((-max).checked_sub(dec("-1"))), "-79228162514264337593543950334");
  EXPECT_FALSE(max.checked_mul(dec("1.000000000000000000000000001")).has_value());
  EXPECT_FALSE(max.checked_div(dec("0.1")).has_value());
  // 1 / 1e-28 is 10^28, which fits; multiplying that by 10^10 is what overflows.
  EXPECT_FALSE(dec("1").checked_div(dec("0.0000000000000000000000000001"))
                   ->checked_mul(dec("10000000000"))
                   .has_value());

  try {
    (void)(max + Decimal::from_i64(1));
    FAIL() << "no throw";
  } catch (const DecimalError& e) {
    EXPECT_STREQ(e.what(), "Decimal overflow");
  }
  EXPECT_THROW((void)(max * max), DecimalError);
  EXPECT_THROW((void)(-max - max), DecimalError);
  EXPECT_THROW((void)(max / dec("0.5")), DecimalError);
}

// A zero divisor of any scale or sign is refused, even when the dividend is also zero.
TEST(DecimalArithmetic, DivisionByZero) {
  EXPECT_FALSE(dec("1").checked_div(dec("0.00")).has_value());
  EXPECT_FALSE(dec("0").checked_div(dec("-0")).has_value());
  try {
    (void)(dec("1") / dec("0.00"));
    FAIL() << "no throw";
  } catch (const DecimalError& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
}

// Traced: 2 * 9.99 = 19.98, minus 1.00 is 18.98, plus 5.00 is 23.98, and halving gives 11.99 with
// the scale still 2. normalize strips trailing fractional zeros, keeps the sign of zero, and
// leaves "100" whole.
TEST(DecimalArithmetic, OperatorsAndHelpers) {
  Decimal total = dec("2") * dec("9.99");
  total -= dec("1.00");
  total += dec("5.00");
  EXPECT_EQ(total.to_string(), "23.98");
  total /= dec("2");
  EXPECT_EQ(total.to_string(), "11.99");
  total *= dec("-1");
  EXPECT_EQ(total.to_string(), "-11.99");
  EXPECT_EQ(total.abs().to_string(), "11.99");
  EXPECT_EQ((-dec("0")).to_string(), "-0");
  EXPECT_EQ(dec("2.500").normalize().to_string(), "2.5");
  EXPECT_EQ(dec("-0.00").normalize().to_string(), "-0");
  EXPECT_EQ(dec("100").normalize().to_string(), "100");
}

// Digits after the point are dropped before the range check, so 9223372036854775807.9 still fits.
// Only an integer part outside int64 yields nothing.
TEST(DecimalConvert, ToI64TruncatesTowardZero) {
  EXPECT_EQ(dec("12.99").to_i64(), 12);
  EXPECT_EQ(dec("-12.99").to_i64(), -12);
  EXPECT_EQ(dec("9223372036854775807.9").to_i64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(dec("-9223372036854775808.9").to_i64(), std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(dec("9223372036854775808").to_i64().has_value());
  EXPECT_FALSE(dec("-9223372036854775809").to_i64().has_value());
}

// Names a mode for failure messages. The return after the switch covers a value outside the listed
// enumerators.
std::string mode_name(Rounding m) {
  switch (m) {
    case Rounding::HalfUp: return "HalfUp";
    case Rounding::HalfDown: return "HalfDown";
    case Rounding::Up: return "Up";
    case Rounding::Down: return "Down";
    case Rounding::HalfEven: return "HalfEven";
  }
  return "?";
}

// round_dp never adds places: "10" at 2 stays "10", and "2.3400" with Up becomes "2.34" because
// only zeros are cut. A negative value that rounds to zero keeps its sign, as in "-0.00". HalfDown
// rounds up once the discarded part is above one half, as in "0.5000000000000000000000000001".
TEST(DecimalRounding, RoundDp) {
  using R = Rounding;
  struct Case {
    const char* in;
    uint32_t places;
    Rounding mode;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"2.345", 2, R::HalfUp, "2.35"},      {"-2.345", 2, R::HalfUp, "-2.35"},
      {"2.3450", 2, R::HalfUp, "2.35"},     {"2.345", 2, R::HalfEven, "2.34"},
      {"2.355", 2, R::HalfEven, "2.36"},    {"2.349", 2, R::Down, "2.34"},
      {"-2.349", 2, R::Down, "-2.34"},      {"2.341", 2, R::Up, "2.35"},
      {"-2.341", 2, R::Up, "-2.35"},        {"2.345", 2, R::HalfDown, "2.34"},
      {"2.3451", 2, R::HalfDown, "2.35"},   {"-2.345", 2, R::HalfDown, "-2.34"},
      {"2.5", 0, R::HalfUp, "3"},           {"-2.5", 0, R::HalfUp, "-3"},
      {"2.5", 0, R::HalfEven, "2"},         {"3.5", 0, R::HalfEven, "4"},
      {"2.01", 0, R::Up, "3"},              {"2", 0, R::Up, "2"},
      {"10", 2, R::HalfUp, "10"},           {"10.5", 2, R::HalfEven, "10.5"},
      {"10.005", 2, R::HalfEven, "10.00"},  {"10.015", 2, R::HalfEven, "10.02"},
      {"10.025", 2, R::HalfEven, "10.02"},  {"10.035", 2, R::HalfEven, "10.04"},
      {"-0.001", 2, R::HalfUp, "-0.00"},    {"0.999", 2, R::Up, "1.00"},
      {"2.3400", 2, R::Up, "2.34"},         {"0.0000000000000000000000000005", 27, R::HalfEven,
                                             "0.000000000000000000000000000"},
      {"7.9228162514264337593543950335", 0, R::Up, "8"},
      {"7922816251426433759354395033.5", 0, R::HalfEven, "7922816251426433759354395034"},
      {"0.5000000000000000000000000001", 0, R::HalfDown, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.in).round_dp(c.places, c.mode).to_string(), c.out)
        << c.in << ' ' << c.places << ' ' << mode_name(c.mode);
  }
}

// Unlike round_dp, rescale pads to the exact scale ("10" becomes "10.00"). It refuses when the
// padded coefficient passes the limit: 7922816251426433759354395033 at one place is
// 79228162514264337593543950330, which fits, but ...34 gives ...340, above kMax.
TEST(DecimalRounding, Rescale) {
  EXPECT_EQ(text(dec("10").rescale(2, Rounding::HalfUp)), "10.00");
  EXPECT_EQ(text(dec("-1.255").rescale(2, Rounding::HalfEven)), "-1.26");
  EXPECT_EQ(text(dec("1.5").rescale(1, Rounding::Down)), "1.5");
  EXPECT_EQ(text(dec("7922816251426433759354395033").rescale(1, Rounding::Down)),
            "7922816251426433759354395033.0");
  EXPECT_EQ(text(dec("7922816251426433759354395034").rescale(1, Rounding::Down)), "nullopt");
  EXPECT_EQ(text(dec("1").rescale(29, Rounding::Down)), "nullopt");
}

// The cases show the result landing on the double nearest the short decimal. The 28-place
// expansion of 19.99 converts back to 19.99, kMax becomes 2^96, and -0.00 keeps its sign.
TEST(DecimalDouble, ToDoubleFollowsTheFixedRule) {
  EXPECT_EQ(dec("19.99").to_double(), 19.99);
  EXPECT_EQ(dec("19.98999999999999843680598132").to_double(), 19.99);
  EXPECT_EQ(dec("0.1000000000000000055511151231").to_double(), 0.1);
  EXPECT_EQ(dec("0.00").to_double(), 0.0);
  EXPECT_EQ(dec("7").to_double(), 7.0);
  EXPECT_EQ(dec("-2.5").to_double(), -2.5);
  EXPECT_EQ(dec(kMax).to_double(), 79228162514264337593543950336.0);
  EXPECT_TRUE(std::signbit(dec("-0.00").to_double()));
  // The final round((q + f) * 10^s) / 10^s step, not a plain nearest conversion.
  EXPECT_EQ(dec("1234567.891").to_double(), 1234567.891);
  EXPECT_EQ(dec("0.3").to_double(), 0.3);
}

// The exact binary value is kept up to 28 places, or fewer when the coefficient would pass its
// limit. For example, 123456.789 keeps 23 places, 29 digits in all. 1e-30 becomes zero, and its
// negative keeps the sign. Values at or beyond 2^96, or not finite, are refused, while the double
// just below 2^96 fits.
TEST(DecimalDouble, FromDoubleTakesTheExactBinaryValue) {
  struct Case {
    double in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {0.1, "0.1000000000000000055511151231"},
      {19.99, "19.98999999999999843680598132"},
      {-19.99, "-19.98999999999999843680598132"},
      {2.5, "2.5"},
      {5.0, "5"},
      {-0.0, "0"},
      {0.0, "0"},
      {1e-30, "0"},
      {-1e-30, "-0"},
      {1e-28, "0.0000000000000000000000000001"},
      {0.125, "0.125"},
      {1e20, "100000000000000000000"},
      {1e28, "9999999999999999583119736832"},
      {123456.789, "123456.78900000000430736690757"},
      {1.5e-28, "0.0000000000000000000000000002"},
      {7.9e28, "78999999999999996926548246528"},
      {std::nextafter(0x1p96, 0.0), "79228162514264328797450928128"},
      {std::numeric_limits<double>::denorm_min(), "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(Decimal::from_double(c.in)), c.out) << c.in;
  }
  EXPECT_FALSE(Decimal::from_double(std::nan("")).has_value());
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::from_double(-std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::from_double(1e30).has_value());
  EXPECT_FALSE(Decimal::from_double(0x1p96).has_value());
  EXPECT_FALSE(Decimal::from_double(-7.93e28).has_value());
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::max()).has_value());
}

// Shortest round-trip digits with no exponent. The smallest denormal is written out as "-0."
// followed by 324 digits ending in 5, which is 327 characters. The largest double gives 309
// integer digits.
TEST(DoubleText, ShortestPlainDigits) {
  struct Case {
    double in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "-0"},
      {19.5, "19.5"},
      {0.1, "0.1"},
      {1234567.891, "1234567.891"},
      {-2.25, "-2.25"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double_plain(c.in), c.out) << c.in;
  const std::string tiny = format_double_plain(-std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(tiny.substr(0, 3), "-0.");
  EXPECT_EQ(tiny.size(), 327u);
  EXPECT_EQ(tiny.back(), '5');
  EXPECT_EQ(format_double_plain(std::numeric_limits<double>::max()).size(), 309u);
}

}  // namespace
}  // namespace veltrane::base
