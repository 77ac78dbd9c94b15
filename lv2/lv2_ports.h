// Port layout of the LV2 plug-in, derived from the parameter table: the
// plug-in, its UI, its Turtle generator and the tests share it.
//
// Ports 0..6 are fixed (audio, MIDI, enable, latency); then one control port
// per parameter row in row order: an input for settable and trigger rows, an
// output for meter and diagnostic rows. Port values are plain values: the
// step index of a list row or curve mirror, 0/1 of a switch or trigger, the
// natural value (dB, Hz, ms, % ...) of any other continuous row, and of the
// read-outs what their meters and texts show.
#pragma once
#include <cmath>

#include "engine/engine_internal.h"  // VIEW_OFF
#include "engine/formatters.h"
#include "engine/metering.h"
#include "engine/meters.h"
#include "engine/param_units.h"
#include "engine/params.h"

#define TANDOR_LV2_URI "https://nolk.audio/plugins/tandor"
#define TANDOR_LV2_STATE_KEY TANDOR_LV2_URI "#engine_state"

enum lv2_port_index {
  LV2_PORT_IN_L,
  LV2_PORT_IN_R,
  LV2_PORT_OUT_L,
  LV2_PORT_OUT_R,
  LV2_PORT_MIDI_IN,
  LV2_PORT_ENABLED,
  LV2_PORT_LATENCY,
  LV2_PORT_FIRST_ROW,
  LV2_PORT_COUNT = LV2_PORT_FIRST_ROW + PARAM_COUNT,
};

constexpr int lv2_row_port(int row) { return LV2_PORT_FIRST_ROW + row; }

// The row's port is a control input (settable and trigger rows); otherwise an
// output (meters and diagnostics).
constexpr bool lv2_row_is_input(int row) {
  return param_kind_settable(param_rows[row].engine.kind) || param_rows[row].engine.kind == PARAM_TRIGGER;
}

// What a read-out (output) port carries.
enum lv2_readout {
  LV2_READOUT_NONE,
  LV2_READOUT_LEVEL_BAR,    // level meter, dB (LEVEL_BAR_FLOOR_DB..0)
  LV2_READOUT_GR_BAR,       // gain reduction meter, dB
  LV2_READOUT_VIEW,         // filter picture step, VIEW_OFF while the stage is off
  LV2_READOUT_DIGIT_WHOLE,  // held dB, whole part (-0 for -0.x); LV2_DIGIT_FLOOR below range
  LV2_READOUT_DIGIT_TENTH,  // held dB, tenth digit; DIGIT_BLANK below range
  LV2_READOUT_LOAD,         // DSP load, percent
  LV2_READOUT_COUNT,        // overloads, clips
  LV2_READOUT_PEAK,         // peak since reset, dB; -100 for none ("-inf dB")
  LV2_READOUT_MAX_GR,       // largest gain reduction since reset, dB (<= 0)
};
constexpr int LV2_DIGIT_FLOOR = -61;        // the whole part's port value below range
constexpr float LV2_COUNT_MAX = 16777216.0f;  // counts stay exact in a float port

constexpr lv2_readout lv2_readout_of(int row) {
  switch (row) {
    case P_M_IN_L: case P_M_IN_R: case P_M_OUT_L: case P_M_OUT_R:
    case P_MX_IN_L: case P_MX_IN_R: case P_M_FIN_L: case P_M_FIN_R: return LV2_READOUT_LEVEL_BAR;
    case P_MX_GR: case P_CP_GR: return LV2_READOUT_GR_BAR;
    case P_LP_VIEW: case P_HP_VIEW: return LV2_READOUT_VIEW;
    case P_IN_DB_I: case P_OUT_DB_I: case P_MXI_DB_I: case P_GR_DB_I: case P_FIN_DB_I: case P_CGR_DB_I:
      return LV2_READOUT_DIGIT_WHOLE;
    case P_IN_DB_T: case P_OUT_DB_T: case P_MXI_DB_T: case P_GR_DB_T: case P_FIN_DB_T: case P_CGR_DB_T:
      return LV2_READOUT_DIGIT_TENTH;
    case P_DSP_LOAD: case P_DSP_PEAK: return LV2_READOUT_LOAD;
    case P_OVERLOADS: case P_CLIPS: return LV2_READOUT_COUNT;
    case P_IN_PEAK: case P_OUT_PEAK: return LV2_READOUT_PEAK;
    case P_MAX_GR: return LV2_READOUT_MAX_GR;
    default: return LV2_READOUT_NONE;
  }
}

