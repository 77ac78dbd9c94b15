// The audio side of the plug-in object: buses, activation, and process with
// its parameter changes, MIDI queue, Bypass, momentary rows, revision poll and
// output parameter changes.
#include <cmath>
#include <cstring>

#include "engine/host_controls.h"
#include "vst3/vst3_plugin.h"

#if !defined(_WIN32)
// Optional hook of the hosting process: names Engine keys changed outside the
// plug-in. Bound weakly; null when the process does not define it.
extern "C" int zvk_engine_changed(struct engine *e, char *buf, int size) __attribute__((weak));
#endif

enum { REPORT_ROWS_PER_CALL = PARAM_COUNT, HOOK_BUFFER = 64 };
static const double REPORT_THRESHOLD = 1e-9;

// --- IComponent -------------------------------------------------------------

static vst3_result VST3_CALL component_initialize(void *, vst3_funknown *) { return VST3_RESULT_OK; }
static vst3_result VST3_CALL component_terminate(void *) { return VST3_RESULT_OK; }

static vst3_result VST3_CALL component_get_controller_class_id(void *, char *cid) {
  if (!cid) return VST3_INVALID_ARGUMENT;
  std::memset(cid, 0, 16);
  return VST3_RESULT_FALSE;
}

static vst3_result VST3_CALL component_set_io_mode(void *, int32_t) { return VST3_NOT_IMPLEMENTED; }

static int32_t VST3_CALL component_get_bus_count(void *, int32_t type, int32_t dir) {
  if (type == VST3_MEDIA_AUDIO) return dir == VST3_DIR_INPUT || dir == VST3_DIR_OUTPUT ? 1 : 0;
  if (type == VST3_MEDIA_EVENT) return dir == VST3_DIR_INPUT ? 1 : 0;
  return 0;
}

