// Text control interface: set/get by key, display texts and the state string.
// Every input is untrusted text: bounded, locale-independent, any bytes.
#include <cmath>
#include <cstring>

#include "engine/engine_internal.h"
#include "engine/formatters.h"
#include "engine/metering.h"

// Load accepts both versions, each STATE_PREFIX_LEN bytes long; save writes only the second.
static const char STATE_V1[] = "zvkdj:1;";
static const char STATE_V2[] = "zvkdj:2;";
// STATE_KEY_MAX bounds every key length handed to param_find_n, whether from state text or from a
// "_display" get.
enum { STATE_PREFIX_LEN = 8, STATE_KEY_MAX = 39 };

// Folds case for ASCII only, so the result never depends on the locale; reads exactly n bytes of
// each string, and callers make sure both have them.
static bool ieq(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Lengths are compared first, so ieq never reads past the shorter string.
static bool text_is(const char *value, const char *word) {
  size_t n = std::strlen(word);
  return std::strlen(value) == n && ieq(value, word, n);
}


// Index of the list label equal to value (ignoring case), or -1.
static int list_label_index(int row, const char *value) {
  // Labels are one '|'-separated string: for "A|B|C" and value "b" the loop returns 1, and a last
  // segment without a match gives -1.
  size_t vlen = std::strlen(value);
  const char *p = engine_params[row].labels;
  for (int i = 0;; ++i) {
    const char *bar = std::strchr(p, '|');
    size_t len = bar ? (size_t)(bar - p) : std::strlen(p);
    if (len == vlen && ieq(p, value, len)) return i;
    if (!bar) return -1;
    p = bar + 1;
  }
}

// A matching label wins. Text starting with a digit or '-' is an index clamped to 0..steps-1, so
// with 4 steps "9" gives 3. Anything else gives the row's default.
static double parse_list(int row, const char *value) {
  int steps = param_list_steps(row);
  int label = list_label_index(row, value);
  if (label >= 0) return label;
  if ((value[0] >= '0' && value[0] <= '9') || value[0] == '-') {
    long n = parse_integer(value, nullptr);
    if (n < 0) return 0;
    return n > steps - 1 ? steps - 1 : (double)n;
  }
  return engine_params[row].default_value;
}

// The words match without case. Other text is a decimal clamped to 0..1 and stored as is, so "0.7"
// counts as on wherever 0.5 is the split.
static double parse_switch(const char *value) {
  if (text_is(value, "on") || text_is(value, "true")) return 1.0;
  if (text_is(value, "off") || text_is(value, "false")) return 0.0;
  return clamp01(parse_decimal(value, nullptr));
}

static bool is_on(const engine *e, int row) { return e->values[row] >= 0.5; }

// Maps 0..1 to the six curve steps by rounding: 0.5 gives floor(3.0) = 3 and 0.29 gives
// floor(1.95) = 1. NaN fails g >= 0 and gives 0, and the result never exceeds 5.
static int curve_index(double v) {
  double g = std::floor(5.0 * v + 0.5);
  if (!(g >= 0.0)) return 0;
  return g > 5.0 ? 5 : (int)g;
}

static void pair_rules(engine *e, int row) {
  switch (row) {
    // The RMS and peak switches are kept opposite. When both agree, the partner is flipped away
    // from the row just set, so turning RMS on while peak is on turns peak off.
    case P_CP_RMS:
    case P_CP_PEAK: {
      int partner = row == P_CP_RMS ? P_CP_PEAK : P_CP_RMS;
      if (is_on(e, row) == is_on(e, partner)) {
        e->values[partner] = is_on(e, row) ? 0.0 : 1.0;
        apply_param(e, P_CP_RMS);
        ++e->display_rev;
      }
      break;
    }
    // The continuous curve control drives its list: the list takes curve_index of it and is
    // applied, because set_lowpass and set_highpass read the list.
    case P_LP_CRV:
    case P_HP_CRV: {
      int list = row == P_LP_CRV ? P_LP_CURVE : P_HP_CURVE;
      int g = curve_index(e->values[row]);
      if ((int)e->values[list] == g) break;
      e->values[list] = g;
      apply_param(e, list);
      update_views(e);
      ++e->display_rev;
      break;
    }
    // Setting the list rewrites the mirror as list / 5, which curve_index maps back: 3 gives 0.6,
    // and floor(3.5) = 3. A mirror that already rounds to the list is left untouched.
    case P_LP_CURVE:
    case P_HP_CURVE: {
      int mirror = row == P_LP_CURVE ? P_LP_CRV : P_HP_CRV;
      int g = curve_index(e->values[mirror]);
      if ((int)e->values[row] == g) break;
      e->values[mirror] = e->values[row] / 5.0;
      ++e->display_rev;
      break;
    }
    default: break;
  }
}

bool engine_state_text_known(const char *text, size_t len) {
  return len >= STATE_PREFIX_LEN &&
         (std::strncmp(text, STATE_V1, STATE_PREFIX_LEN) == 0 || std::strncmp(text, STATE_V2, STATE_PREFIX_LEN) == 0);
}

// Every settable row starts from its default, so rows missing from the text are reset, not kept.
// Unknown, unsettable or overlong keys, pairs without '=', and the curve mirrors are skipped.
static void state_load(engine *e, const char *text) {
  if (!engine_state_text_known(text, std::strlen(text))) return;
  const bool v1 = text[6] == '1';
  double scratch[PARAM_COUNT];
  for (int i = 0; i < PARAM_COUNT; ++i) scratch[i] = engine_params[i].default_value;

  const size_t len = std::strlen(text);
  size_t pos = STATE_PREFIX_LEN;
  while (pos < len) {
    const char *start = text + pos;
    const char *semi = std::strchr(start, ';');
    // s is the end of this pair, at the next ';' or the end of the text, and '=' is sought only
    // inside it.
    size_t s = semi ? (size_t)(semi - text) : len;
    const void *eq = std::memchr(start, '=', s - pos);
    if (eq) {
      size_t e_pos = (size_t)((const char *)eq - text);
      size_t key_len = e_pos - pos;
      int row = key_len <= STATE_KEY_MAX ? param_find_n(start, (int)key_len) : -1;
      if (row >= 0 && param_settable(row) && row != P_LP_CRV && row != P_HP_CRV) {
        // Values are integers. A list value is an index clamped to its steps; other rows are
        // millionths clamped to 0..1, so "250000" gives 0.25. Version 1 switches are whole
        // numbers, read as on from 1 up.
        long n = parse_integer(text + e_pos + 1, nullptr);
        switch (engine_params[row].kind) {
          case PARAM_LIST: {
            int steps = param_list_steps(row);
            scratch[row] = n < 0 ? 0 : (n > steps - 1 ? steps - 1 : (double)n);
            break;
          }
          case PARAM_SWITCH:
            scratch[row] = v1 ? (n >= 1 ? 1.0 : 0.0) : clamp01((double)n / 1000000.0);
            break;
          default: scratch[row] = clamp01((double)n / 1000000.0); break;
        }
      }
    }
    // Stops at the end of the text or at a final ';' with nothing after it.
    if (s >= len || s + 1 >= len) break;
    pos = s + 1;
  }

  scratch[P_LP_CRV] = scratch[P_LP_CURVE] / 5.0;
  scratch[P_HP_CRV] = scratch[P_HP_CURVE] / 5.0;
  // An RMS/peak pair that agrees is loaded as peak on, RMS off.
  if ((scratch[P_CP_RMS] >= 0.5) == (scratch[P_CP_PEAK] >= 0.5)) {
    scratch[P_CP_RMS] = 0.0;
    scratch[P_CP_PEAK] = 1.0;
  }
  // All values are stored before any is applied, because setters such as set_compressor read
  // several rows and must see the whole new state.
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (param_settable(i)) e->values[i] = scratch[i];
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (param_settable(i)) apply_param(e, i);
  update_views(e);
  ++e->display_rev;
}

// Lists are saved as their index. Other rows are saved as millionths rounded half away from zero,
// so 0.25 gives 250000.
static long state_value(const engine *e, int row) {
  double v = e->values[row];
  if (engine_params[row].kind == PARAM_LIST) return (long)v;
  double scaled = v * 1000000.0;
  return (long)(scaled < 0.0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5));
}

