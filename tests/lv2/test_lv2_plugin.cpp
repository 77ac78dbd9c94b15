// The LV2 plug-in in a demanding lilv host: its Turtle, latency at each rate,
// output against the Engine at 44.1 kHz, any block size (0 included),
// click-free bypass, the state interface with broken and newer states, MIDI
// controllers and NRPNs, value-compared control ports, triggers, the output
// ceiling following a change.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "engine/engine.h"
#include "engine/sample_format.h"
#include "host/rate_chain.h"
#include "tests/lv2/lv2_test_host.h"

namespace {

using lv2_test::instance;
using lv2_test::world;

std::vector<float> noise(size_t n, unsigned seed, float amp = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amp, amp);
  std::vector<float> v(n);
  for (float &x : v) x = d(rng);
  return v;
}

std::vector<float> sine(size_t n, double rate, double hz, float amp) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = amp * (float)std::sin(2.0 * M_PI * hz * (double)i / rate);
  return v;
}

bool bits_equal(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Lv2Turtle, DescribesEveryRowAsAPort) {
  LilvWorld *w = world::get().w;
  const LilvPlugin *p = world::get().plugin;
  ASSERT_NE(p, nullptr) << "bundle " TANDOR_LV2_BUNDLE " not loaded";
  ASSERT_EQ(lilv_plugin_get_num_ports(p), (uint32_t)LV2_PORT_COUNT);
  LilvNode *input = lilv_new_uri(w, LV2_CORE__InputPort);
  LilvNode *control = lilv_new_uri(w, LV2_CORE__ControlPort);
  LilvNode *enumeration = lilv_new_uri(w, LV2_CORE__enumeration);
  LilvNode *toggled = lilv_new_uri(w, LV2_CORE__toggled);
  LilvNode *enabled = lilv_new_uri(w, LV2_CORE__enabled);
  LilvNode *latency = lilv_new_uri(w, LV2_CORE__latency);
  std::vector<float> lo(LV2_PORT_COUNT), hi(LV2_PORT_COUNT), def(LV2_PORT_COUNT);
  lilv_plugin_get_port_ranges_float(p, lo.data(), hi.data(), def.data());
  int inputs = 0;
  for (int row = 0; row < PARAM_COUNT; ++row) {
    SCOPED_TRACE(host_params[row].key);
    const LilvPort *port = lilv_plugin_get_port_by_index(p, (uint32_t)lv2_row_port(row));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), host_params[row].key);
    EXPECT_TRUE(lilv_port_is_a(p, port, control));
    bool in = lilv_port_is_a(p, port, input);
    EXPECT_EQ(in, lv2_row_is_input(row));
    inputs += in;
    EXPECT_EQ(lilv_port_has_property(p, port, enumeration), host_params[row].steps > 0);
    EXPECT_EQ(lilv_port_has_property(p, port, toggled),
              engine_params[row].kind == PARAM_SWITCH || engine_params[row].kind == PARAM_TRIGGER);
    if (host_params[row].steps > 0) {
      LilvScalePoints *points = lilv_port_get_scale_points(p, port);
      EXPECT_EQ((int)lilv_scale_points_size(points), host_params[row].steps);
      lilv_scale_points_free(points);
    }
    if (in) {
      EXPECT_LE(lo[lv2_row_port(row)], def[lv2_row_port(row)]);
      EXPECT_GE(hi[lv2_row_port(row)], def[lv2_row_port(row)]);
      EXPECT_FLOAT_EQ(lv2_port_to_normalised(row, def[lv2_row_port(row)]),
                      host_params[row].momentary ? 0.0f : host_params[row].default_value);
    }
  }
  EXPECT_EQ(inputs, 54) << "52 settable rows and 2 triggers";
  LilvNode *designation = lilv_new_uri(w, LV2_CORE__designation);
  LilvNode *got = lilv_port_get(p, lilv_plugin_get_port_by_index(p, LV2_PORT_ENABLED), designation);
  EXPECT_TRUE(got && lilv_node_equals(got, enabled));
  lilv_node_free(got);
  lilv_node_free(designation);
  const LilvPort *lat = lilv_plugin_get_latency_port_index(p) == (uint32_t)LV2_PORT_LATENCY
                            ? lilv_plugin_get_port_by_index(p, LV2_PORT_LATENCY)
                            : nullptr;
  EXPECT_NE(lat, nullptr);
  for (LilvNode *n : {input, control, enumeration, toggled, enabled, latency}) lilv_node_free(n);
}

