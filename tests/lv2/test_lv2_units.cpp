// The LV2 ports in natural units: every continuous row's port value back to
// a stored value the Engine shows with the same text, the read-outs back to
// the Engine's read-out values, the Turtle's units, ranges and defaults as
// lilv reads them, and restore followed by host-written ports keeping every
// setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "engine/engine.h"
#include "host/host_controls.h"
#include "tests/lv2/lv2_test_host.h"

namespace {

using lv2_test::instance;
using lv2_test::world;

// An Engine for display texts: the row set to x as a shell sends it.
struct texts {
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  ~texts() { ops->destroy(e); }
  std::string show(int row, double x) {
    char text[64], key[64], buf[64];
    param_value_to_text(row, x, text, sizeof text);
    ops->set(e, host_params[row].key, text);
    std::snprintf(key, sizeof key, "%s_display", host_params[row].key);
    return ops->get(e, key, buf, sizeof buf) > 0 ? buf : "";
  }
};

const char *unit_name(param_unit u) {
  static const char *const names[] = {"-",   "dB",      "dB",  "dB (KILL)", "dB (Off)", "Hz",
                                      "ms",  "%",       "+-%", "L-R",       ":1",       "step"};
  return names[u];
}

// Every grid point x = k / 20000 of each continuous row (the EQ in its
// default ISOLATOR mode) and every list step: x -> port value -> x' shows
// the same text in the Engine, and off the named floors and dead zones
// saves as the same state value; the port value printed in the row's format
// is that text. Prints the table of ports and the precision.
TEST(Lv2Units, PortValuesRoundTripToTheSameDisplayText) {
  const int N = 20000;
  texts t;
  std::printf("%-9s %-9s %9s %9s %9s %-4s %-26s %9s %9s %s\n", "row", "unit", "min", "max", "default", "log",
              "inverse", "max |dx|", "elsewhere", "texts");
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (!param_has_natural(row) && host_params[row].steps == 0) continue;
    SCOPED_TRACE(host_params[row].key);
    if (host_params[row].steps > 0) {
      for (int i = 0; i < host_params[row].steps; ++i) {
        double x = (double)i / (host_params[row].steps - 1);
        EXPECT_EQ(lv2_port_to_normalised(row, lv2_port_from_normalised(row, x)), x) << i;
      }
      continue;
    }
    const param_natural &n = param_natural_of(row);
    double worst = 0.0, worst_off_plateaus = 0.0;
    int solved = 0, differ = 0, printed_differ = 0, stored_differ = 0;
    for (int k = 0; k <= N; ++k) {
      const double x = (double)k / N;
      const float v = lv2_port_from_normalised(row, x);
      const double back = lv2_port_to_normalised(row, v);
      if (n.unit != UNIT_CURVE && v > param_natural_min(row) && v < param_natural_max(row) &&
          (float)n.value(clamp01(n.inverse(v))) != v)
        ++solved;
      const std::string want = t.show(row, x), got = t.show(row, back);
      char printed[64];
      format_natural(n.unit, printed, sizeof printed, v);
      // The stored value differs only where the text does not tell them apart.
      if (want == got) {
        worst = std::max(worst, std::fabs(back - x));
        // Off the named floors and the bipolar rows' dead zone at 0 %.
        const bool plateau = v <= param_natural_min(row) || (n.unit == UNIT_SIGNED_PERCENT && v == 0.0f);
        if (!plateau) worst_off_plateaus = std::max(worst_off_plateaus, std::fabs(back - x));
        // Off them the state (which keeps millionths) saves the same value;
        // a curve mirror stores only its steps.
        if (!plateau && n.unit != UNIT_CURVE && std::lround(x * 1e6) != std::lround(back * 1e6) && ++stored_differ <= 3)
          ADD_FAILURE() << "x " << x << " saved as " << back;
      }
      if (want != got && ++differ <= 3) ADD_FAILURE() << "x " << x << " port " << v << ": " << want << " / " << got;
      if (want != printed && ++printed_differ <= 3)
        ADD_FAILURE() << "x " << x << " port " << v << " printed " << printed << ", shown " << want;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(printed_differ, 0);
    EXPECT_EQ(stored_differ, 0);
    char inverse[32];
    if (n.unit == UNIT_CURVE) std::snprintf(inverse, sizeof inverse, "step / 5");
    else if (solved == 0) std::snprintf(inverse, sizeof inverse, "closed");
    else std::snprintf(inverse, sizeof inverse, "closed, bisect %d/%d", solved, N + 1);
    std::printf("%-9s %-9s %9.4g %9.4g %9.6g %-4s %-26s %9.3g %9.3g %s\n", host_params[row].key, unit_name(n.unit),
                lv2_row_port_min(row), lv2_row_port_max(row),
                lv2_port_from_normalised(row, host_params[row].default_value), n.logarithmic ? "yes" : "",
                inverse, worst, worst_off_plateaus, differ == 0 && printed_differ == 0 ? "all equal" : "DIFFER");
  }
}

// Port values between the grid's: any value in range lands on a stored
// value whose port value is the nearest the float curve has.
TEST(Lv2Units, AnyPortValueInRangeLandsOnTheNearestCurvePoint) {
  std::mt19937 rng(7);
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (!lv2_row_is_natural(row)) continue;
    SCOPED_TRACE(host_params[row].key);
    const float lo = lv2_row_port_min(row), hi = lv2_row_port_max(row);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int i = 0; i < 2000; ++i) {
      const float v = d(rng);
      const double x = lv2_port_to_normalised(row, v);
      ASSERT_GE(x, 0.0);
      ASSERT_LE(x, 1.0);
      const float got = lv2_port_from_normalised(row, x);
      // Neighbouring floats of x bracket v no closer.
      const float below = lv2_port_from_normalised(row, std::nextafter((float)x, -1.0f));
      const float above = lv2_port_from_normalised(row, std::nextafter((float)x, 2.0f));
      const float err = std::fabs(got - v);
      EXPECT_LE(err, std::max(std::fabs(below - v), std::fabs(above - v)) + 1e-6f * std::fabs(v)) << v << " -> " << got;
    }
    EXPECT_EQ(lv2_port_to_normalised(row, lo - 1000.0f), 0.0);
    EXPECT_EQ(lv2_port_to_normalised(row, hi + 1000.0f), 1.0);
  }
}

