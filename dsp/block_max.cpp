#include "dsp/block_max.h"

#include <cmath>
#include <cstring>

#include "dsp/simd4.h"
#include "dsp/wide_path.h"

float block_abs_max_scalar(const float *x, int n) {
  float m = 0.0f;
  for (int i = 0; i < n; ++i) {
    float a = fabsf(x[i]);
    if (a > m) m = a;
  }
  return m;
}

// "a > m ? a : m" over non-negative values ignores NaN and gives the same
// maximum in any order, so four lanes then a scalar tail equal the scalar loop.
#if TANDOR_WIDE_PATH
TANDOR_WIDE_BEGIN
// Sixteen values at a time; returns the values done and their maximum in *m.
static int block_abs_max_wide(const float *x, int n, float *m) {
  const i32x8 abs_mask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff,
                          0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  f32x8 m0 = {}, m1 = {};
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    f32x8 a, b;
    std::memcpy(&a, x + i, sizeof a);
    std::memcpy(&b, x + i + 8, sizeof b);
    a = (f32x8)((i32x8)a & abs_mask);
    b = (f32x8)((i32x8)b & abs_mask);
    m0 = a > m0 ? a : m0;
    m1 = b > m1 ? b : m1;
  }
  // Lanes hold no NaN, so the maximum folds in any order.
  m0 = m1 > m0 ? m1 : m0;
  f32x4 h = __builtin_shufflevector(m0, m0, 0, 1, 2, 3), g = __builtin_shufflevector(m0, m0, 4, 5, 6, 7);
  *m = f32x4_fold_max(*m, f32x4_max(h, g));
  return i;
}
TANDOR_WIDE_END
#endif

#if TANDOR_SIMD4
float block_abs_max(const float *x, int n) {
  int i = 0;
  float m = 0.0f;
#if TANDOR_WIDE_PATH
  if (wide_path_in_use && n >= 16) i = block_abs_max_wide(x, n, &m);
#endif
  if (n - i >= 8) {
    f32x4 m0 = f32x4_splat(0.0f), m1 = m0;
    for (; i + 8 <= n; i += 8) {
      m0 = f32x4_max(m0, f32x4_abs(f32x4_load(x + i)));
      m1 = f32x4_max(m1, f32x4_abs(f32x4_load(x + i + 4)));
    }
    m = f32x4_fold_max(m, f32x4_max(m0, m1));
  }
  for (; i < n; ++i) {
    float a = fabsf(x[i]);
    if (a > m) m = a;
  }
  return m;
}
#else
float block_abs_max(const float *x, int n) { return block_abs_max_scalar(x, n); }
#endif