// Returns the text length without the terminator. It returns 0 when the buffer cannot hold the
// prefix, or any pair plus a terminator, so a caller never gets a cut-off state.
static int state_write(const engine *e, char *buf, int size) {
  int len = format_text(buf, size, "%s", STATE_V2);
  if (size <= STATE_PREFIX_LEN) return 0;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    if (!param_settable(i) || i == P_LP_CRV || i == P_HP_CRV) continue;
    char pair[64];
    int n = format_text(pair, (int)sizeof pair, "%s=%ld;", engine_params[i].key, state_value(e, i));
    if (len + n + 1 > size) return 0;
    std::memcpy(buf + len, pair, (size_t)n + 1);
    len += n;
  }
  return len;
}

// A null value reads as empty text, and the key "state" loads a whole state. Meters and
// diagnostics cannot be set. A trigger acts only on a value of 0.5 or more and stores nothing.
void engine_set(engine *e, const char *key, const char *value) {
  if (!e || !key) return;
  if (!value) value = "";
  if (std::strcmp(key, "state") == 0) {
    state_load(e, value);
    return;
  }
  int row = param_find(key);
  if (row < 0) return;
  const uint32_t kind = engine_params[row].kind;
  if (kind == PARAM_METER || kind == PARAM_DIAG) return;
  if (kind == PARAM_TRIGGER) {
    if (parse_decimal(value, nullptr) >= 0.5) {
      if (row == P_DIAG_RST) metering_reset_diag(e);
      else metering_reset_signal(e);
    }
    return;
  }
  const double old = e->values[row];
  switch (kind) {
    case PARAM_LIST: e->values[row] = parse_list(row, value); break;
    case PARAM_SWITCH: e->values[row] = parse_switch(value); break;
    default: e->values[row] = clamp01(parse_decimal(value, nullptr)); break;
  }
  apply_param(e, row);
  update_views(e);
  // Here display_rev goes up only for a list whose value really changed; update_views has already
  // bumped it for a changed filter view.
  if (kind == PARAM_LIST && e->values[row] != old) ++e->display_rev;
  pair_rules(e, row);
}