// The read-outs carry what the meters show and go back to the Engine's
// read-out values (the UI draws its meters from them).
TEST(Lv2Units, ReadoutPortsAndBack) {
  const struct {
    int row;
    double x;
    float port;
  } cases[] = {
      {P_M_IN_L, 1.0, 0.0f},
      {P_M_IN_L, 0.5, -30.0f},
      {P_M_IN_L, 0.0, -60.0f},
      {P_CP_GR, 0.1, 0.0f},
      {P_CP_GR, 1.0, 18.0f},
      {P_LP_VIEW, 1.0, 200.0f},  // off
      {P_LP_VIEW, 37 / 200.0, 37.0f},
      {P_IN_DB_I, 0.0, -61.0f},  // below range
      {P_IN_DB_I, 1 / 86.0, -60.0f},
      {P_IN_DB_I, 61 / 86.0, -0.0f},  // -0.x dB
      {P_IN_DB_I, 62 / 86.0, 0.0f},   // +0.x dB
      {P_IN_DB_I, 86 / 86.0, 24.0f},
      {P_IN_DB_T, 0.7, 7.0f},
      {P_IN_DB_T, 1.0, 10.0f},  // blank
      {P_DSP_LOAD, 0.123, 12.3f},
      {P_CLIPS, 0.042, 42.0f},
      {P_IN_PEAK, 0.001, -100.0f},  // none since reset
      {P_IN_PEAK, 0.877, -12.3f},
      {P_MAX_GR, 0.035, -3.5f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(host_params[c.row].key) + " " + std::to_string(c.x));
    const float v = lv2_port_from_normalised(c.row, c.x);
    EXPECT_FLOAT_EQ(v, c.port);
    EXPECT_EQ(std::signbit(v), std::signbit(c.port));
    EXPECT_NEAR(lv2_port_to_normalised(c.row, v), c.x, 1e-6);
  }
  // Every digit code goes back to itself.
  for (int c = 0; c <= DIGIT_WHOLE_MAX; ++c)
    EXPECT_EQ(std::lround(lv2_port_to_normalised(P_OUT_DB_I, lv2_port_from_normalised(P_OUT_DB_I, (double)c / DIGIT_WHOLE_MAX)) *
                          DIGIT_WHOLE_MAX),
              c);
  // Diagnostic texts as the Engine writes them.
  EXPECT_EQ(lv2_readout_from_text(P_IN_PEAK, "-inf dB"), -100.0f);
  EXPECT_EQ(lv2_readout_from_text(P_OUT_PEAK, "+1.5 dB"), 1.5f);
  EXPECT_EQ(lv2_readout_from_text(P_OVERLOADS, "123456"), 123456.0f) << "no wrap at 1000";
  EXPECT_EQ(lv2_readout_from_text(P_DSP_PEAK, "250.0 %"), 100.0f);
  EXPECT_EQ(lv2_readout_from_text(P_MAX_GR, "-7.5 dB"), -7.5f);
}