static vst3_result VST3_CALL component_get_bus_info(void *, int32_t type, int32_t dir, int32_t index,
                                                    vst3_bus_info *info) {
  if (index != 0 || !info) return VST3_INVALID_ARGUMENT;
  const char *name;
  int32_t channels;
  if (type == VST3_MEDIA_AUDIO && (dir == VST3_DIR_INPUT || dir == VST3_DIR_OUTPUT)) {
    name = dir == VST3_DIR_INPUT ? "Input" : "Output";
    channels = 2;
  } else if (type == VST3_MEDIA_EVENT && dir == VST3_DIR_INPUT) {
    name = "MIDI In";
    channels = 16;
  } else {
    return VST3_INVALID_ARGUMENT;
  }
  std::memset(info, 0, sizeof *info);
  info->media_type = type;
  info->direction = dir;
  info->channel_count = channels;
  vst3_text_to_utf16(info->name, name);
  info->bus_type = VST3_BUS_MAIN;
  info->flags = VST3_BUS_DEFAULT_ACTIVE;
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL component_get_routing_info(void *, vst3_routing_info *, vst3_routing_info *) {
  return VST3_NOT_IMPLEMENTED;
}

static vst3_result VST3_CALL component_activate_bus(void *, int32_t, int32_t, int32_t, vst3_bool) {
  return VST3_RESULT_OK;
}

// Buffers for the present sample_rate, made anew; on failure nothing is held
// and process keeps refusing.
static bool reallocate_buffers(zvk_vst3_plugin *p) {
  processor_free_buffers(p);
  if (processor_alloc_buffers(p)) return true;
  processor_free_buffers(p);
  return false;
}

static vst3_result VST3_CALL component_set_active(void *self, vst3_bool state) {
  zvk_vst3_plugin *p = plugin_from_component(self);
  if (state && !p->active) {
    if (!(p->sample_rate > 0)) p->sample_rate = 44100.0;
    if (!reallocate_buffers(p)) return VST3_RESULT_FALSE;
  }
  p->active = state ? 1 : 0;
  return VST3_RESULT_OK;
}

const vst3_component_vtbl plugin_component_vtbl = {
    PLUGIN_FUNKNOWN_SLOTS(component_vtbl),
    component_initialize,
    component_terminate,
    component_get_controller_class_id,
    component_set_io_mode,
    component_get_bus_count,
    component_get_bus_info,
    component_get_routing_info,
    component_activate_bus,
    component_set_active,
    component_set_state,
    component_get_state,
};

// --- IAudioProcessor: set-up --------------------------------------------------

static vst3_result VST3_CALL processor_set_bus_arrangements(void *, vst3_speaker_arrangement *in, int32_t n_in,
                                                            vst3_speaker_arrangement *out, int32_t n_out) {
  if (n_in == 1 && n_out == 1 && in && out && in[0] == VST3_SPEAKER_STEREO && out[0] == VST3_SPEAKER_STEREO)
    return VST3_RESULT_TRUE;
  return VST3_RESULT_FALSE;
}

static vst3_result VST3_CALL processor_get_bus_arrangement(void *, int32_t, int32_t index,
                                                           vst3_speaker_arrangement *arr) {
  if (index != 0 || !arr) return VST3_INVALID_ARGUMENT;
  *arr = VST3_SPEAKER_STEREO;
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL processor_can_process_sample_size(void *, int32_t size) {
  return size == VST3_SAMPLE_32 ? (vst3_result)VST3_RESULT_TRUE : (vst3_result)VST3_RESULT_FALSE;
}

static uint32_t VST3_CALL processor_get_latency_samples(void *self) {
  return (uint32_t)plugin_from_processor(self)->latency_samples;
}

static vst3_result VST3_CALL processor_setup_processing(void *self, vst3_process_setup *setup) {
  zvk_vst3_plugin *p = plugin_from_processor(self);
  if (!setup) return VST3_INVALID_ARGUMENT;
  if (setup->symbolic_sample_size != VST3_SAMPLE_32) return VST3_RESULT_FALSE;
  p->sample_rate = setup->sample_rate > 0 ? setup->sample_rate : 44100.0;
  return reallocate_buffers(p) ? VST3_RESULT_OK : VST3_RESULT_FALSE;
}

static vst3_result VST3_CALL processor_set_processing(void *, vst3_bool) { return VST3_RESULT_OK; }

static uint32_t VST3_CALL processor_get_tail_samples(void *) { return VST3_INFINITE_TAIL; }

// --- parameters and MIDI ------------------------------------------------------

static void send_param_text(zvk_vst3_plugin *p, int row, double x) {
  char text[64];
  if (param_value_to_text(row, x, text, sizeof text) > 0) plugin_engine_set(p, host_params[row].key, text);
}

void processor_set_param(zvk_vst3_plugin *p, int row, double x) {
  if (row < 0 || row >= PARAM_COUNT) return;
  double old = relaxed_load(&p->param_value[row]);
  relaxed_store(&p->param_value[row], x);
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

static void mark_dirty(zvk_vst3_plugin *p, int row) { relaxed_store(&p->param_dirty[row], (uint8_t)1); }

// Inserts after every queued message with the same or an earlier offset; drops
// the message when the queue is full.
static void midi_queue_insert(zvk_vst3_plugin *p, int32_t offset, uint8_t b0, uint8_t b1, uint8_t b2) {
  int n = p->midi_queue_count;
  if (n >= MIDI_QUEUE_SIZE) return;
  int at = n;
  while (at > 0 && p->midi_queue[at - 1].sample_offset > offset) --at;
  std::memmove(&p->midi_queue[at + 1], &p->midi_queue[at], (size_t)(n - at) * sizeof(midi_message));
  midi_message &m = p->midi_queue[at];
  m.sample_offset = offset;
  m.bytes[0] = b0;
  m.bytes[1] = b1;
  m.bytes[2] = b2;
  p->midi_queue_count = n + 1;
}

// Controllers 20-35 and NRPNs drive parameters; returns whether consumed.
static bool midi_cc_to_param(zvk_vst3_plugin *p, const uint8_t *m) {
  if ((m[0] & 0xF0) != 0xB0) return false;
  cc_action a = decode_param_cc(&p->nrpn, m[1], m[2], false);
  if (a.kind == CC_SELECT) return true;
  if (a.kind != CC_SET || !param_is_exposed(a.row)) return false;
  processor_set_param(p, a.row, (double)a.amount / a.full_scale);
  mark_dirty(p, a.row);
  return true;
}

static void midi_dispatch(zvk_vst3_plugin *p, const midi_message &m) {
  if (midi_cc_to_param(p, m.bytes)) return;
  int status = m.bytes[0] & 0xF0;
  int length = status == 0xC0 || status == 0xD0 ? 2 : 3;
  host_lock_enter(&p->engine_lock);
  vst3_engine_ops->midi(p->engine, m.bytes, length);
  host_lock_leave(&p->engine_lock);
}

static uint8_t midi_7bit(double x) { return (uint8_t)std::lround(clamp01(x) * 127.0); }

// Event velocities and pressures are floats and are rounded in single
// precision; NaN counts as 0.
static long event_7bit(float x) {
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  return std::lroundf(127.0f * x);
}

static void apply_program_change(zvk_vst3_plugin *p) {
  if (relaxed_load(&p->program) == 0) return;
  for (const program_pair &pair : init_program) {
    plugin_engine_set(p, host_params[pair.row].key, pair.text);
    mark_dirty(p, pair.row);
  }
  relaxed_store(&p->program, (int32_t)0);
}

static void apply_point(zvk_vst3_plugin *p, uint32_t id, int32_t offset, double value) {
  if (id >= (uint32_t)PARAM_ID_MIDI_BASE && id < (uint32_t)PARAM_ID_MIDI_BASE + MIDI_PROXY_COUNT) {
    uint32_t k = id - PARAM_ID_MIDI_BASE;
    uint8_t c = (uint8_t)(k / MIDI_PROXY_PER_CHANNEL);
    uint32_t n = k % MIDI_PROXY_PER_CHANNEL;
    if (n == 129) {
      long v = std::lround(clamp01(value) * 16383.0);
      midi_queue_insert(p, offset, (uint8_t)(0xE0 | c), (uint8_t)(v & 0x7F), (uint8_t)(v >> 7));
    } else if (n == 128) {
      midi_queue_insert(p, offset, (uint8_t)(0xD0 | c), midi_7bit(value), 0);
    } else {
      midi_queue_insert(p, offset, (uint8_t)(0xB0 | c), (uint8_t)n, midi_7bit(value));
    }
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

static void apply_parameter_changes(zvk_vst3_plugin *p, vst3_parameter_changes *changes) {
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

static void apply_edit_queue(zvk_vst3_plugin *p) {
  int32_t write = __atomic_load_n(&p->edit_write_count, __ATOMIC_ACQUIRE);
  int32_t read = p->edit_read_count;
  while (read != write) {
    const edit_entry &e = p->edit_queue[(uint32_t)read % EDIT_QUEUE_SIZE];
    if (e.row >= 0 && e.row < PARAM_COUNT) {
      processor_set_param(p, e.row, clamp01(e.value));
      mark_dirty(p, e.row);
    }
    ++read;
    __atomic_store_n(&p->edit_read_count, read, __ATOMIC_RELEASE);
  }
}

static void queue_input_events(zvk_vst3_plugin *p, vst3_event_list *events) {
  if (!events) return;
  int32_t count = events->vtbl->get_event_count(events);
  for (int32_t i = 0; i < count; ++i) {
    vst3_event e;
    std::memset(&e, 0, sizeof e);
    if (events->vtbl->get_event(events, i, &e) != VST3_RESULT_OK) continue;
    switch (e.type) {
      case VST3_EVENT_NOTE_ON: {
        long v = event_7bit(e.note_on.velocity);
        if (v < 1) v = 1;
        midi_queue_insert(p, e.sample_offset, (uint8_t)(0x90 | (e.note_on.channel & 0x0F)),
                          (uint8_t)(e.note_on.pitch & 0x7F), (uint8_t)v);
        break;
      }
      case VST3_EVENT_NOTE_OFF:
        midi_queue_insert(p, e.sample_offset, (uint8_t)(0x80 | (e.note_off.channel & 0x0F)),
                          (uint8_t)(e.note_off.pitch & 0x7F), (uint8_t)event_7bit(e.note_off.velocity));
        break;
      case VST3_EVENT_POLY_PRESSURE:
        midi_queue_insert(p, e.sample_offset, (uint8_t)(0xA0 | (e.poly_pressure.channel & 0x0F)),
                          (uint8_t)(e.poly_pressure.pitch & 0x7F), (uint8_t)event_7bit(e.poly_pressure.pressure));
        break;
      default:
        break;
    }
  }
}

// --- process --------------------------------------------------------------------

static void momentary_countdown(zvk_vst3_plugin *p) {
  for (int row = 0; row < PARAM_COUNT; ++row) {
    if (p->param_pulse[row] <= 0) continue;
    p->param_pulse[row] -= ENGINE_BLOCK;
    if (p->param_pulse[row] > 0) continue;
    p->param_pulse[row] = 0;
    relaxed_store(&p->param_value[row], 0.0);
    mark_dirty(p, row);
    send_param_text(p, row, 0.0);
  }
}

// Hands the queued messages before host frame `pos` to the Engine, then runs
// one engine block and moves its output on.
static void run_engine_block(zvk_vst3_plugin *p, int pos, int *midi_next) {
  while (*midi_next < p->midi_queue_count && p->midi_queue[*midi_next].sample_offset < pos)
    midi_dispatch(p, p->midi_queue[(*midi_next)++]);
  host_lock_enter(&p->engine_lock);
  vst3_engine_ops->process(p->engine, p->engine_in, p->engine_out, ENGINE_BLOCK);
  host_lock_leave(&p->engine_lock);
  p->engine_in_fill = 0;
  momentary_countdown(p);
  processor_convert_output(p);
}

static void poll_display_rev(zvk_vst3_plugin *p, int frames) {
  p->display_rev_countdown -= frames;
  if (p->display_rev_countdown > 0) return;
  double period = p->sample_rate / 10.0;
  p->display_rev_countdown = period >= 1.0 && period < 1e9 ? (int32_t)period : 1;
  char rev[16];
  if (plugin_engine_get(p, "display_rev", rev, sizeof rev) <= 0) return;
  rev[sizeof rev - 1] = '\0';
  if (std::strcmp(rev, p->display_rev_text) == 0) return;
  std::memcpy(p->display_rev_text, rev, sizeof rev);
  for (int i = 0; i < exposed_count; ++i) {
    int row = exposed_params[i];
    if (!host_params[row].momentary && !host_params[row].from_on_key) mark_dirty(p, row);
  }
}

static void poll_host_hook(zvk_vst3_plugin *p) {
#if !defined(_WIN32)
  if (!zvk_engine_changed) return;
  char key[HOOK_BUFFER];
  host_lock_enter(&p->engine_lock);
  for (int i = 0; i < PARAM_COUNT; ++i) {
    std::memset(key, 0, sizeof key);
    if (zvk_engine_changed(p->engine, key, HOOK_BUFFER) <= 0) break;
    key[HOOK_BUFFER - 1] = '\0';
    int row = param_find(key);
    if (row >= 0) mark_dirty(p, row);
  }
  host_lock_leave(&p->engine_lock);
#else
  (void)p;
#endif
}

static void report_changes(zvk_vst3_plugin *p, vst3_parameter_changes *out) {
  if (!out) return;
  for (int row = 0; row < REPORT_ROWS_PER_CALL; ++row) {
    if (!relaxed_load(&p->param_dirty[row])) continue;
    relaxed_store(&p->param_dirty[row], (uint8_t)0);
    if (!param_is_exposed(row)) continue;
    double v = controller_read_param(p, row);
    if (std::fabs(v - relaxed_load(&p->param_reported[row])) < REPORT_THRESHOLD) continue;
    relaxed_store(&p->param_reported[row], v);
    relaxed_store(&p->param_value[row], v);
    vst3_param_id id = (vst3_param_id)row;
    int32_t index = 0;
    vst3_param_value_queue *queue = out->vtbl->add_parameter_data(out, &id, &index);
    if (queue) queue->vtbl->add_point(queue, 0, v, &index);
  }
}

static void clear_silence_flags(vst3_process_data *data) {
  if (data->num_outputs > 0 && data->outputs) data->outputs[0].silence_flags = 0;
}

static vst3_result VST3_CALL processor_process(void *self, vst3_process_data *data) {
  zvk_vst3_plugin *p = plugin_from_processor(self);
  if (!p->out_resampler || !p->in_resampler) return VST3_RESULT_FALSE;
  if (!data || data->symbolic_sample_size == VST3_SAMPLE_64) return VST3_RESULT_FALSE;

  p->midi_queue_count = 0;
  apply_parameter_changes(p, data->input_parameter_changes);
  apply_edit_queue(p);
  queue_input_events(p, data->input_events);

  const float *in_l = nullptr, *in_r = nullptr;
  if (data->num_inputs > 0 && data->inputs && data->inputs[0].num_channels > 0 &&
      data->inputs[0].channel_buffers32) {
    float **ch = data->inputs[0].channel_buffers32;
    in_l = ch[0];
    in_r = data->inputs[0].num_channels >= 2 ? ch[1] : ch[0];
  }
  float *out_l = nullptr, *out_r = nullptr;
  bool has_output = data->num_outputs > 0 && data->outputs && data->outputs[0].num_channels >= 2 &&
                    data->outputs[0].channel_buffers32;
  if (has_output) {
    out_l = data->outputs[0].channel_buffers32[0];
    out_r = data->outputs[0].channel_buffers32[1];
  }

  int frames = data->num_samples;
  int midi_next = 0;
  if (frames <= 0) {
    while (midi_next < p->midi_queue_count) midi_dispatch(p, p->midi_queue[midi_next++]);
    if (has_output) clear_silence_flags(data);
    return VST3_RESULT_OK;
  }

  bool bypass = relaxed_load(&p->bypass) != 0;
  for (int start = 0; start < frames; start += INPUT_CHUNK) {
    int end = frames - start < INPUT_CHUNK ? frames : start + INPUT_CHUNK;
    int n = end - start;
    // The dry input enters the delay line before any output of this chunk is
    // written: hosts may hand the same buffers for input and output.
    processor_bypass_delay(p, in_l ? in_l + start : nullptr, in_r ? in_r + start : nullptr, n);
    int pos = start;
    for (;;) {
      pos = processor_gather_input(p, in_l, in_r, pos, end);
      if (p->engine_in_fill < ENGINE_BLOCK) break;
      run_engine_block(p, pos, &midi_next);
    }
    processor_take_output(p, out_l ? out_l + start : nullptr, out_r ? out_r + start : nullptr, n);
    if (bypass && has_output) {
      if (out_l) std::memcpy(out_l + start, p->bypass_out_l, (size_t)n * sizeof(float));
      if (out_r) std::memcpy(out_r + start, p->bypass_out_r, (size_t)n * sizeof(float));
    }
  }
  while (midi_next < p->midi_queue_count) midi_dispatch(p, p->midi_queue[midi_next++]);
  if (has_output) clear_silence_flags(data);

  poll_display_rev(p, frames);
  poll_host_hook(p);
  report_changes(p, data->output_parameter_changes);
  return VST3_RESULT_OK;
}

const vst3_audio_processor_vtbl plugin_processor_vtbl = {
    PLUGIN_FUNKNOWN_SLOTS(processor_vtbl),
    processor_set_bus_arrangements,
    processor_get_bus_arrangement,
    processor_can_process_sample_size,
    processor_get_latency_samples,
    processor_setup_processing,
    processor_set_processing,
    processor_process,
    processor_get_tail_samples,
};