// With EQ mode off the band's own dB is shown. Otherwise the gain is turned into dB, and a gain of
// 0 or less shows -200.
static float band_display_db(const engine *e, float a) {
  if (e->values[P_EQ_MODE] < 0.5) return eq_band_db(a);
  float g = eq_band_gain(a);
  return g > 0.0f ? 20.0f * det_log10f(g) : -200.0f;
}

// Below 9.95 the ratio gets one decimal ("4.0:1"); from there whole numbers, so a ratio that would
// print "10.0:1" prints "10:1".
static int ratio_text(char *buf, int size, float v) {
  float r = comp_ratio(v);
  return format_text(buf, size, r < 9.95f ? "%.1f:1" : "%.0f:1", (double)r);
}

// Zero is written separately because "%+" would print "+0 %".
static int bipolar_text(char *buf, int size, float v) {
  float x = bipolar_amount(v);
  if (x == 0.0f) return format_text(buf, size, "0 %%");
  return format_text(buf, size, "%+.0f %%", (double)x * 100.0);
}

// Diagnostics come from metering and switches read On or Off. Every other kind except continuous
// gives no text (0).
static int display_text(const engine *e, int row, char *buf, int size) {
  const uint32_t kind = engine_params[row].kind;
  if (kind == PARAM_DIAG) return metering_display(e, row, buf, size);
  if (kind == PARAM_SWITCH) return format_text(buf, size, "%s", e->values[row] >= 0.5 ? "On" : "Off");
  if (kind != PARAM_CONTINUOUS) return 0;
  const float v = (float)e->values[row];
  switch (row) {
    case P_IN_GAIN: return format_gain_db(buf, size, in_gain_db(v));
    case P_WIDTH:
    case P_LP_RES:
    case P_HP_RES:
    case P_TS_PUMP:
    case P_TS_SPEED: return format_percent(buf, size, clamp01(v));
    case P_BM_FREQ: return format_freq(buf, size, bass_freq_hz(v));
    case P_BALANCE: return format_balance(buf, size, v);
    case P_EQ_HIGH:
    case P_EQ_MID:
    case P_EQ_LOW: return format_band_db(buf, size, band_display_db(e, v));
    case P_LP_CUT:
    case P_HP_CUT: return format_freq(buf, size, filter_cutoff_hz(v));
    case P_LP_CRV:
    case P_HP_CRV: return format_text(buf, size, "%s", curve_labels[curve_index(e->values[row])]);
    case P_GT_THR:
      // At or below GATE_OFF_LEVEL, stage_active treats the gate as inactive, so no threshold is
      // shown.
      if (e->values[row] <= GATE_OFF_LEVEL) return format_text(buf, size, "Off");
      return format_level_db(buf, size, gate_threshold_db(v));
    case P_GT_ATT:
    case P_CP_ATT: return format_time(buf, size, attack_ms(v));
    case P_GT_HOLD: return format_time(buf, size, hold_ms(v));
    case P_GT_REL:
    case P_MX_REL:
    case P_CP_REL: return format_time(buf, size, release_ms(v));
    case P_MX_THR: return format_level_db(buf, size, max_threshold_db(v));
    case P_MX_ATT: return format_time(buf, size, max_attack_ms(v));
    case P_MX_OUT: return format_level_db(buf, size, max_output_db(v));
    case P_CP_THR: return format_level_db(buf, size, comp_threshold_db(v));
    case P_CP_RATIO: return ratio_text(buf, size, v);
    case P_TS_ATT:
    case P_TS_SUS: return bipolar_text(buf, size, v);
    default: return 0;
  }
}

