// Our own exp, log10, tanh, pow, sin, cos and tan: the same bits on every
// target.
//
// Platform maths libraries round some results differently from each other,
// which made the output of the same settings differ between Linux, AArch64
// and Windows. These functions use plain IEEE double operations only (+, -,
// *, /, conversions and bit moves; the build disables contraction, so no FMA),
// so every target computes the same bits. Each function is one template over
// a vector of N doubles; the two-, four- and eight-lane forms run the same
// operations per lane, so every form gives the same bits as the scalar one
// (lane 0 of the two-lane form). Branches are selects.
//
// The single-precision functions evaluate in double and round once to float.
// Measured against the x87 long double functions (64-bit mantissa) over every
// float of the range (tools/det_math_check): largest error, and results that
// are not the reference rounded to nearest, ours and glibc 2.36's.
//   det_expf    [-104, 89]  2239889409 inputs  <= 0.5 ulp, 0 not nearest
//                                              (expf 170648 not nearest)
//   det_log10f  (0, inf)    2139095039 inputs  0.50000000 ulp, 1 not nearest
//                                              (log10f 2.06 ulp, 29787060)
//   det_tanhf   [-20, 20]   2202009601 inputs  0.49999999 ulp, 0 not nearest
//                                              (tanhf 2.19 ulp, 118674314)
//   det_powf    10^[-5, 5]  2168455169 inputs  0.50000000 ulp, 0 not nearest
//                                              (powf 0.502 ulp, 138911)
//               1000^[0, 1] 1065353217 inputs  0.50000000 ulp, 0 not nearest
//                                              (powf 0.502 ulp, 53769)
//               500, 400 and 20^[0, 1], 4^[-1, 1], every 7th float:
//                           760966585 inputs   <= 0.5 ulp, 0 not nearest
//                                              (powf 0.502 ulp, 36785)
// The double functions, over 10^8 random inputs each:
//   det_exp     -[1e-9, 5]  (the coefficients) 0.555 ulp (exp 0.507 ulp)
//   det_log10   [1e-300, 1e300]                0.537 ulp (log10 1.59 ulp)
//   det_sin     [0, 64 pi]                     0.540 ulp (sin 0.516 ulp)
//   det_cos     [0, 64 pi]                     0.539 ulp (cos 0.516 ulp)
//   det_tan     (0, 0.45 pi]                   0.528 ulp (tan 0.555 ulp)
//   det_pow10   [-5, 5]                        0.559 ulp (pow 0.509 ulp)
// Inputs outside a function's domain give what the C library gives (NaN,
// infinities, 0); det_powf takes a positive finite base.
// [any thread]
#pragma once
#include <cstdint>
#include <cstring>

#if !defined(__GNUC__) && !defined(__clang__)
#error "det_math.h needs the GCC/Clang vector extensions"
#endif

// Inlined everywhere, also into the functions compiled for the wide path.
#define DET_INLINE inline __attribute__((always_inline))

