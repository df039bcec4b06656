/*
 * Implements an unsigned integer of up to ten 32-bit limbs, least significant first, with size_
 * counting the limbs in use once leading zeros are trimmed. Each operation works limb by limb with
 * 64-bit intermediates and carries, and returns false rather than grow past ten limbs. divmod
 * sends one-limb divisors to divmod_small and longer ones through normalised long division.
 */
#include "base/wide_uint.h"

#include <bit>

namespace veltrane::base::detail {

namespace {

// Powers of ten up to 10^9, the largest that fits in 32 bits, so mul_pow10 multiplies in steps of
// at most nine.
constexpr uint32_t kPow10U32[] = {1,      10,      100,      1000,      10000,
                                  100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace

WideUint::WideUint(unsigned __int128 value) {
  while (value != 0) {
    // Lower 32 bits first: 2^32 + 5 gives limbs {5, 1} and size_ 2; zero leaves size_ at 0.
    limb_[size_++] = static_cast<uint32_t>(value);
    value >>= 32;
  }
}

void WideUint::trim() {
  while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
}

int WideUint::bit_length() const {
  if (size_ == 0) return 0;
  // Limbs below the top one count 32 bits each: limbs {0, 1} give 32 + 1 = 33.
  return (size_ - 1) * 32 + (32 - std::countl_zero(limb_[size_ - 1]));
}

unsigned __int128 WideUint::to_u128() const {
  unsigned __int128 v = 0;
  for (int i = (size_ < 4 ? size_ : 4) - 1; i >= 0; --i) v = (v << 32) | limb_[i];
  return v;
}

bool WideUint::mul_small(uint32_t factor) {
  uint64_t carry = 0;
  for (int i = 0; i < size_; ++i) {
    uint64_t t = static_cast<uint64_t>(limb_[i]) * factor + carry;
    limb_[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    if (size_ == kLimbs) return false;
    limb_[size_++] = static_cast<uint32_t>(carry);
  }
  trim();  // factor 0
  return true;
}

bool WideUint::mul_pow10(uint32_t exponent) {
  while (exponent > 0) {
    // Exponent 20 multiplies by 10^9, 10^9, then 10^2; a failed step leaves the value unspecified.
    uint32_t step = exponent < 9 ? exponent : 9;
    if (!mul_small(kPow10U32[step])) return false;
    exponent -= step;
  }
  return true;
}

bool WideUint::add(const WideUint& other) {
  int n = size_ > other.size_ ? size_ : other.size_;
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    // Limbs of other past its size_ take part in the sum and are counted on to hold zero.
    uint64_t t = static_cast<uint64_t>(limb_[i]) + other.limb_[i] + carry;
    limb_[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  size_ = n;
  if (carry != 0) {
    if (size_ == kLimbs) return false;
    limb_[size_++] = 1;
  }
  return true;
}

void WideUint::sub(const WideUint& other) {
  int64_t borrow = 0;
  // Looping over this value's own limbs is enough because other is no larger; under that
  // precondition the last borrow is zero.
  for (int i = 0; i < size_; ++i) {
    int64_t t = static_cast<int64_t>(limb_[i]) - other.limb_[i] - borrow;
    borrow = t < 0 ? 1 : 0;
    limb_[i] = static_cast<uint32_t>(t);
  }
  trim();
}

uint32_t WideUint::divmod_small(uint32_t divisor) {
  uint64_t rem = 0;
  for (int i = size_ - 1; i >= 0; --i) {
    // rem is always below the divisor, so each partial quotient cur / divisor fits in 32 bits.
    uint64_t cur = (rem << 32) | limb_[i];
    limb_[i] = static_cast<uint32_t>(cur / divisor);
    rem = cur % divisor;
  }
  trim();
  return static_cast<uint32_t>(rem);
}

int WideUint::compare(const WideUint& a, const WideUint& b) {
  if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
  for (int i = a.size_ - 1; i >= 0; --i) {
    if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
  }
  return 0;
}

bool WideUint::mul(const WideUint& a, const WideUint& b, WideUint& product) {
  product = WideUint();
  if (a.size_ == 0 || b.size_ == 0) return true;
  // Operands of a and b limbs need at least a + b - 1 limbs, their top limbs being non-zero: 5 and
  // 6 limbs may still fit, 5 and 7 cannot.
  if (a.size_ + b.size_ - 1 > kLimbs) return false;
  uint32_t out[kLimbs + 1] = {};
  for (int i = 0; i < a.size_; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < b.size_; ++j) {
      uint64_t t = static_cast<uint64_t>(a.limb_[i]) * b.limb_[j] + out[i + j] + carry;
      out[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    out[i + b.size_] = static_cast<uint32_t>(carry);
  }
  int n = a.size_ + b.size_;
  while (n > 0 && out[n - 1] == 0) --n;
  if (n > kLimbs) return false;
  for (int i = 0; i < n; ++i) product.limb_[i] = out[i];
  product.size_ = n;
  return true;
}

// Long division in base 2^32 (Knuth, TAOCP vol. 2, 4.3.1, algorithm D).
void WideUint::divmod(const WideUint& dividend, const WideUint& divisor, WideUint& quotient,
                      WideUint& remainder) {
  quotient = WideUint();
  remainder = WideUint();
  // A dividend below the divisor gives quotient 0 with itself as remainder, and keeps the general
  // path to m >= n.
  if (compare(dividend, divisor) < 0) {
    remainder = dividend;
    return;
  }
  // The general path reads vn[n - 2], so it needs a divisor of two or more limbs.
  if (divisor.size_ == 1) {
    quotient = dividend;
    remainder = WideUint(quotient.divmod_small(divisor.limb_[0]));
    return;
  }

  const int n = divisor.size_;
  const int m = dividend.size_;
  constexpr uint64_t kBase = uint64_t{1} << 32;

  // Normalise so that the divisor's top limb has its high bit set; this bounds the
  // error of each quotient-digit estimate to 2.
  const int shift = std::countl_zero(divisor.limb_[n - 1]);
  uint32_t vn[kLimbs] = {};
  uint32_t un[kLimbs + 1] = {};
  for (int i = n - 1; i > 0; --i) {
    vn[i] = (divisor.limb_[i] << shift) |
            static_cast<uint32_t>(static_cast<uint64_t>(divisor.limb_[i - 1]) >> (32 - shift));
  }
  vn[0] = divisor.limb_[0] << shift;
  // The dividend gains one extra top limb for the bits shifted out; when shift is 0 the 64-bit
  // shift by 32 makes it zero.
  un[m] = static_cast<uint32_t>(static_cast<uint64_t>(dividend.limb_[m - 1]) >> (32 - shift));
  for (int i = m - 1; i > 0; --i) {
    un[i] = (dividend.limb_[i] << shift) |
            static_cast<uint32_t>(static_cast<uint64_t>(dividend.limb_[i - 1]) >> (32 - shift));
  }
  un[0] = dividend.limb_[0] << shift;

  for (int j = m - n; j >= 0; --j) {
    const uint64_t top = (static_cast<uint64_t>(un[j + n]) << 32) | un[j + n - 1];
    uint64_t qhat = top / vn[n - 1];
    uint64_t rhat = top % vn[n - 1];
    // The test on the top two divisor limbs brings qhat to within one of the true digit; once rhat
    // reaches the base the test cannot hold and rhat << 32 would no longer fit in 64 bits.
    while (qhat >= kBase || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= kBase) break;
    }

    // Multiply and subtract qhat * divisor from the current window.
    int64_t borrow = 0;
    int64_t t = 0;
    for (int i = 0; i < n; ++i) {
      const uint64_t p = qhat * vn[i];
      t = static_cast<int64_t>(un[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
      un[i + j] = static_cast<uint32_t>(t);
      // The high half of p carries on, plus however many base units t fell below zero, since t >>
      // 32 is then negative.
      borrow = static_cast<int64_t>(p >> 32) - (t >> 32);
    }
    t = static_cast<int64_t>(un[j + n]) - borrow;
    un[j + n] = static_cast<uint32_t>(t);

    quotient.limb_[j] = static_cast<uint32_t>(qhat);
    if (t < 0) {
      // The estimate was one too large: add the divisor back.
      quotient.limb_[j] -= 1;
      uint64_t carry = 0;
      for (int i = 0; i < n; ++i) {
        const uint64_t s = static_cast<uint64_t>(un[i + j]) + vn[i] + carry;
        un[i + j] = static_cast<uint32_t>(s);
        carry = s >> 32;
      }
      un[j + n] = static_cast<uint32_t>(un[j + n] + carry);
    }
  }
  // The quotient has at most m - n + 1 limbs; trim drops a zero top digit.
  quotient.size_ = m - n + 1;
  quotient.trim();

  for (int i = 0; i < n; ++i) {
    // Undoes the normalising shift; the remainder's value lies in the low n limbs of un.
    remainder.limb_[i] =
        (un[i] >> shift) |
        static_cast<uint32_t>((static_cast<uint64_t>(un[i + 1]) << (32 - shift)) & 0xFFFFFFFFu);
  }
  remainder.size_ = n;
  remainder.trim();
}

}  // namespace veltrane::base::detail
