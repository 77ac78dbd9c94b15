// Low-pass and high-pass filters: Butterworth responses, resonance, curve changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dsp/filter_stage.h"
#include "dsp_signal.h"

using namespace dsp_test;

namespace {

// LOWPASS and HIGHPASS are filter types for filter_init. BRICK is a curve index, the last of the
// FILTER_CURVES curves.
enum { LOWPASS = 0, HIGHPASS = 1, BRICK = 5 };

// filter_reset after filter_set makes the requested curve active from sample 0. The curve-change
// test relies on this when it compares against stages built here.
filter_stage make_filter(int type, int curve, float cut, float res) {
  filter_stage s;
  filter_init(&s, type, RATE);
  filter_set(&s, curve, cut, res);
  filter_reset(&s);
  return s;
}

// Cutoff position for a frequency, and the frequency that position really gives.
float position_for(double hz) { return (float)(std::log(hz / 20.0) / std::log(1000.0)); }

// The tone has amplitude 0.5 and is measured on the left channel only. The right is fed a
// separately built sine and is not checked.
double tone_db(filter_stage s, double freq) {
  int n = 22050;
  std::vector<float> l = sine(freq, n), r = sine(freq, n, 0.5, 1.0);
  run_blocks([&](float *a, float *b, int k) { filter_process(&s, a, b, k); }, l, r);
  return to_db(tone_amplitude(l, freq, 11025) / 0.5);
}

// Magnitude of a bilinear-transformed Butterworth of 2N poles.
double butterworth_db(int type, int sections, double fc, double f) {
  // Prewarped frequency ratio of the bilinear transform, inverted for high-pass. |H|² =
  // 1/(1+x^(4N)) for N second-order sections, so x = 1 (f = fc) gives -10·log10(2) = -3.0103 dB on
  // any curve.
  double x = std::tan(M_PI * f / RATE) / std::tan(M_PI * fc / RATE);
  if (type == HIGHPASS) x = 1.0 / x;
  return -10.0 * std::log10(1.0 + std::pow(x, 4.0 * sections));
}

TEST(filter_stage, butterworth_q_table) {
  filter_stage s;
  filter_init(&s, LOWPASS, RATE);
  const struct {
    int curve, section;
    double q;
  } cases[] = {{0, 0, 0.70711}, {1, 0, 1.30656}, {1, 1, 0.54120}, {3, 0, 2.56292}, {3, 1, 0.89998},
               {3, 2, 0.60134}, {3, 3, 0.50980}, {5, 0, 10.1900}, {5, 15, 0.50060}};
  // Curve 0 is a single section with Q = 1/√2. Curve 1 holds the two Q values of a fourth-order
  // Butterworth, and curve 5 reaches section 15, i.e. 16 sections.
  for (const auto &c : cases) EXPECT_NEAR(s.q_table[c.curve][c.section], c.q, 1e-4) << c.curve << "/" << c.section;
  // 441 and 1103 samples at 44.1 kHz, and 480 and 1200 at 48 kHz: settling is 10 ms and the fade
  // is 25 ms of the rate (1102.5 rounded up).
  EXPECT_EQ(s.settle_samples, 441);
  EXPECT_EQ(s.fade_samples, 1103);
  filter_stage t;
  filter_init(&t, HIGHPASS, 48000.0f);
  EXPECT_EQ(t.settle_samples, 480);
  EXPECT_EQ(t.fade_samples, 1200);
  EXPECT_EQ(s.cut.current, 1.0);  // both start fully open
  EXPECT_EQ(t.cut.current, 0.0);
}

TEST(filter_stage, settings_are_clamped) {
  filter_stage s;
  filter_init(&s, LOWPASS, RATE);
  // The curve is clamped to 0..5, cutoff and resonance to 0..1, and a NaN cutoff lands at 0.
  filter_set(&s, 7, 1.5f, -0.5f);
  EXPECT_EQ(s.requested_curve, 5);
  EXPECT_EQ(s.cut.target, 1.0);
  EXPECT_EQ(s.res.target, 0.0);
  filter_set(&s, -1, NAN, 2.0f);
  EXPECT_EQ(s.requested_curve, 0);
  EXPECT_EQ(s.cut.target, 0.0);
  EXPECT_EQ(s.res.target, 1.0);
}

TEST(filter_stage, minus_3_db_at_cutoff_for_every_curve) {
  float p = position_for(1000.0);
  // The cutoff is taken from filter_cutoff_hz because the float position does not give exactly
  // 1000 Hz.
  double fc = filter_cutoff_hz(p);
  for (int type : {LOWPASS, HIGHPASS}) {
    for (int curve = 0; curve < FILTER_CURVES; ++curve) {
      filter_stage s = make_filter(type, curve, p, 0.0f);
      EXPECT_NEAR(tone_db(s, fc), -3.0103, 0.005) << type << " curve " << curve;
      double away = type == LOWPASS ? fc * 1.3 : fc / 1.3;
      EXPECT_NEAR(tone_db(s, away), butterworth_db(type, filter_curve_sections[curve], fc, away), 0.01)
          << type << " curve " << curve;
    }
  }
}

TEST(filter_stage, stopband_slope_per_octave) {
  float p = position_for(2000.0);
  double fc = filter_cutoff_hz(p);
  // 12 dB per octave per second-order section. The curves therefore hold 1, 2, 3, 4, 8 and 16
  // sections.
  const double slope[FILTER_CURVES] = {12, 24, 36, 48, 96, 192};
  for (int curve = 0; curve < FILTER_CURVES; ++curve) {
    int n = filter_curve_sections[curve];
    // Measure an octave below fc / 2, or two points 0.415 octave apart for BRICK,
    // whose second octave lies under the precision of the arithmetic.
    double f1 = curve == BRICK ? fc / 1.5 : fc / 2, f2 = curve == BRICK ? fc / 2 : fc / 4;
    filter_stage s = make_filter(HIGHPASS, curve, p, 0.0f);
    double a1 = tone_db(s, f1), a2 = tone_db(s, f2);
    EXPECT_NEAR(a1, butterworth_db(HIGHPASS, n, fc, f1), 0.05) << curve;
    EXPECT_NEAR(a2, butterworth_db(HIGHPASS, n, fc, f2), 0.05) << curve;
    // The ratio is 2 (one octave) for most curves, and for BRICK (fc/1.5)/(fc/2) = 4/3, which is
    // 0.415 octave.
    double per_octave = (a1 - a2) / std::log2(f1 / f2);
    EXPECT_NEAR(per_octave, slope[curve], 0.03 * slope[curve]) << curve;
  }
}

TEST(filter_stage, resonance_raises_q_of_section_zero) {
  float p = position_for(1000.0);
  double fc = filter_cutoff_hz(p);
  filter_stage s = make_filter(LOWPASS, 0, p, 0.0f);
  float l = 0, r = 0;
  // One processed sample fills active_coeffs, whose k is read as 1/Q.
  filter_process(&s, &l, &r, 1);
  EXPECT_NEAR(1.0 / s.active_coeffs[0].k, 0.70711, 1e-5);
  filter_stage t = make_filter(LOWPASS, 0, p, 1.0f);
  filter_process(&t, &l, &r, 1);
  EXPECT_NEAR(1.0 / t.active_coeffs[0].k, 5.6168, 1e-3);
  EXPECT_NEAR(tone_db(make_filter(LOWPASS, 0, p, 1.0f), fc), to_db(5.6168), 0.01);  // |H(fc)| = Q

  filter_stage u = make_filter(HIGHPASS, 3, p, 1.0f);
  filter_process(&u, &l, &r, 1);
  // Full resonance multiplies section 0's Q by 7.9433 (5.6168 / 0.70711, i.e. +18 dB) on any
  // curve, while section 1 keeps its Butterworth Q.
  EXPECT_NEAR(1.0 / u.active_coeffs[0].k, 2.56292 * 7.9433, 1e-3);
  EXPECT_NEAR(1.0 / u.active_coeffs[1].k, 0.89998, 1e-5);
}

TEST(filter_stage, open_positions) {
  // Low-pass at 1.0: 20 kHz, limited to 0.45 x rate = 19845 Hz.
  filter_stage s = make_filter(LOWPASS, 0, 1.0f, 0.0f);
  float l = 0, r = 0;
  filter_process(&s, &l, &r, 1);
  // Section 0's a2/a1 is checked against the prewarped tan(π·fc/rate) at the clamped 19845 Hz.
  EXPECT_NEAR(s.active_coeffs[0].a2 / s.active_coeffs[0].a1, std::tan(M_PI * 19845.0 / 44100.0), 1e-9);
  // High-pass at 0 (20 Hz) passes 1 kHz at unity on every curve.
  for (int curve = 0; curve < FILTER_CURVES; ++curve)
    EXPECT_NEAR(tone_db(make_filter(HIGHPASS, curve, 0.0f, 0.0f), 1000.0), 0.0, 0.001) << curve;
}

// Sample-by-sample runner recording the curve bookkeeping.
struct change_fixture : ::testing::Test {
  filter_stage s = make_filter(LOWPASS, 0, 0.5f, 0.2f);
  int t = 0;
  // Feeds a constant 0.1/-0.1 one sample per call, with t counting samples across calls.
  void step(int count) {
    for (int i = 0; i < count; ++i, ++t) {
      float l = 0.1f, r = -0.1f;
      filter_process(&s, &l, &r, 1);
    }
  }
  // Samples until active_curve becomes `curve`.
  int until_active(int curve, int limit = 10000) {
    // Returns the samples stepped until the curve is active, or `limit` if it never becomes so.
    int start = t;
    while (s.active_curve != curve && t - start < limit) step(1);
    return t - start;
  }
};

TEST_F(change_fixture, back_to_active_curve_while_settling_cancels) {
  filter_set(&s, 1, 0.5f, 0.2f);
  step(1);
  EXPECT_EQ(s.pending_curve, 1);
  // 200 samples is still inside the 441 settling samples, so the return to curve 0 can cancel the
  // change.
  step(200);
  filter_set(&s, 0, 0.5f, 0.2f);
  step(1);
  EXPECT_EQ(s.pending_curve, -1);
  EXPECT_EQ(s.active_curve, 0);
}

TEST_F(change_fixture, other_curve_while_settling_restarts) {
  filter_set(&s, 1, 0.5f, 0.2f);
  step(200);
  filter_set(&s, 3, 0.5f, 0.2f);
  step(1);
  EXPECT_EQ(s.pending_curve, 3);
  EXPECT_EQ(s.pending_sections, 4);
  // After a single step the restart has already counted one sample. That is why the commit below
  // adds 1 to reach 441 + 1103 = 1544.
  EXPECT_EQ(s.fade_counter, 1);
  // Committed 441 + 1103 samples after the restart.
  EXPECT_EQ(until_active(3) + 1, 441 + 1103);
  EXPECT_EQ(s.active_sections, 4);
  EXPECT_EQ(s.pending_curve, -1);
}

TEST_F(change_fixture, request_during_crossfade_waits_for_the_commit) {
  filter_set(&s, 1, 0.5f, 0.2f);
  step(500);  // past the 441 settling samples
  filter_set(&s, 3, 0.5f, 0.2f);
  step(1);
  EXPECT_EQ(s.pending_curve, 1);
  // 501 samples have passed since curve 1 was requested, so curve 1 commits at its normal 1544.
  // The request for curve 3 does not cut it short.
  EXPECT_EQ(until_active(1), 1544 - 501);
  EXPECT_EQ(s.pending_curve, -1);
  step(1);  // the first sample after the commit starts the waiting change
  EXPECT_EQ(s.pending_curve, 3);
  EXPECT_EQ(until_active(3) + 1, 1544);
  // Back to the active curve during the crossfade: also waits, then changes back.
  filter_set(&s, 1, 0.5f, 0.2f);
  step(600);
  filter_set(&s, 3, 0.5f, 0.2f);
  // Curve 1 still commits 1544 samples after its request, 600 of which have passed. Curve 3 is
  // started again only on the following sample.
  EXPECT_EQ(until_active(1), 1544 - 600);
  step(1);
  EXPECT_EQ(s.pending_curve, 3);
}

TEST(filter_stage, curve_change_settles_silently_then_raised_cosine) {
  int n = 2000;
  float p = 0.55f, q = 0.3f;
  std::vector<float> in_l = noise(n, 21), in_r = noise(n, 22);
  std::vector<float> al = in_l, ar = in_r, bl = in_l, br = in_r, l = in_l, r = in_r;
  filter_stage a = make_filter(LOWPASS, 2, p, q), b = make_filter(LOWPASS, 4, p, q);
  filter_stage s = make_filter(LOWPASS, 2, p, q);
  filter_set(&s, 4, p, q);
  run_blocks([&](float *x, float *y, int k) { filter_process(&a, x, y, k); }, al, ar);
  run_blocks([&](float *x, float *y, int k) { filter_process(&b, x, y, k); }, bl, br);
  run_blocks([&](float *x, float *y, int k) { filter_process(&s, x, y, k); }, l, r);
  for (int i = 0; i < n; ++i) {
    int e = i - 441;
    // Blend weight: 0 through settling, then a raised cosine over the 1103 fade samples. For
    // example, e = 551.5 gives w = 0.5, and from e = 1103 on it is exactly 1.
    double w = e <= 0 ? 0.0 : (e >= 1103 ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * e / 1103.0));
    if (i <= 441) {
      // Through settling the new sections run without reaching the output, so the left output is
      // bit-for-bit the old curve's.
      ASSERT_EQ(l[i], al[i]) << i;
    }
    if (i >= 441 + 1103) {
      ASSERT_EQ(l[i], bl[i]) << i;
    }
    // The right channel is checked at every sample against the blend of the two pure-curve
    // outputs.
    ASSERT_NEAR(r[i], ar[i] + (br[i] - ar[i]) * w, 3e-7) << i;
  }
  EXPECT_EQ(s.active_curve, 4);
}

}  // namespace