namespace det {

template <int N>
struct vec {
  typedef double d __attribute__((vector_size(8 * N)));
  typedef int64_t i __attribute__((vector_size(8 * N)));
  typedef uint64_t u __attribute__((vector_size(8 * N)));
};

template <class D>
DET_INLINE D splat(double x) {
  return D{} + x;
}

// Bits of each lane, and back.
template <int N>
DET_INLINE typename vec<N>::u bits(typename vec<N>::d x) {
  return (typename vec<N>::u)x;
}
template <int N>
DET_INLINE typename vec<N>::d from_bits(typename vec<N>::u b) {
  return (typename vec<N>::d)b;
}

// 0x1.8p52: adding and subtracting it rounds to the nearest integer (ties to
// even) for |x| < 2^51, and leaves that integer in the low bits.
constexpr double ROUND_MAGIC = 6755399441055744.0;
constexpr uint64_t ROUND_MAGIC_BITS = 0x4338000000000000ull;

// ln 2 in three parts: LN2_HI has its low 21 bits zero, so k * LN2_HI is
// exact for |k| < 2^21; LN2_HI + LN2_LO is ln 2 to about 107 bits.
constexpr double LN2_HI = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
constexpr double LN2_LO = 1.90821492927058770002e-10;  // 0x3dea39ef35793c76
constexpr double INV_LN2 = 1.44269504088896338700e+00;
// log10(2) in two parts (LOG10_2_HI with its low 21 bits zero), 1/ln(10) in two.
constexpr double LOG10_2_HI = 3.01029995663611771306e-01;  // 0x3fd34413509f6000
constexpr double LOG10_2_LO = 3.69423907715893078616e-13;  // 0x3d59fef311f12b36
constexpr double INV_LN10_HI = 4.34294481903251816668e-01;  // 0x3fdbcb7b1526e50e
constexpr double INV_LN10_LO = 1.098319650216765e-17;

// Exact product a * b = hi + lo without FMA (Veltkamp split, Dekker product).
template <class D>
DET_INLINE void two_prod(D a, D b, D &hi, D &lo) {
  const D split = splat<D>(134217729.0);  // 2^27 + 1
  D ta = a * split, tb = b * split;
  D ah = ta - (ta - a), bh = tb - (tb - b);
  D al = a - ah, bl = b - bh;
  hi = a * b;
  lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// a + b = sum + err exactly (Knuth's two-sum, any order of magnitude).
template <class D>
DET_INLINE D two_sum(D a, D b, D &err) {
  const D sum = a + b;
  const D bb = sum - a;
  err = (a - (sum - bb)) + (b - bb);
  return sum;
}

// (e^r - 1 - r - r^2/2) / r^3 = 1/6 + r/24 + ... + r^10/13! for |r| <= 0.35:
// Taylor terms up to r^13, truncation below 5e-18 relative to e^r.
template <class D>
DET_INLINE D exp_poly3(D r) {
  D p = splat<D>(1.0 / 6227020800.0);  // 1/13!
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  return p;
}
// e^r - 1 - r.
template <class D>
DET_INLINE D expm1_tail(D r) {
  return r * r * (0.5 + r * exp_poly3(r));
}

// e^x for x in [-745.2, 709.7] (limited to it first; NaN stays NaN):
// x = k ln 2 + r, |r| <= 0.35; e^x = 2^k (1 + r + tail(r)), with the rounding
// error of r carried into the sum. Results below 2^-1022 lose precision as
// subnormals would; the float functions never go there. PRECISE sums the
// leading terms exactly, for double results; without it the result is within
// about 0.8 ulp of double, far below what a float result can tell.
// WITH_LO adds a tiny x_lo to the argument: e^(x + x_lo).
template <int N, bool PRECISE, bool WITH_LO>
DET_INLINE typename vec<N>::d exp_core_lo(typename vec<N>::d x, typename vec<N>::d x_lo) {
  typedef typename vec<N>::d D;
  typedef typename vec<N>::u U;
  x = x > 709.78 ? splat<D>(709.78) : x;
  x = x < -745.2 ? splat<D>(-745.2) : x;
  const D t = x * INV_LN2 + ROUND_MAGIC;
  const D k = t - ROUND_MAGIC;
  const D hi = x - k * LN2_HI;  // exact: hi and x are within a factor 2 or k = 0
  const D lo = k * LN2_LO;
  const D r = hi - lo;
  const D r_err = (hi - r) - lo;
  D m;
  if constexpr (PRECISE) {
    // 1 + r + r^2/2 summed exactly (two-sums, r^2 as an exact product), then
    // the small terms: within about 0.51 ulp of double.
    D q, q_err;
    two_prod(r, r, q, q_err);
    q = q * 0.5;
    q_err = q_err * 0.5;
    const D a = 1.0 + r;
    const D a_err = (1.0 - (a - (a - 1.0))) + (r - (a - 1.0));
    const D b = a + q;
    const D b_err = (a - (b - (b - a))) + (q - (b - a));
    const D cubic = (r * r) * r * exp_poly3(r);
    D tail = ((a_err + b_err) + q_err) + (cubic + r_err + r_err * r);
    if constexpr (WITH_LO) tail = tail + (b + cubic) * x_lo;  // e^x_lo = 1 + x_lo for |x_lo| < 2^-40
    m = b + tail;
  } else {
    m = 1.0 + (r + (expm1_tail(r) + r_err));
  }
  if constexpr (WITH_LO && !PRECISE) m = m + m * x_lo;
  // 2^k in two factors, so that k down to -1075 stays representable.
  const U kb = bits<N>(t) - ROUND_MAGIC_BITS;  // k in two's complement
  const U k1 = (U)((typename vec<N>::i)kb >> 1);
  const U k2 = kb - k1;
  const D s1 = from_bits<N>((k1 + 1023) << 52);
  const D s2 = from_bits<N>((k2 + 1023) << 52);
  return m * s1 * s2;
}

template <int N, bool PRECISE = false>
DET_INLINE typename vec<N>::d exp_core(typename vec<N>::d x) {
  return exp_core_lo<N, PRECISE, false>(x, x);
}

// ln(x) for positive normal x as hi + lo (about 100 bits): x = 2^e m with m
// in [sqrt(2)/2, sqrt(2)); ln(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716;
// s carries its own rounding error, the series beyond s is evaluated in double
// (terms up to s^21, truncation below 3e-18).
template <int N>
DET_INLINE void log_parts(typename vec<N>::d x, typename vec<N>::d &e, typename vec<N>::d &hi, typename vec<N>::d &lo) {
  typedef typename vec<N>::d D;
  typedef typename vec<N>::u U;
  const U SQRT_HALF_BITS = (U{} + 0x3fe6a09e667f3bcdull);
  const U b = bits<N>(x) - SQRT_HALF_BITS;
  const U ebits = (U)((typename vec<N>::i)b >> 52);
  e = __builtin_convertvector((typename vec<N>::i)ebits, D);
  const D m = from_bits<N>((b & 0x000fffffffffffffull) + SQRT_HALF_BITS);
  const D f = m - 1.0;      // exact
  const D den = f + 2.0;
  const D den_err = f - (den - 2.0);  // den + den_err = f + 2 exactly
  const D s = f / den;
  D p, q;
  two_prod(s, den, p, q);
  const D s_err = (((f - p) - q) - s * den_err) / den;
  const D s2 = s * s;
  D poly = splat<D>(1.0 / 21.0);
  poly = poly * s2 + 1.0 / 19.0;
  poly = poly * s2 + 1.0 / 17.0;
  poly = poly * s2 + 1.0 / 15.0;
  poly = poly * s2 + 1.0 / 13.0;
  poly = poly * s2 + 1.0 / 11.0;
  poly = poly * s2 + 1.0 / 9.0;
  poly = poly * s2 + 1.0 / 7.0;
  poly = poly * s2 + 1.0 / 5.0;
  poly = poly * s2 + 1.0 / 3.0;
  hi = s + s;
  lo = 2.0 * s_err + 2.0 * (s * s2 * poly);
}

// log10(x) for positive finite normal x: e log10(2) + ln(m) / ln(10), summed
// with the parts' rounding errors carried.
template <int N>
DET_INLINE typename vec<N>::d log10_core(typename vec<N>::d x) {
  typedef typename vec<N>::d D;
  D e, hi, lo;
  log_parts<N>(x, e, hi, lo);
  D p, q;
  two_prod(hi, splat<D>(INV_LN10_HI), p, q);
  const D a = e * LOG10_2_HI;  // exact: e has at most 11 bits
  const D sum = a + p;
  const D sum_err = (a - (sum - (sum - a))) + (p - (sum - a));  // two-sum error
  const D small = q + hi * INV_LN10_LO + lo * INV_LN10_HI + e * LOG10_2_LO;
  return sum + (sum_err + small);
}

// ln(x) for positive finite normal x, for det_powf.
template <int N>
DET_INLINE typename vec<N>::d log_core(typename vec<N>::d x) {
  typedef typename vec<N>::d D;
  D e, hi, lo;
  log_parts<N>(x, e, hi, lo);
  const D a = e * LN2_HI;  // exact
  const D sum = a + hi;
  const D sum_err = (a - (sum - (sum - a))) + (hi - (sum - a));
  return sum + (sum_err + (lo + e * LN2_LO));
}

// Special inputs of the logarithms: 0 -> -inf, +inf -> +inf, negative or NaN
// -> NaN; subnormal doubles are scaled into the normal range first.
template <int N>
DET_INLINE typename vec<N>::d log10_any(typename vec<N>::d x) {
  typedef typename vec<N>::d D;
  const D xs = x < 2.2250738585072014e-308 ? x * 18014398509481984.0 : x;  // 2^54
  D y = log10_core<N>(xs > 0.0 ? xs : splat<D>(1.0));
  y = x < 2.2250738585072014e-308 ? y - 16.255619765854984 : y;  // 54 log10(2), rounded
  const double inf = __builtin_inf();
  y = x == inf ? splat<D>(inf) : y;
  y = x == 0.0 ? splat<D>(-inf) : y;
  y = x < 0.0 || x != x ? splat<D>(__builtin_nan("")) : y;
  return y;
}

// --- Trigonometry (block-rate coefficients; double results).

// pi/2 in three parts: PIO2_1 and PIO2_2 have 33 significant bits, so k times
// either is exact for |k| < 2^20; the three sum to pi/2 within 2^-120.
constexpr double PIO2_1 = 1.5707963267341256e+00;   // 0x1.921fb544p+0
constexpr double PIO2_2 = 6.077100506303966e-11;    // 0x1.0b4611a6p-34
constexpr double PIO2_3 = 2.0222662487959506e-21;   // 0x1.3198a2e037073p-69
constexpr double TWO_OVER_PI = 6.366197723675814e-01;

// x = k pi/2 + (r + r_lo) with |r| <= pi/4 (about), for |x| < 2^19; k as a
// double. The parts of pi/2 times k are exact; r carries the last rounding.
template <int N>
DET_INLINE void reduce_pio2(typename vec<N>::d x, typename vec<N>::d &k, typename vec<N>::d &r,
                            typename vec<N>::d &r_lo) {
  typedef typename vec<N>::d D;
  k = (x * TWO_OVER_PI + ROUND_MAGIC) - ROUND_MAGIC;
  const D a = x - k * PIO2_1;  // exact (Sterbenz, or k = 0)
  const D b = two_sum(a, -(k * PIO2_2), r_lo);
  D c_err;
  r = two_sum(b, -(k * PIO2_3), c_err);
  r_lo = r_lo + c_err;
}

// sin and cos of r + r_lo, |r| <= pi/4 + a little, each as hi + lo (about
// 2^-60 relative): Taylor terms up to r^21 and r^20 (truncation below 2^-70).
template <int N>
DET_INLINE void sincos_kernel(typename vec<N>::d r, typename vec<N>::d r_lo, typename vec<N>::d &s_hi,
                              typename vec<N>::d &s_lo, typename vec<N>::d &c_hi, typename vec<N>::d &c_lo) {
  typedef typename vec<N>::d D;
  D z, z_err;
  two_prod(r, r, z, z_err);
  // (sin r - r + r^3/6) / r^5 and (cos r - 1 + r^2/2 - r^4/24) / r^6.
  D sp = splat<D>(1.0 / 51090942171709440000.0);  // 1/21!
  sp = sp * z - 1.0 / 121645100408832000.0;
  sp = sp * z + 1.0 / 355687428096000.0;
  sp = sp * z - 1.0 / 1307674368000.0;
  sp = sp * z + 1.0 / 6227020800.0;
  sp = sp * z - 1.0 / 39916800.0;
  sp = sp * z + 1.0 / 362880.0;
  sp = sp * z - 1.0 / 5040.0;
  sp = sp * z + 1.0 / 120.0;
  D cp = splat<D>(1.0 / 2432902008176640000.0);  // 1/20!
  cp = cp * z - 1.0 / 6402373705728000.0;
  cp = cp * z + 1.0 / 20922789888000.0;
  cp = cp * z - 1.0 / 87178291200.0;
  cp = cp * z + 1.0 / 479001600.0;
  cp = cp * z - 1.0 / 3628800.0;
  cp = cp * z + 1.0 / 40320.0;
  cp = cp * z - 1.0 / 720.0;
  // r^3/6 as t + t_err (r^3 from exact products, the division corrected),
  // r - t summed exactly; sin(r + l) = sin r + l cos r, to first order in l.
  D p, p_err, h6, l6;
  two_prod(z, r, p, p_err);
  const D t = p / 6.0;
  two_prod(t, splat<D>(6.0), h6, l6);
  const D t_err = (((p - h6) - l6) + (p_err + z_err * r)) / 6.0;
  D d_err;
  s_hi = two_sum(r, -t, d_err);
  s_lo = (d_err - t_err) + ((z * z * r) * sp + r_lo * (1.0 - 0.5 * z));
  // 1 - z/2 + r^4/24 summed exactly (z/2 <= 0.31: 1 - z/2 and its error are
  // exact to form; r^4/24 as u + u_err like r^3/6), then the small terms;
  // cos(r + l) = cos r - l sin r.
  const D hz = 0.5 * z;
  const D c1 = 1.0 - hz;
  const D c1_err = ((1.0 - c1) - hz) - 0.5 * z_err;
  D zz, zz_err, h24, l24, c2_err;
  two_prod(z, z, zz, zz_err);
  const D u = zz / 24.0;
  two_prod(u, splat<D>(24.0), h24, l24);
  const D u_err = (((zz - h24) - l24) + (zz_err + 2.0 * z * z_err)) / 24.0;
  c_hi = two_sum(c1, u, c2_err);
  c_lo = (c1_err + c2_err + u_err) + ((zz * z) * cp - r * r_lo);
}

// Picks sin (SIN) or cos of x from the quadrant k mod 4, as hi + lo.
template <int N, bool SIN>
DET_INLINE void sincos_parts(typename vec<N>::d x, typename vec<N>::d &hi, typename vec<N>::d &lo) {
  typedef typename vec<N>::d D;
  typedef typename vec<N>::u U;
  D k, r, r_lo, s_hi, s_lo, c_hi, c_lo;
  reduce_pio2<N>(x, k, r, r_lo);
  sincos_kernel<N>(r, r_lo, s_hi, s_lo, c_hi, c_lo);
  const U q = (bits<N>(k + ROUND_MAGIC) + (SIN ? 0 : 1)) & 3;  // k mod 4 (two's complement), cos = sin(x + pi/2)
  const U odd = (U)((typename vec<N>::i)(q << 63) >> 63), neg = (U)((typename vec<N>::i)(q << 62) >> 63);
  const U sign = neg & 0x8000000000000000ull;
  hi = from_bits<N>(((bits<N>(s_hi) & ~odd) | (bits<N>(c_hi) & odd)) ^ sign);
  lo = from_bits<N>(((bits<N>(s_lo) & ~odd) | (bits<N>(c_lo) & odd)) ^ sign);
}

// e^(2y) - 1 for y in [0, 20]: the series near 0, e^x - 1 above.
template <int N>
DET_INLINE typename vec<N>::d expm1_nonneg(typename vec<N>::d w) {
  typedef typename vec<N>::d D;
  const D small = w + expm1_tail(w);
  const D large = exp_core<N>(w) - 1.0;
  return w < 0.34657359027997264 ? small : large;
}

// tanh in double for float-sized accuracy: (e^(2y) - 1) / (e^(2y) + 1), y = |x|
// limited to 20 (tanh(20) rounds to 1 in float).
template <int N>
DET_INLINE typename vec<N>::d tanh_core(typename vec<N>::d x) {
  typedef typename vec<N>::d D;
  D y = x < 0.0 ? -x : x;
  y = y > 20.0 ? splat<D>(20.0) : y;
  const D em = expm1_nonneg<N>(y + y);
  const D t = em / (em + 2.0);
  return from_bits<N>(bits<N>(t) | (bits<N>(x) & 0x8000000000000000ull));
}

// --- Lane conversions between floats and doubles.

template <int N>
struct fvec {
  typedef float f __attribute__((vector_size(4 * N)));
  typedef int32_t i __attribute__((vector_size(4 * N)));
  typedef uint32_t u __attribute__((vector_size(4 * N)));
};

template <int N>
DET_INLINE typename vec<N>::d widen(typename fvec<N>::f x) {
  return __builtin_convertvector(x, typename vec<N>::d);
}
template <int N>
DET_INLINE typename fvec<N>::f narrow(typename vec<N>::d x) {
  return __builtin_convertvector(x, typename fvec<N>::f);
}

// --- Single precision, N lanes at once.

template <int N>
DET_INLINE typename fvec<N>::f expf_n(typename fvec<N>::f x) {
  return narrow<N>(exp_core<N>(widen<N>(x)));
}
template <int N>
DET_INLINE typename fvec<N>::f log10f_n(typename fvec<N>::f x) {
  return narrow<N>(log10_any<N>(widen<N>(x)));
}
template <int N>
DET_INLINE typename fvec<N>::f tanhf_n(typename fvec<N>::f x) {
  typedef typename vec<N>::d D;
  const D w = widen<N>(x);
  const D t = tanh_core<N>(w);
  return narrow<N>(w != w ? w : t);
}

}  // namespace det

// --- Scalar forms: lane 0 of the two-lane forms (a one-double vector would
// live in MMX registers on x86-64 and upset the x87 state).

inline float det_expf(float x) { return det::expf_n<2>(det::fvec<2>::f{x, x})[0]; }
inline float det_log10f(float x) { return det::log10f_n<2>(det::fvec<2>::f{x, x})[0]; }
inline float det_tanhf(float x) { return det::tanhf_n<2>(det::fvec<2>::f{x, x})[0]; }
inline double det_exp(double x) {
  if (x > 709.782712893384) return __builtin_inf();
  if (x < -745.2) return 0.0;
  const double y = det::exp_core<2, true>(det::vec<2>::d{x, x})[0];
  return x != x ? x : y;
}
inline double det_log10(double x) { return det::log10_any<2>(det::vec<2>::d{x, x})[0]; }

// sin, cos and tan for |x| < 2^19 (the stages' angles lie within [0, 4 pi]);
// NaN for NaN or infinities.
inline double det_sin(double x) {
  det::vec<2>::d hi, lo;
  det::sincos_parts<2, true>(det::vec<2>::d{x, x}, hi, lo);
  return hi[0] + lo[0];
}
inline double det_cos(double x) {
  det::vec<2>::d hi, lo;
  det::sincos_parts<2, false>(det::vec<2>::d{x, x}, hi, lo);
  return hi[0] + lo[0];
}
// sin / cos from their hi + lo parts, the quotient corrected once.
inline double det_tan(double x) {
  det::vec<2>::d s_hi, s_lo, c_hi, c_lo;
  det::sincos_parts<2, true>(det::vec<2>::d{x, x}, s_hi, s_lo);
  det::sincos_parts<2, false>(det::vec<2>::d{x, x}, c_hi, c_lo);
  const double s = s_hi[0] + s_lo[0], s_err = s_lo[0] - (s - s_hi[0]);
  const double c = c_hi[0] + c_lo[0], c_err = c_lo[0] - (c - c_hi[0]);
  const double q = s / c;
  det::vec<2>::d p, p_err;
  det::two_prod(det::vec<2>::d{q, q}, det::vec<2>::d{c, c}, p, p_err);
  return q + (((s - p[0]) - p_err[0]) + s_err - q * c_err) / c;
}

// 10^x: e^(x ln 10) with the product x ln 10 carried exactly into the
// exponential. Above 308.25 infinity, below -323.3 zero.
inline double det_pow10(double x) {
  constexpr double LN10 = 2.302585092994046;        // 0x1.26bb1bbb55516p+1
  constexpr double LN10_LO = -2.1707562233822494e-16;  // ln 10 - LN10
  if (x != x) return x;
  if (x > 308.25) return __builtin_inf();
  if (x < -323.3) return 0.0;
  det::vec<2>::d hi, lo;
  det::two_prod(det::vec<2>::d{x, x}, det::vec<2>::d{LN10, LN10}, hi, lo);
  lo = lo + x * LN10_LO;
  return det::exp_core_lo<2, true, true>(hi, lo)[0];
}

// b^e for a positive finite base: e^(e ln b) in double, rounded once to
// float. e == 0 gives 1; a base that is not positive and finite gives NaN.
inline float det_powf(float b, float e) {
  if (e == 0.0f) return 1.0f;
  if (!(b > 0.0f) || b == __builtin_inff()) return __builtin_nanf("");
  const double lb = det::log_core<2>(det::vec<2>::d{(double)b, (double)b})[0];
  const double y = (double)e * lb;
  return (float)det::exp_core<2>(det::vec<2>::d{y, y})[0];
}
