// The LV2 UI (ui:X11UI): the editor and skin of the VST3 module embedded in
// the host's parent window, with no access to the plug-in instance. Port
// values arrive through port_event into a cache the editor reads; edits
// leave through write_function, framed by ui:touch. The host's idle calls
// drive the view (its X events and repaint check) through a run loop of this
// UI's own, so no thread of the editor's runs. Display texts of the settable
// rows come from an Engine of the UI's own set to the value shown.
//
// Size: the host's ui:scaleFactor (an option at instantiation, or set later
// through the options interface) is the view's content scale; each new scale
// is announced with the window's size hints and the host's ui:resize. The
// host may size the UI through its LV2UI_Resize or by resizing the parent
// window; either way the view takes the largest of its own constrained sizes
// (aspect kept) that fits, and the host hears nothing back.
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/plugin_face.h"
#include "editor/view.h"
#include "editor/x11/x11_view.h"
#include "engine/engine.h"
#include "host/host_controls.h"
#include "lv2/lv2_ports.h"

#define TANDOR_LV2_UI_URI TANDOR_LV2_URI "#ui"

namespace {

struct tandor_ui {
  // Run loop offered to the view through its frame: the view registers its
  // timer and X connection handler here, idle() calls them.
  const vst3_plug_frame_vtbl *frame_vtbl;
  const vst3_run_loop_vtbl *loop_vtbl;
  vst3_event_handler *event_handler;
  int event_fd;
  vst3_timer_handler *timer_handler;

  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  const LV2UI_Touch *touch;
  const LV2UI_Resize *resize;  // the host's
  LV2_URID scale_key, float_type;  // ui:scaleFactor, atom:Float; 0 without urid:map
  float scale_out;  // the view's content scale as the options interface's get hands it out
  int announced_width, announced_height;  // the size last asked of the host
  const engine_ops *ops;
  engine *texts;  // this UI's own Engine, for display texts only
  double value[PARAM_COUNT];  // normalised, as the ports last reported
  uint64_t revision;          // moves with every change of `value`: the face's revision
  vst3_plug_view *view;
};

tandor_ui *ui_from_frame(void *self) { return (tandor_ui *)((char *)self - offsetof(tandor_ui, frame_vtbl)); }
tandor_ui *ui_from_loop(void *self) { return (tandor_ui *)((char *)self - offsetof(tandor_ui, loop_vtbl)); }

// --- frame and run loop --------------------------------------------------------------

vst3_result VST3_CALL frame_query(void *self, const char *iid, void **obj) {
  if (vst3_iid_equal(iid, VST3_IID_RUN_LOOP)) {
    *obj = &ui_from_frame(self)->loop_vtbl;
    return VST3_RESULT_OK;
  }
  *obj = nullptr;
  return VST3_NO_INTERFACE;
}
vst3_result VST3_CALL loop_query(void *self, const char *, void **obj) {
  *obj = self;
  return VST3_RESULT_OK;
}
uint32_t VST3_CALL no_count(void *) { return 1; }

EditorView *editor_of(const tandor_ui *ui) { return (EditorView *)ui->view; }

// The size the view asks for: the window's size hints (the view's smallest
// size as the minimum), then the host's ui:resize, which may read them. The
// same size twice in a row is asked once.
void announce_size(tandor_ui *ui, int width, int height) {
  if (width == ui->announced_width && height == ui->announced_height) return;
  ui->announced_width = width;
  ui->announced_height = height;
  const EditorView *v = editor_of(ui);
  vst3_view_rect least = {0, 0, 0, 0};
  editor_view_constrain(v->skin_width, v->skin_height, &least);
  x11_view_size_hints(editor_of(ui), least.right, least.bottom, width, height);
  if (ui->resize) ui->resize->ui_resize(ui->resize->handle, width, height);
}

// resizeView, for a new content scale once attached: announced, then the
// view's own window follows.
vst3_result VST3_CALL frame_resize_view(void *self, vst3_plug_view *view, vst3_view_rect *r) {
  announce_size(ui_from_frame(self), r->right - r->left, r->bottom - r->top);
  return view->vtbl->on_size(view, r);
}
vst3_result VST3_CALL loop_register_event(void *self, vst3_event_handler *h, int fd) {
  ui_from_loop(self)->event_handler = h;
  ui_from_loop(self)->event_fd = fd;
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL loop_unregister_event(void *self, vst3_event_handler *) {
  ui_from_loop(self)->event_handler = nullptr;
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL loop_register_timer(void *self, vst3_timer_handler *h, uint64_t) {
  ui_from_loop(self)->timer_handler = h;
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL loop_unregister_timer(void *self, vst3_timer_handler *) {
  ui_from_loop(self)->timer_handler = nullptr;
  return VST3_RESULT_OK;
}
const vst3_plug_frame_vtbl frame_table = {frame_query, no_count, no_count, frame_resize_view};
const vst3_run_loop_vtbl loop_table = {loop_query,          no_count,           no_count,
                                       loop_register_event, loop_unregister_event, loop_register_timer,
                                       loop_unregister_timer};

// --- the editor's face ---------------------------------------------------------------------

double face_read_param(void *plugin, int row) { return ((tandor_ui *)plugin)->value[row]; }

void face_param_display(void *plugin, int row, double x, char *buf, int size) {
  tandor_ui *ui = (tandor_ui *)plugin;
  const host_param &h = host_params[row];
  if (size <= 0) return;
  buf[0] = '\0';
  char text[64], key[96];
  if (param_settable(row) && h.has_display && param_value_to_text(row, x, text, sizeof text) > 0) {
    ui->ops->set(ui->texts, h.key, text);
    std::snprintf(key, sizeof key, "%s_display", h.key);
    if (ui->ops->get(ui->texts, key, buf, size) > 0) return;
  }
  if (h.steps > 0) {
    long i = std::lround((h.steps - 1) * clamp01(x));
    std::snprintf(buf, (size_t)size, "%s", h.step_labels[i]);
  } else if (h.momentary) {
    std::snprintf(buf, (size_t)size, "%s", x > 0.5 ? "On" : "Off");
  } else {
    std::snprintf(buf, (size_t)size, "%.*f", param_display_decimals(row, DISPLAY_RULE_VST3),
                  h.min + (h.max - h.min) * clamp01(x));
  }
}

void face_edit(void *plugin, int row, int gesture, double value, bool) {
  tandor_ui *ui = (tandor_ui *)plugin;
  if (!lv2_row_is_input(row)) return;
  uint32_t port = (uint32_t)lv2_row_port(row);
  float v = lv2_port_from_normalised(row, value);
  if (ui->touch && (gesture == EDIT_BEGIN || gesture == EDIT_ONCE)) ui->touch->touch(ui->touch->handle, port, true);
  ui->write(ui->controller, port, sizeof v, 0, &v);
  ui->value[row] = lv2_port_to_normalised(row, v);
  ++ui->revision;
  if (ui->touch && (gesture == EDIT_END || gesture == EDIT_ONCE)) ui->touch->touch(ui->touch->handle, port, false);
}

void face_hold(void *) {}

uint64_t face_revision(void *plugin) { return ((tandor_ui *)plugin)->revision; }

// The LV2 UI has no host menu: a right-click does nothing.
const editor_plugin_ops face_ops = {face_read_param, face_param_display, face_edit, nullptr,
                                    face_hold,       face_hold,          face_revision};

// --- size ------------------------------------------------------------------------------

double content_scale(tandor_ui *ui) {
  EditorView *v = editor_of(ui);
  host_lock_enter(&v->lock);
  double scale = v->content_scale;
  host_lock_leave(&v->lock);
  return scale;
}

// A ui:scaleFactor option: a float the view accepts becomes its content
// scale; anything else changes nothing (false). The factor in effect again
// changes nothing either, so a size the host gave since stays.
bool set_scale(tandor_ui *ui, const LV2_Options_Option *o) {
  if (!ui->float_type || o->type != ui->float_type || o->size != sizeof(float) || !o->value) return false;
  float factor;
  std::memcpy(&factor, o->value, sizeof factor);
  if (factor == content_scale(ui)) return true;
  void *obj = nullptr;
  if (ui->view->vtbl->query_interface(ui->view, vst3_iid_ptr(VST3_IID_PLUG_VIEW_CONTENT_SCALE), &obj) !=
          VST3_RESULT_OK ||
      !obj)
    return false;
  vst3_plug_view_content_scale *cs = (vst3_plug_view_content_scale *)obj;
  bool ok = cs->vtbl->set_content_scale_factor(cs, factor) == VST3_RESULT_OK;
  cs->vtbl->release(cs);
  return ok;
}

// The host sized the UI (its LV2UI_Resize, or the parent window) to width x
// height: the view takes the largest of its constrained sizes that fits.
void take_size(tandor_ui *ui, int width, int height) {
  const EditorView *v = editor_of(ui);
  vst3_view_rect r = {0, 0, width, height};
  editor_view_constrain(v->skin_width, v->skin_height, &r);
  if (r.bottom > height) {
    r = {0, 0, (int32_t)((int64_t)height * v->skin_width / (v->skin_height + HEADER_HEIGHT)), height};
    editor_view_constrain(v->skin_width, v->skin_height, &r);
  }
  vst3_view_rect now{};
  ui->view->vtbl->get_size(ui->view, &now);
  if (now.right - now.left != r.right || now.bottom - now.top != r.bottom) ui->view->vtbl->on_size(ui->view, &r);
}

void parent_sized(void *context, int width, int height) { take_size((tandor_ui *)context, width, height); }

int host_resize(LV2UI_Feature_Handle h, int width, int height) {
  if (!h || width <= 0 || height <= 0) return 1;
  take_size((tandor_ui *)h, width, height);
  return 0;
}

const LV2UI_Resize resize_interface = {nullptr, host_resize};

uint32_t options_get(LV2_Handle h, LV2_Options_Option *options) {
  tandor_ui *ui = (tandor_ui *)h;
  uint32_t status = LV2_OPTIONS_SUCCESS;
  for (LV2_Options_Option *o = options; o && o->key; ++o) {
    if (o->context != LV2_OPTIONS_INSTANCE) {
      status |= LV2_OPTIONS_ERR_BAD_SUBJECT;
    } else if (o->key != ui->scale_key) {
      status |= LV2_OPTIONS_ERR_BAD_KEY;
    } else {
      ui->scale_out = (float)content_scale(ui);
      o->size = sizeof ui->scale_out;
      o->type = ui->float_type;
      o->value = &ui->scale_out;
    }
  }
  return status;
}

uint32_t options_set(LV2_Handle h, const LV2_Options_Option *options) {
  tandor_ui *ui = (tandor_ui *)h;
  uint32_t status = LV2_OPTIONS_SUCCESS;
  for (const LV2_Options_Option *o = options; o && o->key; ++o) {
    if (o->context != LV2_OPTIONS_INSTANCE)
      status |= LV2_OPTIONS_ERR_BAD_SUBJECT;
    else if (o->key != ui->scale_key)
      status |= LV2_OPTIONS_ERR_BAD_KEY;
    else if (!set_scale(ui, o))
      status |= LV2_OPTIONS_ERR_BAD_VALUE;
  }
  return status;
}

const LV2_Options_Interface options_interface = {options_get, options_set};

// --- LV2 UI ------------------------------------------------------------------------------

void ui_cleanup(LV2UI_Handle h) {
  tandor_ui *ui = (tandor_ui *)h;
  if (ui->view) {
    ui->view->vtbl->removed(ui->view);
    ui->view->vtbl->release(ui->view);
  }
  if (ui->texts) ui->ops->destroy(ui->texts);
  std::free(ui);
}

const void *feature(const LV2_Feature *const *features, const char *uri) {
  for (int i = 0; features && features[i]; ++i)
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  return nullptr;
}

LV2UI_Handle ui_instantiate(const LV2UI_Descriptor *, const char *, const char *, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget *widget, const LV2_Feature *const *features) {
  void *parent = (void *)feature(features, LV2_UI__parent);
  const engine_ops *ops = engine_get_ops();
  if (!parent || !write || !ops) return nullptr;
  tandor_ui *ui = (tandor_ui *)std::calloc(1, sizeof(tandor_ui));
  if (!ui) return nullptr;
  ui->frame_vtbl = &frame_table;
  ui->loop_vtbl = &loop_table;
  ui->write = write;
  ui->controller = controller;
  ui->touch = (const LV2UI_Touch *)feature(features, LV2_UI__touch);
  ui->resize = (const LV2UI_Resize *)feature(features, LV2_UI__resize);
  if (const LV2_URID_Map *map = (const LV2_URID_Map *)feature(features, LV2_URID__map)) {
    ui->scale_key = map->map(map->handle, LV2_UI__scaleFactor);
    ui->float_type = map->map(map->handle, LV2_ATOM__Float);
  }
  ui->ops = ops;
  ui->texts = ops->create(0);
  for (int row = 0; row < PARAM_COUNT; ++row) ui->value[row] = host_params[row].momentary ? 0.0 : host_params[row].default_value;
  editor_plugin face = {&face_ops, ui};
  ui->view = ui->texts ? editor_view_create(&face, "editor") : nullptr;
  if (!ui->view) {
    ui_cleanup(ui);
    return nullptr;
  }
  // The window opens at the host's scale (a refused factor leaves 1).
  if (ui->scale_key)
    if (const LV2_Options_Option *o = (const LV2_Options_Option *)feature(features, LV2_OPTIONS__options))
      for (; o->key; ++o)
        if (o->context == LV2_OPTIONS_INSTANCE && o->key == ui->scale_key) set_scale(ui, o);
  ui->view->vtbl->set_frame(ui->view, (vst3_plug_frame *)&ui->frame_vtbl);
  if (ui->view->vtbl->attached(ui->view, parent, "X11EmbedWindowID") != VST3_RESULT_OK ||
      !x11_view_follow_parent(editor_of(ui), parent_sized, ui)) {
    ui_cleanup(ui);
    return nullptr;
  }
  vst3_view_rect size{};
  ui->view->vtbl->get_size(ui->view, &size);
  announce_size(ui, size.right - size.left, size.bottom - size.top);
  *widget = (LV2UI_Widget)view_backend_window((EditorView *)ui->view);
  return ui;
}

void ui_port_event(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void *buffer) {
  tandor_ui *ui = (tandor_ui *)h;
  if (format != 0 || size != sizeof(float) || port < (uint32_t)LV2_PORT_FIRST_ROW || port >= (uint32_t)LV2_PORT_COUNT)
    return;
  int row = (int)port - LV2_PORT_FIRST_ROW;
  float v;
  std::memcpy(&v, buffer, sizeof v);
  if (!(v == v)) return;
  double x = lv2_port_to_normalised(row, v);
  if (x != ui->value[row]) ++ui->revision;
  ui->value[row] = x;
}

// One pass of the view: its X events, then the repaint check.
int ui_idle(LV2UI_Handle h) {
  tandor_ui *ui = (tandor_ui *)h;
  if (vst3_timer_handler *t = ui->timer_handler) t->vtbl->on_timer(t);
  return 0;
}

const LV2UI_Idle_Interface idle_interface = {ui_idle};

const void *ui_extension_data(const char *uri) {
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idle_interface;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &resize_interface;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &options_interface;
  return nullptr;
}

const LV2UI_Descriptor ui_descriptor = {TANDOR_LV2_UI_URI, ui_instantiate, ui_cleanup, ui_port_event,
                                        ui_extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor *lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &ui_descriptor : nullptr;
}
