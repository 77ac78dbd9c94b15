// Our own exp, log10, tanh, pow, sin, cos, tan and pow10: error bound against a long double
// reference on a spread of inputs, the vector forms equal to the scalar form
// bit for bit, and the results pinned by a hash so that every target must
// compute the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "dsp/det_math.h"
#include "tests/golden_corpus.h"

namespace {

// Every stride-th float of [lo, hi] (both signs as the range has them).
std::vector<float> spread(float lo, float hi, int count) {
  std::vector<float> v;
  auto bits = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  auto walk = [&](uint32_t from, uint32_t to) {
    const uint32_t stride = (to - from) / (uint32_t)count + 1;
    for (uint64_t b = from; b <= to; b += stride) {
      float f;
      uint32_t u = (uint32_t)b;
      std::memcpy(&f, &u, 4);
      v.push_back(f);
    }
  };
  if (hi >= 0.0f) walk(lo > 0.0f ? bits(lo) : 0u, bits(hi));
  if (lo < 0.0f) walk(hi < 0.0f ? bits(hi) : 0x80000001u, bits(lo));
  return v;
}

double ulps(long double got, long double ref, int mantissa_bits) {
  long double a = fabsl(ref);
  int e;
  frexpl(a == 0.0L ? 1e-300L : a, &e);
  long double ulp = ldexpl(1.0L, e - mantissa_bits);
  return (double)(fabsl(got - ref) / ulp);
}

struct float_case {
  const char *name;
  float lo, hi;
  float (*ours)(float);
  long double (*ref)(long double);
};

long double ref_pow10(long double x) { return powl(10.0L, x); }
const double PI_D = 3.14159265358979323846;
float det_pow10f(float x) { return det_powf(10.0f, x); }

const float_case FLOAT_CASES[] = {
    {"expf", -104.0f, 88.7f, det_expf, expl},
    {"log10f", 1e-38f, 3e38f, det_log10f, log10l},
    {"tanhf", -20.0f, 20.0f, det_tanhf, tanhl},
    {"powf 10^x", -5.0f, 5.0f, det_pow10f, ref_pow10},
};

TEST(DetMath, FloatFunctionsWithinHalfUlpAndAFraction) {
  for (const auto &c : FLOAT_CASES) {
    double worst = 0.0;
    float at = 0.0f;
    for (float x : spread(c.lo, c.hi, 20000)) {
      const long double ref = c.ref(x);
      if (fabsl(ref) < 1.2e-38L) continue;  // subnormal results have a coarser grid
      const double e = ulps(c.ours(x), ref, 24);
      if (!(e <= worst)) worst = e, at = x;
    }
    EXPECT_LE(worst, 0.501) << c.name << " at " << at;
  }
}

TEST(DetMath, DoubleFunctionsWithinOneUlp) {
  double worst_exp = 0.0, worst_log = 0.0;
  golden::lcg rng{99};
  for (int i = 0; i < 20000; ++i) {
    const double u = 0.5 * (rng.next() + 1.0);
    const double x = -700.0 + 1400.0 * u;
    worst_exp = std::max(worst_exp, ulps(det_exp(x), expl(x), 53));
    const double y = std::pow(10.0, -300.0 + 600.0 * u);
    worst_log = std::max(worst_log, ulps(det_log10(y), log10l(y), 53));
  }
  EXPECT_LE(worst_exp, 0.8);
  EXPECT_LE(worst_log, 0.6);
}

// The block-rate coefficient functions over the angles and levels the
// stages use (measured 0.53-0.56 ulp over 10^8 inputs each).
TEST(DetMath, TrigAndPow10WithinOneUlp) {
#if defined(_WIN32)
  // mingw-w64's sinl, cosl, tanl and powl are not accurate enough to serve
  // as the reference; the pinned results below hold the bits there.
  GTEST_SKIP() << "no accurate long double reference";
#endif
  const struct {
    const char *name;
    double lo, hi;
    double (*ours)(double);
    long double (*ref)(long double);
  } cases[] = {
      {"sin", 0.0, 64.0 * PI_D, det_sin, sinl},
      {"cos", 0.0, 64.0 * PI_D, det_cos, cosl},
      {"tan", 1e-9, 0.45 * PI_D, det_tan, tanl},
      {"pow10", -5.0, 5.0, det_pow10, ref_pow10},
  };
  for (const auto &c : cases) {
    double worst = 0.0;
    golden::lcg rng{11};
    for (int i = 0; i < 20000; ++i) {
      const double x = c.lo + (c.hi - c.lo) * 0.5 * (rng.next() + 1.0);
      worst = std::max(worst, ulps(c.ours(x), c.ref(x), 53));
    }
    EXPECT_LE(worst, 0.6) << c.name;
  }
}

TEST(DetMath, SpecialInputs) {
  const float inf = INFINITY;
  EXPECT_EQ(det_expf(0.0f), 1.0f);
  EXPECT_EQ(det_expf(-inf), 0.0f);
  EXPECT_EQ(det_expf(inf), inf);
  EXPECT_EQ(det_expf(89.0f), inf);
  EXPECT_TRUE(std::isnan(det_expf(NAN)));
  EXPECT_EQ(det_log10f(1.0f), 0.0f);
  EXPECT_EQ(det_log10f(1000.0f), 3.0f);
  EXPECT_EQ(det_log10f(0.0f), -inf);
  EXPECT_EQ(det_log10f(inf), inf);
  EXPECT_TRUE(std::isnan(det_log10f(-1.0f)));
  EXPECT_TRUE(std::isnan(det_log10f(NAN)));
  EXPECT_EQ(det_log10f(1.4e-45f), -44.8534698f);  // smallest subnormal
  EXPECT_EQ(det_tanhf(100.0f), 1.0f);
  EXPECT_EQ(det_tanhf(-100.0f), -1.0f);
  EXPECT_TRUE(std::signbit(det_tanhf(-0.0f)));
  EXPECT_TRUE(std::isnan(det_tanhf(NAN)));
  EXPECT_EQ(det_powf(10.0f, 2.0f), 100.0f);
  EXPECT_EQ(det_powf(4.0f, 0.0f), 1.0f);
  EXPECT_TRUE(std::isnan(det_powf(-2.0f, 2.0f)));
  EXPECT_EQ(det_exp(0.0), 1.0);
  EXPECT_EQ(det_exp(1000.0), HUGE_VAL);
  EXPECT_EQ(det_exp(-1000.0), 0.0);
  EXPECT_EQ(det_log10(1e-300), -300.0);
  EXPECT_EQ(det_log10(0.0), -HUGE_VAL);
  EXPECT_EQ(det_sin(0.0), 0.0);
  EXPECT_EQ(det_cos(0.0), 1.0);
  EXPECT_EQ(det_tan(0.0), 0.0);
  EXPECT_EQ(det_pow10(0.0), 1.0);
  EXPECT_EQ(det_pow10(2.0), 100.0);
  EXPECT_EQ(det_pow10(400.0), HUGE_VAL);
  EXPECT_EQ(det_pow10(-400.0), 0.0);
  EXPECT_TRUE(std::isnan(det_pow10(NAN)));
  EXPECT_TRUE(std::isnan(det_sin(NAN)));
  EXPECT_TRUE(std::isnan(det_cos(HUGE_VAL)));
}

// The N-lane form of function `which` (0 expf, 1 log10f, 2 tanhf) on N floats.
template <int N>
void lanes(int which, const float *in, float *out) {
  typename det::fvec<N>::f v, y;
  std::memcpy(&v, in, sizeof v);
  y = which == 0 ? det::expf_n<N>(v) : which == 1 ? det::log10f_n<N>(v) : det::tanhf_n<N>(v);
  std::memcpy(out, &y, sizeof y);
}

template <int N>
void expect_lanes_equal(const std::vector<float> &xs, int which, float (*sf)(float), const char *name) {
  for (size_t i = 0; i + N <= xs.size(); i += N) {
    float y[N];
    lanes<N>(which, &xs[i], y);
    for (int k = 0; k < N; ++k) {
      const float s = sf(xs[i + k]);
      ASSERT_EQ(std::memcmp(&y[k], &s, 4), 0) << name << " lane " << k << " of " << N << " at " << xs[i + k];
    }
  }
}

TEST(DetMath, VectorFormsEqualScalarForm) {
  for (int which = 0; which < 3; ++which) {
    const float_case &c = FLOAT_CASES[which];
    std::vector<float> xs = spread(c.lo, c.hi, 4000);
    xs.push_back(NAN);
    while (xs.size() % 8) xs.push_back(0.5f);
    expect_lanes_equal<4>(xs, which, c.ours, c.name);
    expect_lanes_equal<8>(xs, which, c.ours, c.name);
  }
}

// The bits of every function on a fixed spread of inputs: a change of a
// single result on any target changes the hash.
TEST(DetMath, ResultsPinned) {
  golden::fnv1a h;
  for (const auto &c : FLOAT_CASES)
    for (float x : spread(c.lo, c.hi, 5000)) h.f32(c.ours(x));
  for (float x : spread(-1.0f, 1.0f, 2000)) h.f32(det_powf(4.0f, x));
  golden::lcg rng{7};
  for (int i = 0; i < 5000; ++i) {
    const double u = 0.5 * (rng.next() + 1.0);
    h.f64(det_exp(-5.0 * u));
    h.f64(det_log10(std::ldexp(1.0 + u, (int)(80.0 * u) - 40)));
  }
  EXPECT_EQ(golden::hex(h.h), golden::hex(0x534d31ef9fb1c3daull));

  golden::fnv1a t;
  for (int i = 0; i < 5000; ++i) {
    const double u = 0.5 * (rng.next() + 1.0);
    t.f64(det_sin(64.0 * PI_D * u));
    t.f64(det_cos(64.0 * PI_D * u));
    t.f64(det_tan(0.45 * PI_D * u));
    t.f64(det_pow10(10.0 * u - 5.0));
  }
  EXPECT_EQ(golden::hex(t.h), golden::hex(0x341f5c40df25b01full)) << "sin, cos, tan, pow10";
}

}  // namespace
