#include "engine/params.h"

#include <cmath>
#include <cstring>

#include "dsp/primitives.h"

// clang-format off
const engine_param engine_params[PARAM_COUNT] = {
    {"in_gain", PARAM_CONTINUOUS, 0.7, ""},  // 0
    {"in_on", PARAM_SWITCH, 1, ""},  // 1
    {"ph_inv", PARAM_SWITCH, 0, ""},  // 2
    {"ph_on", PARAM_SWITCH, 1, ""},  // 3
    {"width", PARAM_CONTINUOUS, 1, ""},  // 4
    {"wd_on", PARAM_SWITCH, 1, ""},  // 5
    {"bm_freq", PARAM_CONTINUOUS, 0.4, ""},  // 6
    {"bm_on", PARAM_SWITCH, 0, ""},  // 7
    {"balance", PARAM_CONTINUOUS, 0.5, ""},  // 8
    {"bal_on", PARAM_SWITCH, 1, ""},  // 9
    {"eq_mode", PARAM_LIST, 1, "EQ|ISOLATOR"},  // 10
    {"eq_high", PARAM_CONTINUOUS, 0.5, ""},  // 11
    {"eq_mid", PARAM_CONTINUOUS, 0.5, ""},  // 12
    {"eq_low", PARAM_CONTINUOUS, 0.5, ""},  // 13
    {"eq_on", PARAM_SWITCH, 1, ""},  // 14
    {"lp_cut", PARAM_CONTINUOUS, 1, ""},  // 15
    {"lp_res", PARAM_CONTINUOUS, 0, ""},  // 16
    {"lp_curve", PARAM_LIST, 0, "12|24|36|48|96|BRICK"},  // 17
    {"lp_on", PARAM_SWITCH, 1, ""},  // 18
    {"hp_cut", PARAM_CONTINUOUS, 0, ""},  // 19
    {"hp_res", PARAM_CONTINUOUS, 0, ""},  // 20
    {"hp_curve", PARAM_LIST, 0, "12|24|36|48|96|BRICK"},  // 21
    {"hp_on", PARAM_SWITCH, 1, ""},  // 22
    {"gt_thr", PARAM_CONTINUOUS, 0, ""},  // 23
    {"gt_att", PARAM_CONTINUOUS, 0.37, ""},  // 24
    {"gt_hold", PARAM_CONTINUOUS, 0.1, ""},  // 25
    {"gt_rel", PARAM_CONTINUOUS, 0.5, ""},  // 26
    {"mx_thr", PARAM_CONTINUOUS, 1, ""},  // 27
    {"mx_att", PARAM_CONTINUOUS, 0.25, ""},  // 28
    {"mx_rel", PARAM_CONTINUOUS, 0.5, ""},  // 29
    {"mx_out", PARAM_CONTINUOUS, 1, ""},  // 30
    {"m_in_l", PARAM_METER, 0, ""},  // 31
    {"m_in_r", PARAM_METER, 0, ""},  // 32
    {"m_out_l", PARAM_METER, 0, ""},  // 33
    {"m_out_r", PARAM_METER, 0, ""},  // 34
    {"mx_in_l", PARAM_METER, 0, ""},  // 35
    {"mx_in_r", PARAM_METER, 0, ""},  // 36
    {"mx_gr", PARAM_METER, 0, ""},  // 37
    {"lp_view", PARAM_METER, 0, ""},  // 38
    {"hp_view", PARAM_METER, 0, ""},  // 39
    {"in_db_i", PARAM_METER, 0, ""},  // 40
    {"in_db_t", PARAM_METER, 0, ""},  // 41
    {"out_db_i", PARAM_METER, 0, ""},  // 42
    {"out_db_t", PARAM_METER, 0, ""},  // 43
    {"mxi_db_i", PARAM_METER, 0, ""},  // 44
    {"mxi_db_t", PARAM_METER, 0, ""},  // 45
    {"gr_db_i", PARAM_METER, 0, ""},  // 46
    {"gr_db_t", PARAM_METER, 0, ""},  // 47
    {"lp_crv", PARAM_CONTINUOUS, 0, ""},  // 48
    {"hp_crv", PARAM_CONTINUOUS, 0, ""},  // 49
    {"m_fin_l", PARAM_METER, 0, ""},  // 50
    {"m_fin_r", PARAM_METER, 0, ""},  // 51
    {"fin_db_i", PARAM_METER, 0, ""},  // 52
    {"fin_db_t", PARAM_METER, 0, ""},  // 53
    {"dsp_load", PARAM_DIAG, 0, ""},  // 54
    {"dsp_peak", PARAM_DIAG, 0, ""},  // 55
    {"overloads", PARAM_DIAG, 0, ""},  // 56
    {"build", PARAM_DIAG, 0, ""},  // 57
    {"diag_rst", PARAM_TRIGGER, 0, ""},  // 58
    {"in_peak", PARAM_DIAG, 0, ""},  // 59
    {"out_peak", PARAM_DIAG, 0, ""},  // 60
    {"clips", PARAM_DIAG, 0, ""},  // 61
    {"max_gr", PARAM_DIAG, 0, ""},  // 62
    {"sig_rst", PARAM_TRIGGER, 0, ""},  // 63
    {"ts_att", PARAM_CONTINUOUS, 0.5, ""},  // 64
    {"ts_pump", PARAM_CONTINUOUS, 0, ""},  // 65
    {"ts_sus", PARAM_CONTINUOUS, 0.5, ""},  // 66
    {"ts_speed", PARAM_CONTINUOUS, 0.5, ""},  // 67
    {"ts_clip", PARAM_SWITCH, 0, ""},  // 68
    {"ts_m3", PARAM_SWITCH, 0, ""},  // 69
    {"ts_m6", PARAM_SWITCH, 0, ""},  // 70
    {"ts_on", PARAM_SWITCH, 0, ""},  // 71
    {"cp_thr", PARAM_CONTINUOUS, 1, ""},  // 72
    {"cp_att", PARAM_CONTINUOUS, 0.6, ""},  // 73
    {"cp_rel", PARAM_CONTINUOUS, 0.5, ""},  // 74
    {"cp_ratio", PARAM_CONTINUOUS, 0, ""},  // 75
    {"cp_clip", PARAM_SWITCH, 0, ""},  // 76
    {"cp_rms", PARAM_SWITCH, 0, ""},  // 77
    {"cp_peak", PARAM_SWITCH, 1, ""},  // 78
    {"cp_on", PARAM_SWITCH, 0, ""},  // 79
    {"cp_gr", PARAM_METER, 0, ""},  // 80
    {"cgr_db_i", PARAM_METER, 0, ""},  // 81
    {"cgr_db_t", PARAM_METER, 0, ""},  // 82
    {"gt_on", PARAM_SWITCH, 1, ""},  // 83
    {"gt_flip", PARAM_SWITCH, 0, ""},  // 84
    {"mx_on", PARAM_SWITCH, 1, ""},  // 85
};

