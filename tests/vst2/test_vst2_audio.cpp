// Audio callbacks (fast and frame paths, replacing and accumulating) and the
// per-callback housekeeping: momentary releases, MIDI refresh, hook reports
// and updateDisplay pacing.
#include <cmath>

#include "engine/engine.h"
#include "engine/sample_format.h"
#include "tests/vst2/vst2_test_host.h"

using namespace vst2_test;

namespace {

std::vector<float> tone(int frames, float amp, double step) {
  std::vector<float> v((size_t)frames);
  for (int i = 0; i < frames; ++i) v[(size_t)i] = amp * (float)std::sin(step * i);
  return v;
}

struct stereo {
  std::vector<float> l, r;
};

// Feeds in through e in host blocks of block frames (replacing).
stereo run_signal(vst2_effect *e, const stereo &in, int block) {
  int frames = (int)in.l.size();
  stereo out{std::vector<float>((size_t)frames), std::vector<float>((size_t)frames)};
  for (int pos = 0; pos < frames; pos += block) {
    int n = std::min(block, frames - pos);
    run_block(e, n, &in.l[(size_t)pos], &in.r[(size_t)pos], &out.l[(size_t)pos], &out.r[(size_t)pos]);
  }
  return out;
}

TEST(vst2_audio, deliverable_inverts_phase_without_delay) {
  vst2_effect *e = create(real_module());
  ASSERT_NE(e, nullptr);
  e->set_parameter(e, 2, 1.0f);   // ph_inv on
  e->set_parameter(e, 14, 0.0f);  // eq_on off: the rest of the default chain is transparent
  run_signal(e, stereo{std::vector<float>(1024), std::vector<float>(1024)}, 512);  // past the 6 ms fade
  stereo in{tone(4096, 0.5f, 0.031), tone(4096, 0.25f, 0.017)};
  stereo out = run_signal(e, in, 512);
  const float q = 1.0f / 32768.0f;  // 16-bit quantisation
  for (size_t i = 0; i < in.l.size(); ++i) {
    ASSERT_NEAR(out.l[i], -in.l[i], q) << i;
    ASSERT_NEAR(out.r[i], -in.r[i], q) << i;
  }
  dispatch(e, VST2_EFF_CLOSE);
}

// A host calling with 100-frame blocks gets 128 silent frames, then exactly
// what a host calling with whole blocks gets, 128 frames late.
TEST(vst2_audio, odd_host_blocks_run_one_block_late) {
  const module &m = real_module();
  vst2_effect *whole = create(m), *odd = create(m);
  ASSERT_TRUE(whole && odd);
  stereo in{tone(3000, 0.6f, 0.05), tone(3000, -0.3f, 0.011)};
  stereo ref = run_signal(whole, in, 128 * 4);
  stereo out = run_signal(odd, in, 100);
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(out.l[(size_t)i] == 0.0f && out.r[(size_t)i] == 0.0f) << i;
  double energy = 0.0;
  for (size_t i = 128; i < out.l.size(); ++i) {
    ASSERT_EQ(out.l[i], ref.l[i - 128]) << i;
    ASSERT_EQ(out.r[i], ref.r[i - 128]) << i;
    energy += out.l[i] * out.l[i];
  }
  EXPECT_GT(energy, 100.0);
  // Once on the frame path it stays there, whole blocks included.
  stereo in2{tone(512, 0.4f, 0.02), tone(512, 0.4f, 0.03)};
  stereo ref2 = run_signal(whole, in2, 512);
  stereo out2 = run_signal(odd, in2, 512);
  EXPECT_NE(out2.l, ref2.l);
  dispatch(whole, VST2_EFF_CLOSE);
  dispatch(odd, VST2_EFF_CLOSE);
}

// The module's output is the Engine's, bit for bit: host floats rounded to 16
// bits in, 16-bit frames scaled back out. Whole blocks come out at once, any
// other pattern of host blocks one Engine block late; both callbacks, with
// input beyond full scale, NaN and runs crossing block ends.
TEST(vst2_audio, output_is_the_engines_bit_for_bit) {
  const int blocks = 10, frames = blocks * ENGINE_BLOCK;
  stereo in{tone(frames, 0.9f, 0.043), tone(frames, -0.7f, 0.0029)};
  in.l[3] = 1.7f;
  in.r[200] = NAN;
  in.l[700] = -INFINITY;
  const engine_ops *ops = engine_get_ops();
  engine *eng = ops->create(0);
  ASSERT_NE(eng, nullptr);
  std::vector<int16_t> pcm((size_t)frames * 2), out16(pcm.size());
  engine_block_to_int16_scalar(in.l.data(), in.r.data(), pcm.data(), frames);
  for (int b = 0; b < blocks; ++b)
    ops->process(eng, &pcm[(size_t)b * 2 * ENGINE_BLOCK], &out16[(size_t)b * 2 * ENGINE_BLOCK], ENGINE_BLOCK);
  ops->destroy(eng);

  struct host_pattern {
    std::vector<int> sizes;  // host block sizes, repeated
    int late;                // frames the output comes late
  };
  const host_pattern patterns[] = {{{128}, 0}, {{512}, 0}, {{384, 256}, 0}, {{100}, 128},
                                   {{1, 127, 300, 64, 5}, 128}, {{37, 260}, 128}};
  const module &m = real_module();
  for (const host_pattern &hp : patterns) {
    for (int add = 0; add < 2; ++add) {
      vst2_effect *e = create(m);
      ASSERT_NE(e, nullptr);
      const float base = add ? 0.5f : -2.0f;
      std::vector<float> l((size_t)frames, base), r((size_t)frames, base);
      for (int pos = 0, k = 0; pos < frames; ++k) {
        const int n = std::min(hp.sizes[(size_t)k % hp.sizes.size()], frames - pos);
        float *ins[2] = {&in.l[(size_t)pos], &in.r[(size_t)pos]};
        float *outs[2] = {&l[(size_t)pos], &r[(size_t)pos]};
        (add ? e->process : e->process_replacing)(e, ins, outs, n);
        pos += n;
      }
      dispatch(e, VST2_EFF_CLOSE);
      const float origin = add ? base : 0.0f;
      for (int i = 0; i < frames; ++i) {
        const int j = i - hp.late;
        const float want_l = j < 0 ? origin : origin + (float)out16[2 * (size_t)j] / 32768.0f;
        const float want_r = j < 0 ? origin : origin + (float)out16[2 * (size_t)j + 1] / 32768.0f;
        ASSERT_EQ(l[(size_t)i], want_l) << "block " << hp.sizes[0] << " add " << add << " frame " << i;
        ASSERT_EQ(r[(size_t)i], want_r) << "block " << hp.sizes[0] << " add " << add << " frame " << i;
      }
    }
  }
}

TEST(vst2_audio, accumulating_callback_adds_and_missing_input_is_silence) {
  const module &m = real_module();
  vst2_effect *a = create(m), *b = create(m);
  ASSERT_TRUE(a && b);
  stereo in{tone(256, 0.5f, 0.07), tone(256, 0.5f, 0.05)};
  stereo ref = run_signal(a, in, 256);
  std::vector<float> l(256, 0.25f), r(256, -0.25f);
  float *ins[2] = {in.l.data(), in.r.data()};
  float *outs[2] = {l.data(), r.data()};
  b->process(b, ins, outs, 256);
  for (size_t i = 0; i < 256; ++i) {
    ASSERT_FLOAT_EQ(l[i], 0.25f + ref.l[i]) << i;
    ASSERT_FLOAT_EQ(r[i], -0.25f + ref.r[i]) << i;
  }
  // One input channel missing, or none: silence goes in.
  vst2_effect *c = create(m);
  float *half[2] = {in.l.data(), nullptr};
  std::vector<float> cl(256), cr(256);
  float *c_outs[2] = {cl.data(), cr.data()};
  c->process_replacing(c, half, c_outs, 256);
  vst2_effect *d = create(m);
  std::vector<float> dl(256, 1.0f), dr(256, 1.0f);
  float *d_outs[2] = {dl.data(), dr.data()};
  d->process_replacing(d, nullptr, d_outs, 256);
  EXPECT_EQ(cl, dl);
  EXPECT_EQ(cr, dr);
  dispatch(c, VST2_EFF_CLOSE);
  dispatch(d, VST2_EFF_CLOSE);
  // Missing outputs, zero and negative frame counts are survived.
  float *no_outs[2] = {l.data(), nullptr};
  b->process_replacing(b, ins, no_outs, 256);
  b->process_replacing(b, ins, nullptr, 256);
  b->process_replacing(b, ins, outs, 0);
  b->process_replacing(b, ins, outs, -128);
  dispatch(a, VST2_EFF_CLOSE);
  dispatch(b, VST2_EFF_CLOSE);
}

// Input beyond full scale saturates like full scale; NaN enters as silence.
TEST(vst2_audio, out_of_range_input_saturates) {
  const module &m = real_module();
  vst2_effect *a = create(m), *b = create(m);
  ASSERT_TRUE(a && b);
  stereo wild{std::vector<float>(1024, 4.0f), std::vector<float>(1024, NAN)};
  stereo tame{std::vector<float>(1024, 1.0f), std::vector<float>(1024, 0.0f)};
  for (int i = 0; i < 1024; i += 2) wild.l[(size_t)i] = tame.l[(size_t)i] = -3.0f;
  stereo out_wild = run_signal(a, wild, 128);
  stereo out_tame = run_signal(b, tame, 128);
  EXPECT_EQ(out_wild.l, out_tame.l);
  EXPECT_EQ(out_wild.r, out_tame.r);
  dispatch(a, VST2_EFF_CLOSE);
  dispatch(b, VST2_EFF_CLOSE);
}

using vst2_housekeeping = probe_fixture;

TEST_F(vst2_housekeeping, momentary_release_reported_by_next_callback) {
  e->set_parameter(e, 58, 1.0f);
  EXPECT_EQ(m.sets_of("diag_rst"), std::vector<std::string>{"1"});
  EXPECT_TRUE(calls_of(VST2_HOST_AUTOMATE, true).empty());
  run_block(e, 64);
  std::vector<host_call> a = calls_of(VST2_HOST_AUTOMATE, true);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].index, 58);
  EXPECT_EQ(a[0].opt, 0.0f);
  EXPECT_EQ(a[0].effect, e);
  run_block(e, 64);
  EXPECT_EQ(calls_of(VST2_HOST_AUTOMATE, true).size(), 1u);
  // The release is only told to the host, not sent to the Engine.
  EXPECT_EQ(m.sets_of("diag_rst"), std::vector<std::string>{"1"});
}

