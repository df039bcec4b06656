/*
 * Checks the number formatting helpers: the plain double writer with its optional exponent sign,
 * the ECMAScript-style form that refuses non-finite values, the shortest-digits split of a double,
 * and the 64-bit integer appenders. Each helper appends to a string the caller owns, so the tests
 * wrap them to build a fresh string per value. The two double forms differ in where they switch to
 * exponent notation and in whether an integral value keeps a trailing ".0".
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json_number.h"

namespace veltrane::base::json {
namespace {

// The default kExplicit writes a '+' on positive exponents; kNegativeOnly drops it, as the last
// two checks of the first test show.
std::string double_text(double v, ExponentSign sign = ExponentSign::kExplicit) {
  std::string out;
  append_double(out, v, sign);
  return out;
}

// EXPECT_TRUE only records a failure, so a refused value still returns the string, which then
// stays empty and also fails the text comparison.
std::string ecmascript_text(double v) {
  std::string out;
  EXPECT_TRUE(append_ecmascript_number(out, v)) << v;
  return out;
}

// Plain decimal is used while the decimal exponent lies in -5..15. So 1e-5 and 1.5e-5 (exponent
// -5) stay plain, while 1e-6 does not. Likewise 1e15 stays plain and 1e16 becomes 1e+16.
// Non-finite values turn into the literal null.
TEST(JsonNumberTest, WriterDoubleFormSwitchesToExponentOutsideMinus5To15) {
  struct Case {
    double value;
    const char* text;
  };
  // 9007199254740993 cannot be held exactly and is already 9007199254740992 before formatting; 0.1
  // + 0.2 shows the digits are the shortest that read back to the same double, not a fixed
  // precision.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.00012, "0.00012"},
      {0.00001, "0.00001"},
      {1.5e-5, "0.000015"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e+16"},
      {1.2345e16, "1.2345e+16"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
  // With kNegativeOnly a positive exponent loses its '+', while a negative one keeps its '-'.
  EXPECT_EQ(double_text(1e16, ExponentSign::kNegativeOnly), "1e16");
  EXPECT_EQ(double_text(1.5e-7, ExponentSign::kNegativeOnly), "1.5e-7");
}

// In this form integral values carry no ".0" and negative zero prints as "0". Plain notation
// reaches 21 integer digits, so 295147905179352830000 pads the shortest digits with zeros instead
// of switching to exponent form.
TEST(JsonNumberTest, EcmaScriptFormMatchesRfc8785) {
  struct Case {
    std::uint64_t bits;
    const char* text;
  };
  // The IEEE 754 test values of RFC 8785, Appendix B.
  const Case appendix[] = {
      {0x0000000000000000, "0"},
      {0x8000000000000000, "0"},
      {0x0000000000000001, "5e-324"},
      {0x8000000000000001, "-5e-324"},
      {0x7fefffffffffffff, "1.7976931348623157e+308"},
      {0xffefffffffffffff, "-1.7976931348623157e+308"},
      {0x4340000000000000, "9007199254740992"},
      {0xc340000000000000, "-9007199254740992"},
      {0x4430000000000000, "295147905179352830000"},
      {0x44b52d02c7e14af5, "9.999999999999997e+22"},
      {0x44b52d02c7e14af6, "1e+23"},
      {0x44b52d02c7e14af7, "1.0000000000000001e+23"},
      {0x444b1ae4d6e2ef4e, "999999999999999700000"},
      {0x444b1ae4d6e2ef4f, "999999999999999900000"},
      {0x444b1ae4d6e2ef50, "1e+21"},
      {0x3eb0c6f7a0b5ed8c, "9.999999999999997e-7"},
      {0x3eb0c6f7a0b5ed8d, "0.000001"},
      {0x41b3de4355555553, "333333333.3333332"},
      {0x41b3de4355555554, "333333333.33333325"},
      {0x41b3de4355555555, "333333333.3333333"},
      {0x41b3de4355555556, "333333333.3333334"},
      {0x41b3de4355555557, "333333333.33333343"},
      {0xbecbf647612f3696, "-0.0000033333333333333333"},
      {0x43143ff3c1cb0959, "1424953923781206.2"},
  };
  // Each bit pattern is reinterpreted with std::bit_cast, so the exact doubles are tested,
  // including negative zero and the smallest subnormal, rather than values rounded from decimal
  // literals.
  for (const Case& c : appendix) {
    EXPECT_EQ(ecmascript_text(std::bit_cast<double>(c.bits)), c.text) << c.text;
  }
  struct Decimal {
    double value;
    const char* text;
  };
  // 1e20 still prints as 21 digits, while 1e21 switches to exponent form. On the small side 1e-6
  // stays plain here, though the writer form already uses an exponent for it. The 64-bit extremes
  // print as 17 significant digits padded with zeros.
  const Decimal layout[] = {
      {1.0, "1"},
      {-5.0, "-5"},
      {1e2, "100"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {0.5, "0.5"},
      {1e20, "100000000000000000000"},
      {123e18, "123000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {4.5e-5, "0.000045"},
      {1e-7, "1e-7"},
      {333333333.33333329, "333333333.3333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {18446744073709551615.0, "18446744073709552000"},
      {-9223372036854775808.0, "-9223372036854776000"},
  };
  for (const Decimal& c : layout) EXPECT_EQ(ecmascript_text(c.value), c.text) << c.text;
}

TEST(JsonNumberTest, EcmaScriptFormRefusesNonFiniteValues) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (double v : {kInf, -kInf, std::nan("")}) {
    // Starting from a non-empty buffer proves a refused value leaves existing content untouched,
    // not merely that nothing follows an empty string.
    std::string out = "x";
    EXPECT_FALSE(append_ecmascript_number(out, v));
    EXPECT_EQ(out, "x");
  }
}

// The digits hold no leading or trailing zeros, and point places the decimal point before the
// first digit. For example, -0.00125 = -0.125 × 10^-2 gives "125" with point -2, and 1e23 = 0.1 ×
// 10^24 gives "1" with point 24. NaN yields no digits.
TEST(JsonNumberTest, ShortestDigits) {
  ShortestDigits d = shortest_digits(-0.00125);
  EXPECT_EQ(std::string(d.digits, d.count), "125");
  EXPECT_EQ(d.point, -2);
  EXPECT_TRUE(d.negative);
  d = shortest_digits(1e23);
  EXPECT_EQ(std::string(d.digits, d.count), "1");
  EXPECT_EQ(d.point, 24);
  EXPECT_EQ(shortest_digits(std::nan("")).count, 0);
}

// INT64_MIN is the one signed value whose magnitude does not fit int64_t, so its exact text checks
// that edge. Zero checks that a single digit is written.
TEST(JsonNumberTest, Integers) {
  std::string out;
  append_unsigned(out, UINT64_MAX);
  out.push_back(' ');
  append_signed(out, INT64_MIN);
  out.push_back(' ');
  append_signed(out, 0);
  EXPECT_EQ(out, "18446744073709551615 -9223372036854775808 0");
}

}  // namespace
}  // namespace veltrane::base::json
