#include "db/repos/vector_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace veltrane::db {
namespace {

// Every kernel the CPU runs against the plain loop, bit for bit: lengths around the register
// widths, values of every magnitude, NaN and infinity. A kernel that fused a product into its
// addition, or summed a row's values in another order, would differ in the last bits.
TEST(VectorKernels, EveryWidthSumsLikeAPlainLoop) {
  std::vector<uint32_t> widths;
  for (uint32_t width : {1u, 4u, 8u}) {
    if (lane_kernel(width)) widths.push_back(width);
  }
  ASSERT_FALSE(widths.empty());
  EXPECT_EQ(lane_kernel(0), lane_kernel(widths.back()));
  EXPECT_EQ(lane_kernel(5), nullptr);
  std::mt19937 rng(54);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-40, 40);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t width : widths) {
    const LaneKernel& kernel = *lane_kernel(width);
    EXPECT_EQ(kernel.width, width);
    ASSERT_LE(kernel.lanes, kMostLanes);
    for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 8u, 13u, 64u, 1537u}) {
      std::vector<float> q(n);
      for (float& x : q) x = std::ldexp(unit(rng), exponent(rng) / 4);
      std::vector<std::vector<float>> rows(kernel.lanes, std::vector<float>(n));
      const float* pointers[kMostLanes];
      for (std::size_t k = 0; k < kernel.lanes; ++k) {
        for (float& x : rows[k]) x = std::ldexp(unit(rng), exponent(rng));
        pointers[k] = rows[k].data();
      }
      if (n > 2) {
        rows[1][n / 2] = nan;
        rows[2][0] = inf;
        rows[3][n - 1] = -inf;
        rows[4][1] = 3e38f;  // its square overflows
      }
      float dot[kMostLanes], ss[kMostLanes];
      kernel.sums(q.data(), pointers, n, dot, ss);
      for (std::size_t k = 0; k < kernel.lanes; ++k) {
        float want_dot = 0.0f, want_ss = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
          volatile float product = q[i] * rows[k][i];  // rounded before it is added
          volatile float square = rows[k][i] * rows[k][i];
          want_dot += product;
          want_ss += square;
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(dot[k]), std::bit_cast<uint32_t>(want_dot))
            << "width " << width << " n " << n << " row " << k;
        EXPECT_EQ(std::bit_cast<uint32_t>(ss[k]), std::bit_cast<uint32_t>(want_ss))
            << "width " << width << " n " << n << " row " << k;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::db
