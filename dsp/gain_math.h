// Single-precision log10 and exp for the gain laws inside sample loops: range
// reduction by the exponent bits and a short polynomial, a dozen float
// operations per value (dsp/det_math.h rounds every result correctly, through
// double, at several times the cost). Accuracy, checked in the tests: log10
// within 2 ulp for positive normal x, exp within 1 ulp for results from
// 2^-126 to the largest float.
//
// Plain IEEE float arithmetic with contraction off and no library call, so
// every lane count, the scalar forms and every target give the same bits.
// [any thread]
#pragma once
#include <cstdint>
#include <cstring>

#include "dsp/det_math.h"

namespace gain_math {

// Float lanes and their 32-bit integer twins.
template <int N>
using lanes = det::fvec<N>;

template <int N>
DET_INLINE typename lanes<N>::i float_bits(typename lanes<N>::f x) {
  typename lanes<N>::i b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
template <int N>
DET_INLINE typename lanes<N>::f bits_float(typename lanes<N>::i b) {
  typename lanes<N>::f x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

constexpr float SMALLEST_NORMAL = 1.17549435e-38f;
constexpr float LARGEST = 3.40282347e+38f;
constexpr float LOG10_E = 0.434294481903251828f;

// log10 x for positive normal x: x = 2^e m with m in [sqrt(1/2), sqrt(2)),
// ln m = f - f^2/2 + f^3 P(f) for f = m - 1 (exact), e ln 2 added in two
// parts. Any other x (0, negative, subnormal, infinite, NaN) gives NaN.
template <int N>
DET_INLINE typename lanes<N>::f log10_n(typename lanes<N>::f x) {
  typedef typename lanes<N>::f F;
  typedef typename lanes<N>::i I;
  typedef typename lanes<N>::u U;
  const I sqrt_half = I{} + 0x3f3504f3;
  // Unsigned, so that any bits (a negative x's too) subtract without overflow.
  const I t = (I)((U)float_bits<N>(x) - (U)sqrt_half);
  const F e = __builtin_convertvector(t >> 23, F);
  const F f = bits_float<N>((t & 0x007fffff) + sqrt_half) - 1.0f;
  const F z = f * f;
  F p = F{} + 7.0376836292e-2f;
  p = p * f - 1.1514610310e-1f;
  p = p * f + 1.1676998740e-1f;
  p = p * f - 1.2420140846e-1f;
  p = p * f + 1.4249322787e-1f;
  p = p * f - 1.6668057665e-1f;
  p = p * f + 2.0000714765e-1f;
  p = p * f - 2.4999993993e-1f;
  p = p * f + 3.3333331174e-1f;
  F y = p * f * z;
  y = y + e * -2.12194440e-4f;
  y = y - 0.5f * z;
  F ln = f + y;
  ln = ln + e * 0.693359375f;
  const F r = ln * LOG10_E;
  return ((x >= SMALLEST_NORMAL) & (x <= LARGEST)) ? r : F{} + __builtin_nanf("");
}

// e^x: x = k ln 2 + r (k rounded to nearest, ln 2 in two parts), e^r =
// 1 + r + r^2 Q(r), times 2^k in two factors. Below -87.3 (results under
// 2^-126) it gives 0, above 88.7 infinity; NaN gives NaN.
template <int N>
DET_INLINE typename lanes<N>::f exp_n(typename lanes<N>::f x) {
  typedef typename lanes<N>::f F;
  typedef typename lanes<N>::i I;
  const F nan_free = x == x ? x : F{};
  F a = nan_free > 88.72283f ? F{} + 88.72283f : nan_free;
  a = a < -87.33654f ? F{} - 87.33654f : a;
  const F k = (a * 1.44269504088896341f + 12582912.0f) - 12582912.0f;  // round to nearest
  F r = a - k * 0.693359375f;
  r = r - k * -2.12194440e-4f;
  const F z = r * r;
  F q = F{} + 1.9875691500e-4f;
  q = q * r + 1.3981999507e-3f;
  q = q * r + 8.3334519073e-3f;
  q = q * r + 4.1665795894e-2f;
  q = q * r + 1.6666665459e-1f;
  q = q * r + 5.0000001201e-1f;
  const F m = q * z + r + 1.0f;
  const I ki = __builtin_convertvector(k, I);
  const I k1 = ki >> 1, k2 = ki - k1;
  F y = m * bits_float<N>((k1 + 127) << 23) * bits_float<N>((k2 + 127) << 23);
  y = x < -87.33654f ? F{} : y;
  y = x > 88.72283f ? F{} + __builtin_inff() : y;
  return x == x ? y : x;
}

// Scalar forms: lane 0 of the four-lane forms.
inline float log10f(float x) { return log10_n<4>(lanes<4>::f{x, x, x, x})[0]; }
inline float expf(float x) { return exp_n<4>(lanes<4>::f{x, x, x, x})[0]; }

}  // namespace gain_math
