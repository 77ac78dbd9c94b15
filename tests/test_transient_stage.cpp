// Transient shaper: identity, onsets, tails, safety limiter, soft clip, trims.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/transient_stage.h"

namespace {

// The rate for transient_init. Test times are counted in samples at 44100, so 441 samples are 10
// ms.
const float SR = 44100.0f;

struct settings {
  bool clip = false, minus3 = false, minus6 = false;
  float attack = 0.0f, pump = 0.0f, sustain = 0.0f, speed = 0.5f;
};

struct shaper {
  transient_stage s;
  // transient_reset comes after transient_set, so the constructor's settings apply from the first
  // sample. A later transient_set glides instead, as flag_changes_glide_over_10ms shows.
  explicit shaper(const settings &c) {
    transient_init(&s, SR);
    transient_set(&s, c.clip, c.minus3, c.minus6, c.attack, c.pump, c.sustain, c.speed);
    transient_reset(&s);
  }
  // Processes a mono signal on both channels in blocks of 128; returns left.
  std::vector<float> run(const std::vector<float> &in) {
    // The right copy is processed and then thrown away. The last block may be short: 20000 samples
    // give 156 blocks of 128 and one of 32.
    std::vector<float> out(in), right(in);
    for (size_t i = 0; i < in.size(); i += 128) {
      int n = (int)(in.size() - i < 128 ? in.size() - i : 128);
      transient_process(&s, &out[i], &right[i], n);
    }
    return out;
  }
};

// The sign flips every 20 samples, giving a 40-sample period at constant amplitude.
std::vector<float> square(float amp, int count) {
  std::vector<float> v((size_t)count);
  for (int i = 0; i < count; ++i) v[(size_t)i] = (i / 20) & 1 ? -amp : amp;
  return v;
}

// Silence, then a tone with an exponential decay (time constant `tau_s`).
std::vector<float> plucked(int silence, int count, float tau_s) {
  // A 220 Hz sine with a 0.9 peak, scaled by exp(-i / (tau_s * SR)).
  std::vector<float> v((size_t)(silence + count), 0.0f);
  for (int i = 0; i < count; ++i)
    v[(size_t)(silence + i)] = 0.9f * expf(-(float)i / (tau_s * SR)) * sinf(2.0f * 3.14159265f * 220.0f * i / SR);
  return v;
}

float peak(const std::vector<float> &v, size_t from, size_t to) {
  float m = 0.0f;
  // The range [from, to) is cut at the vector's end, and an empty range gives 0.
  for (size_t i = from; i < to && i < v.size(); ++i) m = fmaxf(m, fabsf(v[i]));
  return m;
}

TEST(transient_stage, zero_amounts_are_bit_transparent) {
  std::vector<float> in(20000);
  uint32_t seed = 7;
  for (float &x : in) {
    // Full-range noise from a linear congruential generator, with a full-scale ±1 step at samples
    // 100 and 101. The output must match the input bit for bit at three speeds.
    seed = seed * 1664525u + 1013904223u;
    x = (float)((int32_t)seed) / 2147483648.0f;
  }
  in[100] = 1.0f;
  in[101] = -1.0f;
  for (float speed : {0.0f, 0.5f, 1.0f}) {
    settings c;
    c.speed = speed;
    shaper sh(c);
    std::vector<float> out = sh.run(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
  }
}

TEST(transient_stage, steady_level_leaves_no_lasting_gain) {
  settings c;
  c.attack = 1.0f;
  c.sustain = 1.0f;
  c.pump = 1.0f;
  shaper sh(c);
  // 0.2 stays below full scale even with the +12 dB onset boost, so the
  // safety limiter never engages.
  std::vector<float> in(3 * 44100, 0.2f);
  std::vector<float> out = sh.run(in);
  // The onset still lifts the first 441 samples above 0.5, yet after 3 s the gain is back to 1
  // within 1e-5 and punch_hold has drained.
  EXPECT_GT(peak(out, 0, 441), 0.5f);
  EXPECT_NEAR(out.back() / 0.2f, 1.0f, 1e-5f);
  EXPECT_EQ(sh.s.safety_gain, 1.0);
  EXPECT_NEAR(sh.s.punch_hold, 0.0, 1e-3);
}

TEST(transient_stage, attack_boosts_full_scale_onset_then_safety_limits) {
  std::vector<float> in(44100 / 2, 0.0f);
  std::vector<float> body = square(1.0f, 44100);
  in.insert(in.end(), body.begin(), body.end());
  const size_t onset = 44100 / 2;

  settings c;
  c.attack = 1.0f;
  shaper boosted(c);
  std::vector<float> out = boosted.run(in);
  // The first 10 ms after a full-scale onset may exceed 1. From 100 ms on, the safety gain (now
  // below 1) holds peaks at 1.
  float first = peak(out, onset, onset + 441);
  EXPECT_GT(first, 1.5f);                    // short overs above full scale remain
  EXPECT_LE(first, 3.982f);                  // at most +12 dB
  EXPECT_LE(peak(out, onset + 4410, in.size()), 1.0f + 1e-6f);  // pulled back
  EXPECT_LT(boosted.s.safety_gain, 1.0);

  c.attack = -1.0f;
  shaper softened(c);
  out = softened.run(in);
  EXPECT_LT(peak(out, onset, onset + 88), 0.4f);  // onset softened by about 9 dB
  EXPECT_NEAR(peak(out, in.size() - 441, in.size()), 1.0f, 0.01f);

  c.attack = 1.0f;
  c.clip = true;
  shaper clipped(c);
  out = clipped.run(in);
  // With clip on, no sample in the whole run exceeds 0.70794576, the clip factor measured in
  // clip_and_trims_scale_quiet_signal.
  EXPECT_LE(peak(out, 0, in.size()), 0.70794576f + 1e-6f);
}

TEST(transient_stage, sustain_and_pump_shape_the_tail) {
  const int silence = 4410, len = 44100;
  std::vector<float> in = plucked(silence, len, 0.15f);
  auto energy = [&](const std::vector<float> &v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += (double)v[i] * v[i];
    return e;
  };
  // The tail window runs from 200 ms to about 680 ms after the onset, which lies in the decay
  // rather than at the attack.
  const size_t tail_from = silence + 8820, tail_to = silence + 30000;
  const double dry_tail = energy(in, tail_from, tail_to);

  settings up;
  up.sustain = 1.0f;
  EXPECT_GT(energy(shaper(up).run(in), tail_from, tail_to), 2.0 * dry_tail);
  settings down;
  down.sustain = -1.0f;
  EXPECT_LT(energy(shaper(down).run(in), tail_from, tail_to), 0.5 * dry_tail);

  // Pump ducks just after the onset, while the transient level falls from its peak.
  settings pump;
  pump.pump = 1.0f;
  std::vector<float> out = shaper(pump).run(in);
  const size_t after = silence + 1000;
  // The window covers 1000 to 3000 samples after the onset and must keep under 70 % of the dry
  // energy.
  EXPECT_LT(energy(out, after, after + 2000), 0.7 * energy(in, after, after + 2000));
}

TEST(transient_stage, clip_and_trims_scale_quiet_signal) {
  struct trim_case {
    bool clip, m3, m6;
    float factor;
  } cases[] = {
      {true, false, false, 0.70794576f},
      {false, true, false, 0.70794578f},
      {false, false, true, 0.50118723f},
      {false, true, true, 0.35481339f},
      {true, true, true, 0.70794576f * 0.35481339f},
  };
  // At 0.25 no limiter or clip curve acts, so each flag is a pure factor. For minus3 and minus6
  // together, 0.70794578 * 0.50118723 ≈ 0.35481339, and with clip as well the factors multiply
  // again. 0.25 * 0.70794576 ≈ 0.177 is the first clipped sample.
  std::vector<float> in = square(0.25f, 2000);
  for (const trim_case &t : cases) {
    settings c;
    c.clip = t.clip;
    c.minus3 = t.m3;
    c.minus6 = t.m6;
    shaper sh(c);
    std::vector<float> out = sh.run(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * t.factor, 1e-6f) << i;
    if (t.clip && !t.m3 && !t.m6) {
      EXPECT_NEAR(out[0], 0.177f, 5e-4f);
    }
  }
}

TEST(transient_stage, flag_changes_glide_over_10ms) {
  shaper sh(settings{});
  // Only minus6 changes, toward a gain of 0.50118723. At sample 440 (10 ms) the gain has covered 1
  // - e^-1 ≈ 63 % of its 0.49881 drop: 0.5 * (1 - 0.49881 * 0.632) ≈ 0.342.
  transient_set(&sh.s, false, false, true, 0, 0, 0, 0.5f);
  std::vector<float> out = sh.run(square(0.5f, 8820));
  EXPECT_GT(fabsf(out[0]), 0.49f);  // no step
  EXPECT_NEAR(fabsf(out[440]), 0.5f * (1.0f - 0.49881f * (1.0f - expf(-1.0f))), 2e-3f);
  EXPECT_NEAR(fabsf(out.back()), 0.5f * 0.50118723f, 1e-6f);
}

TEST(transient_stage, speed_is_clamped_and_scales_times) {
  // At 44100 Hz the 2 ms coefficient is 1 - exp(-1/88.2) ≈ 0.0113 and the 75 ms one is 1 -
  // exp(-1/3307.5) ≈ 0.000302.
  const double coef_2ms = 1.0 - std::exp(-1.0 / (0.002 * 44100.0));
  const double coef_75ms = 1.0 - std::exp(-1.0 / (0.075 * 44100.0));
  // Speeds below 0 clamp to 0 and above 1 clamp to 1, and the clamped value sets the time
  // constants.
  for (float sp : {-3.0f, 0.0f}) {
    shaper sh(settings{});
    transient_set(&sh.s, false, false, false, 0, 0, 0, sp);
    EXPECT_EQ(sh.s.speed, 0.0f);
    EXPECT_NEAR(sh.s.fast_attack_coef, coef_2ms, 1e-12);
  }
  for (float sp : {1.0f, 7.0f}) {
    shaper sh(settings{});
    transient_set(&sh.s, false, false, false, 0, 0, 0, sp);
    EXPECT_EQ(sh.s.speed, 1.0f);
    EXPECT_NEAR(sh.s.long_release_coef, coef_75ms, 1e-12);
  }
}

TEST(transient_stage, non_finite_input_is_zeroed_before_the_followers) {
  settings c;
  c.attack = 1.0f;
  c.sustain = 0.5f;
  std::vector<float> in = plucked(100, 3000, 0.05f);
  std::vector<float> zeroed = in;
  // NaN, infinity and the finite 3.0e6 must all act exactly like zeros. Both the output and the
  // fast follower must match a run with those samples zeroed.
  for (size_t i : {500u, 501u, 1700u}) zeroed[i] = 0.0f;
  in[500] = NAN;
  in[501] = INFINITY;
  in[1700] = 3.0e6f;
  shaper a(c), b(c);
  std::vector<float> out = a.run(in), ref = b.run(zeroed);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], ref[i]) << i;
  EXPECT_EQ(a.s.env_fast, b.s.env_fast);
}

}  // namespace

namespace {

// Decays into silence must end on 0, not stall on a subnormal.
TEST(transient_stage, followers_settle_to_zero_in_silence) {
  settings c;
  c.attack = 0.5f;
  c.sustain = 0.5f;
  c.pump = 0.5f;
  c.speed = 1.0f;  // 75 ms long release: subnormal within the minute
  shaper sh(c);
  // 100 ms of loud square loads every follower, then a minute of silence must leave all five
  // exactly at 0.
  sh.run(square(0.8f, 4410));
  sh.run(std::vector<float>(60 * 44100, 0.0f));
  for (double v : {sh.s.env_fast, sh.s.env_slow, sh.s.env_short, sh.s.env_long, sh.s.punch_hold})
    EXPECT_EQ(v, 0.0);
}

}  // namespace

