#include "engine/metering.h"

#include <cmath>

#include "dsp/block_max.h"
#include "dsp/det_math.h"
#include "engine/engine_internal.h"
#include "engine/formatters.h"

void metering_init(engine *e) {
  const float rate = (float)ENGINE_RATE;
  level_meter_init(&e->meter_in, rate);
  level_meter_init(&e->meter_out, rate);
  level_meter_init(&e->meter_max_in, rate);
  level_meter_init(&e->meter_filter_in, rate);
  gr_meter_init(&e->meter_max_gr, rate);
  gr_meter_init(&e->meter_comp_gr, rate);
  peak_hold_init(&e->hold_in, rate, -1000.0f);
  peak_hold_init(&e->hold_out, rate, -1000.0f);
  peak_hold_init(&e->hold_max_in, rate, -1000.0f);
  peak_hold_init(&e->hold_max_gr, rate, 0.0f);
  peak_hold_init(&e->hold_filter_in, rate, -1000.0f);
  peak_hold_init(&e->hold_comp_gr, rate, 0.0f);
}

// Returns the block's largest magnitude over both channels.
static float metering_level_tap(level_meter *m, peak_hold *h, const float *left, const float *right, int n) {
  float bl = block_abs_max(left, n), br = block_abs_max(right, n);
  float b = bl > br ? bl : br;
  float x = b > 0.000000001f ? 20.0f * det_log10f(b) : -1000.0f;
  level_meter_take(m, bl, br, n);
  peak_hold_update(h, x, n);
  return b;
}

void metering_comp_readout(engine *e, int n) {
  float g, m;
  const stage_fade &f = e->fade[STAGE_COMPRESSOR];
  if (f.mix <= 0.0f && f.mix_target <= 0.0f) {
    g = 0.0f;
    m = -100.0f;
  } else {
    compressor_stage &c = e->compressor;
    g = c.gr_peak_db;
    float o = c.over_peak_db;
    c.over_peak_db = -100.0f;
    c.gr_peak_db = (float)c.gain_reduction_db;
    m = g > 0.05f ? (g > o ? g : o) : o;
  }
  gr_meter_update(&e->meter_comp_gr, m, n);
  peak_hold_update(&e->hold_comp_gr, g, n);
}

void metering_max_readout(engine *e, int n) {
  maximizer_stage &x = e->maximizer;
  float pl = x.peak_left, pr = x.peak_right;
  x.peak_left = x.peak_right = 0.0f;
  float r;
  if (x.min_gain >= 1.0) {
    r = 0.0f;
  } else if (x.min_gain <= 0.000015849) {
    r = 200.0f;
  } else {
    r = (float)(-20.0 * det_log10(x.min_gain));
  }
  x.min_gain = x.limiter_gain;
  float p = pl > pr ? pl : pr;
  float m;
  if (p > 0.000000001f) {
    m = 20.0f * det_log10f(p);
    if (r > 0.0f && r > m) m = r;
  } else {
    m = r > 0.0f ? r : -1000.0f;
  }
  gr_meter_update(&e->meter_max_gr, m, n);
  peak_hold_update(&e->hold_max_gr, r, n);
  if (r > e->max_gr_db) e->max_gr_db = r;
}

void metering_after_stage(engine *e, int tap, const float *left, const float *right, int n) {
  switch (tap) {
    case TAP_IN: metering_level_tap(&e->meter_in, &e->hold_in, left, right, n); break;
    case TAP_FILTER_IN: metering_level_tap(&e->meter_filter_in, &e->hold_filter_in, left, right, n); break;
    case TAP_MAX_IN: metering_level_tap(&e->meter_max_in, &e->hold_max_in, left, right, n); break;
    case TAP_COMP: metering_comp_readout(e, n); break;
    case TAP_OUT: {
      float peak = metering_level_tap(&e->meter_out, &e->hold_out, left, right, n);
      metering_max_readout(e, n);
      if (peak > e->max_out) e->max_out = peak;
      break;
    }
    default: break;
  }
}

static void publish(engine *e, int index, int code) {
  if (e->shown_codes[index] != code) {
    e->shown_codes[index] = code;
    ++e->display_rev;
  }
}

