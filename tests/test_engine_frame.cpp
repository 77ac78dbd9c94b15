// Processing frame: sub-blocks, conversions, clip counting, stage cross-fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine_internal.h"

namespace {

// Each test gets a fresh engine from ops->create(0), and TearDown destroys it. Tests that create a
// second engine destroy it themselves.
struct engine_fixture : ::testing::Test {
  const engine_ops *ops = engine_get_ops();
  engine *e = nullptr;
  void SetUp() override { e = ops->create(0); }
  void TearDown() override { ops->destroy(e); }
};

// Interleaved stereo frames, frames*2 samples: left is a 10000-amplitude sine and right an
// 8000-amplitude cosine, so the two channels differ and neither reaches full scale.
std::vector<int16_t> ramp_signal(int frames) {
  std::vector<int16_t> v((size_t)frames * 2);
  for (int i = 0; i < frames; ++i) {
    v[2 * (size_t)i] = (int16_t)(10000.0 * std::sin(i * 0.05));
    v[2 * (size_t)i + 1] = (int16_t)(8000.0 * std::cos(i * 0.031));
  }
  return v;
}

TEST_F(engine_fixture, table_and_create) {
  ASSERT_NE(ops, nullptr);
  // The ops table is expected to be one shared table, so a second call returns the same pointer.
  EXPECT_EQ(ops, engine_get_ops());
  ASSERT_NE(e, nullptr);
  for (int i = 0; i < PARAM_COUNT; ++i) EXPECT_EQ(e->values[i], engine_params[i].default_value) << i;
  EXPECT_EQ(e->display_rev, 0u);
  for (int c = 0; c < DISPLAY_CODES; ++c) EXPECT_EQ(e->shown_codes[c], -1);
}

TEST_F(engine_fixture, default_stage_activity) {
  // Indexed by stage number. At creation each stage's mix already equals its target, so nothing
  // fades in, and stage_idle is the inverse of the on flag.
  const bool expected_on[STAGE_COUNT] = {true, true, true, false, true, false, false, true, false, false, false, true};
  for (int t = 0; t < STAGE_COUNT; ++t) {
    EXPECT_EQ(e->fade[t].mix_target, expected_on[t] ? 1.0f : 0.0f) << t;
    EXPECT_EQ(e->fade[t].mix, e->fade[t].mix_target) << t;
    EXPECT_EQ(e->stage_idle[t], expected_on[t] ? 0 : 1) << t;
  }
  // This per-sample step takes a fade from 0 to 1 in 265 samples, as the cross-fade test below
  // traces.
  EXPECT_FLOAT_EQ(e->fade[0].mix_step, 0.0037792895f);
}

TEST_F(engine_fixture, block_of_300_equals_128_128_44) {
  // The offsets 256 and 512 are sample offsets in interleaved data, i.e. frames 128 and 256. Both
  // engines get the same settings before any processing, so their ramps start alike and the split
  // must give identical bits.
  std::vector<int16_t> in = ramp_signal(300), a(600), b(600);
  ops->set(e, "ph_inv", "on");
  ops->set(e, "in_gain", "0.8");
  engine *e2 = ops->create(0);
  ops->set(e2, "ph_inv", "on");
  ops->set(e2, "in_gain", "0.8");
  ops->process(e, in.data(), a.data(), 300);
  ops->process(e2, in.data(), b.data(), 128);
  ops->process(e2, in.data() + 256, b.data() + 256, 128);
  ops->process(e2, in.data() + 512, b.data() + 512, 44);
  EXPECT_EQ(a, b);
  ops->destroy(e2);
}

TEST_F(engine_fixture, in_place_and_zero_frames) {
  std::vector<int16_t> in = ramp_signal(128), sep(256), inplace = in;
  engine *e2 = ops->create(0);
  ops->process(e, in.data(), sep.data(), 128);
  ops->process(e2, inplace.data(), inplace.data(), 128);
  EXPECT_EQ(sep, inplace);
  uint32_t rev = e->display_rev;
  std::vector<int16_t> untouched(256, 7);
  // Zero and negative frame counts must write nothing and must not bump display_rev.
  ops->process(e, in.data(), untouched.data(), 0);
  ops->process(e, in.data(), untouched.data(), -5);
  EXPECT_EQ(untouched, std::vector<int16_t>(256, 7));
  EXPECT_EQ(e->display_rev, rev);
  ops->destroy(e2);
}

TEST_F(engine_fixture, conversion_and_clip_counting) {
  // Full-scale negative input passes the default chain (less the isolator's
  // phase turn) unchanged.
  ops->set(e, "eq_on", "off");
  // Turning the EQ off would otherwise start a fade over the next samples. Setting mix to 0
  // directly puts it fully out for these 4 frames.
  e->fade[STAGE_EQ].mix = 0.0f;
  int16_t in[8] = {-32768, 32767, 0, -1, 1000, -1000, 32767, -32768};
  int16_t out[8];
  ops->process(e, in, out, 4);
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
  EXPECT_EQ(e->clips, 0u);
  // -32768 converts to exactly -1.0, the largest input magnitude.
  EXPECT_FLOAT_EQ(e->max_in, 1.0f);

  // Input gain +24 dB: two frames over on the left, one over on both sides.
  engine *g = ops->create(0);
  ops->set(g, "in_gain", "1");
  // Snapping current to target skips the gain ramp, so the first frame already gets +24 dB
  // (x15.85): 4000 becomes about 63400 and clips, while 100 becomes about 1585.
  g->gain.gain.current = g->gain.gain.target;
  ops->set(g, "mx_on", "off");
  // The maximizer is snapped fully off as well, so it cannot limit the hot frames below full
  // scale.
  g->maximizer.on_mix.current = g->maximizer.on_mix.target;
  int16_t hot[8] = {4000, 100, 4000, -100, 4000, 4000, 100, 100};
  int16_t res[8];
  ops->process(g, hot, res, 4);
  // Four samples clip over three frames (left in frames 0 to 2, both in frame 2), and the count is
  // 3. Clips are therefore counted once per frame.
  EXPECT_EQ(g->clips, 3u);
  EXPECT_EQ(res[0], 32767);
  ops->destroy(g);
}

// The output conversion against nearbyint: every integer of the range with
// offsets around the half-way points, the clip limits, NaN and infinities,
// and random bit patterns.
TEST(engine_output, to_int16_rounds_like_nearbyint) {
  // Scales by 32768 and maps NaN (y != y) to 0. It clamps at -32768 inclusive and above 32767, so
  // 32767.5 gives 32767. Otherwise it uses nearbyint, which in the default mode rounds halves to
  // even: 2.5 gives 2 and 3.5 gives 4.
  auto reference = [](float x) -> int16_t {
    float y = x * 32768.0f;
    if (y != y) return 0;
    if (y <= -32768.0f) return -32768;
    if (y > 32767.0f) return 32767;
    return (int16_t)std::nearbyint(y);
  };
  auto check = [&](float y) {
    float x = y / 32768.0f;
    ASSERT_EQ(engine_to_int16(x), reference(x)) << y;
  };
  // k runs two steps past both clip limits. Each value is also checked at its neighbouring floats,
  // so rounding exactly at and beside each half-way point is compared.
  for (int k = -32770; k <= 32770; ++k) {
    for (float d : {0.0f, 0.25f, 0.5f, 0.75f, -0.25f, -0.5f, -0.75f}) {
      float y = (float)k + d;
      check(y);
      check(std::nextafter(y, 1e9f));
      check(std::nextafter(y, -1e9f));
    }
  }
  for (float y :
       {0.0f, -0.0f, 1e-30f, -1e-30f, 32767.5f, 32767.49f, -32768.5f, 1e20f, -1e20f, INFINITY, -INFINITY, NAN})
    check(y);
  uint32_t seed = 3;
  // Raw 32-bit patterns read as floats, which also reach NaN payloads, subnormals and huge
  // magnitudes.
  for (int i = 0; i < 2000000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    float x;
    std::memcpy(&x, &seed, 4);
    ASSERT_EQ(engine_to_int16(x), reference(x)) << x;
  }
}

// 16-bit frames back to float channels, stored and added: the extremes and a
// frame in the tail after the vector steps.
TEST(engine_output, frames_to_float_values) {
  // Frames (L,R): (-32768,1), (2,3), (4,32767), (0,0), (0,0), (-16384,16384). Six frames fill l
  // and r up to index 5.
  const int16_t in[12] = {-32768, 1, 2, 3, 4, 32767, 0, 0, 0, 0, -16384, 16384};
  for (int add = 0; add < 2; ++add) {
    std::vector<float> l(7, 0.25f), r(7, -0.5f);
    engine_block_from_int16(in, l.data(), r.data(), 6, add);
    EXPECT_EQ(l[0], add ? 0.25f - 1.0f : -1.0f);
    EXPECT_EQ(r[2], add ? -0.5f + 32767.0f / 32768.0f : 32767.0f / 32768.0f);
    EXPECT_EQ(l[5], add ? 0.25f - 0.5f : -0.5f);
    EXPECT_EQ(r[5], add ? -0.5f + 0.5f : 0.5f);
    EXPECT_EQ(l[6], 0.25f);  // past the count: untouched
  }
}

TEST_F(engine_fixture, silence_writes_zero_frames) {
  int16_t buf[10];
  for (auto &x : buf) x = 5;
  ops->silence(e, buf, 4);
  // 4 frames are 8 interleaved samples, and buf[8] lies past them.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 0);
  EXPECT_EQ(buf[8], 5);
}

// Phase inversion as the fading stage: wet = -dry, so the fade is visible.
TEST_F(engine_fixture, stage_crossfade_is_linear_and_reverses) {
  ops->set(e, "ph_inv", "on");
  e->phase.polarity.current = -1.0;
  // With polarity snapped to -1, the wet signal is exactly -dry from the first sample. The fade
  // alone then moves the output from 0.5 to -0.5.
  e->fade[STAGE_PHASE].mix = 0.0f;
  float l[ENGINE_BLOCK], r[ENGINE_BLOCK];
  e->fade[STAGE_PHASE].mix_target = 1.0f;
  std::vector<float> mixes;
  for (int block = 0; block < 3; ++block) {
    for (int i = 0; i < ENGINE_BLOCK; ++i) l[i] = r[i] = 0.5f;
    run_stage(e, STAGE_PHASE, l, r, ENGINE_BLOCK);
    for (int i = 0; i < ENGINE_BLOCK; ++i) mixes.push_back((0.5f - l[i]) / 1.0f);
  }
  // output = dry + (wet - dry) * mix = 0.5 - mix.
  for (int i = 0; i < 264; ++i) EXPECT_NEAR(mixes[(size_t)i], (i + 1) * 0.0037792895f, 1e-5) << i;
  EXPECT_FLOAT_EQ(mixes[264], 1.0f);  // 265 samples of 6 ms
  EXPECT_EQ(e->fade[STAGE_PHASE].mix, 1.0f);

  // Reverse mid-fade: 100 samples up, then down from there.
  e->fade[STAGE_PHASE].mix = 0.0f;
  // The target is still 1, so these 100 samples climb 100 steps from 0. Lowering the target
  // afterwards must descend from the reached value, not from 1.
  for (int i = 0; i < 100; ++i) l[i] = r[i] = 0.5f;
  run_stage(e, STAGE_PHASE, l, r, 100);
  float reached = e->fade[STAGE_PHASE].mix;
  EXPECT_NEAR(reached, 100 * 0.0037792895f, 1e-5);
  e->fade[STAGE_PHASE].mix_target = 0.0f;
  for (int i = 0; i < 10; ++i) l[i] = r[i] = 0.5f;
  run_stage(e, STAGE_PHASE, l, r, 10);
  EXPECT_NEAR(e->fade[STAGE_PHASE].mix, reached - 10 * 0.0037792895f, 1e-5);
  EXPECT_NEAR(0.5f - l[9], reached - 10 * 0.0037792895f, 1e-5);
}

TEST_F(engine_fixture, switched_off_stage_resets_once_and_is_skipped) {
  // With mix and target both 0 but stage_idle still 0, run_stage resets the stage once, marks it
  // idle and leaves the samples alone.
  ops->set(e, "ph_inv", "on");  // target -1, current still +1
  e->fade[STAGE_PHASE].mix_target = 0.0f;
  e->fade[STAGE_PHASE].mix = 0.0f;
  e->stage_idle[STAGE_PHASE] = 0;
  float l[4] = {0.25f, 0.25f, 0.25f, 0.25f}, r[4] = {0.1f, 0.1f, 0.1f, 0.1f};
  run_stage(e, STAGE_PHASE, l, r, 4);
  EXPECT_EQ(e->stage_idle[STAGE_PHASE], 1);
  EXPECT_EQ(e->phase.polarity.current, -1.0);  // reset snapped the ramp
  // The polarity is already -1 at this point, so an unchanged sample shows that the stage's
  // processing was skipped, not merely run at unity.
  EXPECT_EQ(l[0], 0.25f);                      // samples untouched
}

}  // namespace
