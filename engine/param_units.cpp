#include "engine/param_units.h"

#include <cmath>

#include "dsp/det_math.h"
#include "dsp/eq_stage.h"
#include "dsp/primitives.h"
#include "engine/formatters.h"
#include "engine/params.h"

int curve_step_of(double x) {
  double g = std::floor(5.0 * x + 0.5);
  if (!(g >= 0.0)) return 0;
  return g > 5.0 ? 5 : (int)g;
}

float isolator_band_db(float a) {
  float g = eq_band_gain(a);
  return g > 0.0f ? 20.0f * det_log10f(g) : -200.0f;
}

namespace {
// Each value is the exact number its formatter printed before this table
// existed (percentages as double(x) * 100, as format_percent scaled them).
float f(double x) { return (float)x; }
double v_in_gain(double x) { return in_gain_db(f(x)); }
double v_percent(double x) { return (double)clamp01(f(x)) * 100.0; }
double v_bass(double x) { return bass_freq_hz(f(x)); }
double v_balance(double x) { return (double)balance_position(f(x)) * 100.0; }
double v_band(double x) { return isolator_band_db(f(x)); }
double v_cutoff(double x) { return filter_cutoff_hz(f(x)); }
double v_curve(double x) { return curve_step_of(x); }
double v_gate(double x) { return x <= GATE_OFF_LEVEL ? -80.0 : (double)gate_threshold_db(f(x)); }
double v_attack(double x) { return attack_ms(f(x)); }
double v_hold(double x) { return hold_ms(f(x)); }
double v_release(double x) { return release_ms(f(x)); }
double v_max_thr(double x) { return max_threshold_db(f(x)); }
double v_max_attack(double x) { return max_attack_ms(f(x)); }
double v_max_out(double x) { return max_output_db(f(x)); }
double v_comp_thr(double x) { return comp_threshold_db(f(x)); }
double v_ratio(double x) { return comp_ratio(f(x)); }
double v_bipolar(double x) { return (double)bipolar_amount(f(x)) * 100.0; }

// gain_db_curve backwards: the log piece below 0.02, linear pieces above.
double gain_db_inverse(double v, double knee, double top) {
  if (v < -60.0) return 0.02 * std::pow(10.0, v / 20.0) / 0.001;
  if (v <= 0.0 || top <= 0.0) return 0.02 + (v + 60.0) * (knee - 0.02) / 60.0;
  return knee + v * (1.0 - knee) / top;
}
double i_in_gain(double v) { return gain_db_inverse(v, 0.7, 24.0); }
double i_max_out(double v) { return gain_db_inverse(v, 1.0, 0.0); }
double i_percent(double v) { return v / 100.0; }
double i_bass(double v) { return std::log10(v / 40.0); }
double i_balance(double v) { return (v / 100.0 + 1.0) / 2.0; }
double i_band(double v) { return v < 0.0 ? std::pow(10.0, v / 40.0) / 2.0 : (v / 6.0 + 1.0) / 2.0; }
double i_cutoff(double v) { return std::log10(v / 20.0) / 3.0; }
double i_curve(double v) { return std::nearbyint(v) / 5.0; }
double i_gate(double v) { return 1.0 + v / 80.0; }
double i_attack(double v) { return std::log(v / 0.1) / std::log(500.0); }
double i_hold(double v) { return v / 500.0; }
double i_release(double v) { return std::log(v / 5.0) / std::log(400.0); }
double i_max_thr(double v) { return 1.0 + v / 30.0; }
double i_max_attack(double v) { return std::log(v / 0.01) / std::log(500.0); }
double i_comp_thr(double v) { return (v + 60.0) / 60.0; }
double i_ratio(double v) { return std::log(v) / std::log(20.0); }
double i_bipolar(double v) { return (v / 100.0 + 1.0) / 2.0; }

constexpr param_natural NONE = {nullptr, nullptr, UNIT_NONE, false};
constexpr param_natural PERCENT = {v_percent, i_percent, UNIT_PERCENT, false};
constexpr param_natural BAND = {v_band, i_band, UNIT_BAND_DB, false};
constexpr param_natural CUTOFF = {v_cutoff, i_cutoff, UNIT_HZ, true};
constexpr param_natural CURVE = {v_curve, i_curve, UNIT_CURVE, false};
constexpr param_natural ATTACK = {v_attack, i_attack, UNIT_MS, true};
constexpr param_natural RELEASE = {v_release, i_release, UNIT_MS, true};
constexpr param_natural BIPOLAR = {v_bipolar, i_bipolar, UNIT_SIGNED_PERCENT, false};

constexpr param_natural natural_of(int row) {
  switch (row) {
    case P_IN_GAIN: return {v_in_gain, i_in_gain, UNIT_GAIN_DB, false};
    case P_WIDTH:
    case P_LP_RES:
    case P_HP_RES:
    case P_TS_PUMP:
    case P_TS_SPEED: return PERCENT;
    case P_BM_FREQ: return {v_bass, i_bass, UNIT_HZ, true};
    case P_BALANCE: return {v_balance, i_balance, UNIT_BALANCE, false};
    case P_EQ_HIGH:
    case P_EQ_MID:
    case P_EQ_LOW: return BAND;
    case P_LP_CUT:
    case P_HP_CUT: return CUTOFF;
    case P_LP_CRV:
    case P_HP_CRV: return CURVE;
    case P_GT_THR: return {v_gate, i_gate, UNIT_GATE_DB, false};
    case P_GT_ATT:
    case P_CP_ATT: return ATTACK;
    case P_GT_HOLD: return {v_hold, i_hold, UNIT_MS, false};
    case P_GT_REL:
    case P_MX_REL:
    case P_CP_REL: return RELEASE;
    case P_MX_THR: return {v_max_thr, i_max_thr, UNIT_LEVEL_DB, false};
    case P_MX_ATT: return {v_max_attack, i_max_attack, UNIT_MS, true};
    case P_MX_OUT: return {v_max_out, i_max_out, UNIT_LEVEL_DB, false};
    case P_CP_THR: return {v_comp_thr, i_comp_thr, UNIT_LEVEL_DB, false};
    case P_CP_RATIO: return {v_ratio, i_ratio, UNIT_RATIO, true};
    case P_TS_ATT:
    case P_TS_SUS: return BIPOLAR;
    default: return NONE;
  }
}

constexpr bool table_matches_kinds() {
  for (int row = 0; row < PARAM_COUNT; ++row)
    if ((natural_of(row).value != nullptr) != (param_rows[row].engine.kind == PARAM_CONTINUOUS)) return false;
  return true;
}
static_assert(table_matches_kinds(), "every continuous row, and only those, has a natural value");

const param_natural naturals[PARAM_COUNT] = {
#define TANDOR_ROW_NATURAL(name, ...) natural_of(P_##name),
    TANDOR_PARAM_ROWS(TANDOR_ROW_NATURAL)
#undef TANDOR_ROW_NATURAL
};
}  // namespace

