// The dynamics stages' single-precision log10 and exp: error against a long
// double reference over their whole ranges, special inputs, every lane count
// equal to the scalar form, and the results pinned by a hash so that every
// target must compute the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/gain_math.h"
#include "tests/golden_corpus.h"

namespace {

// Every stride-th float of [lo, hi] (0 <= lo < hi, or lo < hi <= 0), with both ends.
std::vector<float> floats_between(float lo, float hi, int count) {
  if (hi <= 0.0f) {
    std::vector<float> v = floats_between(-hi, -lo, count);
    for (float &x : v) x = -x;
    return v;
  }
  auto bits = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  std::vector<float> v;
  const uint32_t from = bits(lo), to = bits(hi), step = (to - from) / (uint32_t)count + 1;
  for (uint64_t b = from; b <= to; b += step) {
    const uint32_t u = (uint32_t)b;
    float f;
    std::memcpy(&f, &u, 4);
    v.push_back(f);
  }
  v.push_back(hi);
  return v;
}

double ulps(float got, long double ref) {
  int e;
  frexpl(fabsl(ref), &e);
  return (double)(fabsl((long double)got - ref) / ldexpl(1.0L, e - 24));
}

TEST(GainMath, WithinTheirUlpBoundsOverTheirRanges) {
  const struct {
    const char *name;
    float lo, hi;
    float (*ours)(float);
    long double (*ref)(long double);
    double bound;  // measured 1.82, 1.90, 0.47, 0.94
  } cases[] = {
      {"log10 below 1", 1.17549435e-38f, 1.0f, gain_math::log10f, log10l, 2.0},
      {"log10 above 1", 1.0f, 3.4e38f, gain_math::log10f, log10l, 2.0},
      {"exp below 0", -87.3f, 0.0f, gain_math::expf, expl, 1.0},
      {"exp above 0", 0.0f, 88.7f, gain_math::expf, expl, 1.0},
  };
  for (const auto &c : cases) {
    double worst = 0.0;
    float at = 0.0f;
    for (float x : floats_between(c.lo, c.hi, 200000)) {
      const long double ref = c.ref(x);
      if (ref == 0.0L) continue;
      const double e = ulps(c.ours(x), ref);
      ASSERT_FALSE(std::isnan(e)) << c.name << " at " << x;
      if (e > worst) worst = e, at = x;
    }
    EXPECT_LE(worst, c.bound) << c.name << " at " << at;
  }
}

TEST(GainMath, SpecialInputs) {
  const float inf = INFINITY;
  EXPECT_EQ(gain_math::expf(0.0f), 1.0f);  // 0 dB is a gain of exactly 1
  EXPECT_EQ(gain_math::log10f(1.0f), 0.0f);
  EXPECT_EQ(gain_math::expf(-100.0f), 0.0f);
  EXPECT_EQ(gain_math::expf(-inf), 0.0f);
  EXPECT_EQ(gain_math::expf(89.0f), inf);
  EXPECT_EQ(gain_math::expf(inf), inf);
  EXPECT_TRUE(std::isnan(gain_math::expf(NAN)));
  for (float x : {0.0f, -1.0f, 1e-40f, inf, -inf, NAN}) EXPECT_TRUE(std::isnan(gain_math::log10f(x))) << x;
}

template <int N>
void expect_lanes_equal(const std::vector<float> &xs) {
  typedef typename gain_math::lanes<N>::f F;
  for (size_t i = 0; i + N <= xs.size(); i += N) {
    F v;
    std::memcpy(&v, &xs[i], sizeof v);
    const F l = gain_math::log10_n<N>(v), e = gain_math::exp_n<N>(v);
    for (int k = 0; k < N; ++k) {
      const float x = xs[i + (size_t)k];
      const float sl = gain_math::log10f(x), se = gain_math::expf(x), vl = l[k], ve = e[k];
      ASSERT_EQ(std::memcmp(&vl, &sl, 4), 0) << "log10 " << x << " in lane " << k << " of " << N;
      ASSERT_EQ(std::memcmp(&ve, &se, 4), 0) << "exp " << x << " in lane " << k << " of " << N;
    }
  }
}

TEST(GainMath, EveryLaneCountEqualsTheScalarForm) {
  std::vector<float> xs = floats_between(1e-3f, 1e4f, 8000);
  const std::vector<float> more = floats_between(-90.0f, -1e-6f, 4000);
  xs.insert(xs.end(), more.begin(), more.end());
  for (float x : {0.0f, NAN, INFINITY, 89.0f, 1.0f}) xs.push_back(x);
  while (xs.size() % 8) xs.push_back(0.5f);
  expect_lanes_equal<4>(xs);
  expect_lanes_equal<8>(xs);
}

// A change of a single result on any target changes the hash.
TEST(GainMath, ResultsPinned) {
  golden::fnv1a h;
  for (float x : floats_between(1e-30f, 1e30f, 20000)) h.f32(gain_math::log10f(x));
  for (float x : floats_between(-87.0f, 88.0f, 20000)) h.f32(gain_math::expf(x));
  EXPECT_EQ(golden::hex(h.h), golden::hex(0xf8b87eae41063f95ull));
}

}  // namespace
