// Equaliser / isolator: band law, filter responses, mode crossfade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dsp/eq_stage.h"
#include "dsp_signal.h"

using namespace dsp_test;

namespace {

enum { EQ = 0, ISO = 1 };

// A stage settled in one mode with the given band positions, as the engine leaves it.
eq_stage make_eq(int mode, float low, float mid, float high) {
  eq_stage s;
  eq_init(&s, RATE);
  eq_set_mode(&s, mode);
  eq_set_bands(&s, low, mid, high);
  eq_reset(&s);
  return s;
}

// Gain in dB of a tone through the stage (both channels must agree).
double tone_db(eq_stage s, double freq) {
  int n = 22050;
  std::vector<float> l = sine(freq, n), r = l;
  run_blocks([&](float *a, float *b, int k) { eq_process(&s, a, b, k); }, l, r);
  double gl = tone_amplitude(l, freq, 11025), gr = tone_amplitude(r, freq, 11025);
  EXPECT_NEAR(gl, gr, 1e-9 + 1e-6 * gl);
  return to_db(gl / 0.5);
}

TEST(eq_band_law, positions_to_levels) {
  const struct {
    float position;
    float db;
    double gain;
  } cases[] = {{-0.5f, -26.0f, 0.0},  {0.0f, -26.0f, 0.0},  {0.25f, -13.0f, 0.25},
               {0.5f, 0.0f, 1.0},     {0.75f, 3.0f, 1.4125375}, {1.0f, 6.0f, 1.9952624},
               {1.5f, 6.0f, 1.9952623844146729}};
  for (const auto &c : cases) {
    EXPECT_NEAR(eq_band_db(c.position), c.db, 1e-5) << c.position;
    EXPECT_NEAR(eq_band_gain(c.position), c.gain, 1e-6) << c.position;
    eq_stage s;
    eq_init(&s, RATE);
    eq_set_bands(&s, c.position, 0.5f, c.position);
    EXPECT_EQ(s.band_db[0].target, (double)eq_band_db(c.position));
    EXPECT_NEAR(s.band_gain[2].target, c.gain, 1e-6);
    EXPECT_EQ(s.band_position[0], c.position);
  }
  eq_stage s;
  eq_init(&s, RATE);
  eq_set_bands(&s, 2.0f, 0.5f, 0.5f);
  EXPECT_EQ(s.band_gain[0].target, 1.9952623844146729);
}

TEST(eq_stage, neutral_eq_is_identity) {
  eq_stage s = make_eq(EQ, 0.5f, 0.5f, 0.5f);
  std::vector<float> l = noise(4096, 7), r = noise(4096, 8), l0 = l, r0 = r;
  run_blocks([&](float *a, float *b, int k) { eq_process(&s, a, b, k); }, l, r);
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
}

TEST(eq_stage, isolator_band_gains_are_flat) {
  const struct {
    float position;
    double db;
  } cases[] = {{0.5f, 0.0}, {0.25f, -12.0412}, {0.75f, 3.0}};
  for (const auto &c : cases) {
    eq_stage s = make_eq(ISO, c.position, c.position, c.position);
    for (double f : {25.0, 100.0, 250.0, 600.0, 1000.0, 2500.0, 6000.0, 16000.0})
      EXPECT_NEAR(tone_db(s, f), c.db, 0.001) << c.position << " at " << f << " Hz";
  }
}

TEST(eq_stage, isolator_kill_removes_the_low_band) {
  eq_stage s = make_eq(ISO, 0.0f, 0.5f, 0.5f);
  EXPECT_LT(tone_db(s, 40.0), -60.0);
  EXPECT_LT(tone_db(s, 100.0), -30.0);
  EXPECT_NEAR(tone_db(s, 250.0), -6.02, 0.02);  // LR4 crossover point
  EXPECT_NEAR(tone_db(s, 1500.0), 0.0, 0.01);
  EXPECT_NEAR(tone_db(s, 10000.0), 0.0, 0.001);
  eq_stage h = make_eq(ISO, 0.5f, 0.5f, 0.0f);
  EXPECT_LT(tone_db(h, 16000.0), -60.0);
  EXPECT_NEAR(tone_db(h, 100.0), 0.0, 0.01);
}

TEST(eq_stage, eq_bands_reach_their_levels) {
  const struct {
    float low, mid, high;
    double freq, db, tol;
  } cases[] = {
      {0.0f, 0.5f, 0.5f, 20.0, -26.0, 0.1},    // low shelf floor
      {0.0f, 0.5f, 0.5f, 250.0, -13.0, 0.01},  // shelf midpoint at its corner
      {0.0f, 0.5f, 0.5f, 12000.0, 0.0, 0.01},
      {0.25f, 0.5f, 0.5f, 20.0, -13.0, 0.05},
      {0.75f, 0.5f, 0.5f, 20.0, 3.0, 0.02},
      {0.5f, 0.25f, 0.5f, 1000.0, -13.0, 0.001},  // peak gain is exact at its centre
      {0.5f, 0.75f, 0.5f, 1000.0, 3.0, 0.001},
      {0.5f, 0.0f, 0.5f, 1000.0, -26.0, 0.001},
      {0.5f, 0.5f, 1.0f, 2500.0, 3.0, 0.01},
      {0.5f, 0.5f, 1.0f, 18000.0, 6.0, 0.1},
      {0.5f, 0.5f, 0.25f, 18000.0, -13.0, 0.2},
  };
  for (const auto &c : cases) {
    eq_stage s = make_eq(EQ, c.low, c.mid, c.high);
    EXPECT_NEAR(tone_db(s, c.freq), c.db, c.tol) << c.low << " " << c.mid << " " << c.high << " at " << c.freq;
  }
}

// Output of a stage over a stereo noise buffer, with an action before sample `at`.
struct run_result {
  std::vector<float> l, r;
};
template <class F>
run_result run_with(eq_stage &s, int n, int at, F action) {
  run_result o{noise(n, 11), noise(n, 12)};
  if (at > 0) eq_process(&s, o.l.data(), o.r.data(), at);
  action(s);
  eq_process(&s, &o.l[(size_t)at], &o.r[(size_t)at], n - at);
  return o;
}

struct eq_crossfade : ::testing::Test {
  int n = 3000;
  // Pure-mode references with coloured bands, so the two modes differ.
  run_result iso, eq;
  void SetUp() override {
    eq_stage a = make_eq(ISO, 0.2f, 0.6f, 0.9f), b = make_eq(EQ, 0.2f, 0.6f, 0.9f);
    iso = run_with(a, n, 0, [](eq_stage &) {});
    eq = run_with(b, n, 0, [](eq_stage &) {});
  }
};

TEST_F(eq_crossfade, twenty_ms_linear_fade_between_mode_outputs) {
  eq_stage s = make_eq(ISO, 0.2f, 0.6f, 0.9f);
  run_result o = run_with(s, n, 0, [](eq_stage &t) { eq_set_mode(&t, EQ); });
  float p = 0.0f, step = 1.0f / (0.02f * RATE);
  int end = -1;
  for (int i = 0; i < n; ++i) {
    if (end < 0) {
      double want = (double)iso.l[i] + ((double)eq.l[i] - (double)iso.l[i]) * (double)p;
      ASSERT_NEAR(o.l[i], want, 3e-7) << i;
      p += step;
      if (p >= 1.0f) end = i;
    } else {
      ASSERT_EQ(o.l[i], eq.l[i]) << i;  // EQ filters ran through the whole fade
      ASSERT_EQ(o.r[i], eq.r[i]) << i;
    }
  }
  EXPECT_NEAR(end, 881, 1);  // 20 ms at 44.1 kHz
  EXPECT_EQ(s.active_mode, EQ);
  EXPECT_EQ(s.fading, 0);
}

TEST_F(eq_crossfade, request_back_within_the_fade_restarts_it_toward_eq) {
  eq_stage s = make_eq(EQ, 0.2f, 0.6f, 0.9f);
  eq_set_mode(&s, ISO);
  run_result o = run_with(s, n, 300, [](eq_stage &t) { eq_set_mode(&t, EQ); });
  EXPECT_NE(o.l[299], eq.l[299]);  // mid-fade toward the isolator
  for (int i = 300; i < n; ++i) ASSERT_EQ(o.l[i], eq.l[i]) << i;
  EXPECT_EQ(s.active_mode, EQ);
  EXPECT_EQ(s.target_mode, EQ);
  EXPECT_EQ(s.fading, 0);
}

TEST_F(eq_crossfade, same_mode_request_and_reset_end_without_a_fade) {
  eq_stage s = make_eq(ISO, 0.2f, 0.6f, 0.9f);
  run_result o = run_with(s, n, 100, [](eq_stage &t) { eq_set_mode(&t, ISO); });
  EXPECT_EQ(o.l, iso.l);
  EXPECT_EQ(s.fading, 0);

  eq_set_mode(&s, EQ);
  EXPECT_EQ(s.fading, 1);
  eq_reset(&s);
  EXPECT_EQ(s.fading, 0);
  EXPECT_EQ(s.active_mode, EQ);
}

TEST(eq_stage, coefficients_follow_band_levels_every_16th_sample) {
  eq_stage s = make_eq(EQ, 0.5f, 0.5f, 0.5f);
  eq_set_bands(&s, 0.9f, 0.1f, 0.7f);
  float l = 0, r = 0;
  double last = s.shelf_low[0].b0;
  std::vector<int> changes;
  for (int i = 0; i < 8000; ++i) {
    eq_process(&s, &l, &r, 1);
    if (s.shelf_low[0].b0 != last) changes.push_back(i);
    last = s.shelf_low[0].b0;
    EXPECT_EQ(s.shelf_low[1].b0, s.shelf_low[0].b0);
  }
  ASSERT_GE(changes.size(), 20u);
  for (int i : changes) EXPECT_EQ(i % 16, 0) << i;
  // Once the 8 ms ramps have landed the refresh stops; the last coefficients are
  // those of levels within about 1e-6 dB of the targets.
  EXPECT_LT(changes.back(), 7000);  // -20.8 dB to within 1e-6: 17 time constants
  eq_stage settled = make_eq(EQ, 0.9f, 0.1f, 0.7f);
  EXPECT_NEAR(s.peak_mid[0].b0, settled.peak_mid[0].b0, 1e-7);
  EXPECT_NEAR(s.shelf_high[0].a1, settled.shelf_high[0].a1, 1e-7);
}

}  // namespace