static const char *const eq_mode_steps[] = {"EQ", "ISOLATOR"};
static const char *const curve_steps[] = {"12", "24", "36", "48", "96", "BRICK"};

// key, label, units, min, max, default, steps, step_labels, momentary, from_on_key,
// integer, step_target, step_amount, hidden, pulse_ms, has_name, has_display,
// vst2_options, debounce_ms
const host_param host_params[PARAM_COUNT] = {
    {"in_gain", "In Gain", "", 0.0f, 1.0f, 0.7f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 0
    {"in_on", "Gain On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 1
    {"ph_inv", "Phase Inv", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 2
    {"ph_on", "Phase On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 3
    {"width", "Width", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 4
    {"wd_on", "Width On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 5
    {"bm_freq", "Bass Freq", "", 0.0f, 1.0f, 0.4f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 6
    {"bm_on", "Bass On", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 7
    {"balance", "Balance", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 8
    {"bal_on", "Bal On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 9
    {"eq_mode", "EQ Mode", "", 0.0f, 0.0f, 1.0f, 2, eq_mode_steps, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 10
    {"eq_high", "EQ High", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 11
    {"eq_mid", "EQ Mid", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 12
    {"eq_low", "EQ Low", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 13
    {"eq_on", "EQ On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 14
    {"lp_cut", "LP Cutoff", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 15
    {"lp_res", "LP Reso", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 16
    {"lp_curve", "LP Slope", "", 0.0f, 0.0f, 0.0f, 6, curve_steps, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 17
    {"lp_on", "LP On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 18
    {"hp_cut", "HP Cutoff", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 19
    {"hp_res", "HP Reso", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 20
    {"hp_curve", "HP Slope", "", 0.0f, 0.0f, 0.0f, 6, curve_steps, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 21
    {"hp_on", "HP On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 22
    {"gt_thr", "Gate Thr", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 23
    {"gt_att", "Gate Atk", "", 0.0f, 1.0f, 0.37f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 24
    {"gt_hold", "Gate Hold", "", 0.0f, 1.0f, 0.1f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 25
    {"gt_rel", "Gate Rel", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 26
    {"mx_thr", "Max Thresh", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 27
    {"mx_att", "Max Attack", "", 0.0f, 1.0f, 0.25f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 28
    {"mx_rel", "Max Release", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 29
    {"mx_out", "Max Output", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 30
    {"m_in_l", "In L", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 31
    {"m_in_r", "In R", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 32
    {"m_out_l", "Out L", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 33
    {"m_out_r", "Out R", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 34
    {"mx_in_l", "Max In L", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 35
    {"mx_in_r", "Max In R", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 36
    {"mx_gr", "Max GR", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 37
    {"lp_view", "LP Display", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 38
    {"hp_view", "HP Display", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 39
    {"in_db_i", "In dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 40
    {"in_db_t", "In dB .1", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 41
    {"out_db_i", "Out dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 42
    {"out_db_t", "Out dB .1", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 43
    {"mxi_db_i", "Max In dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 44
    {"mxi_db_t", "Max In .1", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 45
    {"gr_db_i", "GR dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 46
    {"gr_db_t", "GR dB .1", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 47
    {"lp_crv", "LP Curve", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 48
    {"hp_crv", "HP Curve", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 49
    {"m_fin_l", "Flt In L", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 50
    {"m_fin_r", "Flt In R", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 51
    {"fin_db_i", "Flt In dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 52
    {"fin_db_t", "Flt In .1", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 53
    {"dsp_load", "DSP Load", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 54
    {"dsp_peak", "DSP Peak", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 55
    {"overloads", "Overloads", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 56
    {"build", "Build", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 57
    {"diag_rst", "Reset Peak", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 1, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 250},  // 58
    {"in_peak", "In Peak", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 59
    {"out_peak", "Out Peak", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 60
    {"clips", "Clips", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 61
    {"max_gr", "Max Reduct", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 62
    {"sig_rst", "Reset Sig", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 1, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 250},  // 63
    {"ts_att", "Trans Attack", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 64
    {"ts_pump", "Trans Pump", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 65
    {"ts_sus", "Trans Sus", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 66
    {"ts_speed", "Trans Speed", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 67
    {"ts_clip", "Trans Clip", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 68
    {"ts_m3", "Trans -3 dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 69
    {"ts_m6", "Trans -6 dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 70
    {"ts_on", "Trans On", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 71
    {"cp_thr", "Comp Thresh", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 72
    {"cp_att", "Comp Attack", "", 0.0f, 1.0f, 0.6f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 73
    {"cp_rel", "Comp Rel", "", 0.0f, 1.0f, 0.5f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 74
    {"cp_ratio", "Comp Ratio", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 75
    {"cp_clip", "Comp Clip", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 76
    {"cp_rms", "Comp RMS", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 77
    {"cp_peak", "Comp Peak", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 78
    {"cp_on", "Comp On", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 79
    {"cp_gr", "Comp GR", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 80
    {"cgr_db_i", "Comp GR dB", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 81
    {"cgr_db_t", "Comp GR .1", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 0, {0, 0, 0, 0, 0}, 0},  // 82
    {"gt_on", "Gate On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 83
    {"gt_flip", "Gate Flip", "", 0.0f, 1.0f, 0.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 84
    {"mx_on", "Max On", "", 0.0f, 1.0f, 1.0f, 0, nullptr, 0, 0, 0, -1, 0.0f, -1, 0, 0, 1, {0, 0, 0, 0, 0}, 0},  // 85
};
// clang-format on

const char *const curve_labels[6] = {"12 dB", "24 dB", "36 dB", "48 dB", "96 dB", "BRICK"};

int param_find_n(const char *key, int n) {
  if (!key || n < 0) return -1;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    const char *k = engine_params[i].key;
    if (std::strncmp(k, key, (size_t)n) == 0 && k[n] == '\0') return i;
  }
  return -1;
}

int param_find(const char *key) {
  if (!key) return -1;
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (std::strcmp(engine_params[i].key, key) == 0) return i;
  return -1;
}

int param_list_steps(int index) {
  if (index < 0 || index >= PARAM_COUNT || engine_params[index].kind != PARAM_LIST) return 0;
  int steps = 1;
  for (const char *p = engine_params[index].labels; *p; ++p)
    if (*p == '|') ++steps;
  return steps;
}

bool param_settable(int index) {
  if (index < 0 || index >= PARAM_COUNT) return false;
  uint32_t k = engine_params[index].kind;
  return k >= PARAM_LIST && k <= PARAM_SWITCH;
}

static float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float gain_db_curve(float v, float knee, float top) {
  if (v < 0.0f) return -200.0f;
  if (v > 1.0f) v = 1.0f;
  if (v == 0.0f) return -200.0f;
  if (v < 0.02f) {
    float x = (v / 0.02f) * 0.001f;
    if (x <= 0.000015849f) return -200.0f;
    return 20.0f * log10f(x);
  }
  if (v <= knee) return (v - 0.02f) * 60.0f / (knee - 0.02f) - 60.0f;
  return (v - knee) * top / (1.0f - knee);
}

float bass_freq_hz(float v) { return 40.0f * powf(10.0f, clamp01(v)); }
float attack_ms(float v) { return 0.1f * powf(500.0f, clamp01(v)); }
float hold_ms(float v) { return 500.0f * clamp01(v); }
float release_ms(float v) { return 5.0f * powf(400.0f, clamp01(v)); }
float max_attack_ms(float v) { return 0.01f * powf(500.0f, clamp01(v)); }
float max_threshold_db(float v) { return -30.0f * (1.0f - clamp01(v)); }
float gate_threshold_db(float v) { return -80.0f * (1.0f - clamp01(v)); }
float comp_threshold_db(float v) { return 60.0f * clamp01(v) - 60.0f; }
float comp_ratio(float v) { return powf(20.0f, clamp01(v)); }
float balance_position(float v) { return 2.0f * clamp01(v) - 1.0f; }

float bipolar_amount(float v) {
  float x = 2.0f * v - 1.0f;
  return fabsf(x) < 0.01f ? 0.0f : x;
}
