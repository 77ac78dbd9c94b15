// Float to 16-bit sample conversion shared by the Engine's output and the
// plug-in shells' input (clip, NaN as 0, round to nearest even).
// [any thread]
#pragma once
#include <cstdint>

// One sample: x * 32768 (x full scale +-1.0), NaN as 0, clipped to the 16-bit
// range and rounded as nearbyint and lrintf do (to nearest, ties to even).
// Adding and subtracting 1.5 * 2^23 rounds |y| < 2^22 in the current rounding
// mode without a library call; written without branches so loops vectorise.
inline int16_t engine_to_int16(float x) {
  float y = x * 32768.0f;
  y = y != y ? 0.0f : y;
  y = y <= -32768.0f ? -32768.0f : y;
  y = y > 32767.0f ? 32767.0f : y;
  return (int16_t)(int32_t)((y + 12582912.0f) - 12582912.0f);
}

// engine_to_int16 over a block into interleaved frames: four lanes at a time
// where the compiler has vectors (eight on the wide path); the scalar form is
// its reference.
void engine_block_to_int16(const float *left, const float *right, int16_t *out, int n);
void engine_block_to_int16_scalar(const float *left, const float *right, int16_t *out, int n);

// Interleaved 16-bit frames to float channels, sample / 32768 (exact); four
// frames at a time where the compiler has vectors, the scalar form its
// reference; eight frames at a time on the wide path. ADD adds to the
// channels instead of storing.
void engine_block_from_int16(const int16_t *in, float *left, float *right, int n, bool add);
void engine_block_from_int16_scalar(const int16_t *in, float *left, float *right, int n, bool add);