TEST(Lv2Instance, ReportsTheChainLatencyAtEachRate) {
  const struct {
    double rate;
    int latency;
  } cases[] = {{22050, 123}, {44100, 128}, {48000, 227}, {96000, 451}, {192000, 900}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rate);
    instance lv(c.rate);
    ASSERT_NE(lv.inst, nullptr);
    lv.run_silence(0);
    EXPECT_EQ(lv.latency(), c.latency) << "reported even by a run of no frames";
  }
}

TEST(Lv2Instance, RefusesRatesAndHostsItCannotServe) {
  for (double rate : {0.0, -44100.0, 20e6}) {
    instance lv(rate);
    EXPECT_EQ(lv.inst, nullptr) << rate;
  }
  const LV2_Feature *none[] = {nullptr};
  instance no_map(44100, true, none);
  EXPECT_EQ(no_map.inst, nullptr) << "urid:map is required";
}

// At 44.1 kHz the output is the Engine's own output for the same input,
// 128 frames later, bit for bit, whatever the block size.
TEST(Lv2Audio, EqualsTheEngineAt44100InAnyBlockSize) {
  const size_t n = 44100 / 2;
  std::vector<float> l = noise(n, 1), r = noise(n, 2);
  // Reference: the Engine alone, fed the same 16-bit frames.
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  std::vector<int16_t> in(2 * n), out(2 * n);
  engine_block_to_int16(l.data(), r.data(), in.data(), (int)n);
  for (size_t pos = 0; pos + ENGINE_BLOCK <= n; pos += ENGINE_BLOCK)
    ops->process(e, in.data() + 2 * pos, out.data() + 2 * pos, ENGINE_BLOCK);
  ops->destroy(e);
  std::vector<float> want_l(n, 0.0f), want_r(n, 0.0f);
  for (size_t t = ENGINE_BLOCK; t < n; ++t) {
    want_l[t] = out[2 * (t - ENGINE_BLOCK)] * (1.0f / 32768.0f);
    want_r[t] = out[2 * (t - ENGINE_BLOCK) + 1] * (1.0f / 32768.0f);
  }
  // The last partial engine block has not come out yet.
  size_t checked = n - n % ENGINE_BLOCK;
  want_l.resize(checked);
  want_r.resize(checked);
  for (int block : {1, 64, 128, 1000, 5000, (int)n}) {
    SCOPED_TRACE(block);
    instance lv(44100);
    std::vector<float> ol, orr;
    lv.run(l, r, &ol, &orr, block);
    ol.resize(checked);
    orr.resize(checked);
    EXPECT_TRUE(bits_equal(ol, want_l));
    EXPECT_TRUE(bits_equal(orr, want_r));
  }
}

// At a converted rate any cut of the host stream, runs of no frames between
// the pieces and buffers shared by input and output give the same output.
TEST(Lv2Audio, BlockSizesAndInPlaceBuffersDoNotChangeTheOutputAt48k) {
  const size_t n = 24000;
  std::vector<float> l = noise(n, 3), r = noise(n, 4);
  std::vector<float> ref_l, ref_r;
  {
    instance lv(48000);
    lv.run(l, r, &ref_l, &ref_r, (int)n);
  }
  double energy = 0;
  for (size_t i = 1000; i < n; ++i) energy += ref_l[i] * ref_l[i];
  EXPECT_GT(energy, 1.0) << "the signal comes through";
  for (int block : {1, 333, 4096, 9000}) {
    SCOPED_TRACE(block);
    instance lv(48000);
    std::vector<float> ol(n), orr(n);
    for (size_t pos = 0; pos < n;) {
      int len = (int)std::min<size_t>((size_t)block, n - pos);
      lv.run_silence(0);
      // In place: the output overwrites the input buffers.
      std::copy(l.begin() + (long)pos, l.begin() + (long)(pos + len), ol.begin() + (long)pos);
      std::copy(r.begin() + (long)pos, r.begin() + (long)(pos + len), orr.begin() + (long)pos);
      for (int port : {LV2_PORT_IN_L, LV2_PORT_OUT_L}) lilv_instance_connect_port(lv.inst, port, ol.data() + pos);
      for (int port : {LV2_PORT_IN_R, LV2_PORT_OUT_R}) lilv_instance_connect_port(lv.inst, port, orr.data() + pos);
      lilv_instance_run(lv.inst, (uint32_t)len);
      pos += (size_t)len;
    }
    EXPECT_TRUE(bits_equal(ol, ref_l));
    EXPECT_TRUE(bits_equal(orr, ref_r));
  }
}

