// Text control interface: parsing, pair rules, display texts, state string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_test_util.h"

namespace {

TEST(text_set, list_switch_continuous_parsing) {
  // Each case runs on a fresh engine. Lists take labels in any case, a number clamped to the last
  // index (9 gives 5, -3 gives 0), or a leading number ("2x" gives 2); "48" selects index 3.
  // Switches keep fractions, clamp 7 to 1 and read "nan" as 0. Continuous rows clamp, skip leading
  // spaces and ignore trailing text.
  struct { const char *key, *value; int row; double want; } cases[] = {
      {"lp_curve", "brick", P_LP_CURVE, 5},  {"lp_curve", "BRICK", P_LP_CURVE, 5},
      {"lp_curve", "5", P_LP_CURVE, 5},      {"lp_curve", "9", P_LP_CURVE, 5},
      {"lp_curve", "-3", P_LP_CURVE, 0},     {"lp_curve", "steep", P_LP_CURVE, 0},
      {"lp_curve", "48", P_LP_CURVE, 3},     {"lp_curve", "2x", P_LP_CURVE, 2},
      {"eq_mode", "isolator", P_EQ_MODE, 1}, {"eq_mode", "eq", P_EQ_MODE, 0},
      {"eq_mode", "iso", P_EQ_MODE, 1},      {"eq_mode", "", P_EQ_MODE, 1},
      {"gt_on", "0.3", P_GT_ON, 0.3},        {"gt_on", "TRUE", P_GT_ON, 1},
      {"gt_on", "Off", P_GT_ON, 0},          {"gt_on", "7", P_GT_ON, 1},
      {"gt_on", "nan", P_GT_ON, 0},          {"in_gain", "1.7", P_IN_GAIN, 1},
      {"in_gain", "-4", P_IN_GAIN, 0},       {"in_gain", " 0.25xyz", P_IN_GAIN, 0.25},
      {"in_gain", "5e-1", P_IN_GAIN, 0.5},   {"in_gain", "inf", P_IN_GAIN, 0},
      {"width", "abc", P_WIDTH, 0},
  };
  for (const auto &c : cases) {
    engine_handle h;
    h.set(c.key, c.value);
    EXPECT_DOUBLE_EQ(h.value(c.row), c.want) << c.key << "=" << c.value;
  }
}

TEST(text_set, ignored_keys_and_kinds) {
  // Meters, read-only rows, display keys, unknown keys and keys in the wrong case all leave both
  // the values and display_rev untouched.
  engine_handle h;
  double before[PARAM_COUNT];
  std::memcpy(before, h.e->values, sizeof before);
  uint32_t rev = h.e->display_rev;
  h.set("m_in_l", "1");
  h.set("build", "1");
  h.set("display_rev", "5");
  h.set("no_such_key", "1");
  h.set("in_gain_display", "1");
  h.set("IN_GAIN", "1");
  EXPECT_EQ(std::memcmp(before, h.e->values, sizeof before), 0);
  EXPECT_EQ(h.e->display_rev, rev);
  h.set("diag_rst", "0.4");  // below 0.5: nothing fires
  EXPECT_EQ(h.e->display_rev, rev);
  // diag_rst acts as a trigger: it bumps display_rev once and then reads back as "0", with no
  // display text.
  h.set("diag_rst", "1");
  EXPECT_EQ(h.e->display_rev, rev + 1);
  EXPECT_EQ(h.get("diag_rst"), "0");
  EXPECT_EQ(h.get("diag_rst_display"), "");
}

TEST(text_get, values_and_results) {
  engine_handle h;
  EXPECT_EQ(h.get("in_gain"), "0.7");
  EXPECT_EQ(h.get("eq_mode"), "1");
  EXPECT_EQ(h.get("gt_att"), "0.37");
  EXPECT_EQ(h.get("lp_view"), "1.0000");
  EXPECT_EQ(h.get("display_rev"), "0");
  EXPECT_EQ(h.get("build_display"), "2.2.0 DESKTOP");
  EXPECT_EQ(h.get("nope"), "");
  EXPECT_EQ(h.get("lp_curve_display"), "");  // lists have no display text
  EXPECT_EQ(h.get("m_in_l_display"), "");    // nor meters
  char buf[8] = "xxxxxxx";
  // An unknown key returns 0 and leaves the buffer untouched.
  EXPECT_EQ(h.ops->get(h.e, "nope", buf, 8), 0);
  EXPECT_STREQ(buf, "xxxxxxx");
  // A size of 0 returns 0 even for a known key; diag_rst's "0" returns its length of 1.
  EXPECT_EQ(h.ops->get(h.e, "in_gain", buf, 0), 0);
  EXPECT_EQ(h.ops->get(h.e, "diag_rst", buf, 8), 1);
  // A key part of 40 characters before "_display" is refused.
  std::string long_key(40, 'a');
  EXPECT_EQ(h.get((long_key + "_display").c_str()), "");
  // Cut display text: size - 1 characters.
  EXPECT_EQ(h.ops->get(h.e, "in_gain_display", buf, 4), 3);
  EXPECT_STREQ(buf, "+0.");
}

TEST(text_display, texts) {
  // Each case sets one row on a fresh engine and reads its display text. For example, balance 0.75
  // reads "R 50", and cp_ratio switches from one decimal to none between 0.76 and 0.77.
  struct { const char *key, *value, *want; } cases[] = {
      {"in_gain", "0.7", "+0.0 dB"},   {"in_gain", "1", "+24.0 dB"},   {"in_gain", "0", "-inf dB"},
      {"width", "0.5", "50 %"},        {"bm_freq", "0.4", "100 Hz"},   {"balance", "0.5", "C"},
      {"balance", "0", "L 100"},       {"balance", "0.75", "R 50"},    {"eq_low", "0.75", "+3.0 dB"},
      {"eq_low", "0.25", "-12.0 dB"},  {"eq_low", "0", "KILL"},        {"lp_cut", "1", "20.00 kHz"},
      {"lp_cut", "0", "20 Hz"},        {"lp_res", "0.25", "25 %"},     {"lp_crv", "0.3", "36 dB"},
      {"hp_crv", "1", "BRICK"},        {"gt_thr", "0.0005", "Off"},    {"gt_thr", "0.5", "-40.0 dB"},
      {"gt_att", "0", "0.10 ms"},      {"gt_hold", "0.1", "50 ms"},  {"gt_rel", "0.5", "100 ms"},
      {"cp_rel", "1", "2.00 s"},       {"mx_thr", "1", "0.0 dB"},      {"mx_att", "0", "0.01 ms"},
      {"mx_out", "0.51", "-30.0 dB"},  {"mx_out", "0", "-inf dB"},     {"cp_thr", "0.5", "-30.0 dB"},
      {"cp_ratio", "0", "1.0:1"},      {"cp_ratio", "0.76", "9.7:1"},  {"cp_ratio", "0.77", "10:1"},
      {"cp_ratio", "1", "20:1"},       {"ts_att", "0.5", "0 %"},       {"ts_att", "1", "+100 %"},
      {"ts_sus", "0.25", "-50 %"},     {"ts_pump", "1", "100 %"},      {"ts_clip", "on", "On"},
      {"in_on", "0.49", "Off"},
  };
  for (const auto &c : cases) {
    engine_handle h;
    h.set(c.key, c.value);
    EXPECT_EQ(h.display(c.key), c.want) << c.key << "=" << c.value;
  }
  // eq_low's text depends on eq_mode. In EQ mode 0.25 reads -13 dB instead of -12, and 0 reads -26
  // dB instead of KILL.
  engine_handle h;
  h.set("eq_mode", "EQ");
  h.set("eq_low", "0.25");
  EXPECT_EQ(h.display("eq_low"), "-13.0 dB");
  h.set("eq_low", "0");
  EXPECT_EQ(h.display("eq_low"), "-26.0 dB");
}

// cp_rms and cp_peak stay opposite. Switching one flips the other and the compressor's rms flag.
// Setting one to the value it already has against its partner changes nothing more, and the last
// step turns RMS back on through cp_peak.
TEST(text_pairs, rms_peak_exclusive) {
  engine_handle h;
  uint32_t rev = h.e->display_rev;
  h.set("cp_rms", "on");
  EXPECT_EQ(h.value(P_CP_RMS), 1.0);
  EXPECT_EQ(h.value(P_CP_PEAK), 0.0);
  EXPECT_EQ(h.e->compressor.rms, 1);
  EXPECT_GT(h.e->display_rev, rev);
  h.set("cp_peak", "off");
  EXPECT_EQ(h.value(P_CP_RMS), 1.0);  // already opposite: nothing more
  h.set("cp_rms", "off");
  EXPECT_EQ(h.value(P_CP_PEAK), 1.0);
  EXPECT_EQ(h.e->compressor.rms, 0);
  h.set("cp_peak", "off");
  EXPECT_EQ(h.value(P_CP_RMS), 1.0);
}

// lp_crv and the lp_curve list mirror each other. A continuous value of 0.3 picks index 2 (36 dB),
// index 5 (BRICK) gives 1.0, and 0.69 on the highpass picks index 3. Setting the same list index
// again does not bump display_rev.
TEST(text_pairs, curve_mirrors) {
  engine_handle h;
  h.set("lp_crv", "0.3");
  EXPECT_DOUBLE_EQ(h.value(P_LP_CRV), 0.3);
  EXPECT_EQ(h.value(P_LP_CURVE), 2.0);
  EXPECT_EQ(h.display("lp_crv"), "36 dB");
  EXPECT_EQ(h.e->lowpass.requested_curve, 2);
  h.set("lp_curve", "BRICK");
  EXPECT_DOUBLE_EQ(h.value(P_LP_CRV), 1.0);
  uint32_t rev = h.e->display_rev;
  h.set("lp_curve", "5");  // unchanged: no list change, mirror agrees
  EXPECT_EQ(h.e->display_rev, rev);
  h.set("hp_crv", "0.69");
  EXPECT_EQ(h.value(P_HP_CURVE), 3.0);
}

// Both views start at 200. A cutoff change bumps display_rev exactly once. The lp_view text has
// four decimals, and switching the lowpass off returns it to 1.0000 and zeroes the stage's fade
// target.
TEST(text_views, filter_pictures) {
  engine_handle h;
  EXPECT_EQ(h.e->lp_view, 200);
  EXPECT_EQ(h.e->hp_view, 200);
  uint32_t rev = h.e->display_rev;
  h.set("lp_cut", "0.5");
  EXPECT_EQ(h.e->display_rev, rev + 1);
  h.set("lp_res", "0.5");
  EXPECT_EQ(h.get("lp_view"), "0.5100");
  EXPECT_EQ(h.e->fade[STAGE_LOWPASS].mix_target, 1.0f);
  h.set("lp_on", "off");
  EXPECT_EQ(h.get("lp_view"), "1.0000");
  EXPECT_EQ(h.e->fade[STAGE_LOWPASS].mix_target, 0.0f);
  h.set("hp_on", "on");
  h.set("hp_res", "1");
  EXPECT_EQ(h.e->hp_view, 200);  // cutoff 0: inactive whatever hp_on says
  h.set("hp_cut", "1");
  // With hp_cut at 1 and hp_res at 1 the view reads 39 * 5 + 4 = 199.
  EXPECT_EQ(h.e->hp_view, 39 * 5 + 4);
}

TEST(text_update, end_stops_and_switches) {
  engine_handle h;
  // The gate fades in only once gt_thr passes 0.0005, the value that displays "Off". Setting
  // mx_on, in_on or ph_on to 0 leaves their fade targets at 1, while in_on still reads back "0".
  EXPECT_EQ(h.e->fade[STAGE_GATE].mix_target, 0.0f);
  h.set("gt_thr", "0.0005");
  EXPECT_EQ(h.e->fade[STAGE_GATE].mix_target, 0.0f);
  h.set("gt_thr", "0.0006");
  EXPECT_EQ(h.e->fade[STAGE_GATE].mix_target, 1.0f);
  h.set("cp_on", "on");
  EXPECT_EQ(h.e->fade[STAGE_COMPRESSOR].mix_target, 1.0f);
  h.set("mx_on", "0");
  EXPECT_EQ(h.e->fade[STAGE_MAXIMIZER].mix_target, 1.0f);
  h.set("in_on", "0");
  h.set("ph_on", "0");
  EXPECT_EQ(h.e->fade[STAGE_GAIN].mix_target, 1.0f);
  EXPECT_EQ(h.e->fade[STAGE_PHASE].mix_target, 1.0f);
  EXPECT_EQ(h.get("in_on"), "0");
}

// The header is followed by every settable row in table order. Continuous and switch values are
// stored in millionths (in_gain 0.7 is 700000) and lists as their index (eq_mode=1), 633
// characters in all.
const char DEFAULT_STATE[] =
    "zvkdj:2;in_gain=700000;in_on=1000000;ph_inv=0;ph_on=1000000;width=1000000;wd_on=1000000;"
    "bm_freq=400000;bm_on=0;balance=500000;bal_on=1000000;eq_mode=1;eq_high=500000;eq_mid=500000;"
    "eq_low=500000;eq_on=1000000;lp_cut=1000000;lp_res=0;lp_curve=0;lp_on=1000000;hp_cut=0;hp_res=0;"
    "hp_curve=0;hp_on=1000000;gt_thr=0;gt_att=370000;gt_hold=100000;gt_rel=500000;mx_thr=1000000;"
    "mx_att=250000;mx_rel=500000;mx_out=1000000;ts_att=500000;ts_pump=0;ts_sus=500000;ts_speed=500000;"
    "ts_clip=0;ts_m3=0;ts_m6=0;ts_on=0;cp_thr=1000000;cp_att=600000;cp_rel=500000;cp_ratio=0;cp_clip=0;"
    "cp_rms=0;cp_peak=1000000;cp_on=0;gt_on=1000000;gt_flip=0;mx_on=1000000;";

TEST(state, default_string_and_buffer_rule) {
  engine_handle h;
  ASSERT_EQ(std::strlen(DEFAULT_STATE), 633u);
  EXPECT_EQ(h.get("state", 634), DEFAULT_STATE);
  char buf[700];
  // The state is never cut. A buffer of 633 bytes has no room for the terminator and gets 0,
  // unlike display text, which is truncated. 634 bytes returns 633.
  EXPECT_EQ(h.ops->get(h.e, "state", buf, 633), 0);
  EXPECT_EQ(h.ops->get(h.e, "state", buf, 634), 633);
  EXPECT_EQ(h.ops->get(h.e, "state", buf, 8), 0);
  h.set("in_gain", "0.1234567");
  // 0.1234567 is stored rounded to millionths: 123457.
  EXPECT_NE(h.get("state", 700).find("in_gain=123457;"), std::string::npos);
}

TEST(state, round_trip_restores_every_settable_row) {
  engine_handle a, b;
  a.set("in_gain", "0.33");
  a.set("lp_curve", "BRICK");
  a.set("lp_cut", "0.4");
  a.set("cp_rms", "on");
  a.set("eq_mode", "EQ");
  a.set("gt_flip", "on");
  b.set("width", "0.2");  // returns to default on load
  std::string s = a.get("state", 1024);
  uint32_t rev = b.e->display_rev;
  b.set("state", s.c_str());
  EXPECT_GT(b.e->display_rev, rev);
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (param_settable(i)) {
      // Millionths limit the restored precision, hence the 5e-7 tolerance.
      EXPECT_NEAR(a.value(i), b.value(i), 5e-7) << engine_params[i].key;
    }
  // Saving the loaded engine gives the identical string, and the filter view follows the loaded
  // values.
  EXPECT_EQ(b.get("state", 1024), s);
  EXPECT_EQ(b.e->lp_view, a.e->lp_view);
}

TEST(state, load_rules) {
  {
    engine_handle h;
    h.set("width", "0.1");
    // Under the ":1" header, ph_inv=1 reads as 1.0 and width returns to its default 1.0. Under
    // ":2" the same pair is millionths, 0.000001, which displays "Off".
    h.set("state", "zvkdj:1;ph_inv=1;");
    EXPECT_EQ(h.value(P_PH_INV), 1.0);
    EXPECT_EQ(h.value(P_WIDTH), 1.0);
    h.set("state", "zvkdj:2;ph_inv=1;");
    EXPECT_EQ(h.value(P_PH_INV), 0.000001);
    EXPECT_EQ(h.display("ph_inv"), "Off");
  }
  {
    engine_handle h;
    // When both mirrors appear, the later pair decides: lp_curve=3 leaves lp_crv at 3/5 = 0.6.
    // With cp_rms and cp_peak both on, peak wins.
    h.set("state", "zvkdj:2;lp_crv=1000000;lp_curve=3;");
    EXPECT_EQ(h.value(P_LP_CURVE), 3.0);
    EXPECT_DOUBLE_EQ(h.value(P_LP_CRV), 0.6);
    h.set("state", "zvkdj:2;cp_rms=1000000;cp_peak=1000000;");
    EXPECT_EQ(h.value(P_CP_RMS), 0.0);
    EXPECT_EQ(h.value(P_CP_PEAK), 1.0);
  }
  {
    // Malformed pairs are skipped without affecting their neighbours.
    engine_handle h;
    h.set("state",
          "zvkdj:2;width=250000;junk;=5;m_in_l=1000000;eq_mode=7;bal;x=1;in_gain=0.5;"
          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=1;hp_curve=-2;gt_thr=2000000;ts_on");
    // Out-of-range numbers clamp (2000000 gives 1, -2 gives 0), pairs without '=' or with an
    // unknown or overlong key are skipped, and ts_on at the end has no '=' so it stays 0.
    EXPECT_DOUBLE_EQ(h.value(P_WIDTH), 0.25);
    EXPECT_EQ(h.value(P_EQ_MODE), 1.0);
    EXPECT_EQ(h.value(P_IN_GAIN), 0.0);  // "0.5" reads as 0
    EXPECT_EQ(h.value(P_HP_CURVE), 0.0);
    EXPECT_EQ(h.value(P_GT_THR), 1.0);
    EXPECT_EQ(h.value(P_TS_ON), 0.0);
  }
  {
    // A wrong prefix in any of the first 8 characters changes nothing.
    const char *bad[] = {"Zvkdj:2;width=0;", "zvkdj:3;width=0;", "zvkdj:2,width=0;", "zvkdj2;width=0;",
                         "zvkdj:", "", "xvkdj:1;width=0;"};
    for (const char *s : bad) {
      engine_handle h;
      h.set("width", "0.5");
      uint32_t rev = h.e->display_rev;
      h.set("state", s);
      // Each bad header must leave both the values and display_rev exactly as they were.
      EXPECT_EQ(h.value(P_WIDTH), 0.5) << s;
      EXPECT_EQ(h.e->display_rev, rev) << s;
    }
  }
}

TEST(text_locale, independent_of_numeric_locale) {
  // The current name is copied into a string because a later setlocale call may overwrite the
  // returned text; it is restored at the end.
  const char *old = setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "de_DE.utf8"))
    GTEST_SKIP() << "no de_DE.UTF-8 locale installed (tools/setup.sh generates it)";
  engine_handle h;
  h.set("in_gain", "0.25");
  // Under a locale whose decimal mark is a comma, parsing and every output text must still use
  // '.'.
  EXPECT_EQ(h.value(P_IN_GAIN), 0.25);
  EXPECT_EQ(h.get("in_gain"), "0.25");
  h.set("gt_att", "0.5");
  EXPECT_EQ(h.display("gt_att"), "2.24 ms");
  EXPECT_EQ(h.get("lp_view"), "1.0000");
  h.set("diag_rst", "0.75");
  EXPECT_EQ(h.display("dsp_load"), "0.0 %");
  setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