static void publish_digits(engine *e, int index, float db) {
  digit_code d = digit_code_of(db);
  publish(e, index, d.whole);
  publish(e, index + 1, d.tenth);
}

static int bar_code(float reading) { return level_bar_code(reading); }

// A bar's code, and what its row's reading follows (finer than the code),
// which moves display_rev too.
static void publish_bar(engine *e, int index, int code, float follows) {
  publish(e, index, code);
  if (e->shown_readings[index] != follows) {
    e->shown_readings[index] = follows;
    ++e->display_rev;
  }
}

static void publish_level(engine *e, int index, const level_meter *m, int channel) {
  publish_bar(e, index, level_meter_code(m, channel), level_meter_follows(m, channel));
}

static void publish_gr(engine *e, int index, const gr_meter *m) {
  const float reading = gr_meter_reading(m);
  publish_bar(e, index, bar_code(reading), reading);
}

void metering_publish_codes(engine *e) {
  publish_level(e, CODE_IN_L, &e->meter_in, 0);
  publish_level(e, CODE_IN_R, &e->meter_in, 1);
  publish_level(e, CODE_OUT_L, &e->meter_out, 0);
  publish_level(e, CODE_OUT_R, &e->meter_out, 1);
  publish_level(e, CODE_MAX_IN_L, &e->meter_max_in, 0);
  publish_level(e, CODE_MAX_IN_R, &e->meter_max_in, 1);
  publish_gr(e, CODE_MAX_GR, &e->meter_max_gr);
  publish_level(e, CODE_FILTER_IN_L, &e->meter_filter_in, 0);
  publish_level(e, CODE_FILTER_IN_R, &e->meter_filter_in, 1);
  publish_gr(e, CODE_COMP_GR, &e->meter_comp_gr);
  publish_digits(e, CODE_IN_DB, e->hold_in.shown);
  publish_digits(e, CODE_OUT_DB, e->hold_out.shown);
  publish_digits(e, CODE_MAX_IN_DB, e->hold_max_in.shown);
  publish_digits(e, CODE_MAX_GR_DB, -e->hold_max_gr.shown);
  publish_digits(e, CODE_FILTER_IN_DB, e->hold_filter_in.shown);
  publish_digits(e, CODE_COMP_GR_DB, -e->hold_comp_gr.shown);
}

static int peak_tenths(float peak) {
  if (peak <= 0.000001f) return -9999;
  return round_half_away(200.0 * det_log10((double)peak));
}

// Load scale: the real-time budget of one 128-frame block in microseconds
// (128 / 44100 s); the smoothed load is kept in these units.
static const double BLOCK_BUDGET_US = 2902.0;
// The load read-out is published once more than this many frames have passed
// (half a second).
enum { LOAD_PUBLISH_FRAMES = 22049 };

void metering_account_load(engine *e, double elapsed, int frames) {
  double budget = (double)frames * 1000000.0 / (double)ENGINE_RATE;
  e->load = e->load + (elapsed / budget * BLOCK_BUDGET_US - e->load) * 0.02;
  if (elapsed > budget) {
    ++e->overloads;
    ++e->display_rev;
  }
  e->load_frames += frames;
  if (e->load_frames <= LOAD_PUBLISH_FRAMES) return;
  e->load_frames = 0;
  int d = round_half_away(e->load / BLOCK_BUDGET_US * 1000.0);
  if (d != e->dsp_load) {
    e->dsp_load = d;
    ++e->display_rev;
  }
  if (d > e->dsp_peak) {
    e->dsp_peak = d;
    ++e->display_rev;
  }
  int i = peak_tenths(e->max_in), o = peak_tenths(e->max_out);
  int g = round_half_away(10.0 * (double)e->max_gr_db);
  if (i != e->in_peak || o != e->out_peak || g != e->max_gr) {
    e->in_peak = i;
    e->out_peak = o;
    e->max_gr = g;
    ++e->display_rev;
  }
}

void metering_reset_diag(engine *e) {
  e->overloads = 0;
  e->dsp_peak = e->dsp_load;
  ++e->display_rev;
}

