// Sums of a query vector against several stored vectors at once, one SIMD lane per stored
// vector: each vector's sums stay float sums in index order, so every width gives the same
// bits. The widest kernel the CPU runs is chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::db {

// The most rows any kernel sums together.
inline constexpr std::size_t kMostLanes = 16;

struct LaneKernel {
  // Floats per register: 1 (a plain loop), 4 (SSE2) or 8 (AVX2).
  uint32_t width;
  // Rows summed together.
  std::size_t lanes;
  // For k < lanes: dot[k] = sum of q[i] * rows[k][i] and ss[k] = sum of rows[k][i]^2, i from 0
  // up to n, each product rounded to float and added to the running float sum.
  void (*sums)(const float* q, const float* const* rows, std::size_t n, float* dot, float* ss);
};

// The kernel of `width` floats per register, or the widest when `width` is 0; null when this
// CPU or build has no such kernel.
const LaneKernel* lane_kernel(uint32_t width = 0);

}  // namespace veltrane::db