// Returns the length written, or 0. "<key>_display" gives the key's display text. A plain key
// gives its raw value: the list index, %g for continuous and switch rows, four decimals for
// meters.
int engine_get(engine *e, const char *key, char *buf, int size) {
  if (!e || !key || !buf || size <= 0) return 0;
  if (std::strcmp(key, "display_rev") == 0) return format_text(buf, size, "%u", e->display_rev);
  if (std::strcmp(key, "state") == 0) return state_write(e, buf, size);
  static const char SUFFIX[] = "_display";
  const size_t suffix_len = sizeof SUFFIX - 1;
  const size_t len = std::strlen(key);
  if (len > suffix_len && std::strcmp(key + len - suffix_len, SUFFIX) == 0) {
    size_t base = len - suffix_len;
    if (base > STATE_KEY_MAX) return 0;
    int row = param_find_n(key, (int)base);
    return row < 0 ? 0 : display_text(e, row, buf, size);
  }
  int row = param_find(key);
  if (row < 0) return 0;
  switch (engine_params[row].kind) {
    case PARAM_LIST: return format_text(buf, size, "%d", (int)e->values[row]);
    case PARAM_CONTINUOUS:
    case PARAM_SWITCH: return format_text(buf, size, "%g", e->values[row]);
    case PARAM_METER:
    case PARAM_DIAG: return format_text(buf, size, "%.4f", metering_readout(e, row));
    default: return format_text(buf, size, "0");
  }
}
