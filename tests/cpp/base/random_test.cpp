#include "base/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace veltrane::base {
namespace {

TEST(RandomBytes, FillsTheRequestedLengthWithFreshBytes) {
  EXPECT_EQ(random_bytes(0), "");
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string bytes = random_bytes(32);
    ASSERT_EQ(bytes.size(), 32u);
    seen.insert(bytes);
  }
  // 256-bit draws never repeat; a constant or stale source would.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(RandomBytes, OverwritesTheWholeBuffer) {
  // Eight zero bytes in a row are all but impossible from a real source; a skipped stretch of
  // the zero-filled buffer would show as one.
  std::array<std::uint8_t, 4096> buffer{};
  random_bytes(buffer);
  std::size_t longest_zero_run = 0;
  std::size_t run = 0;
  for (std::uint8_t b : buffer) {
    run = (b == 0) ? run + 1 : 0;
    longest_zero_run = std::max(longest_zero_run, run);
  }
  EXPECT_LT(longest_zero_run, 8u);
}

}  // namespace
}  // namespace veltrane::base
