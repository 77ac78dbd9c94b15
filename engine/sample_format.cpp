#include "engine/sample_format.h"

#include <cstring>

#include "dsp/simd4.h"
#include "dsp/wide_path.h"

void engine_block_to_int16_scalar(const float *left, const float *right, int16_t *out, int n) {
  for (int i = 0; i < n; ++i) {
    out[2 * i] = engine_to_int16(left[i]);
    out[2 * i + 1] = engine_to_int16(right[i]);
  }
}

void engine_block_from_int16_scalar(const int16_t *in, float *left, float *right, int n, bool add) {
  const float scale = 1.0f / 32768.0f;
  for (int i = 0; i < n; ++i) {
    const float l = (float)in[2 * i] * scale, r = (float)in[2 * i + 1] * scale;
    left[i] = add ? left[i] + l : l;
    right[i] = add ? right[i] + r : r;
  }
}

// A stereo frame of two 16-bit samples read as one 32-bit word: the left
// sample is its low half, the right its high half (both targets are
// little-endian), so the vector forms interleave and split with shifts.
#if TANDOR_WIDE_PATH
#include <immintrin.h>
typedef uint32_t u32x8 __attribute__((vector_size(32)));
TANDOR_WIDE_BEGIN
// engine_to_int16 on eight lanes. Once NaN is 0, max and min give what the
// scalar comparisons give (ties return the bound itself either way).
static inline i32x8 to_int16x8(const float *x) {
  f32x8 y;
  std::memcpy(&y, x, sizeof y);
  y = y * 32768.0f;
  y = (f32x8)((i32x8)y & (y == y));
  y = (f32x8)_mm256_max_ps((__m256)y, _mm256_set1_ps(-32768.0f));
  y = (f32x8)_mm256_min_ps((__m256)y, _mm256_set1_ps(32767.0f));
  return __builtin_convertvector((y + 12582912.0f) - 12582912.0f, i32x8);
}

// Eight frames at a time; returns the frames done.
static int block_to_int16_wide(const float *left, const float *right, int16_t *out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // The values fit int16: the even int16 lanes (low halves) hold them (a
    // shift and a word blend, one instruction fewer than masking).
    i32x8 l = to_int16x8(left + i), r = to_int16x8(right + i);
    i16x16 lr = __builtin_shufflevector((i16x16)l, (i16x16)r, 0, 16, 2, 18, 4, 20, 6, 22, 8, 24, 10, 26, 12, 28,
                                        14, 30);
    std::memcpy(out + 2 * i, &lr, sizeof lr);
  }
  return i;
}

// Eight frames at a time; returns the frames done.
static int block_from_int16_wide(const int16_t *in, float *left, float *right, int n, bool add) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    i32x8 frames;
    std::memcpy(&frames, in + 2 * i, sizeof frames);
    f32x8 l = __builtin_convertvector((i32x8)((u32x8)frames << 16) >> 16, f32x8) * (1.0f / 32768.0f);
    f32x8 r = __builtin_convertvector(frames >> 16, f32x8) * (1.0f / 32768.0f);
    if (add) {
      f32x8 l0, r0;
      std::memcpy(&l0, left + i, sizeof l0);
      std::memcpy(&r0, right + i, sizeof r0);
      l = l0 + l;
      r = r0 + r;
    }
    std::memcpy(left + i, &l, sizeof l);
    std::memcpy(right + i, &r, sizeof r);
  }
  return i;
}
TANDOR_WIDE_END
#endif

#if TANDOR_SIMD4
typedef uint32_t u32x4 __attribute__((vector_size(16)));

// engine_to_int16 on four lanes: the same operations on each lane.
static inline i32x4 to_int16x4(const float *x) {
  const f32x4 low = f32x4_splat(-32768.0f), high = f32x4_splat(32767.0f), magic = f32x4_splat(12582912.0f);
  f32x4 y = f32x4_load(x) * 32768.0f;
  y = y != y ? f32x4_splat(0.0f) : y;
  y = y <= low ? low : y;
  y = y > high ? high : y;
  return __builtin_convertvector((y + magic) - magic, i32x4);
}

void engine_block_to_int16(const float *left, const float *right, int16_t *out, int n) {
  int i = 0;
#if TANDOR_WIDE_PATH
  if (wide_path_in_use) i = block_to_int16_wide(left, right, out, n);
#endif
  for (; i + 4 <= n; i += 4) {
    // The values fit int16: the low halves of l and r hold them.
    const u32x4 frames = ((u32x4)to_int16x4(left + i) & 0xFFFFu) | ((u32x4)to_int16x4(right + i) << 16);
    std::memcpy(out + 2 * i, &frames, sizeof frames);
  }
  engine_block_to_int16_scalar(left + i, right + i, out + 2 * i, n - i);
}

void engine_block_from_int16(const int16_t *in, float *left, float *right, int n, bool add) {
  const f32x4 scale = f32x4_splat(1.0f / 32768.0f);
  int i = 0;
#if TANDOR_WIDE_PATH
  if (wide_path_in_use) i = block_from_int16_wide(in, left, right, n, add);
#endif
  for (; i + 4 <= n; i += 4) {
    i32x4 frames;
    std::memcpy(&frames, in + 2 * i, sizeof frames);
    // Left: the low half, sign-extended; right: the high half.
    f32x4 l = __builtin_convertvector((i32x4)((u32x4)frames << 16) >> 16, f32x4) * scale;
    f32x4 r = __builtin_convertvector(frames >> 16, f32x4) * scale;
    if (add) {
      l = f32x4_load(left + i) + l;
      r = f32x4_load(right + i) + r;
    }
    std::memcpy(left + i, &l, sizeof l);
    std::memcpy(right + i, &r, sizeof r);
  }
  engine_block_from_int16_scalar(in + 2 * i, left + i, right + i, n - i, add);
}
#else
void engine_block_to_int16(const float *left, const float *right, int16_t *out, int n) {
  engine_block_to_int16_scalar(left, right, out, n);
}
void engine_block_from_int16(const int16_t *in, float *left, float *right, int n, bool add) {
  engine_block_from_int16_scalar(in, left, right, n, add);
}
#endif
