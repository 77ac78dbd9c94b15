// The CLAP gui extension over the editor view, and the host's timer and fd
// as the view's run loop (see clap_gui.h). Modelled on the LV2 UI: the
// record plays the view's frame (resizeView -> request_resize) and run loop
// (handlers -> the host's timer-support and posix-fd-support).
#include "clap/clap_gui.h"

#if TANDOR_EDITOR_VIEW
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clap/clap_plugin.h"
#include "editor/plugin_face.h"
#include "editor/view.h"
#include "platform/clap/clap_gui.h"
#include "platform/clap/clap_posix_fd_support.h"
#include "platform/clap/clap_timer_support.h"
#include "platform/vst3/vst3_interfaces.h"

#if defined(_WIN32)
static const char *const OUR_API = CLAP_WINDOW_API_WIN32;
#else
static const char *const OUR_API = CLAP_WINDOW_API_X11;
#endif

// Per-instance editor record, made by gui_create and freed by clap_gui_destroy; t->gui points to
// it while it exists. The addresses of frame_vtbl and loop_vtbl are the frame and run-loop objects
// handed to the view, which is why they sit inside the record and are mapped back to it by offset.
struct clap_gui {
  // Frame and run loop handed to the view; the view finds its record from them.
  const vst3_plug_frame_vtbl *frame_vtbl;
  const vst3_run_loop_vtbl *loop_vtbl;
  const clap_host *host;
  const clap_host_gui *host_gui;                // null when the host has none
  const clap_host_timer_support *host_timer;    // null when the host has none
  const clap_host_posix_fd_support *host_fd;    // null when the host has none
  vst3_plug_view *view;
  bool attached;  // set_parent succeeded and the view has a window
  bool visible;   // show() since the last hide()
  vst3_timer_handler *timer;  // registered with the host as timer_id, or null
  // Meaningful only while timer is non-null; CLAP_INVALID_ID otherwise.
  clap_id timer_id;
  vst3_event_handler *event;  // registered with the host for fd, or null
  // -1 while no fd is registered.
  int fd;
};

// The instance, for a call on the host's main thread; null from any other
// thread, so every call there is refused or does nothing.
static tandor_clap *instance_of(const clap_plugin *plugin) {
  tandor_clap *t = plugin ? (tandor_clap *)plugin->plugin_data : nullptr;
  return t && clap_on_main_thread(t) ? t : nullptr;
}
static clap_gui *gui_of(const clap_plugin *plugin) {
  tandor_clap *t = instance_of(plugin);
  return t ? t->gui : nullptr;
}
// The view holds &g->frame_vtbl as its frame (set in gui_create), so subtracting that field's
// offset gives back the record; gui_from_loop does the same for &g->loop_vtbl, the object
// frame_query hands out.
static clap_gui *gui_from_frame(void *self) { return (clap_gui *)((char *)self - offsetof(clap_gui, frame_vtbl)); }
static clap_gui *gui_from_loop(void *self) { return (clap_gui *)((char *)self - offsetof(clap_gui, loop_vtbl)); }
static EditorView *editor_of(const clap_gui *g) { return (EditorView *)g->view; }

// --- frame and run loop ------------------------------------------------------------------

// The run loop is offered when the host can call the view on its main thread.
static vst3_result VST3_CALL frame_query(void *self, const char *iid, void **obj) {
  clap_gui *g = gui_from_frame(self);
  // On Windows gui_create never fetches timer or fd support, so both stay null from calloc and the
  // run loop is never offered there.
  if (vst3_iid_equal(iid, VST3_IID_RUN_LOOP) && (g->host_timer || g->host_fd)) {
    *obj = &g->loop_vtbl;
    return VST3_RESULT_OK;
  }
  *obj = nullptr;
  return VST3_NO_INTERFACE;
}
// Any interface asked of the run-loop object answers with the object itself.
static vst3_result VST3_CALL loop_query(void *self, const char *, void **obj) {
  *obj = self;
  return VST3_RESULT_OK;
}
// Shared add-ref and release for both tables: the record lives from gui_create to clap_gui_destroy
// whatever the references, so counting does nothing and returns 1.
static uint32_t VST3_CALL no_count(void *) { return 1; }

// The view wants its window at another size: the host's answer decides; a
// host that takes it need not call set_size, so the view resizes now.
static vst3_result VST3_CALL frame_resize_view(void *self, vst3_plug_view *view, vst3_view_rect *r) {
  clap_gui *g = gui_from_frame(self);
  // Example: a rect {0,0,800,600} asks for 800 by 600; empty or inverted rects are refused before
  // the host is asked.
  int w = r->right - r->left, h = r->bottom - r->top;
  if (w <= 0 || h <= 0 || !g->host_gui || !g->host_gui->request_resize ||
      !g->host_gui->request_resize(g->host, (uint32_t)w, (uint32_t)h))
    return VST3_RESULT_FALSE;
  return view->vtbl->on_size(view, r);
}