// Smallest stored x whose port value reaches v, or its lower neighbour when
// that one is nearer.
static double solve(int row, float v) {
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    double mid = 0.5 * (lo + hi);
    if (param_natural_port_value(row, mid) < v) lo = mid;
    else hi = mid;
  }
  double below = std::fabs((double)param_natural_port_value(row, lo) - v);
  double above = std::fabs((double)param_natural_port_value(row, hi) - v);
  return below < above ? lo : hi;
}

const param_natural &param_natural_of(int row) {
  return row >= 0 && row < PARAM_COUNT ? naturals[row] : NONE;
}

double param_natural_value(int row, double x) {
  const param_natural &n = param_natural_of(row);
  return n.value ? n.value(x) : 0.0;
}

double param_unit_floor(param_unit unit) {
  switch (unit) {
    case UNIT_GAIN_DB:
    case UNIT_LEVEL_DB:
    case UNIT_BAND_DB: return -100.0;
    case UNIT_GATE_DB: return -80.0;
    default: return -HUGE_VAL;
  }
}

// A range end to 1e-4: the float curves end a few ulps off their nominal
// value (max_output_db(1) is 3.8e-6 dB, shown "0.0 dB").
static double range_end(double v) { return std::nearbyint(v * 1e4) / 1e4 + 0.0; }  // + 0.0: no -0

