// Maximizer: drive and limiter, hard clip, output gain, on/off ramp and
// bypassed path, read-out fields, NaN handling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/maximizer_stage.h"

namespace {

const float SR = 44100.0f;

// Calls init, set, set_on and reset in that order, so each test starts from settled settings.
struct maximizer {
  maximizer_stage s;
  maximizer(float thr, float att, float rel, float out, bool on = true) {
    maximizer_init(&s, SR);
    maximizer_set(&s, thr, att, rel, out);
    maximizer_set_on(&s, on);
    maximizer_reset(&s);
  }
  // Both channels get the same input, processed in blocks of at most 128 frames with a shorter
  // final block. Only the left channel is returned.
  std::vector<float> run(const std::vector<float> &in) {
    std::vector<float> l(in), r(in);
    for (size_t i = 0; i < in.size(); i += 128)
      maximizer_process(&s, &l[i], &r[i], (int)(in.size() - i < 128 ? in.size() - i : 128));
    return l;
  }
};

std::vector<float> square(float amp, int count) {
  std::vector<float> v((size_t)count);
  // The sign flips every 30 samples: samples 0 to 29 are +amp and samples 30 to 59 are -amp.
  for (int i = 0; i < count; ++i) v[(size_t)i] = (i / 30) & 1 ? -amp : amp;
  return v;
}

std::vector<float> test_tone(int count) {
  std::vector<float> v((size_t)count);
  // The sum of the two partials has a peak of at most 0.99, under a 0 dB threshold.
  for (int i = 0; i < count; ++i) v[(size_t)i] = 0.8f * sinf(0.05f * i) + 0.19f * sinf(0.71f * i);
  return v;
}

TEST(maximizer_stage, neutral_settings_are_bit_transparent) {
  // Both passes must be bit-transparent, so the +3 dB output gain acts as unity (see
  // output_gain_range).
  for (float out_db : {0.0f, 3.0f}) {
    maximizer m(0.0f, 0.05f, 100.0f, out_db);
    std::vector<float> in = test_tone(10000);
    // Samples at exactly ±1.0 sit on the threshold and must still pass untouched.
    in[50] = 1.0f;
    in[51] = -1.0f;
    std::vector<float> out = m.run(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
    EXPECT_EQ(m.s.min_gain, 1.0);
    EXPECT_EQ(m.s.peak_left, 1.0f);
  }
}

TEST(maximizer_stage, drive_into_limiter_reaches_full_scale) {
  maximizer m(-12.0f, 0.05f, 100.0f, 0.0f);
  std::vector<float> out = m.run(square(0.5f, 44100));
  // A -12 dB threshold gives a drive of 10^0.6 ≈ 3.981, so a 0.5 square becomes about 1.991.
  const double driven = 0.5 * std::pow(10.0, 0.6);  // 1.991
  // From sample 441 on, the limiter holds every sample between 0.9999 and 1.
  for (size_t i = 441; i < out.size(); ++i) {
    ASSERT_LE(fabsf(out[i]), 1.0f) << i;
    ASSERT_GE(fabsf(out[i]), 0.9999f) << i;
  }
  EXPECT_NEAR(m.s.limiter_gain, 1.0 / driven, 1e-6);
  EXPECT_NEAR(m.s.peak_left, driven, 1e-5);
  // The deepest gain reduction is 20 * log10(1.991) ≈ 5.98 dB.
  EXPECT_NEAR(-20.0 * std::log10(m.s.min_gain), 5.98, 0.01);
}

TEST(maximizer_stage, fast_peaks_are_caught_by_the_hard_clip) {
  // With a 20 ms attack the limiter cannot catch a one-sample spike. 0.9 driven by 3.981 is about
  // 3.58, which the hard clip must bring to exactly 1.0, while the steady 0.1 (about 0.398 driven)
  // passes.
  maximizer m(-12.0f, 20.0f, 100.0f, 0.0f);
  std::vector<float> in(4000, 0.1f);
  in[2000] = 0.9f;
  in[3000] = -0.95f;
  std::vector<float> out = m.run(in);
  EXPECT_EQ(out[2000], 1.0f);
  EXPECT_EQ(out[3000], -1.0f);
  EXPECT_LT(m.s.min_gain, 1.0);
  EXPECT_GT(m.s.min_gain, 0.99);  // a 20 ms attack barely moves in one sample
}

TEST(maximizer_stage, output_gain_range) {
  struct out_case {
    float db, factor;
  } cases[] = {{-6.0f, 0.50118723f}, {-9.0f, powf(10.0f, -9.0f * 0.05f)}, {-96.0f, 0.0f},
               {-120.0f, 0.0f},     {3.0f, 1.0f},                         {NAN, 0.0f}};
  std::vector<float> in = test_tone(2000);
  for (const out_case &c : cases) {
    maximizer m(0.0f, 0.05f, 100.0f, c.db);
    std::vector<float> out = m.run(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i] * c.factor) << c.db << " " << i;
  }
}

TEST(maximizer_stage, times_and_threshold_are_clamped) {
  // Each coefficient is 1 - exp(-1 / (seconds * SR)): the clamp limits are 5 µs and 100 ms for
  // attack, and 1 ms and 10 s for release.
  const double coef_5us = 1.0 - std::exp(-1.0 / (0.000005 * 44100.0));
  const double coef_100ms = 1.0 - std::exp(-1.0 / (0.1 * 44100.0));
  const double coef_1ms = 1.0 - std::exp(-1.0 / (0.001 * 44100.0));
  const double coef_10s = 1.0 - std::exp(-1.0 / (10.0 * 44100.0));
  maximizer low(-80.0f, 0.001f, 0.5f, 0.0f);
  EXPECT_NEAR(low.s.attack_coef, coef_5us, 1e-9);
  EXPECT_NEAR(low.s.release_coef, coef_1ms, 1e-12);
  // A -80 dB threshold stops at a drive of 1000 (-60 dB). +6 dB and NaN give a drive of 1, and NaN
  // times fall to the lower limits.
  EXPECT_NEAR(low.s.drive.target, 1000.0, 1e-3);
  maximizer high(6.0f, 500.0f, 20000.0f, 0.0f);
  EXPECT_NEAR(high.s.attack_coef, coef_100ms, 1e-12);
  EXPECT_NEAR(high.s.release_coef, coef_10s, 1e-12);
  EXPECT_EQ(high.s.drive.target, 1.0);
  maximizer bad(NAN, NAN, NAN, 0.0f);
  EXPECT_EQ(bad.s.drive.target, 1.0);
  EXPECT_NEAR(bad.s.attack_coef, coef_5us, 1e-9);
  EXPECT_NEAR(bad.s.release_coef, coef_1ms, 1e-12);
}

TEST(maximizer_stage, switched_off_applies_only_output_gain) {
  maximizer m(-12.0f, 0.05f, 100.0f, -6.0f, false);
  // Stale read-outs are planted to show that the off path clears them.
  m.s.peak_left = 0.7f;
  m.s.min_gain = 0.5;
  std::vector<float> in = square(0.5f, 2000);
  std::vector<float> out = m.run(in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i] * 0.50118723f) << i;
  EXPECT_EQ(m.s.peak_left, 0.0f);
  EXPECT_EQ(m.s.min_gain, 1.0);

