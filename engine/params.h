// Parameter table: 86 rows, the same index in the engine, both shells and the skin.
// engine_params is the engine's view, host_params the shells' and editor's.
#pragma once
#include <cstdint>

enum {
  PARAM_LIST = 1,
  PARAM_CONTINUOUS = 2,
  PARAM_SWITCH = 3,
  PARAM_METER = 4,
  PARAM_DIAG = 5,
  PARAM_TRIGGER = 6,
};

// The row table, one line per row in index order:
//   X(NAME, maker, key, label, default, steps)
//   NAME     gives the named index P_NAME used in code
//   maker    cont, sw, list, meter, diag or trigger: the row helpers below
//   key      engine key, unique, lower-case
//   label    host display name
//   default  stored value after creation; as written here it is also the text
//            the "Init" program sends for the row
//   steps    step label set of a list row (EQ_MODE, CURVE), else NONE
// engine_params, host_params, the named indexes, the program defaults and the
// saved set are all made from it.
// clang-format off
#define TANDOR_PARAM_ROWS(X) \
  X(IN_GAIN, cont, "in_gain", "In Gain", 0.7, NONE) \
  X(IN_ON, sw, "in_on", "Gain On", 1, NONE) \
  X(PH_INV, sw, "ph_inv", "Phase Inv", 0, NONE) \
  X(PH_ON, sw, "ph_on", "Phase On", 1, NONE) \
  X(WIDTH, cont, "width", "Width", 1, NONE) \
  X(WD_ON, sw, "wd_on", "Width On", 1, NONE) \
  X(BM_FREQ, cont, "bm_freq", "Bass Freq", 0.4, NONE) \
  X(BM_ON, sw, "bm_on", "Bass On", 0, NONE) \
  X(BALANCE, cont, "balance", "Balance", 0.5, NONE) \
  X(BAL_ON, sw, "bal_on", "Bal On", 1, NONE) \
  X(EQ_MODE, list, "eq_mode", "EQ Mode", 1, EQ_MODE) \
  X(EQ_HIGH, cont, "eq_high", "EQ High", 0.5, NONE) \
  X(EQ_MID, cont, "eq_mid", "EQ Mid", 0.5, NONE) \
  X(EQ_LOW, cont, "eq_low", "EQ Low", 0.5, NONE) \
  X(EQ_ON, sw, "eq_on", "EQ On", 1, NONE) \
  X(LP_CUT, cont, "lp_cut", "LP Cutoff", 1, NONE) \
  X(LP_RES, cont, "lp_res", "LP Reso", 0, NONE) \
  X(LP_CURVE, list, "lp_curve", "LP Slope", 0, CURVE) \
  X(LP_ON, sw, "lp_on", "LP On", 1, NONE) \
  X(HP_CUT, cont, "hp_cut", "HP Cutoff", 0, NONE) \
  X(HP_RES, cont, "hp_res", "HP Reso", 0, NONE) \
  X(HP_CURVE, list, "hp_curve", "HP Slope", 0, CURVE) \
  X(HP_ON, sw, "hp_on", "HP On", 1, NONE) \
  X(GT_THR, cont, "gt_thr", "Gate Thr", 0, NONE) \
  X(GT_ATT, cont, "gt_att", "Gate Atk", 0.37, NONE) \
  X(GT_HOLD, cont, "gt_hold", "Gate Hold", 0.1, NONE) \
  X(GT_REL, cont, "gt_rel", "Gate Rel", 0.5, NONE) \
  X(MX_THR, cont, "mx_thr", "Max Thresh", 1, NONE) \
  X(MX_ATT, cont, "mx_att", "Max Attack", 0.25, NONE) \
  X(MX_REL, cont, "mx_rel", "Max Release", 0.5, NONE) \
  X(MX_OUT, cont, "mx_out", "Max Output", 1, NONE) \
  X(M_IN_L, meter, "m_in_l", "In L", 0, NONE) \
  X(M_IN_R, meter, "m_in_r", "In R", 0, NONE) \
  X(M_OUT_L, meter, "m_out_l", "Out L", 0, NONE) \
  X(M_OUT_R, meter, "m_out_r", "Out R", 0, NONE) \
  X(MX_IN_L, meter, "mx_in_l", "Max In L", 0, NONE) \
  X(MX_IN_R, meter, "mx_in_r", "Max In R", 0, NONE) \
  X(MX_GR, meter, "mx_gr", "Max GR", 0, NONE) \
  X(LP_VIEW, meter, "lp_view", "LP Display", 0, NONE) \
  X(HP_VIEW, meter, "hp_view", "HP Display", 0, NONE) \
  X(IN_DB_I, meter, "in_db_i", "In dB", 0, NONE) \
  X(IN_DB_T, meter, "in_db_t", "In dB .1", 0, NONE) \
  X(OUT_DB_I, meter, "out_db_i", "Out dB", 0, NONE) \
  X(OUT_DB_T, meter, "out_db_t", "Out dB .1", 0, NONE) \
  X(MXI_DB_I, meter, "mxi_db_i", "Max In dB", 0, NONE) \
  X(MXI_DB_T, meter, "mxi_db_t", "Max In .1", 0, NONE) \
  X(GR_DB_I, meter, "gr_db_i", "GR dB", 0, NONE) \
  X(GR_DB_T, meter, "gr_db_t", "GR dB .1", 0, NONE) \
  X(LP_CRV, cont, "lp_crv", "LP Curve", 0, NONE) \
  X(HP_CRV, cont, "hp_crv", "HP Curve", 0, NONE) \
  X(M_FIN_L, meter, "m_fin_l", "Flt In L", 0, NONE) \
  X(M_FIN_R, meter, "m_fin_r", "Flt In R", 0, NONE) \
  X(FIN_DB_I, meter, "fin_db_i", "Flt In dB", 0, NONE) \
  X(FIN_DB_T, meter, "fin_db_t", "Flt In .1", 0, NONE) \
  X(DSP_LOAD, diag, "dsp_load", "DSP Load", 0, NONE) \
  X(DSP_PEAK, diag, "dsp_peak", "DSP Peak", 0, NONE) \
  X(OVERLOADS, diag, "overloads", "Overloads", 0, NONE) \
  X(BUILD, diag, "build", "Build", 0, NONE) \
  X(DIAG_RST, trigger, "diag_rst", "Reset Peak", 0, NONE) \
  X(IN_PEAK, diag, "in_peak", "In Peak", 0, NONE) \
  X(OUT_PEAK, diag, "out_peak", "Out Peak", 0, NONE) \
  X(CLIPS, diag, "clips", "Clips", 0, NONE) \
  X(MAX_GR, diag, "max_gr", "Max Reduct", 0, NONE) \
  X(SIG_RST, trigger, "sig_rst", "Reset Sig", 0, NONE) \
  X(TS_ATT, cont, "ts_att", "Trans Attack", 0.5, NONE) \
  X(TS_PUMP, cont, "ts_pump", "Trans Pump", 0, NONE) \
  X(TS_SUS, cont, "ts_sus", "Trans Sus", 0.5, NONE) \
  X(TS_SPEED, cont, "ts_speed", "Trans Speed", 0.5, NONE) \
  X(TS_CLIP, sw, "ts_clip", "Trans Clip", 0, NONE) \
  X(TS_M3, sw, "ts_m3", "Trans -3 dB", 0, NONE) \
  X(TS_M6, sw, "ts_m6", "Trans -6 dB", 0, NONE) \
  X(TS_ON, sw, "ts_on", "Trans On", 0, NONE) \
  X(CP_THR, cont, "cp_thr", "Comp Thresh", 1, NONE) \
  X(CP_ATT, cont, "cp_att", "Comp Attack", 0.6, NONE) \
  X(CP_REL, cont, "cp_rel", "Comp Rel", 0.5, NONE) \
  X(CP_RATIO, cont, "cp_ratio", "Comp Ratio", 0, NONE) \
  X(CP_CLIP, sw, "cp_clip", "Comp Clip", 0, NONE) \
  X(CP_RMS, sw, "cp_rms", "Comp RMS", 0, NONE) \
  X(CP_PEAK, sw, "cp_peak", "Comp Peak", 1, NONE) \
  X(CP_ON, sw, "cp_on", "Comp On", 0, NONE) \
  X(CP_GR, meter, "cp_gr", "Comp GR", 0, NONE) \
  X(CGR_DB_I, meter, "cgr_db_i", "Comp GR dB", 0, NONE) \
  X(CGR_DB_T, meter, "cgr_db_t", "Comp GR .1", 0, NONE) \
  X(GT_ON, sw, "gt_on", "Gate On", 1, NONE) \
  X(GT_FLIP, sw, "gt_flip", "Gate Flip", 0, NONE) \
  X(MX_ON, sw, "mx_on", "Max On", 1, NONE)