TEST_F(vst2_housekeeping, midi_change_reported_at_once_then_every_1024_frames) {
  send_midi(e, {{0xB0, 21, 64}});
  run_block(e, 128);
  std::vector<host_call> a = calls_of(VST2_HOST_AUTOMATE, true);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].index, 4);
  EXPECT_FLOAT_EQ(a[0].opt, 64.0f / 127.0f);
  clear_host_calls();
  send_midi(e, {{0xB0, 21, 127}});
  for (int block = 1; block <= 8; ++block) {
    run_block(e, 128);
    a = calls_of(VST2_HOST_AUTOMATE, true);
    if (block < 8) {
      ASSERT_TRUE(a.empty()) << block;
    }
  }
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].index, 4);
  EXPECT_EQ(a[0].opt, 1.0f);
}

TEST_F(vst2_housekeeping, hook_reports_and_update_display_spacing) {
  queue_hook_key("eq_mode");
  queue_hook_key("no_such_key");
  queue_hook_key("width");
  run_block(e, 128);
  EXPECT_EQ(calls_of(VST2_HOST_UPDATE_DISPLAY, true).size(), 1u);
  std::vector<int> rows;
  for (const host_call &c : calls_of(VST2_HOST_AUTOMATE, true)) rows.push_back(c.index);
  EXPECT_EQ(rows, (std::vector<int>{4, 10}));
  // The next request comes no sooner than 2205 frames after the previous one.
  clear_host_calls();
  queue_hook_key("eq_mode");
  int frames = 0;
  while (calls_of(VST2_HOST_UPDATE_DISPLAY, true).empty() && frames < 10000) {
    run_block(e, 128);
    frames += 128;
  }
  EXPECT_EQ(frames, 18 * 128);  // sent by the call starting 2304 frames later
  // A continuous row reported by the hook asks for no redraw.
  clear_host_calls();
  for (int i = 0; i < 20; ++i) run_block(e, 128);
  queue_hook_key("width");
  run_block(e, 128);
  EXPECT_TRUE(calls_of(VST2_HOST_UPDATE_DISPLAY, true).empty());
}

TEST_F(vst2_housekeeping, hook_calls_limited_per_callback) {
  for (int i = 0; i < 100; ++i) queue_hook_key("width");
  run_block(e, 128);
  EXPECT_EQ(hook_keys_left(), 14u);
  run_block(e, 128);
  EXPECT_EQ(hook_keys_left(), 0u);
}

}  // namespace
