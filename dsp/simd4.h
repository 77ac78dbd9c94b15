// Four-lane single-precision vectors (SSE2 on x86-64, NEON on AArch64) for the
// GCC/Clang builds; code using them keeps a scalar twin for other compilers.
// Each lane is ordinary IEEE float arithmetic (no contraction in this build).
// [any thread]
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define TANDOR_SIMD4 1
typedef float f32x4 __attribute__((vector_size(16)));
typedef int32_t i32x4 __attribute__((vector_size(16)));
typedef int16_t i16x8 __attribute__((vector_size(16)));

inline f32x4 f32x4_load(const float *p) {
  f32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline f32x4 f32x4_splat(float x) { return f32x4{x, x, x, x}; }
inline f32x4 f32x4_abs(f32x4 v) { return (f32x4)((i32x4)v & (i32x4){0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); }
// Lane-wise "a > m ? a : m", the running maximum of non-negative values.
inline f32x4 f32x4_max(f32x4 m, f32x4 a) { return a > m ? a : m; }
// The same maximum over the lanes, starting from m; lanes without NaN, so
// the order of the comparisons does not matter.
inline float f32x4_fold_max(float m, f32x4 v) {
  v = f32x4_max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
  v = f32x4_max(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
  return v[0] > m ? v[0] : m;
}
#else
#define TANDOR_SIMD4 0
#endif