namespace {

// The isolator at unit gains runs as its two crossovers' all-pass sections
// once it has rested there; a twin held on the full form (its rest count
// cleared before every block) must give the same signal within float
// rounding while entering, resting, leaving for other gains and coming back.
TEST(eq_stage, unit_gain_isolator_form_matches_the_full_isolator) {
  eq_stage fast = make_eq(ISO, 0.5f, 0.5f, 0.5f), full = fast;
  const std::vector<float> noise_l = noise(RATE * 2, 11, 0.7f), noise_r = noise(RATE * 2, 12, 0.7f);
  const struct {
    int blocks;
    float low, mid, high;
    bool fast_after;
  } phases[] = {{20, 0.5f, 0.5f, 0.5f, true},  // entered after EQ_HISTORY samples
                {30, 0.7f, 0.5f, 0.5f, false},
                {70, 0.5f, 0.5f, 0.5f, true},  // the smoothers settle first
                {10, 0.5f, 0.2f, 0.9f, false}};
  size_t at = 0;
  double largest = 0.0;
  for (const auto &p : phases) {
    eq_set_bands(&fast, p.low, p.mid, p.high);
    eq_set_bands(&full, p.low, p.mid, p.high);
    for (int b = 0; b < p.blocks; ++b, at += 128) {
      float fl[128], fr[128], gl[128], gr[128];
      std::memcpy(fl, &noise_l[at], sizeof fl);
      std::memcpy(fr, &noise_r[at], sizeof fr);
      std::memcpy(gl, fl, sizeof gl);
      std::memcpy(gr, fr, sizeof gr);
      full.unity_run = 0;
      eq_process(&fast, fl, fr, 128);
      eq_process(&full, gl, gr, 128);
      ASSERT_EQ(full.fast, 0);
      for (int i = 0; i < 128; ++i)
        largest = std::max(largest, (double)std::max(std::fabs(fl[i] - gl[i]), std::fabs(fr[i] - gr[i])));
    }
    EXPECT_EQ(fast.fast, p.fast_after ? 1 : 0) << p.blocks;
  }
  EXPECT_LE(largest, 3e-7);  // a few float steps at this level, never a filter's difference
}

// Reset clears the kept input with the memories: an impulse after it comes
// out as from a new stage, with nothing of the signal before.
TEST(eq_stage, reset_forgets_the_kept_input) {
  eq_stage s = make_eq(ISO, 0.5f, 0.5f, 0.5f), fresh = s;
  std::vector<float> l = noise(RATE, 3, 0.9f), r = l;
  run_blocks([&](float *a, float *b, int k) { eq_process(&s, a, b, k); }, l, r);
  ASSERT_EQ(s.fast, 1);
  eq_reset(&s);
  float a[128] = {1.0f}, b[128] = {1.0f}, fa[128] = {1.0f}, fb[128] = {1.0f};
  eq_process(&s, a, b, 128);
  eq_process(&fresh, fa, fb, 128);
  EXPECT_EQ(s.fast, 1);
  for (int i = 0; i < 128; ++i) ASSERT_NEAR(a[i], fa[i], 1e-7) << i;
}

}  // namespace
