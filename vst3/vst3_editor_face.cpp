// The edit controller's face to the editor: values and display texts from
// the Engine, and edits to the host's component handler or, when the view
// may not call the host, into edit_queue for the audio thread; while the
// plug-in is inactive, edits on the host's thread reach the Engine at once.
#include "editor/snapshot.h"
#include "vst3/vst3_plugin.h"

static double face_read_param(void *plugin, int row) {
  return controller_read_param((zvk_vst3_plugin *)plugin, row);
}

static void face_param_display(void *plugin, int row, double x, char *buf, int size) {
  if (controller_param_display((zvk_vst3_plugin *)plugin, (uint32_t)row, x, buf, size) <= 0 && size > 0) buf[0] = '\0';
}

static void edit(zvk_vst3_plugin *p, int row, int gesture, double value, bool direct) {
  vst3_component_handler *h = p->component_handler;
  // On the host's thread, which also calls setActive: inactive (a host that
  // shows the editor without processing, like the SDK's editor host), no
  // process call runs, so the edit goes into the Engine here, after any still
  // queued, and the view shows it.
  bool inactive = direct && !p->active, told = false;
  // A trigger's value is the processor's: it fires on a rise from its own
  // last value, so the face must not set it first.
  const bool momentary = host_params[row].momentary != 0;
  if (h && direct && host_params[row].hidden < 0 && !host_params[row].from_on_key) {
    if (gesture == EDIT_BEGIN || gesture == EDIT_ONCE) h->vtbl->begin_edit(h, (vst3_param_id)row);
    h->vtbl->perform_edit(h, (vst3_param_id)row, value);
    if (gesture == EDIT_END || gesture == EDIT_ONCE) h->vtbl->end_edit(h, (vst3_param_id)row);
    if (!momentary) relaxed_store(&p->param_value[row], value);
    if (!inactive) return;
    told = true;
  }
  if (inactive) {
    // As process would: the host hears of the row only if not told above.
    processor_apply_edit_queue(p);
    processor_set_param(p, row, clamp01(value));
    if (told)
      relaxed_store(&p->param_reported[row], clamp01(value));
    else
      processor_mark_dirty(p, row);
    return;
  }
  // Single writer: the view's thread. The reader is the audio thread.
  int32_t write = p->edit_write_count;
  int32_t read = __atomic_load_n(&p->edit_read_count, __ATOMIC_ACQUIRE);
  if ((uint32_t)(write - read) >= (uint32_t)EDIT_QUEUE_SIZE) return;  // full: dropped
  edit_entry &e = p->edit_queue[(uint32_t)write % EDIT_QUEUE_SIZE];
  e.row = row;
  e.value = value;
  if (!momentary) relaxed_store(&p->param_value[row], value);
  __atomic_store_n(&p->edit_write_count, write + 1, __ATOMIC_RELEASE);
}

// Other views of the plug-in read the values stored here once the revision moves.
static void face_edit(void *plugin, int row, int gesture, double value, bool direct) {
  zvk_vst3_plugin *p = (zvk_vst3_plugin *)plugin;
  if (row < 0 || row >= PARAM_COUNT) return;
  edit(p, row, gesture, value, direct);
  plugin_view_changed(p);
}

// The host's menu for an exposed row, where its handler offers IComponentHandler3.
static void face_context_menu(void *plugin, void *view, int row, int x, int y, bool direct) {
  zvk_vst3_plugin *p = (zvk_vst3_plugin *)plugin;
  vst3_component_handler *h = p->component_handler;
  if (!h || !direct || row < 0 || row >= PARAM_COUNT || host_params[row].hidden >= 0 || host_params[row].from_on_key)
    return;
  vst3_component_handler3 *h3 = nullptr;
  if (h->vtbl->query_interface(h, vst3_iid_ptr(VST3_IID_COMPONENT_HANDLER3), (void **)&h3) != VST3_RESULT_OK || !h3)
    return;
  vst3_param_id id = (vst3_param_id)row;
  if (vst3_context_menu *menu = h3->vtbl->create_context_menu(h3, (vst3_plug_view *)view, &id)) {
    menu->vtbl->popup(menu, x, y);
    menu->vtbl->release(menu);
  }
  h3->vtbl->release(h3);
}

static uint64_t face_revision(void *plugin) {
  return __atomic_load_n(&((zvk_vst3_plugin *)plugin)->view_revision, __ATOMIC_ACQUIRE);
}

static void face_retain(void *plugin) { plugin_add_ref((zvk_vst3_plugin *)plugin); }
static void face_release(void *plugin) { plugin_release((zvk_vst3_plugin *)plugin); }

static const editor_plugin_ops face_ops = {face_read_param, face_param_display, face_edit, face_context_menu,
                                         face_retain, face_release, face_revision};

editor_plugin vst3_editor_face(zvk_vst3_plugin *p) { return editor_plugin{&face_ops, p}; }

// The snapshot export (editor/snapshot.cpp) renders through the same face.
editor_plugin snapshot_plugin_face(zvk_vst3_plugin *p) { return vst3_editor_face(p); }
