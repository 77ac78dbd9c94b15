// The params extension and the parameter flow: host events queued by time
// and applied before the Engine block they fall in, editor edits, MIDI
// controllers, momentary releases, and the rows whose value moved sent back
// to the host.
#include <cmath>
#include <cstring>

#include "clap/clap_plugin.h"
#include "engine/formatters.h"
#include "host/relaxed_access.h"

// --- rows ----------------------------------------------------------------------------

namespace {
// Settable rows shown to hosts; meters, read-outs and triggers are none.
constexpr bool row_is_param(int row) {
  // Evaluated at compile time to build params_table: a row is shown to hosts only when its kind is
  // settable and both its hidden and step_target fields are negative.
  return param_kind_settable(param_rows[row].engine.kind) && param_rows[row].host.hidden < 0 &&
         param_rows[row].host.step_target < 0;
}
// rows lists the host-visible rows in ascending row order and count their number; CLAP param index
// i is rows[i], and index count is the bypass.
struct param_table {
  int rows[PARAM_COUNT];
  int count;
};
constexpr param_table make_param_table() {
  param_table t{};
  for (int row = 0; row < PARAM_COUNT; ++row)
    if (row_is_param(row)) t.rows[t.count++] = row;
  return t;
}
constexpr param_table params_table = make_param_table();
}  // namespace

bool clap_row_is_param(int row) { return row >= 0 && row < PARAM_COUNT && row_is_param(row); }

// One more than the rows, for the bypass at the last index, where clap_param_row_at returns -1.
int clap_param_count(void) { return params_table.count + 1; }

int clap_param_row_at(int index) { return index >= 0 && index < params_table.count ? params_table.rows[index] : -1; }

static bool row_is_switch(int row) { return param_rows[row].engine.kind == PARAM_SWITCH; }

double clap_plain_from_normalised(int row, double x) {
  const host_param &hp = host_params[row];
  x = clamp01(x);
  if (hp.steps > 1) return (double)std::lround(x * (hp.steps - 1));
  if (row_is_switch(row)) return x > 0.5 ? 1.0 : 0.0;
  return hp.min + ((double)hp.max - hp.min) * x;
}

// Inverse of clap_plain_from_normalised, clamped to 0..1: with steps 5 a plain 2 gives 2 / 4 =
// 0.5. NaN, and a range whose max is not above its min, give 0 instead of dividing by zero.
double clap_normalised_from_plain(int row, double plain) {
  const host_param &hp = host_params[row];
  if (std::isnan(plain)) return 0.0;
  if (hp.steps > 1) return clamp01(std::round(plain) / (hp.steps - 1));
  if (!(hp.max > hp.min)) return 0.0;
  return clamp01((plain - hp.min) / ((double)hp.max - hp.min));
}

// Adapter giving the shared formatting layer the Engine's text for a key, with the instance as
// context.
static int engine_text(void *p, const char *key, char *buf, int size) {
  return tandor_engine_get((tandor_clap *)p, key, buf, size);
}

// Returns the row's normalised value. Momentary rows return the stored value, set on press and
// reset after the pulse; other rows are read back from the Engine's text, so the result follows
// snapping or MIDI changes.
double tandor_read_param(tandor_clap *p, int row) {
  if (host_params[row].momentary) return relaxed_load(&p->param_value[row]);
  return param_read_back(row, engine_text, p);
}

int tandor_param_display(tandor_clap *p, int row, double x, char *buf, int size) {
  return param_display_text(row, x, tandor_read_param(p, row), engine_text, p, buf, size);
}

// --- setting rows -----------------------------------------------------------------------

static void send_row(tandor_clap *p, int row, double x) {
  // Nothing is sent when the row's value gives no text.
  char text[64];
  if (param_value_to_text(row, x, text, sizeof text) > 0) tandor_engine_set(p, host_params[row].key, text);
}

// Row to normalised x; a trigger fires on x > 0.5 and falls back after its
// pulse.
static void set_row(tandor_clap *p, int row, double x) {
  double old = relaxed_load(&p->param_value[row]);
  relaxed_store(&p->param_value[row], x);
  if (host_params[row].momentary) {
    if (x <= 0.5 || old > 0.5) return;
    send_row(p, row, 1.0);
    p->pulse[row] = momentary_pulse_frames(row);
    return;
  }
  send_row(p, row, x);
}

