// The output ceiling at converted host rates: no output sample above the
// maximizer's output setting for a table of settings and signals, compared
// with the same chain rebuilt here without the guard (the Engine and both
// converters, preceded by the conversion latency in silence); below the
// ceiling the module's output is that chain's, delayed by the look-ahead, bit
// for bit; the reported latency is the delay of an impulse.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "dsp/ceiling_guard.h"
#include "dsp/maximizer_stage.h"
#include "dsp/resampler.h"
#include "engine/engine.h"
#include "host/host_controls.h"
#include "host/rate_chain.h"
#include "engine/params.h"
#include "engine/sample_format.h"
#include "tests/vst3/vst3_fixture.h"

namespace vst3_test {
namespace {

using settings = std::vector<std::pair<int, double>>;

// The module's conversion chain without the guard.
stereo unguarded_chain(double rate, const stereo &in, const settings &set) {
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  char text[64];
  for (auto &s : set) {
    param_value_to_text(s.first, s.second, text, sizeof text);
    ops->set(e, engine_params[s.first].key, text);
  }
  std::unique_ptr<zvk_resampler> up(new zvk_resampler), down(new zvk_resampler);
  EXPECT_TRUE(resampler_init(up.get(), rate, ENGINE_RATE));
  EXPECT_TRUE(resampler_init(down.get(), ENGINE_RATE, rate));
  stereo out((size_t)resampler_latency(up.get(), down.get(), rate, ENGINE_RATE, ENGINE_BLOCK));
  float bl[ENGINE_BLOCK], br[ENGINE_BLOCK], ol[4096], orr[4096];
  int16_t block_in[2 * ENGINE_BLOCK], block_out[2 * ENGINE_BLOCK];
  int fill = 0;
  size_t pos = 0;
  while (out.size() < in.size()) {
    int got = resampler_pull(up.get(), bl + fill, br + fill, ENGINE_BLOCK - fill);
    fill += got;
    if (fill == ENGINE_BLOCK) {
      engine_block_to_int16(bl, br, block_in, ENGINE_BLOCK);
      ops->process(e, block_in, block_out, ENGINE_BLOCK);
      for (int i = 0; i < ENGINE_BLOCK; ++i) {
        bl[i] = block_out[2 * i] * (1.0f / 32768.0f);
        br[i] = block_out[2 * i + 1] * (1.0f / 32768.0f);
      }
      EXPECT_EQ(resampler_push(down.get(), bl, br, ENGINE_BLOCK), ENGINE_BLOCK);
      int n;
      while ((n = resampler_pull(down.get(), ol, orr, 4096)) > 0) {
        out.l.insert(out.l.end(), ol, ol + n);
        out.r.insert(out.r.end(), orr, orr + n);
      }
      fill = 0;
    } else {
      size_t room = std::min(in.size() - std::min(pos, in.size()), (size_t)4096);
      if (room == 0) break;
      pos += (size_t)resampler_push(up.get(), &in.l[pos], &in.r[pos], (int)room);
    }
  }
  out.l.resize(in.size());
  out.r.resize(in.size());
  resampler_free(up.get());
  resampler_free(down.get());
  ops->destroy(e);
  return out;
}

stereo run_module(double rate, const stereo &in, const settings &set, int *latency = nullptr) {
  instance inst(the_module());
  EXPECT_EQ(inst.setup(rate, 512), VST3_RESULT_OK);
  EXPECT_EQ(inst.activate(true), VST3_RESULT_OK);
  if (latency) *latency = inst.latency();
  return stream_through(inst, in, fixed_blocks(in.size(), 512), false, [&](int call, block &b) {
    if (call == 0)
      for (auto &s : set) b.in_changes.add((uint32_t)s.first, s.second);
  });
}

// The ceiling as the Engine applies it.
float ceiling_of(const settings &set) {
  double v = host_params[P_MX_OUT].default_value;
  for (auto &s : set)
    if (s.first == P_MX_OUT) v = s.second;
  return maximizer_output_gain(max_output_db((float)v));
}

float peak(const stereo &s, size_t from = 0) {
  float p = 0;
  for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::max(std::fabs(s.l[i]), std::fabs(s.r[i])));
  return p;
}

stereo noise_and_sine(size_t n, double rate) {
  stereo s = sines(n, rate, 1000, 1250, 0.5);
  uint32_t seed = 3;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    float x = (float)(seed >> 8) / 16777216.0f - 0.5f;
    s.l[i] += x;
    s.r[i] -= 0.8f * x;
  }
  return s;
}

