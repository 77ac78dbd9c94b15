// Two-lane double vector for stereo pairs: lane 0 left, lane 1 right.
//
// With GCC or Clang this is a vector-extension type (SSE2 on x86-64, NEON on
// AArch64, plain code where the target has neither); other compilers get a
// two-double record with the same operators. Each lane is ordinary IEEE double
// arithmetic, and the build disables floating-point contraction, so a two-lane
// computation gives exactly the bits of the same scalar operations done per
// channel. Also holds the two-lane form of the SVF section. [audio-thread]
#pragma once
#include "dsp/primitives.h"

#if defined(__GNUC__) || defined(__clang__)
typedef double f64x2 __attribute__((vector_size(16)));
inline f64x2 f64x2_make(double left, double right) { return f64x2{left, right}; }
#else
struct f64x2 {
  double v[2];
  double operator[](int i) const { return v[i]; }
};
inline f64x2 f64x2_make(double left, double right) { return f64x2{{left, right}}; }
inline f64x2 operator+(f64x2 a, f64x2 b) { return f64x2{{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline f64x2 operator-(f64x2 a, f64x2 b) { return f64x2{{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline f64x2 operator*(f64x2 a, f64x2 b) { return f64x2{{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
#endif

inline f64x2 f64x2_splat(double x) { return f64x2_make(x, x); }
inline double f64x2_left(f64x2 v) { return v[0]; }
inline double f64x2_right(f64x2 v) { return v[1]; }

// SVF section memory of both channels.
struct svf_state2 {
  f64x2 ic1eq, ic2eq;
};

// SVF coefficients broadcast to both lanes.
struct svf_coeffs2 {
  f64x2 k, a1, a2, a3;
};

inline svf_coeffs2 svf_coeffs_splat(const svf_coeffs &c) {
  return svf_coeffs2{f64x2_splat(c.k), f64x2_splat(c.a1), f64x2_splat(c.a2), f64x2_splat(c.a3)};
}

inline svf_state2 svf_state_load2(const svf_state &left, const svf_state &right) {
  return svf_state2{f64x2_make(left.ic1eq, right.ic1eq), f64x2_make(left.ic2eq, right.ic2eq)};
}

inline void svf_state_store2(const svf_state2 &s, svf_state &left, svf_state &right) {
  left.ic1eq = f64x2_left(s.ic1eq);
  left.ic2eq = f64x2_left(s.ic2eq);
  right.ic1eq = f64x2_right(s.ic1eq);
  right.ic2eq = f64x2_right(s.ic2eq);
}

// svf_tick on two lanes, same operations in the same order.
struct svf_out2 {
  f64x2 low, band;
};
inline svf_out2 svf_tick2(const svf_coeffs2 &c, svf_state2 &s, f64x2 x) {
  f64x2 d = x - s.ic2eq;
  f64x2 band = c.a1 * s.ic1eq + c.a2 * d;
  f64x2 low = s.ic2eq + c.a2 * s.ic1eq + c.a3 * d;
  s.ic1eq = f64x2_splat(2.0) * band - s.ic1eq;
  s.ic2eq = f64x2_splat(2.0) * low - s.ic2eq;
  return svf_out2{low, band};
}

inline f64x2 svf_low2(const svf_coeffs2 &c, svf_state2 &s, f64x2 x) { return svf_tick2(c, s, x).low; }

inline f64x2 svf_high2(const svf_coeffs2 &c, svf_state2 &s, f64x2 x) {
  svf_out2 o = svf_tick2(c, s, x);
  return x - c.k * o.band - o.low;
}

// Linkwitz-Riley fourth-order halves on two lanes (sections a then b).
inline f64x2 lr4_low2(const svf_coeffs2 &c, svf_state2 &a, svf_state2 &b, f64x2 x) {
  return svf_low2(c, b, svf_low2(c, a, x));
}
inline f64x2 lr4_high2(const svf_coeffs2 &c, svf_state2 &a, svf_state2 &b, f64x2 x) {
  return svf_high2(c, b, svf_high2(c, a, x));
}
