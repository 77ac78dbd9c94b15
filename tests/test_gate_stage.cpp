// Gate: burst / hold / release timing, hysteresis band, flip mode, clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/gate_stage.h"

namespace {

const float SR = 44100.0f;

float db(float d) { return std::pow(10.0f, d / 20.0f); }

// Feeds `count` samples of a constant-magnitude square wave and returns the
// gain applied to each sample (output / input).
std::vector<float> run_level(gate_stage &g, float level, int count) {
  std::vector<float> gains;
  gains.reserve((size_t)count);
  float l[64], r[64];
  for (int done = 0; done < count;) {
    int n = count - done < 64 ? count - done : 64;
    for (int i = 0; i < n; ++i) l[i] = r[i] = ((done + i) & 1) ? -level : level;
    gate_process(&g, l, r, n);
    for (int i = 0; i < n; ++i) gains.push_back(l[i] / (((done + i) & 1) ? -level : level));
    done += n;
  }
  return gains;
}

struct gate_fixture : ::testing::Test {
  gate_stage g;
  void SetUp() override {
    gate_init(&g, SR);
    gate_set(&g, -40.0f, 1.0f, 50.0f, 100.0f);
    gate_reset(&g);
  }
};

TEST_F(gate_fixture, burst_holds_then_releases) {
  // Quiet floor at -60 dB keeps the output measurable after the burst.
  run_level(g, db(-20.0f), 2000);
  std::vector<float> tail = run_level(g, db(-60.0f), 60000);
  // Detector falls from 0.1 toward 0.001 with 20 ms and crosses -43 dB after
  // 882 * ln(0.099 / (db(-43) - 0.001)) samples; the 50 ms hold follows.
  const double crossing = 882.0 * std::log(0.099 / (db(-43.0f) - 0.001));
  const int hold = (int)(0.05f * SR);
  int first_drop = -1;
  for (size_t i = 0; i < tail.size(); ++i)
    if (tail[i] < 1.0f) {
      first_drop = (int)i;
      break;
    }
  ASSERT_GE(first_drop, 0);
  EXPECT_NEAR(first_drop, crossing + hold, 3.0);
  for (int i = 0; i < first_drop; ++i) ASSERT_EQ(tail[(size_t)i], 1.0f) << i;
  // Then falls with the 100 ms release: 1/e after 4410 samples.
  EXPECT_NEAR(tail[(size_t)first_drop + 4410], std::exp(-1.0), 0.01);
  EXPECT_EQ(tail.back(), 0.0f);
  EXPECT_EQ(g.open, 0);
  EXPECT_EQ(g.gain, 0.0f);
}

TEST_F(gate_fixture, hysteresis_band_keeps_state) {
  const float band = db(-41.5f);  // between close (-43) and open (-40)
  std::vector<float> open_run = run_level(g, band, 3 * 44100);
  for (float x : open_run) ASSERT_EQ(x, 1.0f);
  EXPECT_EQ(g.hold_counter, 0);  // never armed: the level never reached open_level

  run_level(g, db(-70.0f), 2 * 44100);  // close it
  ASSERT_EQ(g.open, 0);
  std::vector<float> closed_run = run_level(g, band, 3 * 44100);
  for (float x : closed_run) ASSERT_EQ(x, 0.0f);

  std::vector<float> reopen = run_level(g, db(-39.5f), 2000);
  EXPECT_EQ(g.open, 1);
  EXPECT_EQ(reopen.back(), 1.0f);
  // 1 ms attack: about 1 - 1/e after 44 samples.
  EXPECT_NEAR(reopen[43], 1.0 - std::exp(-1.0), 0.02);
}

TEST_F(gate_fixture, attack_reaches_unity_and_rearms_hold) {
  run_level(g, db(-80.0f), 2 * 44100);
  ASSERT_EQ(g.gain, 0.0f);
  std::vector<float> att = run_level(g, db(-10.0f), 1000);
  EXPECT_EQ(att.back(), 1.0f);
  EXPECT_EQ(g.hold_counter, g.hold_samples);
  EXPECT_EQ(g.hold_samples, 2205);
}

TEST_F(gate_fixture, nan_on_one_side_uses_the_other) {
  run_level(g, db(-80.0f), 44100);
  ASSERT_EQ(g.open, 0);
  float l[8], r[8];
  for (int i = 0; i < 8; ++i) {
    l[i] = NAN;
    r[i] = 0.5f;
  }
  gate_process(&g, l, r, 8);
  EXPECT_EQ(g.open, 1);
  EXPECT_EQ(g.envelope, 0.5f);
  EXPECT_GT(r[7], 0.0f);
}

TEST_F(gate_fixture, flip_mode_fades_out_loud_and_returns_exactly) {
  gate_set(&g, -40.0f, 1.0f, 10.0f, 50.0f);
  gate_set_flip(&g, true);
  gate_reset(&g);
  EXPECT_EQ(g.open, 0);

  std::vector<float> quiet = run_level(g, db(-60.0f), 2000);
  for (float x : quiet) ASSERT_EQ(x, 1.0f);

  std::vector<float> loud = run_level(g, db(-10.0f), 44100);
  // The two 1.5 ms poles delay the fade: the first samples are still near 1.
  EXPECT_GT(loud[0], 0.999f);
  EXPECT_GT(loud[20], 0.5f);
  for (size_t i = 1; i < loud.size(); ++i) ASSERT_LE(loud[i], loud[i - 1]) << i;
  EXPECT_EQ(loud.back(), 0.0f);

  std::vector<float> back = run_level(g, db(-60.0f), 3 * 44100);
  // Hold (10 ms) runs after the detector falls below -43 dB, then the release.
  for (size_t i = 0; i < 441; ++i) ASSERT_EQ(back[i], 0.0f) << i;
  for (size_t i = 1; i < back.size(); ++i) ASSERT_GE(back[i], back[i - 1]) << i;
  EXPECT_EQ(back.back(), 1.0f);
  EXPECT_EQ(g.gain, 1.0f);
}

TEST_F(gate_fixture, bottom_threshold_is_always_open) {
  gate_set(&g, -96.0f, 1.0f, 0.0f, 10.0f);
  EXPECT_EQ(g.open_level, 0.0f);
  EXPECT_EQ(g.close_level, 0.0f);
  std::vector<float> out = run_level(g, 1e-9f, 4000);
  for (float x : out) ASSERT_EQ(x, 1.0f);
  float l[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
  gate_process(&g, l, r, 4);  // silence still counts as "at threshold"
  EXPECT_EQ(g.open, 1);

  gate_set_flip(&g, true);
  std::vector<float> flipped = run_level(g, 0.3f, 4000);
  EXPECT_EQ(flipped.back(), 0.0f);
}

TEST(gate_settings, out_of_range_values_are_clamped) {
  const float coef_min_attack = 1.0f - expf(-1.0f / (SR * 0.00001f));
  const float coef_max_attack = 1.0f - expf(-1.0f / SR);
  const float coef_min_release = 1.0f - expf(-1.0f / (0.0001f * SR));
  const float coef_max_release = 1.0f - expf(-1.0f / (10.0f * SR));
  struct clamp_case {
    float att, hold, rel;
    float attack_coef, release_coef;
    int hold_samples;
  } cases[] = {
      {0.0f, 6000.0f, 20000.0f, coef_min_attack, coef_max_release, 220500},
      {-5.0f, -10.0f, 0.01f, coef_min_attack, coef_min_release, 0},
      {5000.0f, 5000.0f, 10001.0f, coef_max_attack, coef_max_release, 220500},
      {NAN, NAN, NAN, coef_min_attack, coef_min_release, 0},
  };
  for (const clamp_case &c : cases) {
    gate_stage a;
    gate_init(&a, SR);
    gate_set(&a, -30.0f, c.att, c.hold, c.rel);
    EXPECT_EQ(a.attack_coef, c.attack_coef) << c.att;
    EXPECT_EQ(a.hold_samples, c.hold_samples) << c.hold;
    EXPECT_EQ(a.release_coef, c.release_coef) << c.rel;
  }
  gate_stage a;
  gate_init(&a, SR);
  gate_set(&a, -30.0f, 1.0f, 10.0f, 10.0f);
  EXPECT_NEAR(a.open_level, db(-30.0f), 1e-7f);
  EXPECT_NEAR(a.close_level, db(-33.0f), 1e-7f);
  EXPECT_EQ(a.hold_samples, 441);
}

// The threshold is converted as powf(10, dB * 0.05): a level of exactly that
// value opens the gate, one step below it does not.
TEST(gate_settings, threshold_level_is_single_precision_db_gain) {
  const float thr = -42.0f;
  const float level = powf(10.0f, thr * 0.05f);
  for (float x : {level, nextafterf(level, 0.0f)}) {
    gate_stage g;
    gate_init(&g, SR);
    gate_set(&g, thr, 1.0f, 0.0f, 10.0f);
    gate_reset(&g);
    run_level(g, 0.0f, 4410);
    ASSERT_EQ(g.open, 0);
    run_level(g, x, 64);
    EXPECT_EQ(g.open, x == level ? 1 : 0) << x;
  }
}

// Slow gain moves in float must still land exactly on 1.
TEST(gate_settings, slow_attack_reaches_unity) {
  for (float attack_ms : {10.0f, 300.0f, 1000.0f}) {
    gate_stage g;
    gate_init(&g, SR);
    gate_set(&g, -40.0f, attack_ms, 0.0f, 5.0f);
    gate_reset(&g);
    run_level(g, db(-80.0f), 4410);
    ASSERT_EQ(g.gain, 0.0f);
    std::vector<float> out = run_level(g, db(-20.0f), 30 * 44100);
    EXPECT_EQ(out.back(), 1.0f) << attack_ms;
  }
}

}  // namespace

namespace {

TEST_F(gate_fixture, detector_settles_to_zero_in_silence) {
  gate_set_flip(&g, true);
  gate_reset(&g);
  run_level(g, db(-10.0f), 4410);
  run_level(g, 0.0f, 30 * 44100);
  EXPECT_EQ(g.envelope, 0.0f);
  EXPECT_EQ(g.gain, 1.0f);
}

}  // namespace
