// Two-lane double vector for stereo pairs: lane 0 left, lane 1 right.
//
// With GCC or Clang this is a vector-extension type (SSE2 on x86-64, NEON on
// AArch64, plain code where the target has neither); other compilers get a
// two-double record with the same operators. Each lane is ordinary IEEE double
// arithmetic, and the build disables floating-point contraction, so a two-lane
// computation gives exactly the bits of the same scalar operations done per
// channel. [audio-thread]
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
inline f64x2 operator*(double a, f64x2 b) { return f64x2{{a * b.v[0], a * b.v[1]}}; }
#endif

inline f64x2 f64x2_splat(double x) { return f64x2_make(x, x); }
inline double f64x2_left(f64x2 v) { return v[0]; }
inline double f64x2_right(f64x2 v) { return v[1]; }

// SVF section of both channels (the section itself is in dsp/primitives.h).
typedef svf_state_of<f64x2> svf_state2;
typedef svf_coeffs_of<f64x2> svf_coeffs2;
typedef svf_out_of<f64x2> svf_out2;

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