double param_natural_min(int row) {
  const param_natural &n = param_natural_of(row);
  if (!n.value) return 0.0;
  double lo = range_end(n.value(0.0)), floor = param_unit_floor(n.unit);
  return lo < floor ? floor : lo;
}

double param_natural_max(int row) { return param_has_natural(row) ? range_end(param_natural_value(row, 1.0)) : 0.0; }

float param_natural_port_value(int row, double x) {
  const param_natural &n = param_natural_of(row);
  if (!n.value) return 0.0f;
  const double v = n.value(x), lo = param_natural_min(row), hi = param_natural_max(row);
  if (v <= lo) return (float)lo;
  if (v >= hi) return (float)hi;
  float f = (float)v;
  // Whole percents: a float rounded onto the half (1.49999996 -> 1.5f) would
  // print the other whole number.
  const bool whole = n.unit == UNIT_PERCENT || n.unit == UNIT_SIGNED_PERCENT || n.unit == UNIT_BALANCE;
  if (whole && std::nearbyint((double)f) != std::nearbyint(v)) f = std::nextafter(f, v < f ? -HUGE_VALF : HUGE_VALF);
  return f;
}

double param_natural_to_normalised(int row, double v) {
  const param_natural &n = param_natural_of(row);
  if (!n.value || std::isnan(v)) return 0.0;
  const double lo = param_natural_min(row), hi = param_natural_max(row);
  if (v <= lo) return 0.0;
  if (v >= hi) return 1.0;
  double x = clamp01(n.inverse(v));
  if (n.unit == UNIT_CURVE) return x;
  const float target = (float)v;
  if (param_natural_port_value(row, x) == target) return x;
  return solve(row, target);
}

int format_natural(param_unit unit, char *buf, int size, double v) {
  const float x = (float)v;
  switch (unit) {
    case UNIT_GAIN_DB: return format_gain_db(buf, size, x);
    case UNIT_LEVEL_DB: return format_level_db(buf, size, x);
    case UNIT_BAND_DB: return format_band_db(buf, size, x);
    case UNIT_GATE_DB:
      if (v <= param_unit_floor(UNIT_GATE_DB)) return format_text(buf, size, "Off");
      return format_level_db(buf, size, x);
    case UNIT_HZ: return format_freq(buf, size, x);
    case UNIT_MS: return format_time(buf, size, x);
    case UNIT_PERCENT: return format_text(buf, size, "%.0f %%", v);
    case UNIT_SIGNED_PERCENT:
      if (v == 0.0) return format_text(buf, size, "0 %%");
      return format_text(buf, size, "%+.0f %%", v);
    case UNIT_BALANCE: {
      float b = (float)(v / 100.0);  // exact for the Engine's values: a float times 100
      if (fabsf(b) < 0.005f) return format_text(buf, size, "C");
      return format_text(buf, size, "%c %.0f", v < 0.0 ? 'L' : 'R', std::fabs(v));
    }
    case UNIT_RATIO: return format_text(buf, size, x < 9.95f ? "%.1f:1" : "%.0f:1", v);
    case UNIT_CURVE: {
      int i = v < 0.0 ? 0 : v > CURVE_STEPS - 1 ? CURVE_STEPS - 1 : (int)std::nearbyint(v);
      return format_text(buf, size, "%s", curve_labels[i]);
    }
    default: return 0;
  }
}
