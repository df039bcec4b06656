/*
 * Checks a fixed-width unsigned integer of WideUint::kLimbs limbs. The hex helpers build values
 * through mul_small and add, and print them through divmod_small, so each test also exercises
 * those primitives. Division is checked two ways: against hand-worked quotients, and by rebuilding
 * q * v + r for random operands. The overflow tests depend on the arithmetic calls returning false
 * once a result needs more than 320 bits.
 */
#include "base/wide_uint.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace veltrane::base::detail {
namespace {

// Reads lower-case hex only. Each digit shifts the value one hex place and adds the digit, so "1f"
// becomes (0*16+1)*16+15 = 31. An expectation fails if either step overflows.
WideUint from_hex(const std::string& hex) {
  WideUint v;
  for (char ch : hex) {
    const uint32_t digit = ch <= '9' ? static_cast<uint32_t>(ch - '0')
                                     : static_cast<uint32_t>(ch - 'a' + 10);
    EXPECT_TRUE(v.mul_small(16));
    EXPECT_TRUE(v.add(WideUint(digit)));
  }
  return v;
}

// Takes a copy because divmod_small consumes it. Remainders come out least significant first and
// are inserted at the front, so 31 yields 15 ('f'), then 1, giving "1f".
std::string to_hex(WideUint v) {
  if (v.is_zero()) return "0";
  std::string out;
  while (!v.is_zero()) out.insert(out.begin(), "0123456789abcdef"[v.divmod_small(16)]);
  return out;
}

TEST(WideUint, DivmodKnownQuotients) {
  struct Case {
    const char* dividend;
    const char* divisor;
    const char* quotient;
    const char* remainder;
  };
  const Case cases[] = {
      {"3", "2", "1", "1"},
      {"5", "7", "0", "5"},
      // The first quotient-digit estimate is one too large: exercises the add-back step.
      {"7fffffff800000000000000000000000", "800000000000000000000001", "fffffffe",
       "7fffffffffffffff00000002"},
      {"80000000000000000000000000000003", "200000000000000000000001", "3ffffffff",
       "1ffffffffffffffc00000004"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "ffffffffffffffffffffffff", "1000000000000000000000001000000000000000000000001",
       "0"},
      {"123456789abcdef0123456789abcdef0123456789abcdef", "fedcba9876543210fedc",
       "1249249249249237ec688ac687d", "62d30ecb38fc1405fc83"},
  };
  for (const auto& c : cases) {
    WideUint q;
    WideUint r;
    WideUint::divmod(from_hex(c.dividend), from_hex(c.divisor), q, r);
    EXPECT_EQ(to_hex(q), c.quotient) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(to_hex(r), c.remainder) << c.dividend << " % " << c.divisor;
  }
}

TEST(WideUint, DivmodReassemblesRandomOperands) {
  std::mt19937_64 rng(20240607);
  for (int iter = 0; iter < 20000; ++iter) {
    WideUint u;
    WideUint v;
    // u gets 1 to kLimbs groups and v gets 1 to 4, so both one-limb and several-limb divisors
    // occur. Each group multiplies by 10^9 and adds a 32-bit value. A quarter of the time that
    // value is all ones for u, or only the top bit for v.
    const int u_limbs = 1 + static_cast<int>(rng() % WideUint::kLimbs);
    const int v_limbs = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < u_limbs; ++i) {
      ASSERT_TRUE(u.mul_pow10(9));
      ASSERT_TRUE(u.add(WideUint(static_cast<uint32_t>(rng() % 4 == 0 ? 0xFFFFFFFFu : rng()))));
    }
    for (int i = 0; i < v_limbs; ++i) {
      ASSERT_TRUE(v.mul_pow10(9));
      ASSERT_TRUE(v.add(WideUint(static_cast<uint32_t>(rng() % 4 == 0 ? 0x80000000u : rng()))));
    }
    if (v.is_zero()) continue;
    WideUint q;
    WideUint r;
    WideUint::divmod(u, v, q, r);
    // The remainder must be below the divisor, and the product plus the remainder must give back
    // the dividend exactly.
    ASSERT_LT(WideUint::compare(r, v), 0);
    WideUint back;
    ASSERT_TRUE(WideUint::mul(q, v, back));
    ASSERT_TRUE(back.add(r));
    ASSERT_EQ(WideUint::compare(back, u), 0) << to_hex(u) << " / " << to_hex(v);
  }
}

TEST(WideUint, ReportsGrowthBeyond320Bits) {
  // (2^128 - 1) * 10^57 has 318 bits, so one more hex digit would need 322 bits, and mul_small
  // reports failure.
  WideUint v(~static_cast<unsigned __int128>(0));
  EXPECT_TRUE(v.mul_pow10(57));  // 2^128 * 10^57 < 2^318
  EXPECT_EQ(v.bit_length(), 318);
  EXPECT_FALSE(v.mul_small(16));

  // Eighty f digits fill all 320 bits, so adding 1 cannot fit. 2^160 squared is 2^320, which needs
  // a 321st bit.
  WideUint top = from_hex(std::string(80, 'f'));
  EXPECT_EQ(top.bit_length(), 320);
  EXPECT_FALSE(top.add(WideUint(1)));
  WideUint product;
  const WideUint two_160 = from_hex("1" + std::string(40, '0'));
  EXPECT_FALSE(WideUint::mul(two_160, two_160, product));
}

TEST(WideUint, SubtractAndCompare) {
  // 2^136 minus 1 is thirty-four f digits, which is above the largest 128-bit value.
  WideUint a = from_hex("10000000000000000000000000000000000");
  a.sub(WideUint(1));
  EXPECT_EQ(to_hex(a), std::string(34, 'f'));
  EXPECT_GT(WideUint::compare(a, WideUint(~static_cast<unsigned __int128>(0))), 0);
  a.sub(a);
  EXPECT_TRUE(a.is_zero());
  EXPECT_EQ(WideUint::compare(a, WideUint()), 0);
}

}  // namespace
}  // namespace veltrane::base::detail
