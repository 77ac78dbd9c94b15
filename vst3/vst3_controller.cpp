// The edit controller face of the plug-in object: the parameter list, value
// conversions and texts, and the MIDI controller mapping.
#include <cmath>
#include <cstring>

#include "engine/formatters.h"
#if TANDOR_EDITOR_VIEW
#include "editor/view.h"
#endif
#include "vst3/vst3_plugin.h"

enum { DISPLAY_TEXT = 128 };

void vst3_text_to_utf16(vst3_char16 *dst, const char *src) {
  int i = 0;
  for (; src && src[i] && i < 127; ++i) dst[i] = (vst3_char16)(uint8_t)src[i];
  dst[i] = 0;
}

void vst3_text_from_utf16(char *dst, int size, const vst3_char16 *src) {
  if (size <= 0) return;
  int limit = size - 1 < 127 ? size - 1 : 127;
  int i = 0;
  for (; src && src[i] && i < limit; ++i) dst[i] = src[i] < 128 ? (char)src[i] : '?';
  dst[i] = '\0';
}

static uint32_t proxy_number(uint32_t id) { return (id - PARAM_ID_MIDI_BASE) % MIDI_PROXY_PER_CHANNEL; }

static int engine_text(void *p, const char *key, char *buf, int size) {
  return plugin_engine_get((zvk_vst3_plugin *)p, key, buf, size);
}

double controller_read_param(zvk_vst3_plugin *p, int row) {
  if (host_params[row].momentary) return relaxed_load(&p->param_value[row]);
  return param_read_back(row, engine_text, p);
}

int controller_param_display(zvk_vst3_plugin *p, uint32_t id, double x, char *buf, int size) {
  if (!buf || size <= 0) return 0;
  if (id == (uint32_t)PARAM_ID_BYPASS) return format_text(buf, size, "%s", x > 0.5 ? "On" : "Off");
  if (id == (uint32_t)PARAM_ID_PROGRAM) return format_text(buf, size, "Init");
  if (id >= (uint32_t)PARAM_ID_MIDI_BASE) {
    if (proxy_number(id) == MIDI_PROXY_PITCH_BEND)
      return format_text(buf, size, "%ld", std::lround(clamp01(x) * 16383.0) - 8192);
    return format_text(buf, size, "%ld", std::lround(clamp01(x) * 127.0));
  }
  if (id >= (uint32_t)PARAM_COUNT) {
    buf[0] = '\0';
    return 0;
  }
  return param_display_text((int)id, x, controller_read_param(p, (int)id), engine_text, p, buf, size);
}

// --- IEditController --------------------------------------------------------------

static vst3_result VST3_CALL controller_initialize(void *, vst3_funknown *) { return VST3_RESULT_OK; }

