#include "host/host_controls.h"

#include <cmath>
#include <cstring>

#include "engine/formatters.h"
#include "engine/params.h"

// Rows of controllers 20..31; 32..35 drive nothing.
static const int cc_rows[16] = {P_IN_GAIN, P_WIDTH, P_BM_FREQ, P_BALANCE, P_TS_ATT, P_TS_PUMP, P_TS_SUS, P_TS_SPEED,
                                P_GT_THR,  P_GT_ATT, P_GT_HOLD, P_GT_REL,  -1,        -1,        -1,       -1};

int cc_param_map(int cc) { return cc >= 20 && cc <= 35 ? cc_rows[cc - 20] : -1; }

cc_action decode_param_cc(nrpn_state *s, int cc, int value, bool data_entry_14bit) {
  cc &= 0x7F;
  value &= 0x7F;
  if (cc >= 20 && cc <= 35) {
    int row = cc_param_map(cc);
    return row < 0 ? cc_action{CC_OTHER, -1, 0, 0} : cc_action{CC_SET, row, value, 127};
  }
  const bool selected = s->param >= 0 && s->param < PARAM_COUNT;
  switch (cc) {
    case MIDI_NRPN_HIGH:
      s->param = (s->param < 0 ? 0 : (s->param & 0x7F)) + value * 128;
      return {CC_SELECT, -1, 0, 0};
    case MIDI_NRPN_LOW:
      s->param = (s->param < 0 ? 0 : (s->param & ~0x7F)) + value;
      return {CC_SELECT, -1, 0, 0};
    case MIDI_RPN_LOW:
    case MIDI_RPN_HIGH:
      s->param = -1;
      return {CC_CANCEL, -1, 0, 0};
    case MIDI_DATA_ENTRY:
      if (!selected) break;
      s->msb = value;
      return {CC_SET, s->param, value, 127};
    case MIDI_DATA_ENTRY_LOW:
      if (!selected || !data_entry_14bit) break;
      return {CC_SET, s->param, s->msb * 128 + value, 16383};
    default:
      break;
  }
  return {CC_OTHER, -1, 0, 0};
}

namespace {
struct program_table {
  program_pair pairs[INIT_PROGRAM_PAIRS];
};
// Every settable row with its default, in row order.
constexpr program_table make_init_program() {
  program_table t{};
  int n = 0;
  for (int row = 0; row < PARAM_COUNT; ++row)
    if (param_kind_settable(param_rows[row].engine.kind)) t.pairs[n++] = {row, param_default_text[row]};
  return t;
}
constexpr program_table init_program_table = make_init_program();
}  // namespace

const program_pair (&init_program)[INIT_PROGRAM_PAIRS] = init_program_table.pairs;

bool text_equal_nocase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

double param_text_to_value(int row, const char *text, bool labels_first) {
  const host_param &hp = host_params[row];
  if (hp.steps > 0) {
    bool digit = text[0] >= '0' && text[0] <= '9';
    long index = -1;
    if (digit && !labels_first) index = parse_integer(text, nullptr);
    for (int i = 0; index < 0 && i < hp.steps && hp.step_labels; ++i)
      if (text_equal_nocase(text, hp.step_labels[i])) index = i;
    if (index < 0 && digit) index = parse_integer(text, nullptr);
    if (index < 0 || index >= hp.steps) index = 0;
    return hp.steps > 1 ? (double)index / (hp.steps - 1) : 0.0;
  }
  if (!(hp.max > hp.min)) return 0.0;
  return clamp01((parse_decimal(text, nullptr) - hp.min) / ((double)hp.max - hp.min));
}

int param_step_count(int row) {
  const host_param &hp = host_params[row];
  if (hp.steps > 1) return hp.steps - 1;
  if (hp.integer && hp.max > hp.min) return (int)lroundf(hp.max - hp.min);
  return 0;
}

int param_display_decimals(int row, display_rule rule) {
  const host_param &hp = host_params[row];
  double range = std::fabs((double)hp.max - hp.min);
  if (rule == DISPLAY_RULE_VST2) return range <= 20.0 ? 1 : 0;
  return range > 20 ? 0 : range > 2 ? 1 : 2;
}

float snap_list_index(float t, float current, float previous) {
  float r = std::round(t);
  if (std::fabs(t - r) <= 0.001f) return r;
  float d = (previous >= 0.0f && std::fabs(t - previous) < 0.5f) ? t - previous : t - current;
  if (d == 0.0f) return std::round(current);
  return d > 0.0f ? std::ceil(t - 0.001f) : std::floor(t + 0.001f);
}

int param_value_to_text(int row, double x, char *buf, int size) {
  if (row < 0 || row >= PARAM_COUNT) return 0;
  if (!(x >= 0.0)) x = 0.0;
  if (x > 1.0) x = 1.0;
  const host_param &p = host_params[row];
  if (p.steps > 0) return format_text(buf, size, "%ld", std::lround((p.steps - 1) * x));
  return format_text(buf, size, "%g", (double)p.min + ((double)p.max - (double)p.min) * x);
}

double param_read_back(int row, engine_text_get get, void *shell) {
  const host_param &hp = host_params[row];
  char text[64];
  if (get(shell, hp.key, text, sizeof text) <= 0) return hp.default_value;
  text[sizeof text - 1] = '\0';
  return param_text_to_value(row, text, false);
}

int param_display_text(int row, double x, double current, engine_text_get get, void *shell, char *buf, int size) {
  if (!buf || size <= 0) return 0;
  const host_param &hp = host_params[row];
  if (hp.has_display && std::fabs(x - current) < 1e-6) {
    char key[96], text[128];
    if (format_text(key, sizeof key, "%s_display", hp.key) > 0 && get(shell, key, text, sizeof text) > 0) {
      text[sizeof text - 1] = '\0';
      return format_text(buf, size, "%s", text);
    }
  }
  double c = clamp01(x);
  if (hp.steps > 0 && hp.step_labels) return format_text(buf, size, "%s", hp.step_labels[std::lround((hp.steps - 1) * c)]);
  if (hp.momentary) return format_text(buf, size, "%s", x > 0.5 ? "On" : "Off");
  double range = (double)hp.max - hp.min;
  return format_text(buf, size, "%.*f", param_display_decimals(row, DISPLAY_RULE_VST3), hp.min + range * c);
}
