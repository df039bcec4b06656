#include "db/repos/vector_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELTRANE_X86_KERNELS 1
#endif

// Built with -ffp-contract=off and without FMA: a fused multiply-add rounds once where the
// sums must round after the product and after the addition.

namespace veltrane::db {
namespace {

// The rows' sums from value `i` on, added to what dot and ss hold.
void tail_sums(const float* q, const float* const* rows, std::size_t lanes, std::size_t i,
               std::size_t n, float* dot, float* ss) {
  for (; i < n; ++i) {
    for (std::size_t k = 0; k < lanes; ++k) {
      const float v = rows[k][i];
      dot[k] += q[i] * v;
      ss[k] += v * v;
    }
  }
}

constexpr std::size_t kPlainLanes = 8;

void plain_sums(const float* q, const float* const* rows, std::size_t n, float* dot, float* ss) {
  for (std::size_t k = 0; k < kPlainLanes; ++k) dot[k] = ss[k] = 0.0f;
  tail_sums(q, rows, kPlainLanes, 0, n, dot, ss);
}

#if defined(VELTRANE_X86_KERNELS)

// Eight rows in two registers of four lanes.
__attribute__((target("sse2"))) void sse2_sums(const float* q, const float* const* r,
                                               std::size_t n, float* dot, float* ss) {
  std::size_t i = 0;
  __m128 dot_lo = _mm_setzero_ps(), dot_hi = _mm_setzero_ps();
  __m128 ss_lo = _mm_setzero_ps(), ss_hi = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    __m128 a0 = _mm_loadu_ps(r[0] + i), a1 = _mm_loadu_ps(r[1] + i);
    __m128 a2 = _mm_loadu_ps(r[2] + i), a3 = _mm_loadu_ps(r[3] + i);
    __m128 b0 = _mm_loadu_ps(r[4] + i), b1 = _mm_loadu_ps(r[5] + i);
    __m128 b2 = _mm_loadu_ps(r[6] + i), b3 = _mm_loadu_ps(r[7] + i);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);  // a_j now holds value i + j of rows 0..3
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 lo[4] = {a0, a1, a2, a3}, hi[4] = {b0, b1, b2, b3};
    for (std::size_t j = 0; j < 4; ++j) {
      const __m128 qj = _mm_set1_ps(q[i + j]);
      dot_lo = _mm_add_ps(dot_lo, _mm_mul_ps(qj, lo[j]));
      ss_lo = _mm_add_ps(ss_lo, _mm_mul_ps(lo[j], lo[j]));
      dot_hi = _mm_add_ps(dot_hi, _mm_mul_ps(qj, hi[j]));
      ss_hi = _mm_add_ps(ss_hi, _mm_mul_ps(hi[j], hi[j]));
    }
  }
  _mm_storeu_ps(dot, dot_lo);
  _mm_storeu_ps(dot + 4, dot_hi);
  _mm_storeu_ps(ss, ss_lo);
  _mm_storeu_ps(ss + 4, ss_hi);
  tail_sums(q, r, 8, i, n, dot, ss);
}

// Values i .. i + 3 of rows k and k + 4, in the low and high half.
__attribute__((target("avx2"))) inline __m256 load_pair(const float* const* r, std::size_t k,
                                                        std::size_t i) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(r[k] + i)),
                              _mm_loadu_ps(r[k + 4] + i), 1);
}

// Values i .. i + 3 of rows r[0..7]: c_j holds value i + j of row k in lane k.
__attribute__((target("avx2"))) inline void transpose_8x4(const float* const* r, std::size_t i,
                                                          __m256 c[4]) {
  const __m256 v0 = load_pair(r, 0, i), v1 = load_pair(r, 1, i);
  const __m256 v2 = load_pair(r, 2, i), v3 = load_pair(r, 3, i);
  const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpacklo_ps(v2, v3);
  const __m256 t2 = _mm256_unpackhi_ps(v0, v1), t3 = _mm256_unpackhi_ps(v2, v3);
  c[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  c[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  c[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  c[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Sixteen rows in two registers of eight lanes: four independent chains of additions keep
// the adders busy where two would wait on each other.
__attribute__((target("avx2"))) void avx2_sums(const float* q, const float* const* r,
                                               std::size_t n, float* dot, float* ss) {
  std::size_t i = 0;
  __m256 dot_lo = _mm256_setzero_ps(), dot_hi = _mm256_setzero_ps();
  __m256 ss_lo = _mm256_setzero_ps(), ss_hi = _mm256_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    __m256 lo[4], hi[4];
    transpose_8x4(r, i, lo);
    transpose_8x4(r + 8, i, hi);
    for (std::size_t j = 0; j < 4; ++j) {
      const __m256 qj = _mm256_set1_ps(q[i + j]);
      dot_lo = _mm256_add_ps(dot_lo, _mm256_mul_ps(qj, lo[j]));
      ss_lo = _mm256_add_ps(ss_lo, _mm256_mul_ps(lo[j], lo[j]));
      dot_hi = _mm256_add_ps(dot_hi, _mm256_mul_ps(qj, hi[j]));
      ss_hi = _mm256_add_ps(ss_hi, _mm256_mul_ps(hi[j], hi[j]));
    }
  }
  _mm256_storeu_ps(dot, dot_lo);
  _mm256_storeu_ps(dot + 8, dot_hi);
  _mm256_storeu_ps(ss, ss_lo);
  _mm256_storeu_ps(ss + 8, ss_hi);
  tail_sums(q, r, 16, i, n, dot, ss);
}

#endif

constexpr LaneKernel kPlain{1, kPlainLanes, plain_sums};
#if defined(VELTRANE_X86_KERNELS)
constexpr LaneKernel kSse2{4, 8, sse2_sums};
constexpr LaneKernel kAvx2{8, 16, avx2_sums};
#endif

}  // namespace

const LaneKernel* lane_kernel(uint32_t width) {
#if defined(VELTRANE_X86_KERNELS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool sse2 = __builtin_cpu_supports("sse2");
  if ((width == 0 || width == 8) && avx2) return &kAvx2;
  if ((width == 0 || width == 4) && sse2) return &kSse2;
#endif
  if (width == 0 || width == 1) return &kPlain;
  return nullptr;
}

}  // namespace veltrane::db