void metering_reset_signal(engine *e) {
  e->clips = 0;
  e->max_in = e->max_out = e->max_gr_db = 0.0f;
  e->in_peak = e->out_peak = -9999;
  e->max_gr = -9999;
  ++e->display_rev;
}

static const peak_hold *hold_of(const engine *e, int index, bool *negate) {
  *negate = false;
  switch (index) {
    case P_IN_DB_I: case P_IN_DB_T: return &e->hold_in;
    case P_OUT_DB_I: case P_OUT_DB_T: return &e->hold_out;
    case P_MXI_DB_I: case P_MXI_DB_T: return &e->hold_max_in;
    case P_FIN_DB_I: case P_FIN_DB_T: return &e->hold_filter_in;
    case P_GR_DB_I: case P_GR_DB_T: *negate = true; return &e->hold_max_gr;
    case P_CGR_DB_I: case P_CGR_DB_T: *negate = true; return &e->hold_comp_gr;
    default: return nullptr;
  }
}

static double wrap1000(long long v) { return (double)(v % READOUT_WRAP) / READOUT_WRAP; }

double metering_readout(const engine *e, int index) {
  switch (index) {
    case P_M_IN_L: return level_meter_reading(&e->meter_in, 0);
    case P_M_IN_R: return level_meter_reading(&e->meter_in, 1);
    case P_M_OUT_L: return level_meter_reading(&e->meter_out, 0);
    case P_M_OUT_R: return level_meter_reading(&e->meter_out, 1);
    case P_MX_IN_L: return level_meter_reading(&e->meter_max_in, 0);
    case P_MX_IN_R: return level_meter_reading(&e->meter_max_in, 1);
    case P_M_FIN_L: return level_meter_reading(&e->meter_filter_in, 0);
    case P_M_FIN_R: return level_meter_reading(&e->meter_filter_in, 1);
    case P_MX_GR: return gr_meter_reading(&e->meter_max_gr);
    case P_CP_GR: return gr_meter_reading(&e->meter_comp_gr);
    case P_LP_VIEW: return e->lp_view / (double)VIEW_OFF;
    case P_HP_VIEW: return e->hp_view / (double)VIEW_OFF;
    case P_DSP_LOAD: return wrap1000(e->dsp_load);
    case P_DSP_PEAK: return wrap1000(e->dsp_peak);
    case P_OVERLOADS: return wrap1000(e->overloads);
    case P_CLIPS: return wrap1000(e->clips);
    case P_IN_PEAK: return wrap1000((long long)e->in_peak + PEAK_READOUT_OFFSET);
    case P_OUT_PEAK: return wrap1000((long long)e->out_peak + PEAK_READOUT_OFFSET);
    case P_MAX_GR: return wrap1000(e->max_gr);
    case P_BUILD: return 0.0;
    default: break;
  }
  bool negate;
  const peak_hold *h = hold_of(e, index, &negate);
  if (!h) return 0.0;
  digit_code d = digit_code_of(negate ? -h->shown : h->shown);
  const char *key = engine_params[index].key;
  size_t len = 0;
  while (key[len]) ++len;
  return key[len - 1] == 'i' ? d.whole / (double)DIGIT_WHOLE_MAX : d.tenth / (double)DIGIT_BLANK;
}

int metering_display(const engine *e, int index, char *buf, int size) {
  switch (index) {
    case P_DSP_LOAD: return format_text(buf, size, "%.1f %%", e->dsp_load / 10.0);
    case P_DSP_PEAK: return format_text(buf, size, "%.1f %%", e->dsp_peak / 10.0);
    case P_OVERLOADS: return format_text(buf, size, "%u", e->overloads);
    case P_CLIPS: return format_text(buf, size, "%u", e->clips);
    case P_BUILD: return format_text(buf, size, "%s %s", ENGINE_VERSION, engine_platform_label);
    case P_IN_PEAK: return format_tenths_db(buf, size, e->in_peak);
    case P_OUT_PEAK: return format_tenths_db(buf, size, e->out_peak);
    case P_MAX_GR:
      if (e->max_gr <= 0) return format_text(buf, size, "0.0 dB");
      return format_text(buf, size, "-%.1f dB", e->max_gr / 10.0);
    default: return 0;
  }
}