// clang-format on

enum param_index {
#define TANDOR_ROW_INDEX(name, ...) P_##name,
  TANDOR_PARAM_ROWS(TANDOR_ROW_INDEX)
#undef TANDOR_ROW_INDEX
  PARAM_COUNT
};
static_assert(PARAM_COUNT == 86, "the table has 86 rows");

struct engine_param {
  const char *key;
  uint32_t kind;          // PARAM_LIST .. PARAM_TRIGGER
  double default_value;   // stored value after creation and the base of every state load
  const char *labels;     // list rows: step labels joined by '|'; "" otherwise
};

struct host_param {
  const char *key;                 // the engine key of the same row
  const char *label;               // display name
  const char *units;               // unit text shown by hosts
  float min;                       // value at normalised 0 (continuous rows)
  float max;                       // value at normalised 1; 0 for list rows
  float default_value;             // engine default in single precision
  int32_t steps;                   // list rows: number of steps; 0 otherwise
  const char *const *step_labels;  // list rows: one label per step; null otherwise
  uint32_t momentary;              // a press that falls back to 0 (triggers)
  uint32_t from_on_key;            // value read from the engine key "<key>_on"
  uint32_t integer;                // shown without decimals
  int32_t step_target;             // >= 0: a stepping control of that row, not a plain value
  float step_amount;               // amount a stepping control adds
  int32_t hidden;                  // >= 0: not exposed to hosts
  int32_t pulse_ms;                // momentary rows: press length, 0 for one engine block
  uint32_t has_name;               // the engine answers "<key>_name"
  uint32_t has_display;            // the engine answers "<key>_display"
  uint32_t vst2_options[5];        // read by the VST2 shell only
  int32_t debounce_ms;             // momentary rows: presses closer than this are dropped (VST2)
};