static vst3_result VST3_CALL controller_terminate(void *self) {
  zvk_vst3_plugin *p = plugin_from_controller(self);
  if (p->component_handler) p->component_handler->vtbl->release(p->component_handler);
  p->component_handler = nullptr;
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL controller_state_noop(void *, vst3_bstream *) { return VST3_RESULT_OK; }

static int32_t VST3_CALL controller_get_parameter_count(void *) { return exposed_count + VST3_EXTRA_PARAMS; }

static vst3_result VST3_CALL controller_get_parameter_info(void *, int32_t index, vst3_parameter_info *info) {
  if (index < 0 || index >= exposed_count + VST3_EXTRA_PARAMS || !info) return VST3_INVALID_ARGUMENT;
  std::memset(info, 0, sizeof *info);
  char title[64];
  if (index < exposed_count) {
    int row = exposed_params[index];
    const host_param &hp = host_params[row];
    info->id = (vst3_param_id)row;
    vst3_text_to_utf16(info->title, hp.label);
    vst3_text_to_utf16(info->short_title, hp.label);
    vst3_text_to_utf16(info->units, hp.units);
    info->step_count = hp.momentary ? 1 : param_step_count(row);  // a trigger is off/on
    info->default_normalized_value = clamp01(hp.default_value);
    info->flags = VST3_PARAM_CAN_AUTOMATE | (hp.steps >= 2 ? VST3_PARAM_IS_LIST : 0);
    return VST3_RESULT_OK;
  }
  int k = index - exposed_count;
  if (k == 0) {
    info->id = PARAM_ID_BYPASS;
    vst3_text_to_utf16(info->title, "Bypass");
    vst3_text_to_utf16(info->short_title, "Bypass");
    info->step_count = 1;
    info->flags = VST3_PARAM_CAN_AUTOMATE | VST3_PARAM_IS_BYPASS;
    return VST3_RESULT_OK;
  }
  if (k == 1) {
    info->id = PARAM_ID_PROGRAM;
    vst3_text_to_utf16(info->title, "Program");
    vst3_text_to_utf16(info->short_title, "Program");
    info->step_count = 1;
    info->flags = VST3_PARAM_CAN_AUTOMATE | VST3_PARAM_IS_LIST | VST3_PARAM_PROGRAM_CHANGE;
    return VST3_RESULT_OK;
  }
  k -= 2;
  int channel = k / MIDI_PROXY_PER_CHANNEL + 1, number = k % MIDI_PROXY_PER_CHANNEL;
  info->id = (vst3_param_id)(PARAM_ID_MIDI_BASE + k);
  if (number == MIDI_PROXY_PITCH_BEND) {
    format_text(title, sizeof title, "Ch %d Pitch Bend", channel);
    info->default_normalized_value = 0.5;
  } else {
    if (number == MIDI_PROXY_PRESSURE)
      format_text(title, sizeof title, "Ch %d Pressure", channel);
    else
      format_text(title, sizeof title, "Ch %d CC %d", channel, number);
    info->step_count = 127;
  }
  vst3_text_to_utf16(info->title, title);
  vst3_text_to_utf16(info->short_title, title);
  info->flags = VST3_PARAM_READ_ONLY | VST3_PARAM_IS_HIDDEN;
  return VST3_RESULT_OK;
}

static bool known_id(vst3_param_id id) {
  return id == (uint32_t)PARAM_ID_BYPASS || id == (uint32_t)PARAM_ID_PROGRAM || vst3_is_midi_proxy(id) ||
         (id < (uint32_t)PARAM_COUNT && param_is_exposed((int)id));
}

static vst3_result VST3_CALL controller_get_param_string_by_value(void *self, vst3_param_id id,
                                                                  vst3_param_value value, vst3_char16 *string) {
  if (!known_id(id) || !string) return VST3_INVALID_ARGUMENT;
  char text[DISPLAY_TEXT];
  text[0] = '\0';
  controller_param_display(plugin_from_controller(self), id, value, text, sizeof text);
  vst3_text_to_utf16(string, text);
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL controller_get_param_value_by_string(void *, vst3_param_id id, vst3_char16 *string,
                                                                  vst3_param_value *value) {
  if (!string || !value) return VST3_INVALID_ARGUMENT;
  char text[128];
  vst3_text_from_utf16(text, sizeof text, string);
  double v;
  if (id == (uint32_t)PARAM_ID_BYPASS) {
    const char *end;
    long n = parse_integer(text, &end);
    v = text_equal_nocase(text, "On") || (end != text && n != 0) ? 1.0 : 0.0;
  } else if (id == (uint32_t)PARAM_ID_PROGRAM) {
    if (!text_equal_nocase(text, "Init")) return VST3_RESULT_FALSE;
    v = 0.0;
  } else if (vst3_is_midi_proxy(id)) {
    double x = parse_decimal(text, nullptr);
    v = clamp01(proxy_number(id) == MIDI_PROXY_PITCH_BEND ? (x + 8192.0) / 16383.0 : x / 127.0);
  } else if (id < (uint32_t)PARAM_COUNT) {
    v = param_text_to_value((int)id, text, true);
  } else {
    return VST3_INVALID_ARGUMENT;
  }
  *value = v;
  return VST3_RESULT_OK;
}

static vst3_param_value VST3_CALL controller_normalized_to_plain(void *, vst3_param_id id, vst3_param_value v) {
  if (id >= (uint32_t)PARAM_COUNT) return v;
  const host_param &hp = host_params[id];
  if (hp.steps > 1) return (double)std::lround(clamp01(v) * (hp.steps - 1));
  return hp.min + ((double)hp.max - hp.min) * clamp01(v);
}

static vst3_param_value VST3_CALL controller_plain_to_normalized(void *, vst3_param_id id, vst3_param_value plain) {
  if (id >= (uint32_t)PARAM_COUNT) return plain;
  const host_param &hp = host_params[id];
  if (hp.steps > 1) return clamp01(plain / (hp.steps - 1));
  if (!(hp.max > hp.min)) return 0.0;
  return clamp01((plain - hp.min) / ((double)hp.max - hp.min));
}

static vst3_param_value VST3_CALL controller_get_param_normalized(void *self, vst3_param_id id) {
  zvk_vst3_plugin *p = plugin_from_controller(self);
  if (id < (uint32_t)PARAM_COUNT) return controller_read_param(p, (int)id);
  if (id == (uint32_t)PARAM_ID_BYPASS) return relaxed_load(&p->bypass) ? 1.0 : 0.0;
  if (vst3_is_midi_proxy(id) && proxy_number(id) == MIDI_PROXY_PITCH_BEND) return 0.5;
  return 0.0;
}

static vst3_result VST3_CALL controller_set_param_normalized(void *self, vst3_param_id id, vst3_param_value v) {
  zvk_vst3_plugin *p = plugin_from_controller(self);
  if (id < (uint32_t)PARAM_COUNT) {
    if (!host_params[id].momentary) relaxed_store(&p->param_value[id], clamp01(v));
    plugin_view_changed(p);
  } else if (id == (uint32_t)PARAM_ID_BYPASS) {
    relaxed_store(&p->bypass, (int32_t)(v > 0.5));
  }
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL controller_set_component_handler(void *self, vst3_component_handler *handler) {
  zvk_vst3_plugin *p = plugin_from_controller(self);
  if (handler == p->component_handler) return VST3_RESULT_OK;
  if (p->component_handler) p->component_handler->vtbl->release(p->component_handler);
  p->component_handler = handler;
  if (handler) handler->vtbl->add_ref(handler);
  return VST3_RESULT_OK;
}

// Builds without the editor view (cross builds, fuzz targets) create none.
#if TANDOR_EDITOR_VIEW
static vst3_plug_view *VST3_CALL controller_create_view(void *self, const char *name) {
  editor_plugin face = vst3_editor_face(plugin_from_controller(self));
  return editor_view_create(&face, name);
}
#else
static vst3_plug_view *VST3_CALL controller_create_view(void *, const char *) { return nullptr; }
#endif

const vst3_edit_controller_vtbl plugin_controller_vtbl = {
    PLUGIN_FUNKNOWN_SLOTS(controller_vtbl),
    controller_initialize,
    controller_terminate,
    controller_state_noop,
    controller_state_noop,
    controller_state_noop,
    controller_get_parameter_count,
    controller_get_parameter_info,
    controller_get_param_string_by_value,
    controller_get_param_value_by_string,
    controller_normalized_to_plain,
    controller_plain_to_normalized,
    controller_get_param_normalized,
    controller_set_param_normalized,
    controller_set_component_handler,
    controller_create_view,
};

// --- IMidiMapping -----------------------------------------------------------------

static vst3_result VST3_CALL midi_mapping_assignment(void *, int32_t bus, int16_t channel, int16_t number,
                                                     vst3_param_id *id) {
  if (bus != 0 || channel < 0 || channel > 15 || number < 0 || number >= MIDI_PROXY_PER_CHANNEL || !id)
    return VST3_RESULT_FALSE;
  *id = (vst3_param_id)(PARAM_ID_MIDI_BASE + channel * MIDI_PROXY_PER_CHANNEL + number);
  return VST3_RESULT_OK;
}

const vst3_midi_mapping_vtbl plugin_midi_mapping_vtbl = {
    PLUGIN_FUNKNOWN_SLOTS(midi_mapping_vtbl),
    midi_mapping_assignment,
};
