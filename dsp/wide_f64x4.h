// Four-lane double vectors for the wide path: two stereo pairs side by side
// (lanes 0-1 one pair, lanes 2-3 the other). Everything here is compiled for
// the wide path and may be used only from functions that are too (between
// TANDOR_WIDE_BEGIN and TANDOR_WIDE_END). Each lane is ordinary IEEE double
// arithmetic, so it gives the bits of the same scalar operations. [audio-thread]
#pragma once
#include "dsp/simd2.h"
#include "dsp/wide_path.h"

#if TANDOR_WIDE_PATH
TANDOR_WIDE_BEGIN

typedef double f64x4 __attribute__((vector_size(32)));

inline f64x4 f64x4_splat(double x) { return f64x4{x, x, x, x}; }

// SVF section of two stereo pairs (the section itself is in dsp/primitives.h).
typedef svf_coeffs_of<f64x4> svf_coeffs4;
typedef svf_state_of<f64x4> svf_state4;
typedef svf_out_of<f64x4> svf_out4;

inline svf_coeffs4 svf_coeffs_splat4(const svf_coeffs &c) {
  return svf_coeffs4{f64x4_splat(c.k), f64x4_splat(c.a1), f64x4_splat(c.a2), f64x4_splat(c.a3)};
}

// Pair `low_lanes` in lanes 0-1, `high_lanes` in lanes 2-3.
inline f64x4 f64x4_join(f64x2 low_lanes, f64x2 high_lanes) {
  return __builtin_shufflevector(low_lanes, high_lanes, 0, 1, 2, 3);
}
inline f64x2 f64x4_low(f64x4 v) { return __builtin_shufflevector(v, v, 0, 1); }
inline f64x2 f64x4_high(f64x4 v) { return __builtin_shufflevector(v, v, 2, 3); }
// Lanes 0-1 of a and of b, side by side; the same for lanes 2-3.
inline f64x4 f64x4_lows(f64x4 a, f64x4 b) { return __builtin_shufflevector(a, b, 0, 1, 4, 5); }
inline f64x4 f64x4_highs(f64x4 a, f64x4 b) { return __builtin_shufflevector(a, b, 2, 3, 6, 7); }

// Two stereo sections as one four-lane section, and back.
inline svf_state4 svf_state_join(const svf_state2 &low_lanes, const svf_state2 &high_lanes) {
  return svf_state4{f64x4_join(low_lanes.ic1eq, high_lanes.ic1eq), f64x4_join(low_lanes.ic2eq, high_lanes.ic2eq)};
}
inline void svf_state_split(const svf_state4 &s, svf_state2 &low_lanes, svf_state2 &high_lanes) {
  low_lanes = svf_state2{f64x4_low(s.ic1eq), f64x4_low(s.ic2eq)};
  high_lanes = svf_state2{f64x4_high(s.ic1eq), f64x4_high(s.ic2eq)};
}

TANDOR_WIDE_END
#endif