static vst3_result VST3_CALL loop_register_event(void *self, vst3_event_handler *h, int fd) {
  clap_gui *g = gui_from_loop(self);
  // One fd handler at a time: a second registration while one is held fails, as does a host
  // without fd support or one that refuses. The fd is watched for read and error.
  if (!g->host_fd || g->event || !g->host_fd->register_fd(g->host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
    return VST3_RESULT_FALSE;
  g->event = h;
  g->fd = fd;
  return VST3_RESULT_OK;
}
static vst3_result VST3_CALL loop_unregister_event(void *self, vst3_event_handler *h) {
  clap_gui *g = gui_from_loop(self);
  if (!g->event || g->event != h) return VST3_RESULT_FALSE;
  // host_fd is non-null here, because event is set only after register_fd succeeded.
  g->host_fd->unregister_fd(g->host, g->fd);
  g->event = nullptr;
  g->fd = -1;
  return VST3_RESULT_OK;
}
static vst3_result VST3_CALL loop_register_timer(void *self, vst3_timer_handler *h, uint64_t ms) {
  clap_gui *g = gui_from_loop(self);
  clap_id id = CLAP_INVALID_ID;
  // The same one-handler rule as the fd; ms is narrowed to 32 bits for the host, and the id the
  // host picks is kept to match on_timer calls and to unregister.
  if (!g->host_timer || g->timer || !g->host_timer->register_timer(g->host, (uint32_t)ms, &id)) return VST3_RESULT_FALSE;
  g->timer = h;
  g->timer_id = id;
  return VST3_RESULT_OK;
}
static vst3_result VST3_CALL loop_unregister_timer(void *self, vst3_timer_handler *h) {
  clap_gui *g = gui_from_loop(self);
  if (!g->timer || g->timer != h) return VST3_RESULT_FALSE;
  // host_timer is non-null here, since timer is set only after register_timer succeeded.
  g->host_timer->unregister_timer(g->host, g->timer_id);
  g->timer = nullptr;
  g->timer_id = CLAP_INVALID_ID;
  return VST3_RESULT_OK;
}

// Slot order follows the VST3 tables: query, add-ref, release, then each interface's own methods.
static const vst3_plug_frame_vtbl frame_table = {frame_query, no_count, no_count, frame_resize_view};
static const vst3_run_loop_vtbl loop_table = {loop_query,          no_count,              no_count,
                                              loop_register_event, loop_unregister_event, loop_register_timer,
                                              loop_unregister_timer};

// --- gui -------------------------------------------------------------------------------

static bool CLAP_CALL gui_is_api_supported(const clap_plugin *, const char *api, bool is_floating) {
  // Only embedded windows of this platform's API (Win32 or X11) are accepted.
  return !is_floating && api && std::strcmp(api, OUR_API) == 0;
}

static bool CLAP_CALL gui_get_preferred_api(const clap_plugin *, const char **api, bool *is_floating) {
  if (api) *api = OUR_API;
  if (is_floating) *is_floating = false;
  return true;
}

static const void *host_extension(const clap_host *host, const char *id) {
  // A host without get_extension reads as offering no extension at all.
  return host && host->get_extension ? host->get_extension(host, id) : nullptr;
}

static bool CLAP_CALL gui_create(const clap_plugin *plugin, const char *api, bool is_floating) {
  tandor_clap *t = instance_of(plugin);
  // Refuses off the main thread, when a gui already exists, or for an API or floating mode
  // gui_is_api_supported rejects, so an instance has at most one gui.
  if (!t || t->gui || !gui_is_api_supported(plugin, api, is_floating)) return false;
  // calloc leaves attached, visible, the handlers and the host extension pointers false or null;
  // timer_id and fd get their sentinels below.
  clap_gui *g = (clap_gui *)std::calloc(1, sizeof(clap_gui));
  if (!g) return false;
  g->frame_vtbl = &frame_table;
  g->loop_vtbl = &loop_table;
  g->host = t->host;
  g->host_gui = (const clap_host_gui *)host_extension(t->host, CLAP_EXT_GUI);
#if !defined(_WIN32)
  g->host_timer = (const clap_host_timer_support *)host_extension(t->host, CLAP_EXT_TIMER_SUPPORT);
  g->host_fd = (const clap_host_posix_fd_support *)host_extension(t->host, CLAP_EXT_POSIX_FD_SUPPORT);
  // A host extension lacking either half of its register/unregister pair is treated as absent, so
  // the unregister calls in the run loop meet no null pointer.
  if (g->host_timer && (!g->host_timer->register_timer || !g->host_timer->unregister_timer)) g->host_timer = nullptr;
  if (g->host_fd && (!g->host_fd->register_fd || !g->host_fd->unregister_fd)) g->host_fd = nullptr;
#endif
  g->timer_id = CLAP_INVALID_ID;
  g->fd = -1;
  editor_plugin face = {&clap_editor_face_ops, t};
  g->view = editor_view_create(&face, "editor");
  // Nothing has been registered with the host yet, so freeing the record undoes everything.
  if (!g->view) {
    std::free(g);
    return false;
  }
  // The frame is set right after creation, so the view has it before any set_parent, resize or
  // run-loop query.
  g->view->vtbl->set_frame(g->view, (vst3_plug_frame *)&g->frame_vtbl);
  // Published only once the view exists, so gui_of never sees a half-built record.
  t->gui = g;
  return true;
}

void clap_gui_destroy(tandor_clap *t) {
  clap_gui *g = t ? t->gui : nullptr;
  if (!g) return;
  // removed is sent only to a view currently attached, and always before its release.
  if (g->attached) g->view->vtbl->removed(g->view);
  g->view->vtbl->release(g->view);
  // Cleared before the free, so a second call returns at once instead of freeing twice.
  t->gui = nullptr;
  std::free(g);
}

static void CLAP_CALL gui_destroy(const clap_plugin *plugin) { clap_gui_destroy(instance_of(plugin)); }

static bool CLAP_CALL gui_set_scale(const clap_plugin *plugin, double scale) {
  clap_gui *g = gui_of(plugin);
  if (!g) return false;
  void *obj = nullptr;
  // The content-scale interface is optional for the view; without it set_scale answers false.
  if (g->view->vtbl->query_interface(g->view, vst3_iid_ptr(VST3_IID_PLUG_VIEW_CONTENT_SCALE), &obj) !=
          VST3_RESULT_OK ||
      !obj)
    return false;
  vst3_plug_view_content_scale *cs = (vst3_plug_view_content_scale *)obj;
  bool ok = cs->vtbl->set_content_scale_factor(cs, (float)scale) == VST3_RESULT_OK;
  // Releases the reference query_interface returned, whether or not the scale was taken.
  cs->vtbl->release(cs);
  return ok;
}

static bool CLAP_CALL gui_get_size(const clap_plugin *plugin, uint32_t *width, uint32_t *height) {
  clap_gui *g = gui_of(plugin);
  vst3_view_rect r{};
  // Width and height are the rect's extents: {10,20,810,620} gives 800 by 600.
  if (!g || !width || !height || g->view->vtbl->get_size(g->view, &r) != VST3_RESULT_OK) return false;
  *width = (uint32_t)(r.right - r.left);
  *height = (uint32_t)(r.bottom - r.top);
  return true;
}

// Any gui that exists can be resized when asked on the main thread; its limits come from
// get_resize_hints and adjust_size.
static bool CLAP_CALL gui_can_resize(const clap_plugin *plugin) { return gui_of(plugin) != nullptr; }

// Width and height keep the skin's proportions (editor_view_constrain).
static bool CLAP_CALL gui_get_resize_hints(const clap_plugin *plugin, clap_gui_resize_hints *hints) {
  clap_gui *g = gui_of(plugin);
  if (!g || !hints) return false;
  const EditorView *v = editor_of(g);
  hints->can_resize_horizontally = true;
  hints->can_resize_vertically = true;
  hints->preserve_aspect_ratio = true;
  // The header band's height is added to the skin's, so a W by H skin keeps the ratio W : H +
  // HEADER_HEIGHT.
  hints->aspect_ratio_width = (uint32_t)v->skin_width;
  hints->aspect_ratio_height = (uint32_t)(v->skin_height + HEADER_HEIGHT);
  return true;
}

static bool CLAP_CALL gui_adjust_size(const clap_plugin *plugin, uint32_t *width, uint32_t *height) {
  clap_gui *g = gui_of(plugin);
  // Sizes above INT32_MAX / 2 are refused, so they fit the rect's signed 32-bit fields; 3000000000
  // fails instead of wrapping negative.
  if (!g || !width || !height || *width > (uint32_t)INT32_MAX / 2 || *height > (uint32_t)INT32_MAX / 2) return false;
  vst3_view_rect r = {0, 0, (int32_t)*width, (int32_t)*height};
  // The view snaps the rect to its constraints, and the snapped size goes back to the host for its
  // set_size.
  if (g->view->vtbl->check_size_constraint(g->view, &r) != VST3_RESULT_OK) return false;
  *width = (uint32_t)(r.right - r.left);
  *height = (uint32_t)(r.bottom - r.top);
  return true;
}

static bool CLAP_CALL gui_set_size(const clap_plugin *plugin, uint32_t width, uint32_t height) {
  clap_gui *g = gui_of(plugin);
  // Zero sizes and sizes past INT32_MAX / 2 are refused before the rect is built, as in
  // adjust_size.
  if (!g || width == 0 || height == 0 || width > (uint32_t)INT32_MAX / 2 || height > (uint32_t)INT32_MAX / 2)
    return false;
  vst3_view_rect r = {0, 0, (int32_t)width, (int32_t)height};
  return g->view->vtbl->on_size(g->view, &r) == VST3_RESULT_OK;
}

// A second set_parent moves the editor into the new parent. The window
// stays unmapped until show().
static bool CLAP_CALL gui_set_parent(const clap_plugin *plugin, const clap_window *window) {
  clap_gui *g = gui_of(plugin);
  if (!g || !window || !window->api || std::strcmp(window->api, OUR_API) != 0) return false;
#if defined(_WIN32)
  void *parent = window->win32;
#else
  // The X11 window id travels as a pointer-sized value; an id of zero is refused next.
  void *parent = (void *)(uintptr_t)window->x11;
#endif
  if (!parent) return false;
  // An attached view is detached first, so moving it goes through removed and then attached.
  if (g->attached) {
    g->view->vtbl->removed(g->view);
    g->attached = false;
  }
  // When attaching fails, attached stays false and the gui is left detached.
  if (g->view->vtbl->attached(g->view, parent, view_backend_platform_type) != VST3_RESULT_OK) return false;
  g->attached = true;
  // visible starts false from calloc, so a freshly attached window is hidden unless show came
  // first.
  if (!g->visible) view_backend_set_visible(editor_of(g), false);
  return true;
}

// No floating windows, so there is no transient parent to take; the title suggestion is ignored
// too.
static bool CLAP_CALL gui_set_transient(const clap_plugin *, const clap_window *) { return false; }
static void CLAP_CALL gui_suggest_title(const clap_plugin *, const char *) {}

static bool CLAP_CALL gui_show(const clap_plugin *plugin) {
  clap_gui *g = gui_of(plugin);
  if (!g) return false;
  // visible is kept even while detached, so a later set_parent honours it.
  g->visible = true;
  if (g->attached) view_backend_set_visible(editor_of(g), true);
  return true;
}

static bool CLAP_CALL gui_hide(const clap_plugin *plugin) {
  clap_gui *g = gui_of(plugin);
  if (!g) return false;
  // Like show, recorded while detached and applied once attached.
  g->visible = false;
  if (g->attached) view_backend_set_visible(editor_of(g), false);
  return true;
}

static const clap_plugin_gui gui_extension = {
    gui_is_api_supported, gui_get_preferred_api, gui_create,        gui_destroy,     gui_set_scale,
    gui_get_size,         gui_can_resize,        gui_get_resize_hints, gui_adjust_size, gui_set_size,
    gui_set_parent,       gui_set_transient,     gui_suggest_title, gui_show,        gui_hide,
};

// --- timer and fd ---------------------------------------------------------------------

#if !defined(_WIN32)
static void CLAP_CALL timer_on_timer(const clap_plugin *plugin, clap_id timer_id) {
  // gui_of yields null off the main thread and after destroy, so such calls are ignored; the id
  // must match the timer registered.
  clap_gui *g = gui_of(plugin);
  if (g && g->timer && timer_id == g->timer_id) g->timer->vtbl->on_timer(g->timer);
}

static void CLAP_CALL fd_on_fd(const clap_plugin *plugin, int fd, clap_posix_fd_flags) {
  clap_gui *g = gui_of(plugin);
  // Only the registered fd is forwarded; the host's flags are not passed on.
  if (g && g->event && fd == g->fd) g->event->vtbl->on_fd_is_set(g->event, fd);
}

static const clap_plugin_timer_support timer_extension = {timer_on_timer};
static const clap_plugin_posix_fd_support fd_extension = {fd_on_fd};
#endif

const void *clap_gui_get_extension(const char *id) {
  // A null id is refused before any comparison.
  if (!id) return nullptr;
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui_extension;
#if !defined(_WIN32)
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timer_extension;
  if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fd_extension;
#endif
  return nullptr;
}

#else
// Builds without the editor (cross builds without cairo): no GUI.
const void *clap_gui_get_extension(const char *) { return nullptr; }
// Nothing to free: these builds never create a gui.
void clap_gui_destroy(tandor_clap *) {}
#endif