// Step label sets of the list rows.
enum param_step_set { STEPS_NONE, STEPS_EQ_MODE, STEPS_CURVE };
constexpr int CURVE_STEPS = 6;
extern const char *const eq_mode_steps[2];
extern const char *const curve_steps[CURVE_STEPS];

// Row helpers: each row states only what differs from its kind's defaults.
namespace param_row_makers {
constexpr const char *const *step_labels_of(param_step_set s) {
  return s == STEPS_EQ_MODE ? eq_mode_steps : s == STEPS_CURVE ? curve_steps : nullptr;
}
constexpr int32_t step_count_of(param_step_set s) { return s == STEPS_EQ_MODE ? 2 : s == STEPS_CURVE ? CURVE_STEPS : 0; }
constexpr const char *joined_labels_of(param_step_set s) {
  return s == STEPS_EQ_MODE ? "EQ|ISOLATOR" : s == STEPS_CURVE ? "12|24|36|48|96|BRICK" : "";
}

struct param_row {
  engine_param engine;
  host_param host;
};

constexpr param_row row(uint32_t kind, const char *key, const char *label, double def, param_step_set steps,
                        uint32_t has_display, uint32_t momentary, int32_t debounce_ms) {
  return {{key, kind, def, joined_labels_of(steps)},
          {key, label, "", 0.0f, steps != STEPS_NONE ? 0.0f : 1.0f, (float)def, step_count_of(steps),
           step_labels_of(steps), momentary, 0, 0, -1, 0.0f, -1, 0, 0, has_display, {0, 0, 0, 0, 0}, debounce_ms}};
}
constexpr param_row cont(const char *key, const char *label, double def, param_step_set) {
  return row(PARAM_CONTINUOUS, key, label, def, STEPS_NONE, 1, 0, 0);
}
constexpr param_row sw(const char *key, const char *label, double def, param_step_set) {
  return row(PARAM_SWITCH, key, label, def, STEPS_NONE, 1, 0, 0);
}
constexpr param_row list(const char *key, const char *label, double def, param_step_set steps) {
  return row(PARAM_LIST, key, label, def, steps, 0, 0, 0);
}
constexpr param_row meter(const char *key, const char *label, double, param_step_set) {
  return row(PARAM_METER, key, label, 0.0, STEPS_NONE, 0, 0, 0);
}
constexpr param_row diag(const char *key, const char *label, double, param_step_set) {
  return row(PARAM_DIAG, key, label, 0.0, STEPS_NONE, 1, 0, 0);
}
// Commands: a press that falls back to 0, presses within 250 ms dropped.
constexpr param_row trigger(const char *key, const char *label, double, param_step_set) {
  return row(PARAM_TRIGGER, key, label, 0.0, STEPS_NONE, 0, 1, 250);
}
}  // namespace param_row_makers