// Flags the row for clap_report_changes to compare with what the host last heard.
static void mark_dirty(tandor_clap *p, int row) { relaxed_store(&p->dirty[row], (uint8_t)1); }

void clap_mark_all_dirty(tandor_clap *p) {
  for (int row = 0; row < PARAM_COUNT; ++row) mark_dirty(p, row);
}

// Each call counts down one Engine block: a pulse of 2.5 blocks ends on the third call, which
// stores 0 and sends 0 to the Engine.
void clap_momentary_countdown(tandor_clap *p) {
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (p->pulse[row] <= 0) continue;
    p->pulse[row] -= ENGINE_BLOCK;
    if (p->pulse[row] > 0) continue;
    p->pulse[row] = 0;
    relaxed_store(&p->param_value[row], 0.0);
    send_row(p, row, 0.0);
  }
}

// --- host events -------------------------------------------------------------------------

// Inserted after every queued event of the same or an earlier time; dropped
// when the queue is full.
static void queue_event(tandor_clap *p, const clap_queued_event &e) {
  // Stable insertion by offset: with offsets 0,5,5,9 a new 5 goes to index 3, after both 5s, and
  // memmove shifts the 9 up one. A full queue drops the event.
  int n = p->event_count;
  if (n >= CLAP_EVENT_QUEUE_SIZE) return;
  int at = n;
  while (at > 0 && p->events[at - 1].offset > e.offset) --at;
  std::memmove(&p->events[at + 1], &p->events[at], (size_t)(n - at) * sizeof(clap_queued_event));
  p->events[at] = e;
  p->event_count = n + 1;
}

// Only core-space events are queued, and each only when its size covers the struct read. Times
// past INT32_MAX clamp to it; bypass values become 0 or 1, row values are turned from plain to
// normalised, and ids of rows hidden from hosts are skipped.
void clap_queue_input_events(tandor_clap *p, const clap_input_events *in) {
  if (!in || !in->size || !in->get) return;
  uint32_t n = in->size(in);
  for (uint32_t i = 0; i < n; ++i) {
    const clap_event_header *h = in->get(in, i);
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    clap_queued_event e{};
    e.offset = h->time > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)h->time;
    if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value)) {
      const clap_event_param_value *v = (const clap_event_param_value *)h;
      if (v->param_id == CLAP_BYPASS_ID) {
        e.kind = QUEUED_BYPASS;
        e.x = v->value > 0.5 ? 1.0 : 0.0;
      } else if (v->param_id < (uint32_t)PARAM_COUNT && clap_row_is_param((int)v->param_id)) {
        e.kind = QUEUED_ROW;
        e.row = (int32_t)v->param_id;
        e.x = clap_normalised_from_plain(e.row, v->value);
      } else {
        continue;
      }
      queue_event(p, e);
    } else if (h->type == CLAP_EVENT_MIDI && h->size >= sizeof(clap_event_midi)) {
      const clap_event_midi *m = (const clap_event_midi *)h;
      // Channel status bytes only (0x80 to 0xEF); both data bytes are masked to 7 bits so the
      // dispatcher sees valid MIDI.
      if (m->data[0] < 0x80 || m->data[0] >= 0xF0) continue;  // channel messages only
      e.kind = QUEUED_MIDI;
      e.bytes[0] = m->data[0];
      e.bytes[1] = (uint8_t)(m->data[1] & 0x7F);
      e.bytes[2] = (uint8_t)(m->data[2] & 0x7F);
      queue_event(p, e);
    }
  }
}

// Controllers 20-35 and NRPNs drive rows; everything else goes to the Engine.
static void dispatch_midi(tandor_clap *p, const uint8_t *b) {
  // Controllers go through decode_param_cc with the instance's NRPN state; a select only updates
  // that state and is consumed.
  if ((b[0] & 0xF0) == 0xB0) {
    cc_action a = decode_param_cc(&p->nrpn, b[1], b[2], false);
    if (a.kind == CC_SELECT) return;
    // A set on a host row is applied as amount over full_scale and marked dirty, so the host
    // learns of it; a set on any other row falls through to the Engine.
    if (a.kind == CC_SET && clap_row_is_param(a.row)) {
      set_row(p, a.row, (double)a.amount / a.full_scale);
      mark_dirty(p, a.row);
      return;
    }
  }
  int status = b[0] & 0xF0;
  // Program change and channel pressure carry one data byte, so they are two bytes long; every
  // other channel message is three.
  int length = status == 0xC0 || status == 0xD0 ? 2 : 3;
  // The Engine call runs under engine_lock.
  host_lock_enter(&p->engine_lock);
  p->ops->midi(p->eng, b, length);
  host_lock_leave(&p->engine_lock);
  __atomic_store_n(&p->ceiling_stale, 1, __ATOMIC_RELEASE);
}

