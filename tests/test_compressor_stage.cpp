// Compressor: static curve and knee, peak/RMS detection, glides, input clip,
// idle rule, end-of-block bookkeeping, sanitiser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/compressor_stage.h"

namespace {

const float SR = 44100.0f;

struct compressor {
  compressor_stage s;
  compressor(bool rms, bool clip, float thr, float ratio, float att = 4.0f, float rel = 100.0f) {
    compressor_init(&s, SR);
    compressor_set(&s, rms, clip, thr, ratio, att, rel);
    compressor_reset(&s);
  }
  // Runs `count` samples of fn(i) on both channels; returns left output.
  template <class F>
  std::vector<float> run(int count, F fn) {
    std::vector<float> l((size_t)count), r((size_t)count);
    for (int i = 0; i < count; ++i) l[(size_t)i] = r[(size_t)i] = fn(i);
    for (int i = 0; i < count; i += 128) compressor_process(&s, &l[(size_t)i], &r[(size_t)i], count - i < 128 ? count - i : 128);
    return l;
  }
  std::vector<float> square(float amp, int count) {
    return run(count, [amp](int i) { return (i & 1) ? -amp : amp; });
  }
};

float db(double d) { return (float)std::pow(10.0, d / 20.0); }

TEST(compressor_stage, full_scale_square_settles_at_minus_15_db) {
  compressor c(false, false, -20.0f, 4.0f);
  std::vector<float> out = c.square(1.0f, 44100);
  EXPECT_NEAR(out[out.size() - 2], 0.1778f, 1e-4f);
  EXPECT_NEAR(out.back(), -0.1778f, 1e-4f);
  EXPECT_NEAR(c.s.gain_reduction_db, 15.0, 1e-6);
  EXPECT_NEAR(c.s.gr_peak_db, 15.0f, 1e-4f);
  EXPECT_NEAR(c.s.over_peak_db, 20.0f, 1e-4f);
  // The first sample is only attacked for one step.
  EXPECT_GT(out[0], 0.9f);
}

TEST(compressor_stage, static_curve_and_soft_knee) {
  struct curve_case {
    double over, ratio, wanted;
  } cases[] = {
      {2.0, 20.0, 0.95 * 25.0 / 12.0},  // 1.979 dB inside the knee
      {-3.5, 20.0, 0.0},                 // below the knee
      {-2.0, 4.0, 0.75 * 1.0 / 12.0},
      {0.0, 2.0, 0.5 * 9.0 / 12.0},
      {3.0, 4.0, 0.75 * 3.0},            // knee end: continuous
      {10.0, 4.0, 7.5},
      {10.0, 50.0, 9.5},                 // ratio above 20 acts as 20
      {10.0, 0.5, 0.0},                  // ratio below 1 acts as 1
  };
  for (const curve_case &k : cases) {
    const float thr = -30.0f;
    compressor c(false, false, thr, (float)k.ratio, 10.0f, 50.0f);
    const float amp = db(thr + k.over);
    std::vector<float> out = c.square(amp, 2 * 44100);
    EXPECT_NEAR(c.s.gain_reduction_db, k.wanted, 2e-4) << k.over << " " << k.ratio;
    EXPECT_NEAR(out.back() / -amp, db(-k.wanted), 2e-5f) << k.over << " " << k.ratio;
  }
}

TEST(compressor_stage, rms_detector_reads_sine_power) {
  // Full-scale sine: mean square 0.5 (-3.01 dB), 16.99 dB over -20 dB.
  compressor c(true, false, -20.0f, 4.0f, 1.0f, 500.0f);
  std::vector<float> out = c.run(2 * 44100, [](int i) { return sinf(2.0f * 3.14159265f * 1000.0f * i / SR); });
  const double expected = 0.75 * (-10.0 * std::log10(2.0) + 20.0);
  EXPECT_NEAR(c.s.gain_reduction_db, expected, 0.05);

  compressor peak(false, false, -20.0f, 4.0f, 1.0f, 500.0f);
  peak.run(2 * 44100, [](int i) { return sinf(2.0f * 3.14159265f * 1000.0f * i / SR); });
  EXPECT_GT(peak.s.gain_reduction_db, expected + 1.0);
}

TEST(compressor_stage, rms_silence_reads_floor) {
  compressor c(true, false, -30.0f, 4.0f);
  std::vector<float> out = c.square(0.0f, 4410);
  EXPECT_EQ(c.s.gain_reduction_db, 0.0);
  EXPECT_EQ(c.s.gr_peak_db, 0.0f);
  EXPECT_EQ(c.s.over_peak_db, -90.0f);  // -120 dB floor against -30 dB
  for (float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(compressor_stage, settings_are_clamped) {
  compressor ref(false, false, -60.0f, 20.0f, 0.05f, 1.0f);
  compressor low(false, false, -90.0f, 50.0f, 0.01f, 0.5f);
  EXPECT_EQ(low.s.threshold_db, -60.0f);
  EXPECT_EQ(low.s.slope, 0.95f);
  EXPECT_NEAR(low.s.attack_coef, 1.0 - std::exp(-1.0 / (0.00005 * 44100.0)), 1e-7);
  EXPECT_EQ(low.s.release_coef, ref.s.release_coef);

  compressor top_ref(false, false, 0.0f, 1.0f, 1000.0f, 10000.0f);
  compressor top(false, false, 6.0f, 0.5f, 5000.0f, 60000.0f);
  EXPECT_EQ(top.s.threshold_db, 0.0f);
  EXPECT_EQ(top.s.slope, 0.0f);
  EXPECT_EQ(top.s.attack_coef, top_ref.s.attack_coef);
  EXPECT_EQ(top.s.release_coef, top_ref.s.release_coef);

  compressor bad(false, false, NAN, NAN, NAN, NAN);
  EXPECT_EQ(bad.s.threshold_db, -60.0f);
  EXPECT_EQ(bad.s.slope, 0.0f);
  EXPECT_EQ(bad.s.attack_coef, low.s.attack_coef);
  EXPECT_EQ(bad.s.release_coef, ref.s.release_coef);
}

TEST(compressor_stage, clip_scales_quiet_signal_and_limits_full_scale) {
  compressor c(false, true, 0.0f, 1.0f);
  std::vector<float> out = c.square(0.3f, 1000);
  for (float x : out) ASSERT_NEAR(fabsf(x), 0.3f * 0.8912509f, 1e-7f);
  out = c.square(1.0f, 1000);
  const float limited = 0.9885531f + 0.011446893f * tanhf((1.0f - 0.9885531f) / 0.011446893f);
  EXPECT_LT(limited, 1.0f);
  for (float x : out) ASSERT_NEAR(fabsf(x), 0.8912509f * limited, 1e-6f);
  out = c.square(50.0f, 100);
  for (float x : out) ASSERT_LE(fabsf(x), 0.8912509f);
}

TEST(compressor_stage, threshold_change_glides) {
  compressor c(false, false, -20.0f, 4.0f, 0.05f, 1.0f);
  c.square(0.5f, 44100);
  compressor_set(&c.s, false, false, -40.0f, 4.0f, 0.05f, 1.0f);
  double prev = c.s.gain_reduction_db, max_step = 0.0;
  for (int i = 0; i < 44100; ++i) {
    c.square(0.5f, 1);
    max_step = std::fmax(max_step, std::fabs(c.s.gain_reduction_db - prev));
    prev = c.s.gain_reduction_db;
  }
  EXPECT_NEAR(c.s.gain_reduction_db, 0.75 * (20.0 * std::log10(0.5) + 40.0), 1e-4);
  EXPECT_LT(max_step, 0.05);  // 15 dB spread over tens of milliseconds
}

TEST(compressor_stage, ratio_one_goes_idle_and_passes_bit_exact) {
  compressor c(false, false, -20.0f, 4.0f);
  c.square(1.0f, 4410);
  ASSERT_GT(c.s.gain_reduction_db, 10.0);
  compressor_set(&c.s, false, false, -20.0f, 1.0f, 4.0f, 100.0f);
  c.square(1.0f, 2 * 44100);
  EXPECT_EQ(c.s.gain_reduction_db, 0.0);
  EXPECT_EQ(c.s.slope_b, 0.0);
  EXPECT_EQ(c.s.over_peak_db, -100.0f);
  std::vector<float> out = c.run(1000, [](int i) { return 0.9f * sinf(0.01f * i); });
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[(size_t)i], 0.9f * sinf(0.01f * i)) << i;
}

// An empty block after the engine's read-out changes nothing (the stage
// contract table); these are the two cases where it still does bookkeeping.
TEST(compressor_stage, empty_block_does_end_of_block_bookkeeping) {
  compressor c(false, false, -20.0f, 4.0f);
  c.square(1.0f, 4410);
  float l = 0.7f, r = 0.7f;

  // Idle at block start: the leftovers of the glides and reduction are cleared.
  c.s.slope = 0.0f;
  c.s.slope_a = 2e-7;
  c.s.slope_b = 5e-7;
  c.s.gain_reduction_db = 5e-6;
  c.s.over_peak_db = -3.0f;
  compressor_process(&c.s, &l, &r, 0);
  EXPECT_EQ(c.s.gain_reduction_db, 0.0);
  EXPECT_EQ(c.s.slope_a, 0.0);
  EXPECT_EQ(c.s.slope_b, 0.0);
  EXPECT_EQ(c.s.over_peak_db, -100.0f);

  // Not idle but nearly no slope left: the over read-out is withdrawn.
  c.s.slope_b = 5e-5;
  c.s.over_peak_db = 4.0f;
  compressor_process(&c.s, &l, &r, -1);
  EXPECT_EQ(c.s.over_peak_db, -100.0f);
}

TEST(compressor_stage, non_finite_input_leaves_as_zero_without_disturbing_detector) {
  for (bool rms : {false, true}) {
    compressor a(rms, true, -30.0f, 8.0f), b(rms, true, -30.0f, 8.0f);
    auto sig = [](int i) { return 0.6f * sinf(0.03f * i); };
    std::vector<int> bad = {300, 301, 2000, 4000};
    const float values[] = {NAN, INFINITY, -INFINITY, 2.0e6f};
    std::vector<float> out = a.run(6000, [&](int i) {
      for (size_t k = 0; k < bad.size(); ++k)
        if (i == bad[k]) return values[k];
      return sig(i);
    });
    std::vector<float> ref = b.run(6000, [&](int i) {
      for (int k : bad)
        if (i == k) return 0.0f;
      return sig(i);
    });
    for (int k : bad) EXPECT_EQ(out[(size_t)k], 0.0f) << k;
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], ref[i]) << i;
    EXPECT_EQ(a.s.mean_square, b.s.mean_square);
    EXPECT_EQ(a.s.gain_reduction_db, b.s.gain_reduction_db);
  }
}

}  // namespace

namespace {

TEST(compressor_stage, mean_square_settles_to_zero_in_silence) {
  compressor c(true, false, -20.0f, 4.0f);
  c.square(0.8f, 4410);
  c.square(0.0f, 10 * 44100);
  EXPECT_EQ(c.s.mean_square, 0.0);
  EXPECT_EQ(c.s.gain_reduction_db, 0.0);
}

}  // namespace