// The table itself, usable in constant expressions.
inline constexpr param_row_makers::param_row param_rows[PARAM_COUNT] = {
#define TANDOR_ROW_VALUE(name, make, key, label, def, steps) \
  param_row_makers::make(key, label, def, STEPS_##steps),
    TANDOR_PARAM_ROWS(TANDOR_ROW_VALUE)
#undef TANDOR_ROW_VALUE
};

// The default of each row as written in the table ("0.7", "1" ...).
inline constexpr const char *param_default_text[PARAM_COUNT] = {
#define TANDOR_ROW_DEFAULT(name, make, key, label, def, steps) #def,
    TANDOR_PARAM_ROWS(TANDOR_ROW_DEFAULT)
#undef TANDOR_ROW_DEFAULT
};

constexpr bool param_kind_settable(uint32_t kind) { return kind >= PARAM_LIST && kind <= PARAM_SWITCH; }
// Rows a host state saves: the settable rows (meters, diagnostics and
// triggers hold nothing to restore).
constexpr bool param_row_saved(int row) { return param_kind_settable(param_rows[row].engine.kind); }

extern const engine_param engine_params[PARAM_COUNT];
extern const host_param host_params[PARAM_COUNT];
// Read-out labels of "lp_crv" and "hp_crv".
extern const char *const curve_labels[CURVE_STEPS];

// Row index of an exact, case-sensitive key, or -1.
int param_find(const char *key);
// Row index of the first n bytes of key (no NUL needed inside them), or -1.
int param_find_n(const char *key, int n);
// Number of steps of a list row (labels + 1), 0 for other kinds.
int param_list_steps(int index);
// True for kinds 1 to 3.
bool param_settable(int index);

// Curve maps, single precision.
float gain_db_curve(float v, float knee, float top);
float in_gain_db(float v);     // gain_db_curve, knee 0.7, top +24 dB
float max_output_db(float v);  // gain_db_curve, knee 1, top 0 dB
// The gate is off while "gt_thr" is at or below this stored value.
constexpr double GATE_OFF_LEVEL = 0.0005;
float bass_freq_hz(float v);
float attack_ms(float v);
float hold_ms(float v);
float release_ms(float v);
float max_attack_ms(float v);
float max_threshold_db(float v);
float gate_threshold_db(float v);
float comp_threshold_db(float v);
float comp_ratio(float v);
float balance_position(float v);
float bipolar_amount(float v);
float filter_cutoff_hz(float v);