TEST(Lv2Bypass, StartsBypassedWithTheInputDelayedByTheLatency) {
  for (double rate : {44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    instance lv(rate, false);
    lv.control[LV2_PORT_ENABLED] = 0.0f;
    lilv_instance_activate(lv.inst);
    lv.activated = true;
    const size_t n = 6000;
    std::vector<float> l = noise(n, 5), r = noise(n, 6), ol, orr;
    lv.run(l, r, &ol, &orr, 512);
    int lat = lv.latency();
    for (size_t t = 0; t < n; ++t) {
      ASSERT_EQ(ol[t], t < (size_t)lat ? 0.0f : l[t - lat]) << t;
      ASSERT_EQ(orr[t], t < (size_t)lat ? 0.0f : r[t - lat]) << t;
    }
  }
}

// Switching bypass fades in 6 ms between the processed output (here with
// the phase inverted) and the input delayed by the latency: no step larger
// than the two signals make themselves, and the dry input exactly once the
// fade is over. The Engine keeps running behind the bypass.
TEST(Lv2Bypass, SwitchingFadesWithoutAClick) {
  const double rate = 44100;
  const size_t n = 8192, at = 4096;
  std::vector<float> l = sine(n, rate, 200, 0.5f);
  std::vector<float> a(l.begin(), l.begin() + (long)at), b(l.begin() + (long)at, l.end());
  std::vector<float> ref_l, ref_r;
  {
    instance ref(rate);
    ref.port("ph_inv") = 1.0f;
    ref.run(l, l, &ref_l, &ref_r, 256);
  }
  instance lv(rate);
  lv.port("ph_inv") = 1.0f;
  std::vector<float> ol1, or1, ol2, or2;
  lv.run(a, a, &ol1, &or1, 256);
  lv.control[LV2_PORT_ENABLED] = 0.0f;
  lv.run(b, b, &ol2, &or2, 256);
  ol1.insert(ol1.end(), ol2.begin(), ol2.end());
  const int lat = lv.latency();
  const size_t fade = (size_t)std::ceil(0.006 * rate);
  for (size_t t = 0; t < at; ++t) ASSERT_EQ(ol1[t], ref_l[t]) << "processed before the switch, " << t;
  float step = 0.0f, own_step = 0.0f;
  for (size_t t = at - 500; t < at + fade + 500; ++t) {
    step = std::max(step, std::fabs(ol1[t] - ol1[t - 1]));
    own_step = std::max({own_step, std::fabs(l[t - lat] - l[t - lat - 1]), std::fabs(ref_l[t] - ref_l[t - 1])});
  }
  EXPECT_LT(ol1[at - 1] * l[at - 1 - lat], 0.0f) << "the two signals differ in sign at the switch";
  EXPECT_LE(step, 1.05f * own_step) << "a hard switch would jump by their difference";
  for (size_t t = at + fade; t < n; ++t) ASSERT_EQ(ol1[t], l[t - lat]) << t;
  EXPECT_NE(ol1[at + fade - 3], l[at + fade - 3 - lat]) << "still fading just before the end";
}

TEST(Lv2State, SavesTheEngineStateAndRestoresItInANewInstance) {
  instance a(48000);
  a.port("in_gain") = 0.25f;
  a.port("lp_curve") = 3.0f;
  a.port("cp_on") = 1.0f;
  a.run_silence(64);
  lv2_test::property_store saved;
  ASSERT_EQ(a.save(&saved), LV2_STATE_SUCCESS);
  const lv2_test::saved_property &prop = saved[a.urids.id(TANDOR_LV2_STATE_KEY)];
  EXPECT_EQ(prop.type, a.urids.id(LV2_ATOM__String));
  EXPECT_EQ(prop.flags, (uint32_t)(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
  std::string text = a.engine_state();
  EXPECT_EQ(text.compare(0, 8, "zvkdj:2;"), 0) << text;
  for (const char *pair : {"in_gain=250000;", "lp_curve=3;", "cp_on=1000000;"})
    EXPECT_NE(text.find(pair), std::string::npos) << pair << " in " << text;

  // A new instance (the host restores its ports too) takes every setting.
  instance b(44100);
  lv2_test::property_store copy;
  for (auto &kv : saved) copy[b.urids.id(a.urids.names[kv.first - 1].c_str())] = kv.second;
  copy.begin()->second.type = b.urids.id(LV2_ATOM__String);
  ASSERT_EQ(b.restore(&copy), LV2_STATE_SUCCESS);
  EXPECT_EQ(b.engine_state(), text);
}

TEST(Lv2State, RefusesBrokenAndNewerStatesAndChangesNothing) {
  instance lv(44100);
  lv.port("width") = 0.3f;
  lv.run_silence(128);
  const std::string before = lv.engine_state();
  ASSERT_NE(before.find("width=300000;"), std::string::npos);
  const char *refused[] = {"zvkdj:3;width=0;", "zvkdj:2", "", "ZVKDJ:2;width=0;", "zvk-vst3 state\nzvkdj:2;"};
  for (const char *text : refused) {
    EXPECT_EQ(lv.restore_text(text), LV2_STATE_ERR_UNKNOWN) << text;
    EXPECT_EQ(lv.engine_state(), before) << text;
  }
  EXPECT_EQ(lv.restore_text("zvkdj:2;width=0;", false), LV2_STATE_ERR_UNKNOWN) << "not terminated";
  lv2_test::property_store none;
  EXPECT_EQ(lv.restore(&none), LV2_STATE_ERR_NO_PROPERTY);
  lv2_test::property_store wrong;
  wrong[lv.urids.id(TANDOR_LV2_STATE_KEY)] = {{'z', 0}, lv.urids.id(LV2_ATOM__Int), 0};
  EXPECT_EQ(lv.restore(&wrong), LV2_STATE_ERR_BAD_TYPE);
  EXPECT_EQ(lv.engine_state(), before);
  // Version 1 is still read: its switches are 0 or 1.
  EXPECT_EQ(lv.restore_text("zvkdj:1;ph_inv=1;"), LV2_STATE_SUCCESS);
  std::string after = lv.engine_state();
  EXPECT_NE(after.find("ph_inv=1000000;"), std::string::npos) << after;
  EXPECT_NE(after.find("width=1000000;"), std::string::npos) << "rows missing from the state return to default";
}

// Only a port whose value changed reaches the Engine: a restored state is
// not overwritten by ports that kept their values.
TEST(Lv2Ports, OnlyChangedValuesReachTheEngine) {
  instance lv(44100);
  lv.port("in_gain") = 0.5f;
  lv.run_silence(32);
  ASSERT_NE(lv.engine_state().find("in_gain=500000;"), std::string::npos);
  ASSERT_EQ(lv.restore_text("zvkdj:2;in_gain=200000;"), LV2_STATE_SUCCESS);
  lv.run_silence(32);
  EXPECT_NE(lv.engine_state().find("in_gain=200000;"), std::string::npos) << "unchanged port re-sent";
  lv.port("in_gain") = 0.75f;
  lv.port("eq_mode") = 0.4f;  // a list port: rounded to its step
  lv.run_silence(0);
  std::string s = lv.engine_state();
  EXPECT_NE(s.find("in_gain=750000;"), std::string::npos) << s;
  EXPECT_NE(s.find("eq_mode=0;"), std::string::npos) << s;
  // A stale curve mirror port changed in the same run as its slope list:
  // the list (which the state keeps) wins.
  lv.port("lp_crv") = 0.6f;
  lv.port("lp_curve") = 5.0f;
  lv.run_silence(8);
  EXPECT_NE(lv.engine_state().find("lp_curve=5;"), std::string::npos) << lv.engine_state();
  lv.port("lp_crv") = 0.2f;
  lv.run_silence(8);
  EXPECT_NE(lv.engine_state().find("lp_curve=1;"), std::string::npos) << "the mirror alone still steers";
  lv.port("in_gain") = NAN;
  lv.run_silence(1);
  EXPECT_NE(lv.engine_state().find("in_gain=750000;"), std::string::npos) << "NaN is ignored";
}

TEST(Lv2Midi, ControllersAndNrpnsDriveRows) {
  const struct {
    const char *what;
    std::vector<std::array<uint8_t, 3>> messages;
    const char *expect;
  } cases[] = {
      {"CC 21 on channel 5 drives width", {{0xB4, 21, 0}}, "width=0;"},
      {"CC 20 drives in_gain", {{0xB0, 20, 127}}, "in_gain=1000000;"},
      {"NRPN 4 data entry", {{0xB0, 99, 0}, {0xB0, 98, 4}, {0xB0, 6, 64}}, "width=503937;"},
      {"RPN cancels the NRPN", {{0xB0, 99, 0}, {0xB0, 98, 4}, {0xB0, 101, 0}, {0xB0, 6, 0}}, "width=1000000;"},
      {"CC 32 drives nothing", {{0xB0, 32, 0}}, "width=1000000;"},
      {"a note is no controller", {{0x90, 21, 0}}, "width=1000000;"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    instance lv(48000);
    lv.run_silence(16);
    int offset = 0;
    for (const auto &m : c.messages) lv.midi(offset++, m[0], m[1], m[2]);
    lv.run_silence(300);
    std::string s = lv.engine_state();
    EXPECT_NE(s.find(c.expect), std::string::npos) << s;
  }
  // Messages in a run of no frames are applied too.
  instance lv(44100);
  lv.midi(0, 0xB0, 21, 0);
  lv.run_silence(0);
  EXPECT_NE(lv.engine_state().find("width=0;"), std::string::npos);
}

// The output ceiling after the converter follows a lowered "mx_out", whether
// the port changes or a state is restored; the maximizer driven hard keeps
// the output at the ceiling, so a guard left at the old one lets it through.
TEST(Lv2Ceiling, FollowsACeilingChange) {
  const double rate = 48000;
  const size_t before = 40 * 512, after = 48000;
  std::vector<float> in = noise(before + after, 5, 0.9f);
  const float c = rate_chain_output_ceiling(0.9, true);
  for (bool by_state : {false, true}) {
    SCOPED_TRACE(by_state ? "state restored" : "port changed");
    instance lv(rate);
    lv.port("mx_thr") = 0.0f;
    std::vector<float> head(in.begin(), in.begin() + (long)before), tail(in.begin() + (long)before, in.end());
    std::vector<float> ol, orr;
    lv.run(head, head, &ol, &orr, 512);
    if (by_state) ASSERT_EQ(lv.restore_text("zvkdj:2;mx_thr=0;mx_out=900000;"), LV2_STATE_SUCCESS);
    else lv.port("mx_out") = 0.9f;
    lv.run(tail, tail, &ol, &orr, 512);
    float worst = 0.0f;
    for (size_t i = (size_t)lv.latency() + 512; i < ol.size(); ++i)
      worst = std::max(worst, std::max(std::fabs(ol[i]), std::fabs(orr[i])));
    EXPECT_LE(worst, c);
    EXPECT_GT(worst, 0.9f * c);
  }
}

// The guard holds the ceiling only while the maximizer is on: the same
// driven settings pass far above it with the maximizer off, at 48 as at
// 44.1 kHz, and stay within it with the maximizer on.
TEST(Lv2Ceiling, FollowsTheMaximizerSwitch) {
  const double rate = 48000;
  std::vector<float> in = noise(24000, 7, 0.9f);
  const float c = rate_chain_output_ceiling(0.9, true);
  for (const char *on : {"0", "1000000"}) {
    SCOPED_TRACE(std::string("mx_on=") + on);
    instance lv(rate);
    std::string state = std::string("zvkdj:2;in_gain=1000000;mx_out=900000;mx_on=") + on + ";";
    ASSERT_EQ(lv.restore_text(state.c_str()), LV2_STATE_SUCCESS);
    std::vector<float> ol, orr;
    lv.run(in, in, &ol, &orr, 512);
    float worst = 0.0f;
    for (size_t i = (size_t)lv.latency() + 512; i < ol.size(); ++i)
      worst = std::max(worst, std::max(std::fabs(ol[i]), std::fabs(orr[i])));
    if (on[0] != '0') EXPECT_LE(worst, c);
    else EXPECT_GT(worst, 2.0f * c);
  }
}

// A loud input clips; the read-out shows it within a tenth of a second and
// the "Reset Sig" trigger clears it.
TEST(Lv2Ports, ReadoutsFollowTheEngineAndTriggersFire) {
  const double rate = 44100;
  instance lv(rate);
  lv.port("in_gain") = 1.0f;  // +24 dB
  lv.port("mx_on") = 0.0f;
  std::vector<float> loud = sine(22050, rate, 100, 0.9f), ol, orr;
  lv.run(loud, loud, &ol, &orr, 1024);
  float &clips = lv.control[lv2_row_port(P_CLIPS)];
  float &out_l = lv.control[lv2_row_port(P_M_OUT_L)];
  EXPECT_GT(out_l, 0.0f);
  // The loud tail still in the chain clips too; the count holds in silence.
  std::vector<float> quiet(8192, 0.0f);
  lv.run(quiet, quiet, &ol, &orr, 1024);
  const float counted = clips;
  EXPECT_GT(counted, 0.0f);
  lv.run(quiet, quiet, &ol, &orr, 1024);
  EXPECT_EQ(clips, counted);
  lv.port("sig_rst") = 1.0f;
  lv.run(quiet, quiet, &ol, &orr, 1024);
  EXPECT_EQ(clips, 0.0f);
}

}  // namespace
