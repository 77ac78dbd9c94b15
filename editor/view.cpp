// Editor view shared by both window back-ends: the IPlugView table and the two
// run-loop handler tables, sizing, the repaint check and the repaints, whole
// and partial.
#include "editor/view.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "editor/render.h"
#include "engine/params.h"

template <size_t Offset>
static EditorView *view_from(void *self) {
  return (EditorView *)((char *)self - Offset);
}
#define VIEW_FROM(field) view_from<offsetof(EditorView, field)>

// --- back buffers ---------------------------------------------------------------------

// Views alive in this module, and one spare back buffer a back-end that lets
// its buffer go after each repaint hands over to the next repaint of any
// view (fresh window-sized images cost page faults and clearing every time).
static std::atomic<int> live_views{0};
static std::mutex spare_lock;
static cairo_surface_t *spare_buffer;

static cairo_surface_t *take_buffer(int width, int height) {
  {
    std::lock_guard<std::mutex> g(spare_lock);
    cairo_surface_t *s = spare_buffer;
    if (s && cairo_image_surface_get_width(s) == width && cairo_image_surface_get_height(s) == height) {
      spare_buffer = nullptr;
      return s;
    }
  }
  return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
}

void editor_view_give_buffer(cairo_surface_t *buffer) {
  {
    std::lock_guard<std::mutex> g(spare_lock);
    std::swap(spare_buffer, buffer);
  }
  if (buffer) cairo_surface_destroy(buffer);
}

static void drop_spare_buffer(void) { editor_view_give_buffer(nullptr); }

// --- FUnknown ---------------------------------------------------------------------

static uint32_t view_add_ref(EditorView *v) { return __atomic_add_fetch(&v->ref_count, 1, __ATOMIC_ACQ_REL); }

static uint32_t view_release(EditorView *v) {
  uint32_t n = __atomic_sub_fetch(&v->ref_count, 1, __ATOMIC_ACQ_REL);
  if (n == 0) {
    view_backend_remove(v);
    editor_view_forget_shown(v);
    skin_free(v->skin);
    v->instance.ops->release(v->instance.plugin);
    host_lock_destroy(&v->lock);
    std::free(v);
    if (live_views.fetch_sub(1) == 1) drop_spare_buffer();
  }
  return n;
}

static vst3_result view_query(EditorView *v, const char *iid, void **obj) {
  if (!obj) return VST3_INVALID_ARGUMENT;
  if (vst3_iid_equal(iid, VST3_IID_FUNKNOWN) || vst3_iid_equal(iid, VST3_IID_PLUG_VIEW))
    *obj = &v->view_vtbl;
  else if (vst3_iid_equal(iid, VST3_IID_EVENT_HANDLER))
    *obj = &v->event_vtbl;
  else if (vst3_iid_equal(iid, VST3_IID_TIMER_HANDLER))
    *obj = &v->timer_vtbl;
  else if (vst3_iid_equal(iid, VST3_IID_PLUG_VIEW_CONTENT_SCALE))
    *obj = &v->content_scale_vtbl;
  else {
    *obj = nullptr;
    return VST3_NO_INTERFACE;
  }
  view_add_ref(v);
  return VST3_RESULT_OK;
}

template <size_t Offset>
static vst3_result VST3_CALL slot_query(void *self, const char *iid, void **obj) {
  return view_query(view_from<Offset>(self), iid, obj);
}
template <size_t Offset>
static uint32_t VST3_CALL slot_add_ref(void *self) {
  return view_add_ref(view_from<Offset>(self));
}
template <size_t Offset>
static uint32_t VST3_CALL slot_release(void *self) {
  return view_release(view_from<Offset>(self));
}
#define VIEW_FUNKNOWN_SLOTS(field)                                                             \
  slot_query<offsetof(EditorView, field)>, slot_add_ref<offsetof(EditorView, field)>,        \
      slot_release<offsetof(EditorView, field)>

// --- IPlugView ----------------------------------------------------------------------

static vst3_result VST3_CALL view_is_platform_type_supported(void *, const char *type) {
  if (type && std::strcmp(type, view_backend_platform_type) == 0) return VST3_RESULT_TRUE;
  return VST3_RESULT_FALSE;
}

