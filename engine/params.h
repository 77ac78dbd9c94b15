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

enum { PARAM_COUNT = 86 };

// Row indexes the code refers to by name.
enum param_index {
  P_IN_GAIN = 0, P_IN_ON, P_PH_INV, P_PH_ON, P_WIDTH, P_WD_ON, P_BM_FREQ, P_BM_ON,
  P_BALANCE, P_BAL_ON, P_EQ_MODE, P_EQ_HIGH, P_EQ_MID, P_EQ_LOW, P_EQ_ON,
  P_LP_CUT, P_LP_RES, P_LP_CURVE, P_LP_ON, P_HP_CUT, P_HP_RES, P_HP_CURVE, P_HP_ON,
  P_GT_THR, P_GT_ATT, P_GT_HOLD, P_GT_REL, P_MX_THR, P_MX_ATT, P_MX_REL, P_MX_OUT,
  P_M_IN_L, P_M_IN_R, P_M_OUT_L, P_M_OUT_R, P_MX_IN_L, P_MX_IN_R, P_MX_GR,
  P_LP_VIEW, P_HP_VIEW, P_IN_DB_I, P_IN_DB_T, P_OUT_DB_I, P_OUT_DB_T,
  P_MXI_DB_I, P_MXI_DB_T, P_GR_DB_I, P_GR_DB_T, P_LP_CRV, P_HP_CRV,
  P_M_FIN_L, P_M_FIN_R, P_FIN_DB_I, P_FIN_DB_T, P_DSP_LOAD, P_DSP_PEAK,
  P_OVERLOADS, P_BUILD, P_DIAG_RST, P_IN_PEAK, P_OUT_PEAK, P_CLIPS, P_MAX_GR,
  P_SIG_RST, P_TS_ATT, P_TS_PUMP, P_TS_SUS, P_TS_SPEED, P_TS_CLIP, P_TS_M3,
  P_TS_M6, P_TS_ON, P_CP_THR, P_CP_ATT, P_CP_REL, P_CP_RATIO, P_CP_CLIP,
  P_CP_RMS, P_CP_PEAK, P_CP_ON, P_CP_GR, P_CGR_DB_I, P_CGR_DB_T, P_GT_ON,
  P_GT_FLIP, P_MX_ON,
};

struct engine_param {
  const char *key;
  uint32_t kind;
  double default_value;
  const char *labels;  // list rows: step labels joined by '|'; "" otherwise
};

struct host_param {
  const char *key;
  const char *label;
  const char *units;
  float min;
  float max;
  float default_value;
  int32_t steps;
  const char *const *step_labels;  // list rows only, else null
  uint32_t momentary;
  uint32_t from_on_key;
  uint32_t integer;
  int32_t step_target;
  float step_amount;
  int32_t hidden;
  int32_t pulse_ms;
  uint32_t has_name;
  uint32_t has_display;
  uint32_t vst2_options[5];
  int32_t debounce_ms;
};

extern const engine_param engine_params[PARAM_COUNT];
extern const host_param host_params[PARAM_COUNT];
extern const char *const curve_labels[6];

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