// Applies the events from index from whose offset is at most pos and returns the next index, so
// the caller resumes there; the queue's time order makes stopping at the first later event
// correct. Offsets 0,64,200 with from 0 and pos 127 apply two and return 2.
int clap_apply_due_events(tandor_clap *p, int from, int pos) {
  int i = from;
  for (; i < p->event_count && p->events[i].offset <= pos; ++i) {
    const clap_queued_event &e = p->events[i];
    if (e.kind == QUEUED_ROW) {
      set_row(p, e.row, e.x);
      // Row events record the host's own value as reported, so clap_report_changes does not echo
      // it back.
      relaxed_store(&p->param_reported[e.row], e.x);
    } else if (e.kind == QUEUED_BYPASS) {
      relaxed_store(&p->bypass, (int32_t)(e.x > 0.5));
    } else {
      dispatch_midi(p, e.bytes);
    }
  }
  return i;
}

// --- output events -----------------------------------------------------------------------

static bool push_value(const clap_output_events *out, uint32_t id, double value) {
  // Builds a value event at time 0 with note, port, channel and key set to -1, and returns whether
  // try_push took it, so callers can retry.
  if (!out || !out->try_push) return false;
  clap_event_param_value ev{};
  ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = id;
  ev.note_id = -1;
  ev.port_index = ev.channel = ev.key = -1;
  ev.value = value;
  return out->try_push(out, &ev.header);
}

// The push result is ignored; a dropped gesture is not retried.
static void push_gesture(const clap_output_events *out, uint32_t id, uint16_t type) {
  if (!out || !out->try_push) return;
  clap_event_param_gesture ev{};
  ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  ev.param_id = id;
  out->try_push(out, &ev.header);
}