static void fit_parent(EditorView *v);

// The skin is loaded by the first attach (a host may create and release
// views only to learn whether there is an editor) and kept for later ones.
static vst3_result VST3_CALL view_attached(void *self, void *parent, const char *type) {
  EditorView *v = VIEW_FROM(view_vtbl)(self);
  if (!type || std::strcmp(type, view_backend_platform_type) != 0) return VST3_RESULT_FALSE;
  if (!v->skin) {
    Skin *skin = skin_load();
    if (!skin) return VST3_RESULT_FALSE;
    host_lock_enter(&v->lock);
    v->skin = skin;
    host_lock_leave(&v->lock);
  }
  vst3_result r = view_backend_attach(v, parent);
  if (r == VST3_RESULT_OK) fit_parent(v);
  return r;
}

static vst3_result VST3_CALL view_removed(void *self) {
  view_backend_remove(VIEW_FROM(view_vtbl)(self));
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL view_on_wheel(void *, float) { return VST3_RESULT_FALSE; }
static vst3_result VST3_CALL view_on_key(void *, vst3_char16, int16_t, int16_t) { return VST3_RESULT_FALSE; }

static vst3_result VST3_CALL view_get_size(void *self, vst3_view_rect *size) {
  EditorView *v = VIEW_FROM(view_vtbl)(self);
  if (!size) return VST3_INVALID_ARGUMENT;
  host_lock_enter(&v->lock);
  *size = {0, 0, v->width, v->height};
  v->size_asked = true;
  host_lock_leave(&v->lock);
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL view_on_size(void *self, vst3_view_rect *r) {
  EditorView *v = VIEW_FROM(view_vtbl)(self);
  if (!r) return VST3_INVALID_ARGUMENT;
  host_lock_enter(&v->lock);
  v->width = r->right - r->left;
  v->height = r->bottom - r->top;
  if (view_backend_drawable(v)) {
    view_backend_resize(v);
    v->dirty = true;
  }
  host_lock_leave(&v->lock);
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL view_on_focus(void *, vst3_bool) { return VST3_RESULT_OK; }

static vst3_result VST3_CALL view_set_frame(void *self, vst3_plug_frame *frame) {
  VIEW_FROM(view_vtbl)(self)->frame = frame;
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL view_can_resize(void *) { return VST3_RESULT_TRUE; }

void editor_view_constrain(int skin_width, int skin_height, vst3_view_rect *r) {
  int width = r->right - r->left;
  if (width < skin_width / 4) width = skin_width / 4;
  r->right = r->left + width;
  r->bottom = r->top + (int32_t)std::lround((double)(skin_height + HEADER_HEIGHT) * width / skin_width);
}

static vst3_result VST3_CALL view_check_size_constraint(void *self, vst3_view_rect *r) {
  EditorView *v = VIEW_FROM(view_vtbl)(self);
  if (!r) return VST3_INVALID_ARGUMENT;
  editor_view_constrain(v->skin_width, v->skin_height, r);
  return VST3_RESULT_OK;
}

static const vst3_plug_view_vtbl view_table = {
    VIEW_FUNKNOWN_SLOTS(view_vtbl),
    view_is_platform_type_supported,
    view_attached,
    view_removed,
    view_on_wheel,
    view_on_key,
    view_on_key,
    view_get_size,
    view_on_size,
    view_on_focus,
    view_set_frame,
    view_can_resize,
    view_check_size_constraint,
};

// --- IEventHandler, ITimerHandler ----------------------------------------------------

static void VST3_CALL view_on_fd_is_set(void *self, int) { view_backend_on_event(VIEW_FROM(event_vtbl)(self)); }
static void VST3_CALL view_on_timer(void *self) { view_backend_on_event(VIEW_FROM(timer_vtbl)(self)); }

// --- IPlugViewContentScaleSupport --------------------------------------------------

// The editor at `factor` times the skin's size. Before attached (or without a
// frame) getSize reports the new size; once attached the frame is asked with
// resizeView and answers with onSize; a frame that refuses leaves the view to
// resize its window itself. A window-system scale is dropped once the host has
// set one, and asks nothing when it is the scale already in place.
static vst3_result apply_scale(EditorView *v, double factor, bool from_host) {
  if (!(factor >= EDITOR_MIN_CONTENT_SCALE && factor <= EDITOR_MAX_CONTENT_SCALE)) return VST3_INVALID_ARGUMENT;
  host_lock_enter(&v->lock);
  if (!from_host && (v->host_scaled || factor == v->content_scale)) {
    host_lock_leave(&v->lock);
    return VST3_RESULT_FALSE;
  }
  v->host_scaled |= from_host;
  v->content_scale = factor;
  vst3_view_rect r = {0, 0, (int32_t)std::lround(v->skin_width * factor),
                      (int32_t)std::lround((v->skin_height + HEADER_HEIGHT) * factor)};
  bool ask = v->frame && view_backend_drawable(v);
  vst3_plug_frame *frame = v->frame;
  host_lock_leave(&v->lock);
  vst3_plug_view *view = (vst3_plug_view *)&v->view_vtbl;
  if (ask && frame->vtbl->resize_view(frame, view, &r) == VST3_RESULT_OK) return VST3_RESULT_OK;
  return view->vtbl->on_size(view, &r);
}

static vst3_result VST3_CALL view_set_content_scale_factor(void *self, float factor) {
  return apply_scale(VIEW_FROM(content_scale_vtbl)(self), factor, true);
}

void editor_view_window_scale(EditorView *v, double factor) { apply_scale(v, factor, false); }

// Right after attached: a parent of another size than the view's asks the
// frame for the view's size (the host answers with onSize, possibly from
// inside resizeView). A host that asked getSize made the parent from that
// answer: the view takes the parent's size first, so that getSize tells what
// the host has while it is asked (hosts skip a request equal to getSize), and
// draws into it if the frame refuses. Other parents (and empty ones) follow
// the view's window (LV2 and XEmbed containers), so the view keeps its size.
static void fit_parent(EditorView *v) {
  int pw = 0, ph = 0;
  host_lock_enter(&v->lock);
  bool known = view_backend_drawable(v) && view_backend_parent_size(v, &pw, &ph);
  vst3_view_rect want = {0, 0, v->width, v->height}, have = {0, 0, pw, ph};
  bool host_sized = v->size_asked && pw > 0 && ph > 0;
  vst3_plug_frame *frame = v->frame;
  host_lock_leave(&v->lock);
  if (!known || (pw == want.right && ph == want.bottom)) return;
  vst3_plug_view *view = (vst3_plug_view *)&v->view_vtbl;
  if (host_sized) view->vtbl->on_size(view, &have);
  if (frame) frame->vtbl->resize_view(frame, view, &want);
}

static const vst3_plug_view_content_scale_vtbl content_scale_table = {VIEW_FUNKNOWN_SLOTS(content_scale_vtbl),
                                                                      view_set_content_scale_factor};

static const vst3_event_handler_vtbl event_table = {VIEW_FUNKNOWN_SLOTS(event_vtbl), view_on_fd_is_set};
static const vst3_timer_handler_vtbl timer_table = {VIEW_FUNKNOWN_SLOTS(timer_vtbl), view_on_timer};

// --- creation, hash, repaint ------------------------------------------------------------

vst3_plug_view *editor_view_create(const editor_plugin *plugin, const char *type) {
  if (type && std::strcmp(type, "editor") != 0) return nullptr;
  int skin_width, skin_height;
  if (!skin_probe(&skin_width, &skin_height)) return nullptr;
  EditorView *v = (EditorView *)std::calloc(1, sizeof(EditorView));
  if (!v || !host_lock_init(&v->lock, false)) {
    std::free(v);
    return nullptr;
  }
  live_views.fetch_add(1);
  v->view_vtbl = &view_table;
  v->event_vtbl = &event_table;
  v->timer_vtbl = &timer_table;
  v->content_scale_vtbl = &content_scale_table;
  v->ref_count = 1;
  plugin->ops->retain(plugin->plugin);
  v->instance = *plugin;
  v->skin_width = skin_width;
  v->skin_height = skin_height;
  v->drag_param = -1;
  v->pressed_param = -1;
  v->scale = 1.0;
  v->content_scale = 1.0;
  v->width = skin_width;
  v->height = skin_height + HEADER_HEIGHT;
  return (vst3_plug_view *)&v->view_vtbl;
}

static void drop_kept(EditorView *v, editor_kept_area *k) {
  long bytes = 0;
  for (cairo_surface_t **s : {&k->shown, &k->spare})
    if (*s) {
      bytes += (long)cairo_image_surface_get_stride(*s) * cairo_image_surface_get_height(*s);
      cairo_surface_destroy(*s);
      *s = nullptr;
    }
  v->kept_bytes -= bytes;
}

static void drop_all_kept(EditorView *v) {
  for (editor_kept_area &k : v->kept) drop_kept(v, &k);
}

void editor_view_forget_shown(EditorView *v) {
  std::free(v->shown);
  v->shown = nullptr;
  v->painted = false;
  drop_all_kept(v);
}

// Records what each widget of the current tab shows now; false when there is
// no memory for it (each check then repaints the whole window). [any, locked]
static bool record_shown(EditorView *v) {
  const Skin *s = v->skin;
  if (!v->shown) v->shown = (uint64_t *)std::calloc(s->widget_count > 0 ? (size_t)s->widget_count : 1, sizeof(uint64_t));
  if (!v->shown) return false;
  for (int i = 0; i < s->widget_count; ++i)
    if (s->widgets[i].tab == v->current_tab) v->shown[i] = editor_widget_state(&v->instance, &s->widgets[i]);
  return true;
}

// Window pixels of the current tab's changed widgets, merged where they
// touch; more than fit are painted as their bounding box.
enum { AREA_MAX = 32 };
struct area {
  int x0, y0, x1, y1;
};

static bool touch(const area &a, const area &b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

static void merge(area *a, const area &b) {
  if (b.x0 < a->x0) a->x0 = b.x0;
  if (b.y0 < a->y0) a->y0 = b.y0;
  if (b.x1 > a->x1) a->x1 = b.x1;
  if (b.y1 > a->y1) a->y1 = b.y1;
}

static void add_area(area *areas, int *count, area b) {
  for (;;) {
    int i = 0;
    while (i < *count && !touch(areas[i], b)) ++i;
    if (i == *count) break;
    merge(&b, areas[i]);
    areas[i] = areas[--*count];
  }
  if (*count == AREA_MAX) {
    for (int i = 1; i < *count; ++i) merge(&areas[0], areas[i]);
    *count = 1;
    merge(&areas[0], b);
    return;
  }
  areas[(*count)++] = b;
}

// The window pixels widget `w` covers, a pixel beyond on each side for
// filtering and antialiasing, within the window; false when none.
static bool widget_area(const EditorView *v, const SkinWidget &w, area *a) {
  // In doubles, clamped to the window before any conversion: a skin's
  // coordinates may be near the int range.
  const double s = v->scale, top = (double)w.y + HEADER_HEIGHT;
  auto clamp = [](double x, int hi) { return x < 0.0 ? 0 : x > hi ? hi : (int)x; };
  a->x0 = clamp(std::floor((double)w.x * s) - 1.0, v->width);
  a->y0 = clamp(std::floor(top * s) - 1.0, v->height);
  a->x1 = clamp(std::ceil(((double)w.x + w.w) * s) + 1.0, v->width);
  a->y1 = clamp(std::ceil((top + w.h) * s) + 1.0, v->height);
  return a->x0 < a->x1 && a->y0 < a->y1;
}

// Redraws the widgets whose shown state moved since the last paint. At a
// scale that is no whole number, widget edges fall inside pixels, where
// cairo's blending of a part differs from the whole picture's by a level or
// two: any change repaints the whole window there.
static void repaint_changed(EditorView *v) {
  const Skin *s = v->skin;
  bool parts = v->scale == std::floor(v->scale);
  area areas[AREA_MAX];
  int count = 0;
  for (int i = 0; i < s->widget_count; ++i) {
    const SkinWidget &w = s->widgets[i];
    if (w.tab != v->current_tab) continue;
    uint64_t state = editor_widget_state(&v->instance, &w);
    if (state == v->shown[i]) continue;
    if (!parts) {
      editor_view_repaint(v);
      return;
    }
    uint64_t before = v->shown[i];
    v->shown[i] = state;
    area a;
    if (!widget_area(v, w, &a)) continue;
    // A film strip's band change: only the rows where its two pictures differ.
    double top, bottom;
    if (editor_film_change(s, &w, before, state, v->scale, &top, &bottom)) {
      if (!(top < bottom)) continue;
      const double y = (double)w.y + HEADER_HEIGHT;
      const double y0 = std::floor((y + top) * v->scale) - 1.0, y1 = std::ceil((y + bottom) * v->scale) + 1.0;
      if (y0 > a.y0) a.y0 = y0 < a.y1 ? (int)y0 : a.y1;
      if (y1 < a.y1) a.y1 = y1 > a.y0 ? (int)y1 : a.y0;
      if (a.y0 >= a.y1) continue;
    }
    add_area(areas, &count, a);
  }
  for (int i = 0; i < count; ++i)
    editor_view_repaint_area(v, areas[i].x0, areas[i].y0, areas[i].x1 - areas[i].x0, areas[i].y1 - areas[i].y0);
}

// The face as one check sees it: each row's value and display text read
// from the plug-in once, so the widgets' states and their pictures agree and
// a row several widgets show costs one read.
struct read_memo {
  editor_plugin inner;
  bool have_value[PARAM_COUNT], have_text[PARAM_COUNT];
  double value[PARAM_COUNT], text_x[PARAM_COUNT];
  char text[PARAM_COUNT][SKIN_TEXT_MAX];
};

static double memo_read(void *plugin, int row) {
  read_memo *m = (read_memo *)plugin;
  if (row < 0 || row >= PARAM_COUNT) return m->inner.ops->read_param(m->inner.plugin, row);
  if (!m->have_value[row]) {
    m->value[row] = m->inner.ops->read_param(m->inner.plugin, row);
    m->have_value[row] = true;
  }
  return m->value[row];
}

static void memo_display(void *plugin, int row, double x, char *buf, int size) {
  read_memo *m = (read_memo *)plugin;
  if (row < 0 || row >= PARAM_COUNT || size <= 0 || size > SKIN_TEXT_MAX) {
    m->inner.ops->param_display(m->inner.plugin, row, x, buf, size);
    return;
  }
  if (!m->have_text[row] || std::memcmp(&m->text_x[row], &x, sizeof x) != 0) {
    m->inner.ops->param_display(m->inner.plugin, row, x, m->text[row], SKIN_TEXT_MAX);
    m->text[row][SKIN_TEXT_MAX - 1] = '\0';
    m->text_x[row] = x;
    m->have_text[row] = true;
  }
  std::snprintf(buf, (size_t)size, "%s", m->text[row]);
}

static void memo_edit(void *plugin, int row, int gesture, double value, bool direct) {
  read_memo *m = (read_memo *)plugin;
  m->inner.ops->edit(m->inner.plugin, row, gesture, value, direct);
}

static void memo_context_menu(void *plugin, void *view, int row, int x, int y, bool direct) {
  read_memo *m = (read_memo *)plugin;
  if (m->inner.ops->context_menu) m->inner.ops->context_menu(m->inner.plugin, view, row, x, y, direct);
}

static void memo_hold(void *) {}

static const editor_plugin_ops memo_ops = {memo_read, memo_display, memo_edit, memo_context_menu, memo_hold, memo_hold};

void editor_view_check(EditorView *v) {
  host_lock_enter(&v->lock);
  if (v->skin && view_backend_drawable(v) && v->width > 0 && v->height > 0) {
    const editor_plugin *p = &v->instance;
    // Read before the widgets: a change while they are read moves it again.
    uint64_t revision = p->ops->revision ? p->ops->revision(p->plugin) : 0;
    bool still = p->ops->revision && revision == v->last_revision;
    bool whole = v->dirty || !v->painted;
    if (whole || v->stale || !still) {
      // The repaint reads through the memo, which stands in for the face
      // until it returns (`lock` held throughout).
      read_memo memo;
      memo.inner = v->instance;
      std::memset(memo.have_value, 0, sizeof memo.have_value);
      std::memset(memo.have_text, 0, sizeof memo.have_text);
      v->instance = editor_plugin{&memo_ops, &memo};
      if (whole)
        editor_view_repaint(v);
      else
        repaint_changed(v);
      v->instance = memo.inner;
    }
    v->last_revision = revision;
    v->stale = false;
  }
  host_lock_leave(&v->lock);
}

// The scale that fits the skin into the window.
static double fit_scale(const EditorView *v) {
  const Skin *s = v->skin;
  double sx = (double)v->width / s->width, sy = (double)v->height / (s->height + HEADER_HEIGHT);
  return sx < sy ? sx : sy;
}

// Draws window pixels x, y .. x + w, y + h into `a` (at least w x h): `a`
// gets the device offset that puts it where the area lies, so each pixel
// comes out as the whole repaint draws it (render() paints `a` black first).
static void draw_area(EditorView *v, cairo_surface_t *a, int x, int y, int w, int h) {
  cairo_surface_set_device_offset(a, -x, -y);
  cairo_t *cr = cairo_create(a);
  double s = v->scale;
  cairo_scale(cr, s, s);
  editor_render_area(v->skin, &v->instance, cr, v->current_tab, x / s, y / s, (x + w) / s, (y + h) / s);
  cairo_destroy(cr);
  cairo_surface_flush(a);
}

// The whole window in bands through one band-sized picture (the module's
// spare when it fits): no window-sized memory is touched. The last band
// draws on the leading rows of the same picture.
static void repaint_bands(EditorView *v) {
  int rows = v->height < PAINT_BAND_ROWS ? v->height : PAINT_BAND_ROWS;
  cairo_surface_t *band = take_buffer(v->width, rows);
  if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(band);
    return;
  }
  for (int y = 0; y < v->height; y += rows) {
    int h = v->height - y < rows ? v->height - y : rows;
    cairo_surface_t *part = band;
    if (h < rows) {
      part = cairo_image_surface_create_for_data(cairo_image_surface_get_data(band), CAIRO_FORMAT_RGB24, v->width,
                                                 h, cairo_image_surface_get_stride(band));
      if (cairo_surface_status(part) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(part);
        break;
      }
    }
    draw_area(v, part, 0, y, v->width, h);
    view_backend_present_area(v, part, 0, y);
    if (part != band) cairo_surface_destroy(part);
  }
  cairo_surface_set_device_offset(band, 0, 0);
  editor_view_give_buffer(band);
}

void editor_view_repaint(EditorView *v) {
  if (!v->skin) return;
  const Skin *s = v->skin;
  v->scale = fit_scale(v);
  if (!view_backend_keeps_picture && v->scale == std::floor(v->scale)) {
    if (v->back_buffer) cairo_surface_destroy(v->back_buffer);
    v->back_buffer = nullptr;
    bool recorded = record_shown(v);
    repaint_bands(v);
    drop_all_kept(v);
    v->dirty = false;
    v->painted = recorded;
    return;
  }
  cairo_surface_t *b = v->back_buffer;
  if (b && (cairo_image_surface_get_width(b) != v->width || cairo_image_surface_get_height(b) != v->height)) {
    cairo_surface_destroy(b);
    b = nullptr;
  }
  if (!b) b = take_buffer(v->width, v->height);
  v->back_buffer = b;
  bool recorded = record_shown(v);
  cairo_t *cr = cairo_create(b);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_scale(cr, v->scale, v->scale);
  editor_render_tab(s, &v->instance, cr, v->current_tab);
  cairo_destroy(cr);
  cairo_surface_flush(b);
  view_backend_present(v);
  drop_all_kept(v);
  v->dirty = false;
  v->painted = recorded;
}

static bool overlaps(const editor_kept_area &k, int x, int y, int w, int h) {
  return k.x < x + w && x < k.x + k.w && k.y < y + h && y < k.y + k.h;
}

// The kept entry of exactly this area, else a free or the least recently
// used one made over to it when its pictures fit the budget; null when not
// kept.
static editor_kept_area *kept_entry(EditorView *v, int x, int y, int w, int h) {
  auto empty = [](const editor_kept_area &k) { return !k.shown && !k.spare; };
  editor_kept_area *pick = nullptr;
  for (editor_kept_area &k : v->kept) {
    if (empty(k)) {
      if (!pick || !empty(*pick)) pick = &k;
    } else if (k.x == x && k.y == y && k.w == w && k.h == h) {
      return &k;
    } else if (!pick || (!empty(*pick) && k.used < pick->used)) {
      pick = &k;
    }
  }
  const long need = 2L * 4 * w * h;  // shown and spare, 4 bytes a pixel
  if (need > EDITOR_KEPT_BYTES) return nullptr;
  drop_kept(v, pick);
  for (editor_kept_area &k : v->kept)
    if (v->kept_bytes + need > EDITOR_KEPT_BYTES) drop_kept(v, &k);
  *pick = editor_kept_area{x, y, w, h, nullptr, nullptr, 0};
  return pick;
}

// Rows first .. last - 1 of `now` that differ from `before` (same size).
static void changed_rows(cairo_surface_t *now, cairo_surface_t *before, int *first, int *last) {
  const int h = cairo_image_surface_get_height(now), stride = cairo_image_surface_get_stride(now);
  const size_t row = (size_t)cairo_image_surface_get_width(now) * 4;
  const unsigned char *a = cairo_image_surface_get_data(now), *b = cairo_image_surface_get_data(before);
  int r0 = 0, r1 = h;
  while (r0 < h && std::memcmp(a + (size_t)r0 * stride, b + (size_t)r0 * stride, row) == 0) ++r0;
  while (r1 > r0 && std::memcmp(a + (size_t)(r1 - 1) * stride, b + (size_t)(r1 - 1) * stride, row) == 0) --r1;
  *first = r0;
  *last = r1;
}

// The area is drawn on a picture of its own size whose device offset puts
// it where it lies in the window, so each pixel comes out as the whole
// repaint draws it. render() paints the whole picture black first.
void editor_view_repaint_area(EditorView *v, int x, int y, int w, int h) {
  if (!v->skin || w <= 0 || h <= 0) return;
  editor_kept_area *k = kept_entry(v, x, y, w, h);
  cairo_surface_t *a = k && k->spare ? k->spare : cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (k && k->spare) {
    k->spare = nullptr;
    v->kept_bytes -= (long)cairo_image_surface_get_stride(a) * h;
  }
  draw_area(v, a, x, y, w, h);
  int r0 = 0, r1 = h;
  bool whole = cairo_surface_status(a) != CAIRO_STATUS_SUCCESS;
  if (!whole && k && k->shown) changed_rows(a, k->shown, &r0, &r1);
  if (r0 < r1) {
    // Other kept areas under the rows copied no longer show what the window does.
    for (editor_kept_area &o : v->kept)
      if (&o != k && (o.shown || o.spare) && overlaps(o, x, y + r0, w, r1 - r0)) drop_kept(v, &o);
    if (r0 == 0 && r1 == h) {
      view_backend_present_area(v, a, x, y);
    } else {
      int stride = cairo_image_surface_get_stride(a);
      cairo_surface_t *rows = cairo_image_surface_create_for_data(cairo_image_surface_get_data(a) + (size_t)r0 * stride,
                                                                  CAIRO_FORMAT_RGB24, w, r1 - r0, stride);
      view_backend_present_area(v, rows, x, y + r0);
      cairo_surface_destroy(rows);
    }
  }
  if (!k || whole) {
    cairo_surface_destroy(a);
    if (k) drop_kept(v, k);
    return;
  }
  // What the window shows there is now `a`; the old picture is the next spare.
  v->kept_bytes += (long)cairo_image_surface_get_stride(a) * h;
  k->spare = k->shown;
  k->shown = a;
  k->used = ++v->area_clock;
}