  // The bypassed path's bookkeeping also runs for an empty block.
  m.s.peak_right = 0.3f;
  m.s.limiter_gain = 0.4;
  // A zero-length block with null buffers must still run the bookkeeping and must not touch the
  // buffers.
  maximizer_process(&m.s, nullptr, nullptr, 0);
  EXPECT_EQ(m.s.peak_right, 0.0f);
  EXPECT_EQ(m.s.limiter_gain, 1.0);
}

TEST(maximizer_stage, on_off_ramp_crossfades_over_6ms) {
  maximizer m(-12.0f, 0.05f, 100.0f, 0.0f);
  m.run(square(0.5f, 4410));
  maximizer_set_on(&m.s, false);
  std::vector<float> in(8000, 0.5f);
  std::vector<float> out = m.run(in);
  // Wet 1.0, dry 0.5: after 265 samples (6 ms) one time constant has passed.
  EXPECT_NEAR(out[264], 0.5f + 0.5f * expf(-1.0f), 2e-3f);
  // The crossfade must fall monotonically, with no overshoot or dip.
  for (size_t i = 1; i < out.size(); ++i) ASSERT_LE(out[i], out[i - 1]) << i;
  EXPECT_EQ(m.s.on_mix.current, 0.0);
  EXPECT_EQ(out.back(), 0.5f);
  EXPECT_EQ(m.s.min_gain, 1.0);  // bypassed path reached

  // Switching back on ramps from the dry 0.5 up to the limited 1.0 with the same time constant.
  maximizer_set_on(&m.s, true);
  out = m.run(in);
  EXPECT_LT(out[0], 0.51f);
  EXPECT_NEAR(out[264], 1.0f - 0.5f * expf(-1.0f), 2e-3f);
  EXPECT_NEAR(out.back(), 1.0f, 1e-6f);
}

TEST(maximizer_stage, nan_input_leaves_as_zero) {
  maximizer a(-6.0f, 1.0f, 50.0f, 0.0f), b(-6.0f, 1.0f, 50.0f, 0.0f);
  std::vector<float> in = test_tone(3000), ref = in;
  in[1000] = NAN;
  ref[1000] = 0.0f;
  // A NaN sample must act exactly like a zero, both at that sample and in all limiter state after
  // it.
  std::vector<float> out = a.run(in), expect = b.run(ref);
  EXPECT_EQ(out[1000], 0.0f);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expect[i]) << i;
  EXPECT_EQ(a.s.limiter_gain, b.s.limiter_gain);
}

}  // namespace
