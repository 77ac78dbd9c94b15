// Parameter table consistency and curve maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/host_controls.h"
#include "engine/params.h"

TEST(params, tables_agree) {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    const engine_param &e = engine_params[i];
    const host_param &h = host_params[i];
    EXPECT_STREQ(e.key, h.key) << i;
    EXPECT_EQ((float)e.default_value, h.default_value) << e.key;
    EXPECT_EQ(param_find(e.key), i) << e.key;
    EXPECT_EQ(h.has_display, e.kind == PARAM_CONTINUOUS || e.kind == PARAM_SWITCH || e.kind == PARAM_DIAG ? 1u : 0u)
        << e.key;
    if (e.kind == PARAM_LIST) {
      EXPECT_EQ(h.steps, param_list_steps(i)) << e.key;
      EXPECT_EQ(h.max, 0.0f);
      ASSERT_NE(h.step_labels, nullptr);
      // Step labels joined by '|' give the engine's label text.
      std::string joined;
      for (int s = 0; s < h.steps; ++s) joined += (s ? "|" : "") + std::string(h.step_labels[s]);
      EXPECT_EQ(joined, e.labels);
    } else {
      EXPECT_EQ(h.steps, 0);
      EXPECT_STREQ(e.labels, "");
    }
  }
  EXPECT_EQ(param_find("IN_GAIN"), -1);
  EXPECT_EQ(param_find_n("in_gainX", 7), P_IN_GAIN);
  EXPECT_EQ(param_find_n("in_gai", 6), -1);
}

TEST(params, curve_maps) {
  struct { float got, want, tol; } cases[] = {
      {gain_db_curve(0.0003f, 0.7f, 24.0f), -200.0f, 0.0f},
      {gain_db_curve(0.0f, 0.7f, 24.0f), -200.0f, 0.0f},
      {gain_db_curve(-1.0f, 0.7f, 24.0f), -200.0f, 0.0f},
      {gain_db_curve(0.01f, 0.7f, 24.0f), -66.0206f, 1e-3f},
      {gain_db_curve(0.02f, 0.7f, 24.0f), -60.0f, 1e-4f},
      {gain_db_curve(0.7f, 0.7f, 24.0f), 0.0f, 1e-5f},
      {gain_db_curve(1.0f, 0.7f, 24.0f), 24.0f, 1e-4f},
      {gain_db_curve(3.0f, 0.7f, 24.0f), 24.0f, 1e-4f},
      {gain_db_curve(1.0f, 1.0f, 0.0f), 0.0f, 1e-5f},
      {gain_db_curve(0.51f, 1.0f, 0.0f), -30.0f, 1e-4f},
      {bass_freq_hz(0.4f), 100.475f, 1e-2f},
      {bass_freq_hz(2.0f), 400.0f, 1e-3f},
      {attack_ms(0.0f), 0.1f, 1e-6f},
      {attack_ms(1.0f), 50.0f, 1e-4f},
      {release_ms(0.5f), 100.0f, 1e-3f},
      {release_ms(1.0f), 2000.0f, 1e-2f},
      {max_attack_ms(1.0f), 5.0f, 1e-5f},
      {hold_ms(-1.0f), 0.0f, 0.0f},
      {hold_ms(0.1f), 50.0f, 1e-4f},
      {gate_threshold_db(0.0006f), -79.952f, 1e-3f},
      {max_threshold_db(0.0f), -30.0f, 0.0f},
      {comp_threshold_db(0.5f), -30.0f, 0.0f},
      {comp_ratio(1.0f), 20.0f, 1e-4f},
      {comp_ratio(0.0f), 1.0f, 0.0f},
      {balance_position(0.0f), -1.0f, 0.0f},
      {balance_position(7.0f), 1.0f, 0.0f},
      {bipolar_amount(0.504f), 0.0f, 0.0f},
      {bipolar_amount(0.0f), -1.0f, 0.0f},
      {bipolar_amount(1.5f), 2.0f, 0.0f},  // no clamping here; the stage clamps
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_NEAR(cases[i].got, cases[i].want, cases[i].tol) << "case " << i;
}

// The derived sets: the "Init" program is every settable row at its default,
// in row order; the saved set leaves out exactly the read-outs and commands.
TEST(params, derived_sets) {
  int last = -1;
  for (const program_pair &pair : init_program) {
    EXPECT_GT(pair.row, last);
    last = pair.row;
    EXPECT_TRUE(param_settable(pair.row));
    EXPECT_EQ(std::strtod(pair.text, nullptr), engine_params[pair.row].default_value) << pair.text;
  }
  for (int i = 0; i < PARAM_COUNT; ++i) {
    uint32_t k = engine_params[i].kind;
    EXPECT_EQ(param_row_saved(i), k != PARAM_METER && k != PARAM_DIAG && k != PARAM_TRIGGER) << i;
  }
  const int cc_rows[] = {P_IN_GAIN, P_WIDTH, P_BM_FREQ, P_BALANCE, P_TS_ATT, P_TS_PUMP,
                         P_TS_SUS,  P_TS_SPEED, P_GT_THR, P_GT_ATT, P_GT_HOLD, P_GT_REL};
  for (int cc = 0; cc < 128; ++cc)
    EXPECT_EQ(cc_param_map(cc), cc >= 20 && cc < 32 ? cc_rows[cc - 20] : -1) << cc;
}

// Hosts are told these step counts (a VST3 parameter's step count), and a
// project stores a list choice as a normalised value on those steps: a changed
// count would load stored choices as other steps.
TEST(params, step_counts) {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    int want = i == P_EQ_MODE ? 1 : (i == P_LP_CURVE || i == P_HP_CURVE) ? 5 : 0;
    EXPECT_EQ(param_step_count(i), want) << engine_params[i].key;
  }
}
