// Parameter-to-stage update: stored values to stage settings and on/off targets.
#include <cmath>

#include "engine/engine_internal.h"

// The curve list value reaches filter_set as a curve index, so the number of steps and the
// filter's curves must agree.
static_assert(CURVE_STEPS == FILTER_CURVES, "one filter curve per slope step");

static float vf(const engine *e, int i) { return (float)e->values[i]; }
// 0.5 is the on/off split for every switch row.
static bool on(const engine *e, int i) { return e->values[i] >= 0.5; }
// Whether a stage's cross-fade heads in: its switch is on (or it has none) and,
// for the filters and the gate, the cutoff or threshold is off its end stop.
static bool stage_active(const engine *e, int type) {
  // A stage whose row has no switch (-1) is always heading in.
  const int row = stage_rows[type].switch_row;
  if (row < 0) return true;
  if (!on(e, row)) return false;
  switch (type) {
    // A cutoff at its end stop counts as off even with the switch on: 0.999 or more for the
    // low-pass, 0.001 or less for the high-pass.
    case STAGE_LOWPASS: return e->values[P_LP_CUT] < 0.999;
    case STAGE_HIGHPASS: return e->values[P_HP_CUT] > 0.001;
    case STAGE_GATE: return e->values[P_GT_THR] > GATE_OFF_LEVEL;
    default: return true;
  }
}

// Both filter setters read the list row as the curve, never the continuous mirror.
static void set_lowpass(engine *e) {
  filter_set(&e->lowpass, (int)e->values[P_LP_CURVE], vf(e, P_LP_CUT), vf(e, P_LP_RES));
}
static void set_highpass(engine *e) {
  filter_set(&e->highpass, (int)e->values[P_HP_CURVE], vf(e, P_HP_CUT), vf(e, P_HP_RES));
}
static void set_gate(engine *e) {
  gate_set(&e->gate, gate_threshold_db(vf(e, P_GT_THR)), attack_ms(vf(e, P_GT_ATT)), hold_ms(vf(e, P_GT_HOLD)),
           release_ms(vf(e, P_GT_REL)));
}
static void set_maximizer(engine *e) {
  maximizer_set(&e->maximizer, max_threshold_db(vf(e, P_MX_THR)), max_attack_ms(vf(e, P_MX_ATT)),
                release_ms(vf(e, P_MX_REL)), max_output_db(vf(e, P_MX_OUT)));
}
static void set_transient(engine *e) {
  transient_set(&e->transient, on(e, P_TS_CLIP), on(e, P_TS_M3), on(e, P_TS_M6), bipolar_amount(vf(e, P_TS_ATT)),
                vf(e, P_TS_PUMP), bipolar_amount(vf(e, P_TS_SUS)), vf(e, P_TS_SPEED));
}
static void set_compressor(engine *e) {
  compressor_set(&e->compressor, on(e, P_CP_RMS), on(e, P_CP_CLIP), comp_threshold_db(vf(e, P_CP_THR)),
                 comp_ratio(vf(e, P_CP_RATIO)), attack_ms(vf(e, P_CP_ATT)), release_ms(vf(e, P_CP_REL)));
}

// Stage settings of one row; the cross-fade targets follow in apply_param.
static void apply_setting(engine *e, int index) {
  // Each row re-sends the whole group its stage setter reads. Changing any one of them, the filter
  // and gate switches included, pushes all of that stage's settings again.
  switch (index) {
    case P_IN_GAIN: gain_set(&e->gain, in_gain_db(vf(e, P_IN_GAIN))); break;
    case P_PH_INV: phase_set(&e->phase, on(e, P_PH_INV)); break;
    case P_WIDTH: width_set(&e->width, vf(e, P_WIDTH)); break;
    case P_BM_FREQ: bass_mono_set(&e->bass_mono, bass_freq_hz(vf(e, P_BM_FREQ))); break;
    case P_BALANCE: balance_set(&e->balance, balance_position(vf(e, P_BALANCE))); break;
    case P_EQ_MODE: eq_set_mode(&e->eq, on(e, P_EQ_MODE) ? 1 : 0); break;
    case P_EQ_HIGH:
    case P_EQ_MID:
    case P_EQ_LOW: eq_set_bands(&e->eq, vf(e, P_EQ_LOW), vf(e, P_EQ_MID), vf(e, P_EQ_HIGH)); break;
    case P_LP_CUT:
    case P_LP_ON:
    case P_LP_RES:
    case P_LP_CURVE: set_lowpass(e); break;
    case P_HP_CUT:
    case P_HP_ON:
    case P_HP_RES:
    case P_HP_CURVE: set_highpass(e); break;
    case P_GT_THR:
    case P_GT_ON:
    case P_GT_ATT:
    case P_GT_HOLD:
    case P_GT_REL: set_gate(e); break;
    case P_MX_THR:
    case P_MX_ATT:
    case P_MX_REL:
    case P_MX_OUT: set_maximizer(e); break;
    case P_TS_ATT:
    case P_TS_PUMP:
    case P_TS_SUS:
    case P_TS_SPEED:
    case P_TS_CLIP:
    case P_TS_M3:
    case P_TS_M6: set_transient(e); break;
    case P_CP_THR:
    case P_CP_ATT:
    case P_CP_REL:
    case P_CP_RATIO:
    case P_CP_CLIP:
    case P_CP_RMS:
    case P_CP_PEAK: set_compressor(e); break;
    case P_GT_FLIP: gate_set_flip(&e->gate, on(e, P_GT_FLIP)); break;
    case P_MX_ON: maximizer_set_on(&e->maximizer, on(e, P_MX_ON)); break;
    default: break;  // other switches, "in_on", "ph_on", read-outs, mirrors, triggers
  }
}

// Every stage's target is recomputed, not only that of the row just set, since being active also
// depends on cutoff and threshold rows, not just on switches.
void apply_param(engine *e, int index) {
  apply_setting(e, index);
  for (int t = 0; t < STAGE_COUNT; ++t) e->fade[t].mix_target = stage_active(e, t) ? 1.0f : 0.0f;
}

static int clamp_int(double x, int lo, int hi) {
  double f = std::floor(x);
  // Written as !(f >= lo) so that NaN also gives lo.
  if (!(f >= lo)) return lo;
  if (f > hi) return hi;
  return (int)f;
}

// which 0 is the low-pass and anything else the high-pass. An inactive filter gives VIEW_OFF.
// Otherwise the result is the rounded cutoff step (0..VIEW_CUT_STEPS) times VIEW_RES_STEPS, plus
// the rounded resonance step (0..VIEW_RES_STEPS-1), so each pair gets its own number.
int compute_view(const engine *e, int which) {
  if (!stage_active(e, which == 0 ? STAGE_LOWPASS : STAGE_HIGHPASS)) return VIEW_OFF;
  double cut = e->values[which == 0 ? P_LP_CUT : P_HP_CUT];
  double res = e->values[which == 0 ? P_LP_RES : P_HP_RES];
  return clamp_int(cut * VIEW_CUT_STEPS + 0.5, 0, VIEW_CUT_STEPS) * VIEW_RES_STEPS +
         clamp_int(res * (VIEW_RES_STEPS - 1) + 0.5, 0, VIEW_RES_STEPS - 1);
}

// display_rev goes up once for each view that changed, so a caller comparing it sees any filter
// view change.
void update_views(engine *e) {
  int lp = compute_view(e, 0), hp = compute_view(e, 1);
  if (lp != e->lp_view) {
    e->lp_view = lp;
    ++e->display_rev;
  }
  if (hp != e->hp_view) {
    e->hp_view = hp;
    ++e->display_rev;
  }
}