// The row's port is an enumeration of step labels: list rows and the curve
// mirrors (whose step i the Engine stores as i / 5).
inline bool lv2_row_is_enumeration(int row) {
  return host_params[row].steps > 0 || param_natural_of(row).unit == UNIT_CURVE;
}
// The row's port carries a natural value (continuous rows but the mirrors).
inline bool lv2_row_is_natural(int row) { return param_has_natural(row) && !lv2_row_is_enumeration(row); }

// Range of a row's port.
inline float lv2_row_port_min(int row) {
  if (host_params[row].steps > 0) return 0.0f;
  if (param_has_natural(row)) return (float)param_natural_min(row);
  switch (lv2_readout_of(row)) {
    case LV2_READOUT_LEVEL_BAR: return LEVEL_BAR_FLOOR_DB;
    case LV2_READOUT_GR_BAR: return GR_BAR_LOW_DB;
    case LV2_READOUT_DIGIT_WHOLE: return (float)LV2_DIGIT_FLOOR;
    case LV2_READOUT_PEAK: return -100.0f;
    case LV2_READOUT_MAX_GR: return -200.0f;
    case LV2_READOUT_NONE: return host_params[row].min;
    default: return 0.0f;
  }
}
inline float lv2_row_port_max(int row) {
  const host_param &h = host_params[row];
  if (h.steps > 0) return (float)(h.steps - 1);
  if (param_has_natural(row)) return (float)param_natural_max(row);
  switch (lv2_readout_of(row)) {
    case LV2_READOUT_LEVEL_BAR: return 0.0f;
    case LV2_READOUT_GR_BAR: return GR_BAR_LOW_DB + GR_BAR_SPAN_DB;
    case LV2_READOUT_VIEW: return (float)VIEW_OFF;
    case LV2_READOUT_DIGIT_WHOLE: return (float)(DIGIT_WHOLE_MAX - DIGIT_NEG_ZERO - 1);
    case LV2_READOUT_DIGIT_TENTH: return (float)DIGIT_BLANK;
    case LV2_READOUT_LOAD: return 100.0f;
    case LV2_READOUT_COUNT: return LV2_COUNT_MAX;
    case LV2_READOUT_PEAK: return 40.0f;
    case LV2_READOUT_MAX_GR: return 0.0f;
    default: return h.max;
  }
}

// Port value of a read-out row at normalised x as the Engine reads it out;
// the wrapped diagnostic counts are taken as in range (the plug-in reads
// those from their texts instead, lv2_readout_from_text).
inline float lv2_readout_from_normalised(int row, double x) {
  switch (lv2_readout_of(row)) {
    case LV2_READOUT_LEVEL_BAR: return (float)(-LEVEL_BAR_FLOOR_DB * (x - 1.0));  // +0 at the top
    case LV2_READOUT_GR_BAR: return (float)(GR_BAR_LOW_DB + GR_BAR_SPAN_DB * x);
    case LV2_READOUT_VIEW: return (float)std::nearbyint(x * VIEW_OFF);
    case LV2_READOUT_DIGIT_WHOLE: {
      long c = std::lround(x * DIGIT_WHOLE_MAX);
      if (c <= 0) return (float)LV2_DIGIT_FLOOR;
      return c <= DIGIT_NEG_ZERO ? (c == DIGIT_NEG_ZERO ? -0.0f : (float)(c - DIGIT_NEG_ZERO))
                                 : (float)(c - DIGIT_NEG_ZERO - 1);
    }
    case LV2_READOUT_DIGIT_TENTH: return (float)std::lround(x * DIGIT_BLANK);
    case LV2_READOUT_LOAD: return (float)(std::lround(x * READOUT_WRAP) / 10.0);
    case LV2_READOUT_COUNT: return (float)std::lround(x * READOUT_WRAP);
    case LV2_READOUT_PEAK: {
      long c = std::lround(x * READOUT_WRAP);
      if (c == 1) return -100.0f;  // none since reset (also -99.9 dB)
      return c == 0 ? 0.0f : (float)((c - READOUT_WRAP) / 10.0);
    }
    case LV2_READOUT_MAX_GR: return (float)(-std::lround(x * READOUT_WRAP) / 10.0);
    default: return (float)x;
  }
}

