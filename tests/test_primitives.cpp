// Shared DSP building blocks: smoother, SVF design limits, knee clipper,
// sanitiser and the coefficient refresh countdown.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/primitives.h"

namespace {

TEST(smoother, settles_exactly_and_holds_bit_exact) {
  param_smoother s;
  // 5 ms at 44100 Hz is 220.5 samples, so coef = 1 - exp(-1 / 220.5).
  smoother_init(s, 0.3, smoothing_coef(0.005, 44100.0f));
  EXPECT_DOUBLE_EQ(s.coef, 1.0 - std::exp(-1.0 / 220.5));
  for (int i = 0; i < 1000; ++i) smoother_step(s);
  // Stepping with current equal to target must leave current bit-exact.
  EXPECT_EQ(s.current, 0.3);  // target equal to current: no drift

  // A gap under 1e-6 makes the step snap exactly onto the target.
  s.target = 0.3 + 9e-7;  // already within 1e-6
  smoother_step(s);
  EXPECT_EQ(s.current, s.target);

  s.target = -1.0;
  int steps = 0;
  while (s.current != s.target && steps < 100000) {
    double before = s.target - s.current;
    smoother_step(s);
    ++steps;
    if (s.current != s.target) {
      // Each step cuts the remaining gap by the factor (1 - coef).
      ASSERT_NEAR(s.target - s.current, before * (1.0 - s.coef), 1e-15);
    }
  }
  // ln(1.3 / 1e-6) time constants of 220.5 samples.
  EXPECT_NEAR(steps, 220.5 * std::log(1.3e6), 2.0);
}

// A settled smoother may be used as a constant for a block: stepping it leaves
// current equal to the target bit for bit, whatever the sign of a zero.
TEST(smoother, settled_means_every_step_yields_the_target_bits) {
  const double coef = smoothing_coef(0.005, 44100.0f);
  const struct {
    double current, target;
    bool settled;
  } cases[] = {{0.3, 0.3, true},  {0.0, -0.0, true}, {-0.0, 0.0, true},         {1.0, 1.0 + 1e-12, false},
               {NAN, NAN, false}, {INFINITY, INFINITY, false}, {-2.5, -2.5, true}};
  for (const auto &c : cases) {
    param_smoother s{c.current, c.target, coef};
    EXPECT_EQ(smoother_settled(s), c.settled) << c.current << " " << c.target;
    if (!c.settled) continue;
    for (int i = 0; i < 3; ++i) {
      smoother_step(s);
      EXPECT_EQ(std::signbit(s.current), std::signbit(c.target));
      EXPECT_EQ(s.current, c.target);
    }
  }
}

TEST(refresh_due, advance_equals_repeated_calls) {
  // From every countdown value 0 to 15, advancing by n must match n single calls.
  for (int start = 0; start < 16; ++start) {
    for (int n = 0; n <= 40; ++n) {
      int stepped = start, jumped = start;
      for (int i = 0; i < n; ++i) refresh_due(stepped);
      refresh_advance(jumped, n);
      EXPECT_EQ(jumped, stepped) << start << " + " << n;
    }
  }
}

TEST(svf_design, frequency_and_rate_limits) {
  const float rate = 44100.0f;
  svf_coeffs a, b;
  // Frequencies are limited to 0.45 times the rate, so 30000 Hz at 44100 Hz designs the same
  // filter as 19845 Hz. a2 / a1 is tan(pi * f / rate).
  svf_design(a, 30000.0, SQRT2, rate);
  svf_design(b, 0.45 * 44100.0, SQRT2, rate);
  EXPECT_EQ(a.a1, b.a1);
  EXPECT_EQ(a.a3, b.a3);
  EXPECT_NEAR(a.a2 / a.a1, std::tan(PI * 19845.0 / 44100.0), 1e-12);

  svf_design(a, 1000.0, 0.5, rate);
  // The damping k is stored exactly as given.
  EXPECT_EQ(a.k, 0.5);
  EXPECT_NEAR(a.a2 / a.a1, std::tan(PI * 1000.0 / 44100.0), 1e-15);

  // Below about 2.3 Hz the limited frequency drops under 1 Hz: angle pi / rate.
  const float tiny = 2.2f;
  svf_design(a, 100.0, SQRT2, tiny);
  EXPECT_NEAR(a.a2 / a.a1, std::tan(PI / (double)tiny), 1e-9);
  // 0.25 Hz is raised to the 1 Hz floor.
  svf_design(a, 0.25, SQRT2, rate);  // under 1 Hz at a normal rate as well
  EXPECT_NEAR(a.a2 / a.a1, std::tan(PI / 44100.0), 1e-18);
}

TEST(tanh_knee_clip, unchanged_to_the_knee_continuous_and_bounded) {
  const struct {
    float knee, span;
  } users[] = {{0.9885531f, 0.011446893f}, {0.5011872f, 0.4988128f}};
  for (const auto &u : users) {
    // Inputs at or inside the knee must come out bit-identical.
    EXPECT_EQ(tanh_knee_clip(u.knee, u.knee, u.span), u.knee);
    EXPECT_EQ(tanh_knee_clip(-u.knee, u.knee, u.span), -u.knee);
    EXPECT_EQ(tanh_knee_clip(0.25f * u.knee, u.knee, u.span), 0.25f * u.knee);
    float above = std::nextafter(u.knee, 2.0f);
    EXPECT_NEAR(tanh_knee_clip(above, u.knee, u.span), u.knee, 1e-6f);
    // Slope 1 just above the knee, flattening further up.
    float d = 1e-3f * u.span;
    EXPECT_NEAR((tanh_knee_clip(u.knee + d, u.knee, u.span) - u.knee) / d, 1.0f, 1e-2f);
    for (float x : {1.0f, 2.0f, 10.0f, 1e6f}) {
      float y = tanh_knee_clip(x, u.knee, u.span);
      EXPECT_LE(y, 1.0f) << x;
      EXPECT_GT(y, u.knee) << x;
      // The curve must be odd, and every output must stay above the knee and at or below 1.
      EXPECT_EQ(tanh_knee_clip(-x, u.knee, u.span), -y) << x;
    }
    EXPECT_NEAR(tanh_knee_clip(1e6f, u.knee, u.span), 1.0f, 1e-6f);
  }
}

TEST(sanitize_sample, replaces_nan_and_huge_values_only) {
  const struct {
    float in, out;
  } cases[] = {{NAN, 0.0f},          {INFINITY, 0.0f},        {-INFINITY, 0.0f}, {1.5e6f, 0.0f},
               {-1000001.0f, 0.0f},  {1000000.0f, 1000000.0f}, {-0.75f, -0.75f},  {3.0f, 3.0f}};
  // NaN, infinities and magnitudes above 1e6 become 0. Exactly 1e6 and ordinary values pass
  // unchanged.
  for (const auto &c : cases) EXPECT_EQ(sanitize_sample(c.in), c.out) << c.in;
}

TEST(refresh_due, first_call_then_every_sixteenth) {
  int countdown = 0;
  int due = 0, first_after = -1;
  for (int i = 0; i < 64; ++i) {
    // A countdown starting at 0 fires on the first call and then every 16th call, at 0, 16, 32 and
    // 48: four times in 64 calls.
    if (refresh_due(countdown)) {
      EXPECT_EQ(i % 16, 0) << i;
      if (i > 0 && first_after < 0) first_after = i;
      ++due;
    }
  }
  EXPECT_EQ(due, 4);
  EXPECT_EQ(first_after, 16);
}

TEST(decibels, single_precision_and_exponential_forms_agree) {
  const float dbs[] = {-96.0f, -26.0f, -6.0206f, 0.0f, 3.0f, 6.0f, 18.0f};
  for (float db : dbs) {
    float g = db_to_gain(db);
    // db_to_gain must stay within 2e-6 of the double-precision result, relative to the gain. The
    // fast form must stay within 4e-6 of db_to_gain.
    EXPECT_NEAR(g, std::pow(10.0, db / 20.0), 2e-6 * g) << db;
    EXPECT_NEAR(db_to_gain_fast(db), g, 4e-6f * g) << db;
  }
  EXPECT_EQ(db_to_gain(0.0f), 1.0f);
}

}  // namespace
