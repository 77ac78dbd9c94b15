// The CLAP module's output equals the VST3 module's bit for bit at the same
// rate, block sizes and settings (both put the same chain around the Engine).
#include "platform/vst3/vst3_host.h"
#include "tests/clap_host/clap_test_host.h"

namespace {

using clap_test::stereo;

struct setting {
  int call;  // set at the start of this process call
  int row;
  double x;  // normalised
};

stereo render_vst3(double rate, const stereo &in, const std::vector<int> &blocks, const std::vector<setting> &set) {
  static vst3_host::module m(TANDOR_VST3_MODULE);
  vst3_host::instance inst(m);
  stereo out(in.size());
  EXPECT_NE(inst.comp, nullptr);
  if (!inst.comp) return out;
  EXPECT_EQ(inst.setup(rate), VST3_RESULT_OK);
  EXPECT_EQ(inst.activate(true), VST3_RESULT_OK);
  inst.processing(true);
  size_t pos = 0;
  int call = 0;
  for (int n : blocks) {
    vst3_host::block b;
    for (const setting &s : set)
      if (s.call == call) b.in_changes.add((vst3_param_id)s.row, s.x);
    ++call;
    EXPECT_EQ(b.run(inst, (float *)in.l.data() + pos, (float *)in.r.data() + pos, out.l.data() + pos,
                    out.r.data() + pos, n),
              VST3_RESULT_OK);
    pos += (size_t)n;
  }
  inst.processing(false);
  inst.activate(false);
  return out;
}

stereo render_clap(double rate, const stereo &in, const std::vector<int> &blocks, const std::vector<setting> &set,
                   uint32_t *latency) {
  clap_test::instance inst;
  EXPECT_TRUE(inst.activate(rate));
  *latency = inst.latency->get(inst.p);
  return inst.render(in, blocks, [&](int call, clap_test::event_list &ev) {
    for (const setting &s : set) {
      if (s.call != call) continue;
      clap_param_info info;
      for (uint32_t i = 0; i < inst.params->count(inst.p); ++i)
        if (inst.params->get_info(inst.p, i, &info) && info.id == (clap_id)s.row) break;
      ev.param(0, (clap_id)s.row, info.min_value + (info.max_value - info.min_value) * s.x);
    }
  });
}

// Defaults, a coloured strip, and the maximizer's ceiling moved and switched
// mid-stream (the guard of the converted rates follows it), at 44.1 and 48 kHz
// and a rate with the guard at work.
TEST(ClapVst3, OutputIsBitEqual) {
  const std::vector<std::vector<setting>> settings = {
      {},
      {{0, P_CP_ON, 1.0}, {0, P_CP_THR, 0.3}, {0, P_LP_CURVE, 0.6}, {0, P_LP_CUT, 0.55}, {0, P_IN_GAIN, 0.8},
       {0, P_GT_ON, 0.0}, {7, P_EQ_MODE, 0.0}},
      {{0, P_IN_GAIN, 1.0}, {0, P_MX_OUT, 0.6}, {20, P_MX_OUT, 0.9}, {40, P_MX_ON, 0.0}, {60, P_MX_ON, 1.0}},
  };
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (size_t k = 0; k < settings.size(); ++k) {
      SCOPED_TRACE(std::to_string(rate) + " setting " + std::to_string(k));
      size_t n = (size_t)(rate * 0.5);
      stereo in = clap_test::test_sines(n, rate, 0.7);
      std::vector<int> blocks = random_blocks(n, 512, 99u);
      ASSERT_GT(blocks.size(), 60u);
      uint32_t latency = 0;
      stereo c = render_clap(rate, in, blocks, settings[k], &latency);
      stereo v = render_vst3(rate, in, blocks, settings[k]);
      EXPECT_GT(latency, 0u);
      EXPECT_EQ(std::memcmp(c.l.data(), v.l.data(), n * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(c.r.data(), v.r.data(), n * sizeof(float)), 0);
      double peak = 0;
      for (size_t i = latency; i < n; ++i) peak = std::max(peak, (double)std::fabs(c.l[i]));
      EXPECT_GT(peak, 0.05);
    }
  }
}

}  // namespace