// Normalised value the Engine reads out for a read-out port value.
inline double lv2_readout_to_normalised(int row, float v) {
  auto wrapped = [](long n) { return (double)(((n % READOUT_WRAP) + READOUT_WRAP) % READOUT_WRAP) / READOUT_WRAP; };
  switch (lv2_readout_of(row)) {
    case LV2_READOUT_LEVEL_BAR: return 1.0 - v / LEVEL_BAR_FLOOR_DB;
    case LV2_READOUT_GR_BAR: return (v - GR_BAR_LOW_DB) / GR_BAR_SPAN_DB;
    case LV2_READOUT_VIEW: return std::nearbyint(v) / VIEW_OFF;
    case LV2_READOUT_DIGIT_WHOLE: {
      if (v <= LV2_DIGIT_FLOOR) return 0.0;
      long c = std::signbit(v) ? DIGIT_NEG_ZERO + std::lround(v) : DIGIT_NEG_ZERO + 1 + std::lround(v);
      return (double)c / DIGIT_WHOLE_MAX;
    }
    case LV2_READOUT_DIGIT_TENTH: return std::nearbyint(v) / DIGIT_BLANK;
    case LV2_READOUT_LOAD: return wrapped(std::lround(v * 10.0));
    case LV2_READOUT_COUNT: return wrapped(std::lround(v));
    case LV2_READOUT_PEAK: return wrapped((v <= -100.0f ? -9999 : std::lround(v * 10.0)) + PEAK_READOUT_OFFSET);
    case LV2_READOUT_MAX_GR: return v < 0.0f ? wrapped(std::lround(-v * 10.0)) : 0.0;
    default: return v;
  }
}

// Port value of a diagnostic row from its display text ("12.5 %", "3",
// "-inf dB", "-1.5 dB").
inline float lv2_readout_from_text(int row, const char *text) {
  const char *end = nullptr;
  double v = parse_decimal(text, &end);
  switch (lv2_readout_of(row)) {
    case LV2_READOUT_PEAK: return end == text ? -100.0f : (float)v;
    case LV2_READOUT_LOAD: return v > 100.0 ? 100.0f : (float)v;
    case LV2_READOUT_COUNT: return v > LV2_COUNT_MAX ? LV2_COUNT_MAX : (float)v;
    case LV2_READOUT_MAX_GR: return (float)v;
    default: return 0.0f;
  }
}

// Normalised value (0..1) of a port value; NaN stays NaN.
inline double lv2_port_to_normalised(int row, float v) {
  if (std::isnan(v)) return v;
  if (lv2_row_is_natural(row)) return param_natural_to_normalised(row, v);
  if (!lv2_row_is_input(row)) return lv2_readout_to_normalised(row, v);
  double lo = lv2_row_port_min(row), hi = lv2_row_port_max(row);
  if (lv2_row_is_enumeration(row)) v = std::nearbyint(v);
  if (!(hi > lo)) return 0.0;
  double x = (v - lo) / (hi - lo);
  return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
}

// Port value of a normalised value.
inline float lv2_port_from_normalised(int row, double x) {
  if (lv2_row_is_natural(row)) return param_natural_port_value(row, x);
  if (!lv2_row_is_input(row)) return lv2_readout_from_normalised(row, x);
  if (param_natural_of(row).unit == UNIT_CURVE) return (float)param_natural_value(row, x);
  double lo = lv2_row_port_min(row), hi = lv2_row_port_max(row);
  double v = lo + (hi - lo) * x;
  return (float)(host_params[row].steps > 0 ? std::nearbyint(v) : v);
}