// What a host's generic controls take from the Turtle, through lilv.
TEST(Lv2Turtle, UnitsRangesAndDefaultsAsHostsSeeThem) {
  LilvWorld *w = world::get().w;
  const LilvPlugin *p = world::get().plugin;
  ASSERT_NE(p, nullptr);
  LilvNode *unit = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#unit");
  LilvNode *symbol = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#symbol");
  LilvNode *log = lilv_new_uri(w, "http://lv2plug.in/ns/ext/port-props#logarithmic");
  std::vector<float> lo(LV2_PORT_COUNT), hi(LV2_PORT_COUNT), def(LV2_PORT_COUNT);
  lilv_plugin_get_port_ranges_float(p, lo.data(), hi.data(), def.data());
  auto port_of = [&](int row) { return lilv_plugin_get_port_by_index(p, (uint32_t)lv2_row_port(row)); };
  // The unit: a standard one's URI, or a unit of our own's symbol.
  auto unit_of = [&](int row) {
    std::string s;
    LilvNode *u = lilv_port_get(p, port_of(row), unit);
    if (!u) return s;
    if (lilv_node_is_uri(u)) {
      s = lilv_node_as_uri(u);
      s = s.substr(s.find('#') + 1);
    } else {
      LilvNodes *sym = lilv_world_find_nodes(w, u, symbol, nullptr);
      if (sym && lilv_nodes_size(sym) == 1) s = std::string("symbol ") + lilv_node_as_string(lilv_nodes_get_first(sym));
      lilv_nodes_free(sym);
    }
    lilv_node_free(u);
    return s;
  };
  auto point = [&](int row, const char *label) {
    LilvScalePoints *points = lilv_port_get_scale_points(p, port_of(row));
    float v = NAN;
    LILV_FOREACH (scale_points, i, points) {
      const LilvScalePoint *sp = lilv_scale_points_get(points, i);
      if (std::string(lilv_node_as_string(lilv_scale_point_get_label(sp))) == label)
        v = lilv_node_as_float(lilv_scale_point_get_value(sp));
    }
    lilv_scale_points_free(points);
    return v;
  };
  const struct {
    int row;
    const char *unit;
    float min, max, def;
    bool log;
  } cases[] = {
      {P_IN_GAIN, "db", -100, 24, 0, false},       {P_BM_FREQ, "hz", 40, 400, 100.475464f, true},
      {P_WIDTH, "pc", 0, 100, 100, false},         {P_BALANCE, "symbol L-R", -100, 100, 0, false},
      {P_EQ_MID, "db", -100, 6, 0, false},         {P_LP_CUT, "hz", 20, 20000, 20000, true},
      {P_HP_CUT, "hz", 20, 20000, 20, true},       {P_GT_THR, "db", -80, 0, -80, false},
      {P_GT_ATT, "ms", 0.1f, 50, 0.996825f, true},  {P_GT_HOLD, "ms", 0, 500, 50, false},
      {P_GT_REL, "ms", 5, 2000, 100, true},        {P_MX_THR, "db", -30, 0, 0, false},
      {P_MX_ATT, "ms", 0.01f, 5, 0.047287f, true}, {P_MX_OUT, "db", -100, 0, 0, false},
      {P_CP_THR, "db", -60, 0, 0, false},          {P_CP_RATIO, "symbol :1", 1, 20, 1, true},
      {P_TS_ATT, "pc", -100, 100, 0, false},       {P_M_OUT_R, "db", -60, 0, NAN, false},
      {P_MX_GR, "db", -2, 18, NAN, false},         {P_OUT_DB_I, "db", -61, 24, NAN, false},
      {P_DSP_LOAD, "pc", 0, 100, NAN, false},      {P_OUT_PEAK, "db", -100, 40, NAN, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(host_params[c.row].key);
    const int i = lv2_row_port(c.row);
    EXPECT_EQ(unit_of(c.row), c.unit);
    EXPECT_FLOAT_EQ(lo[i], c.min);
    EXPECT_FLOAT_EQ(hi[i], c.max);
    if (!std::isnan(c.def)) {
      EXPECT_NEAR(def[i], c.def, 1e-4f * std::max(1.0f, std::fabs(c.def)));
    }
    EXPECT_EQ(lilv_port_has_property(p, port_of(c.row), log), c.log);
  }
  EXPECT_EQ(point(P_IN_GAIN, "-inf"), -100.0f);
  EXPECT_EQ(point(P_MX_OUT, "-inf"), -100.0f);
  EXPECT_EQ(point(P_EQ_HIGH, "KILL"), -100.0f);
  EXPECT_EQ(point(P_GT_THR, "Off"), -80.0f);
  EXPECT_EQ(point(P_BALANCE, "C"), 0.0f);
  EXPECT_EQ(point(P_HP_CRV, "BRICK"), 5.0f);
  EXPECT_EQ(point(P_LP_VIEW, "Off"), 200.0f);
  // Every natural row: the unit of its kind, the Turtle's range and default
  // those of the port conversions, logarithmic where the curve is.
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (!lv2_row_is_natural(row)) continue;
    SCOPED_TRACE(host_params[row].key);
    const param_natural &n = param_natural_of(row);
    const char *want = n.unit == UNIT_HZ ? "hz" : n.unit == UNIT_MS ? "ms"
                     : n.unit == UNIT_PERCENT || n.unit == UNIT_SIGNED_PERCENT ? "pc"
                     : n.unit == UNIT_RATIO ? "symbol :1" : n.unit == UNIT_BALANCE ? "symbol L-R" : "db";
    EXPECT_EQ(unit_of(row), want);
    const int i = lv2_row_port(row);
    EXPECT_EQ(lo[i], lv2_row_port_min(row));
    EXPECT_EQ(hi[i], lv2_row_port_max(row));
    EXPECT_EQ(def[i], lv2_port_from_normalised(row, host_params[row].default_value)) << "exact in the Turtle";
    EXPECT_EQ(lilv_port_has_property(p, port_of(row), log), n.logarithmic);
  }
  for (LilvNode *node : {unit, symbol, log}) lilv_node_free(node);
}

