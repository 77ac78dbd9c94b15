// Input stages: gain, phase, width, balance and bass mono, measured on signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dsp/input_stages.h"
#include "dsp_signal.h"

using namespace dsp_test;

namespace {

// Each case checks the linear target that gain_set derives from decibels. -96 dB, anything lower
// and NaN give a target of exactly 0, 0 dB gives 1, and +6 dB gives 10^0.3 ≈ 1.995, computed in
// float as the stage is expected to. Afterwards the last target (+6 dB) is left pending, so
// processing shows the ramp up from the initial unity gain.
TEST(gain_stage, targets_and_ramp) {
  gain_stage g;
  gain_init(&g, RATE);
  // A fresh stage starts at unity gain, so the ramp below starts from 1.0.
  EXPECT_EQ(g.gain.current, 1.0);
  const struct {
    float db;
    double target;
  } cases[] = {{-96.0f, 0.0}, {-150.0f, 0.0}, {NAN, 0.0}, {0.0f, 1.0}, {6.0f, (double)powf(10.0f, 0.3f)}};
  for (const auto &c : cases) {
    gain_set(&g, c.db);
    EXPECT_EQ(g.gain.target, c.target) << c.db;
  }
  // 6 dB target: ramps with a 5 ms time constant, then lands exactly.
  std::vector<float> l(4410, 0.25f), r(4410, -0.5f);
  run_blocks([&](float *a, float *b, int n) { gain_process(&g, a, b, n); }, l, r);
  double coef = smoothing_coef(0.005, RATE);
  // The first output already has one smoother step applied: current = 1 + (target - 1) * coef. So
  // the smoother steps before the sample is multiplied.
  EXPECT_NEAR(l[0], 0.25 * (1.0 + (g.gain.target - 1.0) * coef), 1e-7);
  // Sample 220 is the 221st step, so the remaining distance is (target - 1) * (1 - coef)^221.
  EXPECT_NEAR(l[220], 0.25 * (g.gain.target - (g.gain.target - 1.0) * std::pow(1.0 - coef, 221)), 1e-6);
  // After 4410 samples the smoother has snapped exactly onto the target, so the last samples are
  // plain float products.
  EXPECT_EQ(g.gain.current, g.gain.target);
  EXPECT_EQ(l.back(), 0.25f * (float)g.gain.target);
  EXPECT_EQ(r.back(), -0.5f * (float)g.gain.target);
}

TEST(phase_stage, inversion_ramps_through_zero_on_both_channels) {
  phase_stage p;
  phase_init(&p, RATE);
  // Inversion is requested here, but the polarity value ramps from +1 to -1 and does not flip
  // instantly.
  phase_set(&p, true);
  std::vector<float> l(882, 1.0f), r(882, 1.0f);
  run_blocks([&](float *a, float *b, int n) { phase_process(&p, a, b, n); }, l, r);
  double coef = smoothing_coef(0.0007, RATE);
  EXPECT_GT(l[0], 0.9f);  // no instantaneous flip
  // 0.7 ms is 30.87 samples: one time constant after the toggle.
  EXPECT_NEAR(l[30], 1.0 - 2.0 * (1.0 - std::pow(1.0 - coef, 31)), 1e-6);
  // This cross-checks against a continuous exponential whose time constant is 30.87 samples,
  // 0.0007 times the rate.
  EXPECT_NEAR(l[30], 1.0 - 2.0 * (1.0 - std::exp(-31.0 / 30.87)), 2e-3);
  // Both channels get equal input and must come out bit-identical, so one polarity value drives
  // both.
  for (size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], r[i]) << i;
  EXPECT_EQ(l.back(), -1.0f);
  phase_set(&p, false);
  // Reset jumps the polarity straight to its new target of +1.
  phase_reset(&p);
  EXPECT_EQ(p.polarity.current, 1.0);
}

TEST(width_stage, clamps_and_mid_side) {
  std::vector<float> in_l = sine(300.0, 512, 0.6), in_r = sine(700.0, 512, 0.3);
  const struct {
    float width;
    float side_scale;
  } cases[] = {{1.5f, 1.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {-0.2f, 0.0f}};
  for (const auto &c : cases) {
    width_stage w;
    width_init(&w, RATE);
    width_set(&w, c.width);
    // Resetting applies the width from sample 0 with no ramp, which makes the exact comparison
    // below possible.
    width_reset(&w);
    std::vector<float> l = in_l, r = in_r;
    run_blocks([&](float *a, float *b, int n) { width_process(&w, a, b, n); }, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
      // The expected value is built in float from mid and side. The ASSERT_EQ checks demand these
      // exact bits, not just a close value.
      float mid = (in_l[i] + in_r[i]) * 0.5f, side = (in_l[i] - in_r[i]) * 0.5f * c.side_scale;
      ASSERT_EQ(l[i], mid + side) << c.width << " " << i;
      ASSERT_EQ(r[i], mid - side) << c.width << " " << i;
    }
    // At width 1, mid plus side rebuilds the input to within float rounding.
    if (c.side_scale == 1.0f) {
      for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], in_l[i], 1e-7);
    }
    // At width 0 only mid remains, so both channels must be equal.
    if (c.side_scale == 0.0f) {
      EXPECT_EQ(l, r);
    }
  }
}