stereo square(size_t n, double rate) {
  stereo s(n);
  for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = std::fmod((double)i * 441.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
  return s;
}

stereo sweep(size_t n, double rate) {
  stereo s(n);
  const double f0 = 20, f1 = 20000, t = (double)n / rate, k = std::log(f1 / f0);
  for (size_t i = 0; i < n; ++i) {
    double x = (double)i / rate;
    s.l[i] = (float)std::sin(2 * M_PI * f0 * t / k * (std::exp(x / t * k) - 1));
    s.r[i] = -s.l[i];
  }
  return s;
}

TEST(Vst3Ceiling, NoSampleAboveTheCeilingAtConvertedRates) {
  const struct {
    const char *name;
    settings set;
  } table[] = {
      {"defaults", {}},
      {"driven maximizer", {{P_MX_THR, 0.0}, {P_MX_ATT, 0.0}}},
      {"ceiling -6 dB", {{P_MX_OUT, 0.9}}},
      {"every stage on, ceiling -3 dB",
       {{P_IN_GAIN, 0.8}, {P_WIDTH, 0.8}, {P_BM_ON, 1.0}, {P_EQ_HIGH, 0.8}, {P_LP_CUT, 0.8}, {P_HP_CUT, 0.1},
        {P_TS_ON, 1.0}, {P_TS_ATT, 0.8}, {P_CP_ON, 1.0}, {P_CP_THR, 0.5}, {P_CP_RATIO, 0.5}, {P_MX_THR, 0.3},
        {P_MX_OUT, 0.95}}},
  };
  const struct {
    const char *name;
    stereo (*make)(size_t, double);
  } signals[] = {{"noise and sine", noise_and_sine}, {"full-scale square", square}, {"sweep", sweep}};
  for (double rate : {48000.0, 88200.0, 96000.0, 192000.0}) {
    double worst_before = -1e9, worst_after = -1e9;
    for (auto &row : table) {
      const float c = ceiling_of(row.set);
      for (auto &sig : signals) {
        stereo in = sig.make((size_t)(rate * 0.4), rate);
        stereo out = run_module(rate, in, row.set);
        EXPECT_LE(peak(out), c) << rate << " " << row.name << ", " << sig.name;
        // Overshoot once the Engine's 10 ms output glide from its default
        // has settled.
        const size_t settled = (size_t)(rate * 0.05);
        float after = peak(out, settled), before = peak(unguarded_chain(rate, in, row.set), settled);
        worst_before = std::max(worst_before, 20 * std::log10((double)before / c));
        worst_after = std::max(worst_after, 20 * std::log10((double)after / c));
      }
    }
    // The table must reach above the ceiling without the guard.
    EXPECT_GT(worst_before, 0.05) << rate;
    std::printf("%6.0f Hz: largest peak over the ceiling %+.3f dB without the guard, %+.3f dB with it\n", rate,
                worst_before, worst_after);
  }
}

// A signal whose peaks stay below the ceiling: the module's output is the
// chain's, one look-ahead later, bit for bit.
TEST(Vst3Ceiling, BelowTheCeilingTheGuardChangesNothing) {
  const settings cases[] = {{}, {{P_MX_OUT, 0.9}, {P_MX_ON, 0.0}}};
  for (double rate : {22050.0, 48000.0, 96000.0}) {
    for (auto &set : cases) {
      stereo in = sines((size_t)(rate * 0.3), rate, 440, 3000, 0.25);
      int latency = 0;
      stereo out = run_module(rate, in, set, &latency);
      stereo chain = unguarded_chain(rate, in, set);
      ASSERT_LT(peak(chain), 0.9f * ceiling_of(set));
      const int d = ceiling_guard_lookahead(rate);
      std::unique_ptr<zvk_resampler> up(new zvk_resampler), down(new zvk_resampler);
      resampler_init(up.get(), rate, ENGINE_RATE);
      resampler_init(down.get(), ENGINE_RATE, rate);
      EXPECT_EQ(latency, resampler_latency(up.get(), down.get(), rate, ENGINE_RATE, ENGINE_BLOCK) + d) << rate;
      resampler_free(up.get());
      resampler_free(down.get());
      EXPECT_EQ(max_error(out.l, chain.l, d, 0, in.size()), 0.0) << rate;
      EXPECT_EQ(max_error(out.r, chain.r, d, 0, in.size()), 0.0) << rate;
    }
  }
}

// With the maximizer off the guard holds no ceiling, at every rate as at the
// Engine's own: stages driven far over the maximizer's output setting come
// out as the chain made them, one look-ahead later, bit for bit.
TEST(Vst3Ceiling, WithTheMaximizerOffTheGuardOnlyDelays) {
  const settings driven = {{P_MX_ON, 0.0}, {P_MX_OUT, 0.9}, {P_IN_GAIN, 1.0}, {P_EQ_HIGH, 1.0}};
  for (double rate : {48000.0, 96000.0}) {
    stereo in = noise_and_sine((size_t)(rate * 0.3), rate);
    stereo out = run_module(rate, in, driven);
    stereo chain = unguarded_chain(rate, in, driven);
    ASSERT_GT(peak(chain), 4.0f * rate_chain_output_ceiling(0.9, true)) << rate;
    const int d = ceiling_guard_lookahead(rate);
    EXPECT_EQ(max_error(out.l, chain.l, d, 0, in.size()), 0.0) << rate;
    EXPECT_EQ(max_error(out.r, chain.r, d, 0, in.size()), 0.0) << rate;
  }
}

// An impulse through the transparent chain comes out at exactly the reported
// latency.
TEST(Vst3Ceiling, ReportedLatencyIsTheImpulseDelay) {
  for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
    instance inst(the_module());
    ASSERT_EQ(inst.setup(rate, 1024), VST3_RESULT_OK);
    ASSERT_EQ(inst.activate(true), VST3_RESULT_OK);
    make_transparent(inst, rate);
    stereo in(3000);
    const size_t at = 1000;
    in.l[at] = in.r[at] = 0.5f;
    stereo out = stream_through(inst, in, fixed_blocks(in.size(), 1024));
    size_t top = 0;
    for (size_t i = 0; i < out.size(); ++i)
      if (std::fabs(out.l[i]) > std::fabs(out.l[top])) top = i;
    EXPECT_EQ((long)top - (long)at, inst.latency()) << rate;
    // The converters band-limit the impulse to the lower Nyquist frequency.
    EXPECT_GT(out.l[top], 0.4 * 0.5 * std::min(1.0, ENGINE_RATE / rate)) << rate;
  }
}

