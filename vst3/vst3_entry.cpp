// Module entry points, the factory, the class ID, and the object model:
// creation, interface lookup, reference counting and destruction.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst3/vst3_identity.h"
#include "vst3/vst3_plugin.h"
#if TANDOR_EDITOR_VIEW
#include "editor/skin.h"
#endif

#if defined(_WIN32)
#define VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

const engine_ops *vst3_engine_ops;
uint8_t vst3_class_id[16];
int32_t exposed_params[PARAM_COUNT];
int32_t exposed_count;

void vst3_module_setup(void) {
  int32_t n = 0;
  for (int r = 0; r < PARAM_COUNT; ++r)
    if (host_params[r].hidden < 0) exposed_params[n++] = r;
  if (n > 0) exposed_count = n;
  vst3_derive_class_id(vst3_class_id);
}

bool param_is_exposed(int row) {
  for (int i = 0; i < exposed_count; ++i)
    if (exposed_params[i] == row) return true;
  return false;
}

void plugin_engine_set(zvk_vst3_plugin *p, const char *key, const char *value) {
  locked_engine_set(vst3_engine_ops, p->engine, &p->engine_lock, key, value);
  plugin_mark_ceiling_stale(p);
  plugin_view_changed(p);
}

int plugin_engine_get(zvk_vst3_plugin *p, const char *key, char *buf, int size) {
  return locked_engine_get(vst3_engine_ops, p->engine, &p->engine_lock, key, buf, size);
}

// --- object model ---------------------------------------------------------

vst3_result plugin_query_interface(zvk_vst3_plugin *p, const char *iid, void **obj) {
  if (!obj) return VST3_INVALID_ARGUMENT;
  void *found = nullptr;
  if (vst3_iid_equal(iid, VST3_IID_FUNKNOWN) || vst3_iid_equal(iid, VST3_IID_PLUGIN_BASE) ||
      vst3_iid_equal(iid, VST3_IID_COMPONENT))
    found = &p->component_vtbl;
  else if (vst3_iid_equal(iid, VST3_IID_AUDIO_PROCESSOR))
    found = &p->processor_vtbl;
  else if (vst3_iid_equal(iid, VST3_IID_EDIT_CONTROLLER))
    found = &p->controller_vtbl;
  else if (vst3_iid_equal(iid, VST3_IID_MIDI_MAPPING))
    found = &p->midi_mapping_vtbl;
  else if (vst3_iid_equal(iid, VST3_IID_PROCESS_CONTEXT_REQUIREMENTS))
    found = &p->context_req_vtbl;
  if (!found) {
    *obj = nullptr;
    return VST3_NO_INTERFACE;
  }
  plugin_add_ref(p);
  *obj = found;
  return VST3_RESULT_OK;
}

uint32_t plugin_add_ref(zvk_vst3_plugin *p) { return __atomic_add_fetch(&p->ref_count, 1, __ATOMIC_RELAXED); }

static void plugin_destroy(zvk_vst3_plugin *p) {
  if (p->component_handler) p->component_handler->vtbl->release(p->component_handler);
  p->component_handler = nullptr;
  vst3_engine_ops->destroy(p->engine);
  rate_chain_free(&p->chain);
  host_lock_destroy(&p->engine_lock);
  std::free(p);
}

uint32_t plugin_release(zvk_vst3_plugin *p) {
  uint32_t n = __atomic_sub_fetch(&p->ref_count, 1, __ATOMIC_ACQ_REL);
  if (n == 0) plugin_destroy(p);
  return n;
}

static uint32_t VST3_CALL context_requirements(void *) {
  return VST3_NEED_PROJECT_TIME_MUSIC | VST3_NEED_TEMPO | VST3_NEED_TRANSPORT_STATE;
}

const vst3_process_context_requirements_vtbl plugin_context_req_vtbl = {
    PLUGIN_FUNKNOWN_SLOTS(context_req_vtbl),
    context_requirements,
};