// Random settings through the ports; the state saved and restored into a new
// instance whose host then writes ports in one of the ways hosts do. The
// Engine's state after the next runs is the saved one, bit for bit.
TEST(Lv2State, RestoreThenHostWrittenPortsKeepEverySetting) {
  enum host_writes { SAVED_PORTS_AFTER, SAVED_PORTS_BEFORE, RESTORED_VALUES, NOTHING };
  const char *names[] = {"saved port values after the restore", "saved port values before the restore",
                         "the restored settings' port values", "no port writes"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    instance a(48000);
    for (int row = 0; row < PARAM_COUNT; ++row) {
      if (!param_settable(row) || row == P_LP_CRV || row == P_HP_CRV) continue;
      double x = d(rng);
      if (engine_params[row].kind == PARAM_SWITCH) x = x < 0.5 ? 0.0 : 1.0;
      // Some ports at an arbitrary value in range, as a user types it.
      if (lv2_row_is_natural(row) && seed % 2 == 0) {
        const float lo = lv2_row_port_min(row), hi = lv2_row_port_max(row);
        a.control[lv2_row_port(row)] = lo + (float)d(rng) * (hi - lo);
      } else {
        a.control[lv2_row_port(row)] = lv2_port_from_normalised(row, x);
      }
    }
    a.run_silence(256);
    const std::string saved = a.engine_state();
    const std::vector<float> ports = a.control;
    for (int how = SAVED_PORTS_AFTER; how <= NOTHING; ++how) {
      SCOPED_TRACE(std::string(names[how]) + ", seed " + std::to_string(seed));
      instance b(44100);
      b.set("in_gain", 0.3);  // a setting of its own first
      b.run_silence(64);
      auto write_saved = [&] {
        for (int row = 0; row < PARAM_COUNT; ++row)
          if (lv2_row_is_input(row)) b.control[lv2_row_port(row)] = ports[lv2_row_port(row)];
      };
      if (how == SAVED_PORTS_BEFORE) write_saved();
      ASSERT_EQ(b.restore_text(saved.c_str()), LV2_STATE_SUCCESS);
      if (how == SAVED_PORTS_AFTER) write_saved();
      if (how == RESTORED_VALUES) {
        texts t;
        t.ops->set(t.e, "state", saved.c_str());
        for (int row = 0; row < PARAM_COUNT; ++row) {
          char text[64];
          if (!param_settable(row) || t.ops->get(t.e, host_params[row].key, text, sizeof text) <= 0) continue;
          b.control[lv2_row_port(row)] = lv2_port_from_normalised(row, param_text_to_value(row, text, false));
        }
      }
      b.run_silence(128);
      b.run_silence(128);
      EXPECT_EQ(b.engine_state(), saved);
    }
  }
}

}  // namespace