// Consumer of the editor's ring. The acquire load of the write count pairs with face_edit's
// release store, so each slot up to it is filled; the read count is released only after the slot
// is copied, so the editor may reuse it. applied counts every entry taken, skipped ones included.
int clap_apply_edits(tandor_clap *p, const clap_output_events *out) {
  int32_t write = __atomic_load_n(&p->edit_write_count, __ATOMIC_ACQUIRE);
  int32_t read = p->edit_read_count;
  int applied = (int)(write - read);
  while (read != write) {
    clap_edit e = p->edit_queue[(uint32_t)read % CLAP_EDIT_QUEUE_SIZE];
    ++read;
    __atomic_store_n(&p->edit_read_count, read, __ATOMIC_RELEASE);
    if (e.row < 0 || e.row >= PARAM_COUNT) continue;
    double x = clamp01(e.x);
    bool is_param = clap_row_is_param(e.row);
    // Gesture begin precedes the value and end follows it; rows hidden from hosts still reach the
    // Engine but send no host events.
    if (is_param && (e.gesture == EDIT_BEGIN || e.gesture == EDIT_ONCE))
      push_gesture(out, (uint32_t)e.row, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    set_row(p, e.row, x);
    // reported moves only when the push succeeded, so a refused push leaves the row dirty for
    // clap_report_changes to resend.
    if (is_param && push_value(out, (uint32_t)e.row, clap_plain_from_normalised(e.row, x)))
      relaxed_store(&p->param_reported[e.row], x);
    if (is_param && (e.gesture == EDIT_END || e.gesture == EDIT_ONCE))
      push_gesture(out, (uint32_t)e.row, CLAP_EVENT_PARAM_GESTURE_END);
    mark_dirty(p, e.row);  // a list edit may snap elsewhere
  }
  return applied;
}

static void poll_display_rev(tandor_clap *p, int frames, bool now) {
  // Polls the Engine about ten times a second: at 48000 Hz the countdown reloads to 4800 frames; a
  // rate giving a period below 1 or at least 1e9 reloads to 1. The reload happens even when the
  // read below fails.
  p->display_rev_countdown -= frames;
  if (!now && p->display_rev_countdown > 0) return;
  double period = p->sample_rate / 10.0;
  p->display_rev_countdown = period >= 1.0 && period < 1e9 ? (int32_t)period : 1;
  char rev[16];
  // The revision text is forced terminated, then compared with the last one; any change marks
  // every row dirty, so each row's read-back is compared with the host's.
  if (tandor_engine_get(p, "display_rev", rev, sizeof rev) <= 0) return;
  rev[sizeof rev - 1] = '\0';
  if (std::strcmp(rev, p->display_rev) == 0) return;
  std::memcpy(p->display_rev, rev, sizeof rev);
  clap_mark_all_dirty(p);
}

// Read-backs closer than this to the reported value count as unchanged.
static const double REPORT_THRESHOLD = 1e-9;

// Only dirty host rows are read; momentary rows are skipped and keep their flag. An unchanged row
// is just cleared; a changed one is pushed and, once accepted, becomes the reported and stored
// value.
void clap_report_changes(tandor_clap *p, int frames, bool now, const clap_output_events *out) {
  poll_display_rev(p, frames, now);
  for (int i = 0; i < params_table.count; ++i) {
    int row = params_table.rows[i];
    if (!relaxed_load(&p->dirty[row])) continue;
    if (host_params[row].momentary) continue;
    double v = tandor_read_param(p, row);
    if (std::fabs(v - relaxed_load(&p->param_reported[row])) < REPORT_THRESHOLD) {
      relaxed_store(&p->dirty[row], (uint8_t)0);
      continue;
    }
    if (!push_value(out, (uint32_t)row, clap_plain_from_normalised(row, v))) continue;  // kept for next time
    relaxed_store(&p->dirty[row], (uint8_t)0);
    relaxed_store(&p->param_reported[row], v);
    relaxed_store(&p->param_value[row], v);
  }
}

// --- the params extension ------------------------------------------------------------------

static uint32_t CLAP_CALL params_count(const clap_plugin *) { return (uint32_t)clap_param_count(); }

// A null source gives an empty string; the result is always terminated, so size must be at least
// 1.
static void copy_text(char *dst, size_t size, const char *src) {
  std::strncpy(dst, src ? src : "", size - 1);
  dst[size - 1] = '\0';
}

// Module path of a row: the group its key begins with.
static const char *row_module(int row) {
  const char *key = host_params[row].key;
  static const struct {
    const char *prefix, *module;
  } groups[] = {{"in_", "Input"}, {"ph_", "Input"}, {"wd", "Stereo"},  {"width", "Stereo"}, {"bm_", "Stereo"},
                {"bal", "Stereo"}, {"eq_", "EQ"},   {"lp_", "Filters"}, {"hp_", "Filters"},   {"gt_", "Gate"},
                {"ts_", "Transient"}, {"cp_", "Compressor"}, {"mx_", "Maximizer"}};
  for (const auto &g : groups)
    if (std::strncmp(key, g.prefix, std::strlen(g.prefix)) == 0) return g.module;
  return "";
}

// The last index is the bypass. Stepped rows and switches are flagged as enums; min, max and
// default pass through clap_plain_from_normalised, so stepped rows span 0 to steps - 1, switches 0
// to 1, and the rest hp.min to hp.max.
static bool CLAP_CALL params_get_info(const clap_plugin *, uint32_t index, clap_param_info *info) {
  if (!info || index >= (uint32_t)clap_param_count()) return false;
  std::memset(info, 0, sizeof *info);
  int row = clap_param_row_at((int)index);
  if (row < 0) {
    info->id = CLAP_BYPASS_ID;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_ENUM;
    copy_text(info->name, sizeof info->name, "Bypass");
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
    return true;
  }
  const host_param &hp = host_params[row];
  info->id = (clap_id)row;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE;
  if (hp.steps > 1 || row_is_switch(row)) info->flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
  copy_text(info->name, sizeof info->name, hp.label);
  copy_text(info->module, sizeof info->module, row_module(row));
  info->min_value = clap_plain_from_normalised(row, 0.0);
  info->max_value = clap_plain_from_normalised(row, 1.0);
  info->default_value = clap_plain_from_normalised(row, hp.default_value);
  return true;
}

// Refused before the instance is initialised; rows answer the plain form of their read-back.
static bool CLAP_CALL params_get_value(const clap_plugin *plugin, clap_id id, double *out) {
  tandor_clap *p = tandor_from(plugin);
  if (!out || !p->initialised) return false;
  if (id == CLAP_BYPASS_ID) {
    *out = relaxed_load(&p->bypass) ? 1.0 : 0.0;
    return true;
  }
  if (id >= (uint32_t)PARAM_COUNT || !clap_row_is_param((int)id)) return false;
  *out = clap_plain_from_normalised((int)id, tandor_read_param(p, (int)id));
  return true;
}

static bool CLAP_CALL params_value_to_text(const clap_plugin *plugin, clap_id id, double value, char *buf,
                                           uint32_t capacity) {
  tandor_clap *p = tandor_from(plugin);
  if (!buf || capacity == 0 || !p->initialised) return false;
  // Capacity is capped at 4096 so it fits the int size the formatters take.
  int size = capacity > 4096 ? 4096 : (int)capacity;
  if (id == CLAP_BYPASS_ID) return format_text(buf, size, "%s", value > 0.5 ? "On" : "Off") > 0;
  if (id >= (uint32_t)PARAM_COUNT || !clap_row_is_param((int)id) || std::isnan(value)) return false;
  int row = (int)id;
  // The plain value is turned back to normalised before formatting; switches show On or Off, other
  // rows the Engine's display text.
  double x = clap_normalised_from_plain(row, value);
  if (row_is_switch(row)) return format_text(buf, size, "%s", x > 0.5 ? "On" : "Off") > 0;
  return tandor_param_display(p, row, x, buf, size) > 0;
}

// The Engine's display text of the current value (units and all) reads back
// as that value; other texts as the shared layer reads them.
static bool CLAP_CALL params_text_to_value(const clap_plugin *plugin, clap_id id, const char *text, double *out) {
  if (!text || !out || !tandor_from(plugin)->initialised) return false;
  if (id == CLAP_BYPASS_ID) {
    const char *end;
    long n = parse_integer(text, &end);
    *out = text_equal_nocase(text, "On") || (end != text && n != 0) ? 1.0 : 0.0;
    return true;
  }
  if (id >= (uint32_t)PARAM_COUNT || !clap_row_is_param((int)id)) return false;
  int row = (int)id;
  if (row_is_switch(row)) {
    if (text_equal_nocase(text, "On")) return *out = 1.0, true;
    if (text_equal_nocase(text, "Off")) return *out = 0.0, true;
  }
  double current = tandor_read_param(tandor_from(plugin), row);
  char shown[256];
  // A text equal to the current display returns the current value exactly, rather than what
  // parsing the rounded text would give.
  if (tandor_param_display(tandor_from(plugin), row, current, shown, sizeof shown) > 0 &&
      std::strcmp(shown, text) == 0) {
    *out = clap_plain_from_normalised(row, current);
    return true;
  }
  *out = clap_plain_from_normalised(row, param_text_to_value(row, text, true));
  return true;
}

// Applies the events at once, without audio; the values are the Engine's
// before flush returns, so a state saved next holds them.
static void CLAP_CALL params_flush(const clap_plugin *plugin, const clap_input_events *in,
                                   const clap_output_events *out) {
  tandor_clap *p = tandor_from(plugin);
  if (!p->initialised) return;
  // While processing, flush comes on the audio thread in place of process.
  if (relaxed_load(&p->processing) ? !clap_on_audio_thread(p) : !clap_on_main_thread(p)) return;
  // The queue is emptied before and after, so nothing carries over into the next process. Order:
  // host events are queued, editor edits applied with their host events, then every queued event
  // whatever its time, and last the changes are reported with an immediate revision poll.
  p->event_count = 0;
  clap_queue_input_events(p, in);
  clap_apply_edits(p, out);
  clap_apply_due_events(p, 0, INT32_MAX);
  p->event_count = 0;
  clap_report_changes(p, 0, true, out);
}

// Slots in the order of CLAP's params extension.
const clap_plugin_params tandor_clap_params = {params_count,         params_get_info,      params_get_value,
                                               params_value_to_text, params_text_to_value, params_flush};
