// Parameters: the list hosts see, values and texts, flush without audio,
// events at sample offsets, MIDI controllers, and changes the Engine makes
// itself sent back to the host.
#include <set>

#include "tests/clap_host/clap_test_host.h"

using namespace clap_test;

namespace {

TEST(ClapParams, ListIsTheSettableRowsAndBypass) {
  instance inst;
  ASSERT_NE(inst.params, nullptr);
  uint32_t count = inst.params->count(inst.p);
  std::vector<clap_id> ids;
  for (uint32_t i = 0; i < count; ++i) {
    clap_param_info info;
    ASSERT_TRUE(inst.params->get_info(inst.p, i, &info));
    ids.push_back(info.id);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_LE(info.min_value, info.default_value);
    EXPECT_LE(info.default_value, info.max_value);
    EXPECT_FALSE(info.flags & (CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_HIDDEN));
    if (info.id == BYPASS_ID) {
      EXPECT_EQ(i, count - 1) << "Bypass comes last";
      EXPECT_TRUE(info.flags & CLAP_PARAM_IS_BYPASS);
      EXPECT_TRUE(info.flags & CLAP_PARAM_IS_STEPPED);
      continue;
    }
    ASSERT_LT(info.id, (clap_id)PARAM_COUNT);
    int row = (int)info.id;
    EXPECT_TRUE(row_is_param(row)) << row;
    EXPECT_STREQ(info.name, host_params[row].label);
    EXPECT_FALSE(info.flags & CLAP_PARAM_IS_BYPASS);
    bool stepped = host_params[row].steps > 1 || param_rows[row].engine.kind == PARAM_SWITCH;
    EXPECT_EQ((bool)(info.flags & CLAP_PARAM_IS_STEPPED), stepped) << row;
    if (host_params[row].steps > 1) {
      EXPECT_EQ(info.max_value, host_params[row].steps - 1.0);
    }
  }
  EXPECT_FALSE(inst.params->get_info(inst.p, count, nullptr));
  // Row order, no meters, read-outs or triggers: the ids are the settable rows.
  std::vector<clap_id> expected;
  for (int row = 0; row < PARAM_COUNT; ++row)
    if (row_is_param(row)) expected.push_back((clap_id)row);
  expected.push_back(BYPASS_ID);
  EXPECT_EQ(ids, expected);
  double v;
  EXPECT_FALSE(inst.params->get_value(inst.p, P_M_IN_L, &v)) << "a meter is no param";
  EXPECT_FALSE(inst.params->get_value(inst.p, 12345, &v));
}

// value -> text -> value of every param at its ends, default and a middle
// value: the text of the value read back is the same text; lists, switches
// and the current value (the Engine's own text, with units) come back exactly.
TEST(ClapParams, ValueTextRoundTripEveryRow) {
  instance inst;
  uint32_t count = inst.params->count(inst.p);
  for (uint32_t i = 0; i < count; ++i) {
    clap_param_info info;
    ASSERT_TRUE(inst.params->get_info(inst.p, i, &info));
    bool stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
    double current = inst.value(info.id);
    std::vector<double> values = {info.min_value, info.max_value, info.default_value};
    if (!stepped) values.push_back(info.min_value + (info.max_value - info.min_value) * 0.37);
    for (double v : values) {
      SCOPED_TRACE(std::string(info.name) + " " + std::to_string(v));
      std::string t = inst.text(info.id, v);
      ASSERT_NE(t, "<refused>");
      ASSERT_FALSE(t.empty());
      double back = NAN;
      ASSERT_TRUE(inst.params->text_to_value(inst.p, info.id, t.c_str(), &back));
      EXPECT_GE(back, info.min_value);
      EXPECT_LE(back, info.max_value);
      if (stepped || v == current) {
        EXPECT_EQ(back, v);
      }
      EXPECT_EQ(inst.text(info.id, back), t);
    }
  }
  EXPECT_EQ(inst.text(P_LP_CURVE, 5), "BRICK");
  EXPECT_EQ(inst.text(P_EQ_MODE, 1), "ISOLATOR");
  EXPECT_EQ(inst.text(P_CP_ON, 1), "On");
  EXPECT_EQ(inst.text(BYPASS_ID, 0), "Off");
  double v;
  ASSERT_TRUE(inst.params->text_to_value(inst.p, P_LP_CURVE, "brick", &v));
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(inst.text(P_M_IN_L, 0.5), "<refused>");
}

// The Engine's own display text for the current value of a row.
TEST(ClapParams, CurrentValueShowsTheEngineText) {
  instance inst;
  inst.set(P_IN_GAIN, 0.25);
  double v = inst.value(P_IN_GAIN);
  EXPECT_NEAR(v, 0.25, 1e-6);
  std::string t = inst.text(P_IN_GAIN, v);
  EXPECT_NE(t.find("dB"), std::string::npos) << t;
}

// flush applies events without audio; a state saved right after holds them.
TEST(ClapParams, FlushWithoutProcessReachesTheState) {
  instance a;
  event_list in, out;
  in.param(0, P_CP_ON, 1.0);
  in.param(0, P_LP_CURVE, 3.0);
  in.param(0, P_WIDTH, 0.25);
  in.param(0, BYPASS_ID, 1.0);
  a.flush(in, &out);
  EXPECT_EQ(a.value(P_CP_ON), 1.0);
  EXPECT_EQ(a.value(P_LP_CURVE), 3.0);
  EXPECT_NEAR(a.value(P_WIDTH), 0.25, 1e-6);
  EXPECT_EQ(a.value(BYPASS_ID), 1.0);
  EXPECT_TRUE(out.values_of(P_CP_ON).empty()) << "a host's own change is not echoed";
  std::vector<uint8_t> saved = a.save();
  instance b;
  ASSERT_TRUE(b.load(saved));
  for (clap_id id : {(clap_id)P_CP_ON, (clap_id)P_LP_CURVE, (clap_id)P_WIDTH, BYPASS_ID})
    EXPECT_EQ(b.value(id), a.value(id)) << id;
}

// The cp_rms/cp_peak pair: switching one on switches the other off, and the
// host hears of the other one's new value.
TEST(ClapParams, EngineSideChangesAreSent) {
  instance inst;
  ASSERT_EQ(inst.value(P_CP_PEAK), 1.0);
  event_list in, out;
  in.param(0, P_CP_RMS, 1.0);
  inst.flush(in, &out);
  EXPECT_EQ(inst.value(P_CP_PEAK), 0.0);
  EXPECT_EQ(out.values_of(P_CP_PEAK), std::vector<double>{0.0});
  EXPECT_TRUE(out.values_of(P_CP_RMS).empty());
}

// Controllers 20-35 and NRPNs set rows in process and the host hears the value.
TEST(ClapParams, MidiControllersSetRows) {
  instance inst;
  ASSERT_TRUE(inst.activate(48000));
  stereo in(512);
  event_list out;
  inst.render(in, {256, 256},
              [](int call, event_list &ev) {
                if (call != 0) return;
                ev.midi(10, 0xB0, 20, 127);           // CC 20: In Gain
                ev.midi(11, 0xB3, 99, P_WIDTH >> 7);   // NRPN of row Width
                ev.midi(11, 0xB3, 98, P_WIDTH & 0x7F);
                ev.midi(12, 0xB3, 6, 0);               // data entry
              },
              &out);
  EXPECT_EQ(inst.value(P_IN_GAIN), 1.0);
  EXPECT_EQ(inst.value(P_WIDTH), 0.0);
  EXPECT_EQ(out.values_of(P_IN_GAIN), std::vector<double>{1.0});
  EXPECT_EQ(out.values_of(P_WIDTH), std::vector<double>{0.0});
  for (const std::string &v : inst.h.violations) ADD_FAILURE() << v;
}

// An event at offset k of a call acts as it would at the start of a call that
// begins at k; one at offset 0 acts before the first sample.
TEST(ClapParams, EventsActAtTheirOffset) {
  const int total = 8192, at = 3000;
  stereo in = test_sines(total, 44100);
  auto with_event = [&](clap_id id, double v, std::vector<int> blocks, int call_with_event, uint32_t offset) {
    instance inst;
    EXPECT_TRUE(inst.activate(44100));
    return inst.render(in, blocks, [&](int call, event_list &ev) {
      if (call == call_with_event) ev.param(offset, id, v);
    });
  };
  for (clap_id id : {(clap_id)P_IN_GAIN, BYPASS_ID}) {
    SCOPED_TRACE(id);
    double v = id == BYPASS_ID ? 1.0 : 0.1;
    stereo one_call = with_event(id, v, {4096, 4096}, 0, at);
    stereo split = with_event(id, v, {at, 4096 - at, 4096}, 1, 0);
    stereo late = with_event(id, v, {4096, 4096}, 1, 0);
    EXPECT_EQ(std::memcmp(one_call.l.data(), split.l.data(), total * sizeof(float)), 0);
    EXPECT_NE(std::memcmp(one_call.l.data(), late.l.data(), total * sizeof(float)), 0);
  }
}

}  // namespace
