// Parameter flow of the processor: host parameter changes, the controller's
// edit queue and program changes into the Engine, momentary releases, and the
// rows that moved reported back to the host as output parameter changes.
#include <cmath>
#include <cstring>

#include "host/engine_hook.h"
#include "vst3/vst3_plugin.h"

enum { REPORT_ROWS_PER_CALL = PARAM_COUNT };
static const double REPORT_THRESHOLD = 1e-9;

static void send_param_text(zvk_vst3_plugin *p, int row, double x) {
  char text[64];
  if (param_value_to_text(row, x, text, sizeof text) > 0) plugin_engine_set(p, host_params[row].key, text);
}

void processor_set_param(zvk_vst3_plugin *p, int row, double x) {
  if (row < 0 || row >= PARAM_COUNT) return;
  double old = relaxed_load(&p->param_value[row]);
  relaxed_store(&p->param_value[row], x);
  plugin_view_changed(p);
  const host_param &hp = host_params[row];
  if (hp.momentary) {
    if (x > 0.5) {
      if (old > 0.5) return;
      send_param_text(p, row, 1.0);
      p->param_pulse[row] = momentary_pulse_frames(row);
      return;
    }
    x = 0.0;
  }
  send_param_text(p, row, x);
}

void processor_mark_dirty(zvk_vst3_plugin *p, int row) {
  relaxed_store(&p->param_dirty[row], (uint8_t)1);
  if (row == P_MX_OUT || row == P_MX_ON) plugin_mark_ceiling_stale(p);
}


static void apply_program_change(zvk_vst3_plugin *p) {
  if (relaxed_load(&p->program) == 0) return;
  for (const program_pair &pair : init_program) {
    plugin_engine_set(p, host_params[pair.row].key, pair.text);
    processor_mark_dirty(p, pair.row);
  }
  relaxed_store(&p->program, (int32_t)0);
}

static void apply_point(zvk_vst3_plugin *p, uint32_t id, int32_t offset, double value) {
  if (vst3_is_midi_proxy(id)) {
    midi_queue_proxy(p, id, offset, value);
  } else if (id == (uint32_t)PARAM_ID_BYPASS) {
    relaxed_store(&p->bypass, (int32_t)(value > 0.5));
  } else if (id == (uint32_t)PARAM_ID_PROGRAM) {
    apply_program_change(p);
  } else if (id < (uint32_t)PARAM_COUNT && param_is_exposed((int)id)) {
    double x = clamp01(value);
    processor_set_param(p, (int)id, x);
    relaxed_store(&p->param_reported[id], x);
  }
}

void processor_apply_changes(zvk_vst3_plugin *p, vst3_parameter_changes *changes) {
  if (!changes) return;
  int32_t queues = changes->vtbl->get_parameter_count(changes);
  for (int32_t q = 0; q < queues; ++q) {
    vst3_param_value_queue *queue = changes->vtbl->get_parameter_data(changes, q);
    if (!queue) continue;
    int32_t points = queue->vtbl->get_point_count(queue);
    if (points <= 0) continue;
    uint32_t id = queue->vtbl->get_parameter_id(queue);
    for (int32_t i = 0; i < points; ++i) {
      int32_t offset = 0;
      double value = 0;
      if (queue->vtbl->get_point(queue, i, &offset, &value) != VST3_RESULT_OK) continue;
      apply_point(p, id, offset, value);
    }
  }
}

void processor_apply_edit_queue(zvk_vst3_plugin *p) {
  int32_t write = __atomic_load_n(&p->edit_write_count, __ATOMIC_ACQUIRE);
  int32_t read = p->edit_read_count;
  while (read != write) {
    const edit_entry &e = p->edit_queue[(uint32_t)read % EDIT_QUEUE_SIZE];
    if (e.row >= 0 && e.row < PARAM_COUNT) {
      processor_set_param(p, e.row, clamp01(e.value));
      processor_mark_dirty(p, e.row);
    }
    ++read;
    __atomic_store_n(&p->edit_read_count, read, __ATOMIC_RELEASE);
  }
}

void processor_momentary_countdown(zvk_vst3_plugin *p) {
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (p->param_pulse[row] <= 0) continue;
    p->param_pulse[row] -= ENGINE_BLOCK;
    if (p->param_pulse[row] > 0) continue;
    p->param_pulse[row] = 0;
    relaxed_store(&p->param_value[row], 0.0);
    processor_mark_dirty(p, row);
    send_param_text(p, row, 0.0);
  }
}

// The Engine's display revision, read once a call: the editor face's
// revision follows each of its moves at once (meters and read-outs moved
// with the audio only then), the host's reports every tenth of a second.
static void poll_display_rev(zvk_vst3_plugin *p, int frames) {
  p->display_rev_countdown -= frames;
  bool due = p->display_rev_countdown <= 0;
  if (due) {
    double period = p->sample_rate / 10.0;
    p->display_rev_countdown = period >= 1.0 && period < 1e9 ? (int32_t)period : 1;
  }
  char rev[16];
  if (plugin_engine_get(p, "display_rev", rev, sizeof rev) <= 0) return;
  rev[sizeof rev - 1] = '\0';
  if (std::strcmp(rev, p->view_rev_text) != 0) {
    std::memcpy(p->view_rev_text, rev, sizeof rev);
    plugin_view_changed(p);
  }
  if (!due || std::strcmp(rev, p->display_rev_text) == 0) return;
  std::memcpy(p->display_rev_text, rev, sizeof rev);
  for (int i = 0; i < exposed_count; ++i) {
    int row = exposed_params[i];
    if (!host_params[row].momentary && !host_params[row].from_on_key) processor_mark_dirty(p, row);
  }
}

static void mark_hook_row(void *ctx, int row) {
  processor_mark_dirty((zvk_vst3_plugin *)ctx, row);
  plugin_view_changed((zvk_vst3_plugin *)ctx);
}

static void poll_host_hook(zvk_vst3_plugin *p) {
  poll_engine_changed(p->engine, &p->engine_lock, PARAM_COUNT, mark_hook_row, p);
}

static void report_dirty_rows(zvk_vst3_plugin *p, vst3_parameter_changes *out) {
  if (!out) return;
  for (int row = 0; row < REPORT_ROWS_PER_CALL; ++row) {
    if (!relaxed_load(&p->param_dirty[row])) continue;
    relaxed_store(&p->param_dirty[row], (uint8_t)0);
    if (!param_is_exposed(row)) continue;
    double v = controller_read_param(p, row);
    if (std::fabs(v - relaxed_load(&p->param_reported[row])) < REPORT_THRESHOLD) continue;
    relaxed_store(&p->param_reported[row], v);
    relaxed_store(&p->param_value[row], v);
    plugin_view_changed(p);
    vst3_param_id id = (vst3_param_id)row;
    int32_t index = 0;
    vst3_param_value_queue *queue = out->vtbl->add_parameter_data(out, &id, &index);
    if (queue) queue->vtbl->add_point(queue, 0, v, &index);
  }
}

void processor_report_changes(zvk_vst3_plugin *p, int frames, vst3_parameter_changes *out) {
  poll_display_rev(p, frames);
  poll_host_hook(p);
  report_dirty_rows(p, out);
}
