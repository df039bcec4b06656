#pragma once

#include <cstdint>

namespace veltrane::base::detail {

// Unsigned integer of up to 320 bits: the exact intermediates of decimal arithmetic
// (aligned sums, full products, scaled dividends) before they are rounded back to 96 bits.
// Operations that would need more bits report it instead of wrapping.
class WideUint {
 public:
  static constexpr int kLimbs = 10;

  WideUint() = default;
  explicit WideUint(unsigned __int128 value);

  bool is_zero() const { return size_ == 0; }
  bool is_odd() const { return size_ > 0 && (limb_[0] & 1u) != 0; }
  int bit_length() const;
  bool fits_u128() const { return size_ <= 4; }
  // Only meaningful when fits_u128().
  unsigned __int128 to_u128() const;

  // In-place arithmetic; false (value unspecified) when the result needs more than 320 bits.
  [[nodiscard]] bool mul_small(uint32_t factor);
  [[nodiscard]] bool mul_pow10(uint32_t exponent);
  [[nodiscard]] bool add(const WideUint& other);
  // Requires *this >= other.
  void sub(const WideUint& other);
  // Divides in place by a non-zero divisor and returns the remainder.
  uint32_t divmod_small(uint32_t divisor);

  static int compare(const WideUint& a, const WideUint& b);
  // Full product; false when it needs more than 320 bits.
  [[nodiscard]] static bool mul(const WideUint& a, const WideUint& b, WideUint& product);
  // quotient = dividend / divisor, remainder = dividend % divisor; divisor must not be zero.
  static void divmod(const WideUint& dividend, const WideUint& divisor, WideUint& quotient,
                     WideUint& remainder);

 private:
  void trim();

  uint32_t limb_[kLimbs] = {};
  int size_ = 0;  // limbs in use; limb_[size_ - 1] != 0
};

}  // namespace veltrane::base::detail