// Lowering the ceiling mid-stream, by a host parameter change or by loading a
// state: everything the Engine makes after the change stays within the new
// ceiling.
TEST(Vst3Ceiling, FollowsACeilingChange) {
  const double rate = 48000;
  stereo in = noise_and_sine((size_t)rate, rate);
  const settings lower = {{P_MX_THR, 0.0}, {P_MX_OUT, 0.9}};
  std::string lowered;  // a state with the lower ceiling
  {
    instance other(the_module());
    ASSERT_EQ(other.setup(rate, 512), VST3_RESULT_OK);
    ASSERT_EQ(other.activate(true), VST3_RESULT_OK);
    stream_through(other, stereo(512), {512}, false, [&](int, block &b) {
      for (auto &s : lower) b.in_changes.add((uint32_t)s.first, s.second);
    });
    lowered = other.state();
  }
  for (bool by_state : {false, true}) {
    SCOPED_TRACE(by_state ? "state loaded" : "host change");
    instance inst(the_module());
    ASSERT_EQ(inst.setup(rate, 512), VST3_RESULT_OK);
    ASSERT_EQ(inst.activate(true), VST3_RESULT_OK);
    const int change_call = 40;
    stereo out = stream_through(inst, in, fixed_blocks(in.size(), 512), false, [&](int call, block &b) {
      if (call == 0) b.in_changes.add(P_MX_THR, 0.0);
      if (call != change_call) return;
      if (by_state) EXPECT_EQ(inst.load(lowered), VST3_RESULT_OK);
      else b.in_changes.add(P_MX_OUT, 0.9);
    });
    const float c = ceiling_of(lower);
    size_t from = (size_t)change_call * 512 + (size_t)inst.latency() + 512;
    float worst = 0;
    for (size_t i = from; i < out.size(); ++i)
      worst = std::max(worst, std::max(std::fabs(out.l[i]), std::fabs(out.r[i])));
    EXPECT_LE(worst, c);
    EXPECT_GT(worst, 0.9f * c);
  }
}

}  // namespace
}  // namespace vst3_test
