// The plug-in's face to the editor: values and display texts from the
// Engine; edits queued for process or flush, which apply them and tell the
// host (gesture begin, value, gesture end); the host's context menu of a row.
#include "clap/clap_plugin.h"
#include "host/relaxed_access.h"

static double face_read_param(void *plugin, int row) {
  if (row < 0 || row >= PARAM_COUNT) return 0.0;
  return tandor_read_param((tandor_clap *)plugin, row);
}

static void face_param_display(void *plugin, int row, double x, char *buf, int size) {
  if (size <= 0) return;
  if (row < 0 || row >= PARAM_COUNT || tandor_param_display((tandor_clap *)plugin, row, x, buf, size) <= 0) buf[0] = '\0';
}

// Single writer: the editor's thread. The reader is process or flush.
static void face_edit(void *plugin, int row, int gesture, double value, bool) {
  tandor_clap *p = (tandor_clap *)plugin;
  if (row < 0 || row >= PARAM_COUNT) return;
  int32_t write = p->edit_write_count;
  int32_t read = __atomic_load_n(&p->edit_read_count, __ATOMIC_ACQUIRE);
  if ((uint32_t)(write - read) >= (uint32_t)CLAP_EDIT_QUEUE_SIZE) return;  // full: dropped
  clap_edit &e = p->edit_queue[(uint32_t)write % CLAP_EDIT_QUEUE_SIZE];
  e.row = row;
  e.gesture = gesture;
  e.x = value;
  // Shown at once; a trigger's press is recorded when it fires.
  if (!host_params[row].momentary) relaxed_store(&p->param_value[row], value);
  __atomic_store_n(&p->edit_write_count, write + 1, __ATOMIC_RELEASE);
  // Processing: the next process takes it; otherwise the host flushes.
  if (p->host_params_ext && !relaxed_load(&p->processing)) p->host_params_ext->request_flush(p->host);
}

static void face_context_menu(void *plugin, void *, int row, int x, int y, bool direct) {
  tandor_clap *p = (tandor_clap *)plugin;
  const clap_host_context_menu *menu = p->host_context_menu;
  if (!menu || !direct || !clap_row_is_param(row) || !menu->can_popup || !menu->can_popup(p->host)) return;
  clap_context_menu_target target = {CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, (clap_id)row};
  menu->popup(p->host, &target, 0, x, y);
}

// The editor lives inside the instance and dies with it: nothing to hold.
static void face_retain(void *) {}
static void face_release(void *) {}

const editor_plugin_ops clap_editor_face_ops = {face_read_param, face_param_display, face_edit,
                                                face_context_menu, face_retain, face_release};
