// The component face of the plug-in object: buses and activation. State
// persistence is in vst3_state.cpp.
#include <cstring>

#include "vst3/vst3_plugin.h"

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

static vst3_result VST3_CALL component_set_active(void *self, vst3_bool state) {
  zvk_vst3_plugin *p = plugin_from_component(self);
  if (state && !p->active) {
    if (!(p->sample_rate > 0)) p->sample_rate = 44100.0;
    if (!processor_reallocate_buffers(p)) return VST3_RESULT_FALSE;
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