static vst3_result create_plugin(const char *iid, void **obj) {
  if (!vst3_engine_ops) vst3_engine_ops = engine_get_ops();
  if (!vst3_engine_ops || !vst3_engine_ops->process) return VST3_RESULT_FALSE;
  zvk_vst3_plugin *p = (zvk_vst3_plugin *)std::calloc(1, sizeof(zvk_vst3_plugin));
  if (!p) return VST3_RESULT_FALSE;
  if (!host_lock_init(&p->engine_lock, false)) {
    std::free(p);
    return VST3_RESULT_FALSE;
  }
  p->engine = vst3_engine_ops->create(0);
  if (!p->engine) {
    host_lock_destroy(&p->engine_lock);
    std::free(p);
    return VST3_RESULT_FALSE;
  }
  p->ref_count = 1;
  p->nrpn = {-1, 0};
  p->program = -1;
  p->component_vtbl = &plugin_component_vtbl;
  p->processor_vtbl = &plugin_processor_vtbl;
  p->controller_vtbl = &plugin_controller_vtbl;
  p->midi_mapping_vtbl = &plugin_midi_mapping_vtbl;
  p->context_req_vtbl = &plugin_context_req_vtbl;
  p->sample_rate = 44100.0;
  for (int r = 0; r < PARAM_COUNT; ++r) {
    const host_param &hp = host_params[r];
    p->param_value[r] = hp.momentary ? 0.0 : clamp01(hp.default_value);
    p->param_reported[r] = -1.0;
  }
  vst3_result res = plugin_query_interface(p, iid, obj);
  plugin_release(p);
  return res;
}

// --- factory --------------------------------------------------------------

struct zvk_vst3_factory {
  const vst3_plugin_factory_vtbl *vtbl;
};

static vst3_result VST3_CALL factory_query_interface(void *self, const char *iid, void **obj) {
  if (!obj) return VST3_INVALID_ARGUMENT;
  if (vst3_iid_equal(iid, VST3_IID_FUNKNOWN) || vst3_iid_equal(iid, VST3_IID_PLUGIN_FACTORY) ||
      vst3_iid_equal(iid, VST3_IID_PLUGIN_FACTORY2)) {
    *obj = self;
    return VST3_RESULT_OK;
  }
  *obj = nullptr;
  return VST3_NO_INTERFACE;
}

static uint32_t VST3_CALL factory_add_ref(void *) { return 1; }
static uint32_t VST3_CALL factory_release(void *) { return 1; }

static vst3_result VST3_CALL factory_get_factory_info(void *, vst3_factory_info *info) {
  if (!info) return VST3_INVALID_ARGUMENT;
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->vendor, VST3_VENDOR);
  return VST3_RESULT_OK;
}

static int32_t VST3_CALL factory_count_classes(void *) { return 1; }

// Zeroes a class information record and fills the fields both versions share.
template <class Info>
static void fill_class_info(Info *info) {
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->cid, vst3_class_id, 16);
  info->cardinality = VST3_MANY_INSTANCES;
  std::strcpy(info->category, "Audio Module Class");
  std::strcpy(info->name, VST3_CLASS_NAME);
}

static vst3_result VST3_CALL factory_get_class_info(void *, int32_t index, vst3_class_info *info) {
  if (index != 0 || !info) return VST3_INVALID_ARGUMENT;
  fill_class_info(info);
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL factory_get_class_info2(void *, int32_t index, vst3_class_info2 *info) {
  if (index != 0 || !info) return VST3_INVALID_ARGUMENT;
  fill_class_info(info);
  info->class_flags = 0;
  std::strcpy(info->sub_categories, "Fx");
  std::strcpy(info->vendor, VST3_VENDOR);
  std::snprintf(info->version, sizeof info->version, "%d.%d.%d.%d", 2, 2, 0, 0);
  std::strcpy(info->sdk_version, "VST 3.7.0");
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL factory_create_instance(void *, const char *cid, const char *iid, void **obj) {
  if (!obj) return VST3_INVALID_ARGUMENT;
  *obj = nullptr;
  if (!cid || std::memcmp(cid, vst3_class_id, 16) != 0) return VST3_NO_INTERFACE;
  return create_plugin(iid, obj);
}

static const vst3_plugin_factory_vtbl factory_vtbl = {
    factory_query_interface, factory_add_ref,         factory_release,
    factory_get_factory_info, factory_count_classes,  factory_get_class_info,
    factory_create_instance,  factory_get_class_info2,
};

static zvk_vst3_factory the_factory = {&factory_vtbl};

// --- exports --------------------------------------------------------------

// The editor's faces kept for views to come go with the module.
static void module_exit(void) {
#if TANDOR_EDITOR_VIEW
  skin_release_faces();
#endif
}

VST3_EXPORT vst3_plugin_factory *GetPluginFactory(void) {
  vst3_module_setup();
  return (vst3_plugin_factory *)&the_factory;
}

#if defined(_WIN32)
VST3_EXPORT bool InitDll(void) {
  vst3_module_setup();
  return true;
}
VST3_EXPORT bool ExitDll(void) {
  module_exit();
  return true;
}
#else
VST3_EXPORT bool ModuleEntry(void *) {
  vst3_module_setup();
  return true;
}
VST3_EXPORT bool ModuleExit(void) {
  module_exit();
  return true;
}
#endif