TEST(balance_stage, linear_law_and_far_ends) {
  const struct {
    float position, left, right;
  } cases[] = {{-2.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}, {-0.5f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f},
               {0.25f, 0.75f, 1.0f}, {1.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 1.0f}};
  for (const auto &c : cases) {
    balance_stage b;
    balance_init(&b, RATE);
    balance_set(&b, c.position);
    balance_reset(&b);
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    run_blocks([&](float *x, float *y, int n) { balance_process(&b, x, y, n); }, l, r);
    EXPECT_EQ(l.back(), 0.5f * c.left) << c.position;
    EXPECT_EQ(r.back(), -0.5f * c.right) << c.position;
  }
}

struct bass_mono_fixture : ::testing::Test {
  bass_mono_stage s;
  void SetUp() override { bass_mono_init(&s, RATE); }
  // Output amplitude of each channel for a tone fed as mid (same on both) or side (opposite).
  void tone(double freq, bool side, double &out_l, double &out_r) {
    int n = 22050;
    std::vector<float> l = sine(freq, n), r = l;
    if (side)
      for (float &x : r) x = -x;
    run_blocks([&](float *a, float *b, int k) { bass_mono_process(&s, a, b, k); }, l, r);
    // Dividing by 0.5 turns the measured amplitude into a gain relative to the input tone, so 0 dB
    // means unchanged.
    out_l = tone_amplitude(l, freq, 11025) / 0.5;
    out_r = tone_amplitude(r, freq, 11025) / 0.5;
  }
};

TEST_F(bass_mono_fixture, mono_input_is_flat_and_side_is_removed_below_crossover) {
  bass_mono_set(&s, 120.0f);
  bass_mono_reset(&s);
  for (double f : {30.0, 80.0, 120.0, 200.0, 1000.0, 5000.0, 15000.0}) {
    double l, r;
    tone(f, false, l, r);
    // A mono tone passes unchanged within 0.001 dB at every frequency, crossover included.
    EXPECT_NEAR(to_db(l), 0.0, 0.001) << f;
    EXPECT_NEAR(to_db(r), 0.0, 0.001) << f;
  }
  double l, r;
  tone(30.0, true, l, r);  // two octaves below: LR4 high-pass skirt only
  EXPECT_LT(to_db(l), -45.0);
  tone(120.0, true, l, r);  // at the crossover the high branch is at -6 dB
  EXPECT_NEAR(to_db(l), -6.02, 0.05);
  tone(5000.0, true, l, r);
  // Well above the crossover, side passes at full level on both channels.
  EXPECT_NEAR(to_db(l), 0.0, 0.01);
  EXPECT_NEAR(to_db(r), 0.0, 0.01);
}

TEST_F(bass_mono_fixture, frequency_clamped_and_glides_in_16_sample_steps) {
  bass_mono_set(&s, 5.0f);
  // Frequencies are clamped to the range 20 to 1000 Hz.
  EXPECT_EQ(s.freq.target, 20.0);
  bass_mono_set(&s, 2000.0f);
  EXPECT_EQ(s.freq.target, 1000.0);
  bass_mono_set(&s, 300.0f);
  EXPECT_EQ(s.freq.target, 300.0);

  // The first sample computes from the loop; after that, a refresh every 16th sample.
  float l = 0, r = 0;
  // Changes in a1 show when the filter was redesigned.
  double last = s.coeffs.a1;
  std::vector<int> changes;
  for (int i = 0; i < 200; ++i) {
    // Feeding one sample per call makes the refresh timing visible sample by sample.
    bass_mono_process(&s, &l, &r, 1);
    if (s.coeffs.a1 != last) changes.push_back(i);
    last = s.coeffs.a1;
  }
  // At least 10 redesigns in 200 samples show the frequency gliding from 120 Hz toward 300 Hz
  // rather than jumping once.
  ASSERT_GE(changes.size(), 10u);
  for (int i : changes) EXPECT_EQ(i % 16, 0) << i;
  EXPECT_EQ(changes[0], 16);  // sample 0 still designs for 120 Hz, the value before its step
}

}  // namespace
