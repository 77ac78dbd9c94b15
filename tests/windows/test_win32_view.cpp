// The editor view of the Windows module under Wine and a real X server:
// attached to a top-level test window, driven by real mouse input through
// SendInput, edits recorded by a component handler of the test, the window's
// pixels compared with the module's own snapshot of the same tab, or, at
// other window sizes, with the renderer of the shell compiled into this test
// drawing the same state at the view's scale.
//   test_win32_view MODULE SKIN_DIR OUT_DIR     exit status 0 when all holds
#include <windows.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/render.h"
#include "vst3/vst3_plugin.h"
#include "editor/skin.h"
#include "engine/params.h"
#include "platform/vst3/vst3_host.h"
#include "tests/picture_pixels.h"
#include "tests/windows/win32_test_host.h"

extern "C" vst3_plugin_factory *GetPluginFactory(void);

namespace {

using namespace vst3_host;
using namespace win32_test;

typedef int (*snapshot_fn)(void *plugin, int tab, const char *path);

int failures = 0;
void check(bool ok, const char *what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
  failures += !ok;
}

// --- a component handler that records every call ----------------------------------
struct edit {
  char kind;  // 'b'egin, 'p'erform, 'e'nd
  vst3_param_id id;
  double value;
};
// A menu the recorder's IComponentHandler3 made: parameter, pop-up point,
// released.
struct menu_record {
  vst3_plug_view *view;
  vst3_param_id id;
  int x, y;
  bool released;
};
struct recorder {
  const vst3_component_handler_vtbl *vtbl;
  std::vector<edit> edits;
  const vst3_component_handler3_vtbl *vtbl3;
  bool offers_menu;
  int handler3_refs;
  std::vector<menu_record> menus;
};
recorder *recorder_of3(void *self) { return (recorder *)((char *)self - offsetof(recorder, vtbl3)); }
vst3_result VST3_CALL rec_query(void *self, const char *iid, void **obj) {
  recorder *r = (recorder *)self;
  *obj = nullptr;
  if (!r->offers_menu || !vst3_iid_equal(iid, VST3_IID_COMPONENT_HANDLER3)) return VST3_NO_INTERFACE;
  ++r->handler3_refs;
  *obj = &r->vtbl3;
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL rec_begin(void *self, vst3_param_id id) {
  ((recorder *)self)->edits.push_back({'b', id, 0});
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL rec_perform(void *self, vst3_param_id id, double value) {
  ((recorder *)self)->edits.push_back({'p', id, value});
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL rec_end(void *self, vst3_param_id id) {
  ((recorder *)self)->edits.push_back({'e', id, 0});
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL rec_restart(void *, int32_t) { return VST3_RESULT_OK; }
const vst3_component_handler_vtbl recorder_vtbl = {rec_query, fixed_ref, fixed_ref, rec_begin,
                                                    rec_perform, rec_end,  rec_restart};

struct host_menu {
  const vst3_context_menu_vtbl *vtbl;
  recorder *owner;
  size_t index;
};
uint32_t VST3_CALL menu_release(void *self) {
  host_menu *m = (host_menu *)self;
  m->owner->menus[m->index].released = true;
  delete m;
  return 0;
}
int32_t VST3_CALL menu_count(void *) { return 0; }
vst3_result VST3_CALL menu_get(void *, int32_t, vst3_context_menu_item *, vst3_context_menu_target **) {
  return VST3_RESULT_FALSE;
}
vst3_result VST3_CALL menu_change(void *, const vst3_context_menu_item *, vst3_context_menu_target *) {
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL menu_popup(void *self, int32_t x, int32_t y) {
  host_menu *m = (host_menu *)self;
  m->owner->menus[m->index].x = x;
  m->owner->menus[m->index].y = y;
  return VST3_RESULT_OK;
}
const vst3_context_menu_vtbl menu_vtbl = {no_query, fixed_ref, menu_release, menu_count, menu_get,
                                          menu_change, menu_change, menu_popup};
uint32_t VST3_CALL rec3_release(void *self) { return (uint32_t)--recorder_of3(self)->handler3_refs; }
vst3_context_menu *VST3_CALL rec3_create_menu(void *self, vst3_plug_view *view, const vst3_param_id *id) {
  recorder *r = recorder_of3(self);
  r->menus.push_back({view, id ? *id : ~0u, -1, -1, false});
  return (vst3_context_menu *)new host_menu{&menu_vtbl, r, r->menus.size() - 1};
}
const vst3_component_handler3_vtbl recorder3_vtbl = {no_query, fixed_ref, rec3_release, rec3_create_menu};

// Pixels of the module's snapshot of `tab`, or nothing.
std::vector<uint32_t> snapshot_pixels(snapshot_fn snapshot, void *plugin, int tab, const std::string &path, int w, int h) {
  int pw = 0, ph = 0;
  std::vector<uint32_t> px;
  if (snapshot(plugin, tab, path.c_str()) == 1) px = png_pixels(path, &pw, &ph);
  if (pw != w || ph != h) px.clear();
  return px;
}

// `tab` drawn at `scale` into a black w x h picture, as the view draws it, by
// a plug-in object of the shell compiled into this test that holds the state
// of `inst`.
std::vector<uint32_t> reference(const Skin *skin, instance &inst, int tab, double scale, int w, int h) {
  vst3_plugin_factory *f = GetPluginFactory();
  vst3_class_info info;
  f->vtbl->get_class_info(f, 0, &info);
  void *obj = nullptr;
  std::vector<uint32_t> px;
  if (f->vtbl->create_instance(f, (const char *)info.cid, vst3_iid_ptr(VST3_IID_COMPONENT), &obj) != VST3_RESULT_OK)
    return px;
  vst3_component *local = (vst3_component *)obj;
  stream chunk(inst.state());
  if (local->vtbl->set_state(local, (vst3_bstream *)&chunk) == VST3_RESULT_OK) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    editor_plugin face = vst3_editor_face((zvk_vst3_plugin *)local);
    editor_render_tab(skin, &face, cr, tab);
    cairo_destroy(cr);
    px = image_pixels(s);
    cairo_surface_destroy(s);
  }
  local->vtbl->release(local);
  return px;
}

// Pixels of columns x0..x1 and rows y0..y1 of a w-wide picture that are not black.
long lit(const std::vector<uint32_t> &px, int w, int x0, int y0, int x1, int y1) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += px[(size_t)y * w + x] != 0;
  return n;
}

// First hit area of `tab` bound to a settable row whose mode fits and whose
// row is of `kind` (any kind for 0).
const SkinWidget *find_area(const Skin *skin, int tab, int mode, uint32_t kind) {
  for (int i = 0; i < skin->widget_count; ++i) {
    const SkinWidget &w = skin->widgets[i];
    if (w.kind != WIDGET_HIT || w.tab != tab || w.mode != mode || w.cond_count || w.param < 0 || w.param >= PARAM_COUNT)
      continue;
    const host_param &p = host_params[w.param];
    if (p.momentary || p.from_on_key || p.hidden >= 0) continue;
    if (kind && engine_params[w.param].kind != kind) continue;
    return &w;
  }
  return nullptr;
}

// The edits recorded since `from`, as a text such as "b p p e".
std::string kinds(const recorder &r, size_t from, vst3_param_id id) {
  std::string s;
  for (size_t i = from; i < r.edits.size(); ++i) {
    if (!s.empty()) s += ' ';
    s += r.edits[i].id == id ? r.edits[i].kind : '?';
  }
  return s;
}

// The values performed since `from`, printed.
std::vector<double> performed(const recorder &r, size_t from) {
  std::vector<double> v;
  std::printf("  performed:");
  for (size_t i = from; i < r.edits.size(); ++i)
    if (r.edits[i].kind == 'p') {
      v.push_back(r.edits[i].value);
      std::printf(" %g", r.edits[i].value);
    }
  std::printf("\n");
  return v;
}

bool values_are(const std::vector<double> &got, const std::vector<double> &want) {
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::fabs(got[i] - want[i]) > 1e-9) return false;
  return true;
}

// As a host does: the values performed since `from` reach the processor.
void apply(instance &inst, const recorder &r, size_t from) {
  block b;
  for (size_t i = from; i < r.edits.size(); ++i)
    if (r.edits[i].kind == 'p') b.in_changes.add(r.edits[i].id, r.edits[i].value);
  b.run(inst, nullptr, nullptr, nullptr, nullptr, 0);
}

// One wheel notch over client point (x, y), whose edit then reaches the
// processor as with a running host.
void notch(instance &inst, const recorder &r, HWND hwnd, int x, int y, bool up) {
  size_t from = r.edits.size();
  wheel(hwnd, x, y, up);
  apply(inst, r, from);
}

// Host automation of one row.
void automate(instance &inst, vst3_param_id id, double value) {
  block b;
  b.in_changes.add(id, value);
  b.run(inst, nullptr, nullptr, nullptr, nullptr, 0);
}

// From `start`, three notches (up, up, down) over the centre of hit area
// `area`: the values performed when they were three whole edits of its row,
// else nothing.
std::vector<double> wheel_up_up_down(instance &inst, const recorder &rec, HWND hwnd, const SkinWidget *area,
                                     double start) {
  vst3_param_id id = (vst3_param_id)area->param;
  int x = area->x + area->w / 2, y = area->y + area->h / 2 + HEADER_HEIGHT;
  automate(inst, id, start);
  size_t mark = rec.edits.size();
  notch(inst, rec, hwnd, x, y, true);
  notch(inst, rec, hwnd, x, y, true);
  notch(inst, rec, hwnd, x, y, false);
  std::string seq = kinds(rec, mark, id);
  std::printf("wheel on %s: %s\n", host_params[id].key, seq.c_str());
  if (seq != "b p e b p e b p e") return {};
  return performed(rec, mark);
}

// A frame that answers resizeView as the stock host does: nothing to do for
// the size getSize gives, else its window, then onSize; or, with `refuse`,
// declines and changes nothing.
struct resizing_frame {
  const vst3_plug_frame_vtbl *vtbl;
  HWND parent;
  int requests;
  bool refuse;
  vst3_view_rect last;
};
vst3_result VST3_CALL frame_resize(void *self, vst3_plug_view *view, vst3_view_rect *r) {
  resizing_frame *f = (resizing_frame *)self;
  ++f->requests;
  f->last = *r;
  if (f->refuse) return VST3_RESULT_FALSE;
  vst3_view_rect now = {};
  view->vtbl->get_size(view, &now);
  if (now.right - now.left == r->right - r->left && now.bottom - now.top == r->bottom - r->top) return VST3_RESULT_OK;
  SetWindowPos(f->parent, nullptr, 0, 0, r->right - r->left, r->bottom - r->top,
               SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
  return view->vtbl->on_size(view, r);
}
const vst3_plug_frame_vtbl resizing_frame_vtbl = {no_query, fixed_ref, fixed_ref, frame_resize};

typedef int (*scaled_snapshot_fn)(void *plugin, int tab, const char *path, double scale);

// Sets the host's content scale of `view`.
bool set_scale(vst3_plug_view *view, double factor) {
  void *obj = nullptr;
  if (view->vtbl->query_interface(view, vst3_iid_ptr(VST3_IID_PLUG_VIEW_CONTENT_SCALE), &obj) != VST3_RESULT_OK)
    return false;
  auto *cs = (vst3_plug_view_content_scale *)obj;
  bool ok = cs->vtbl->set_content_scale_factor(cs, (float)factor) == VST3_RESULT_OK;
  cs->vtbl->release(cs);
  return ok;
}

// A new view of `inst` opened as the stock host opens one: getSize, its
// window made at that size, the content scale (none for 0), setFrame,
// attached.
struct opened {
  vst3_plug_view *view;
  HWND parent, child;
};
opened open_as_stock_host(instance &inst, resizing_frame *frame, double factor) {
  opened o = {inst.ctrl->vtbl->create_view(inst.ctrl, "editor"), nullptr, nullptr};
  if (!o.view) return o;
  vst3_view_rect r = {};
  o.view->vtbl->get_size(o.view, &r);
  o.parent = frame->parent = host_window(r.right - r.left, r.bottom - r.top);
  if (factor > 0) set_scale(o.view, factor);
  o.view->vtbl->set_frame(o.view, (vst3_plug_frame *)frame);
  if (o.view->vtbl->attached(o.view, o.parent, "HWND") == VST3_RESULT_OK) o.child = GetWindow(o.parent, GW_CHILD);
  pump(300);
  return o;
}
void close_view(opened &o) {
  o.view->vtbl->removed(o.view);
  o.view->vtbl->release(o.view);
  DestroyWindow(o.parent);
  pump(50);
}

// The client size of `hwnd` is w x h.
bool client_is(HWND hwnd, int w, int h) {
  RECT r = {};
  return GetClientRect(hwnd, &r) && r.right == w && r.bottom == h;
}

// WM_DPICHANGED as the system sends it to a top-level window: the DPI twice
// and the suggested window rectangle.
void send_dpi_changed(HWND hwnd, int dpi) {
  RECT suggested = {0, 0, 100, 100};
  SendMessageW(hwnd, 0x02E0, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
  pump(200);
}

// As a host resizes its editor: its own window first, then the view.
void resize(HWND parent, vst3_plug_view *view, int w, int h) {
  SetWindowPos(parent, nullptr, 0, 0, w, h, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
  vst3_view_rect r = {0, 0, w, h};
  view->vtbl->on_size(view, &r);
  pump(300);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: test_win32_view MODULE SKIN_DIR OUT_DIR\n");
    return 2;
  }
  const std::string out_dir = argv[3];
  // The static cairo linked into this program has no DllMain: one image
  // surface sets up its global locks before the skin's font faces use them
  // (as the module's DllMain does).
  cairo_surface_destroy(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  Skin *skin = skin_load_folder(argv[2]);
  if (!skin) {
    std::fprintf(stderr, "FAIL: skin does not load\n");
    return 1;
  }
  const SkinWidget *knob = find_area(skin, 0, MODE_DRAG, PARAM_CONTINUOUS);
  const SkinWidget *toggle = find_area(skin, 0, MODE_CLICK, PARAM_SWITCH);
  const SkinWidget *list = find_area(skin, 1, MODE_RADIO, PARAM_LIST);
  check(knob && toggle && list && skin->tab_count > 2, "skin has a knob and a toggle on tab 0, a list on tab 1");
  if (failures) return 1;
  const int W = skin->width, H = skin->height + HEADER_HEIGHT;

  module m(argv[1]);
  snapshot_fn snapshot = m.factory ? (snapshot_fn)module_loader::symbol(m.handle, "zvk_vst3_snapshot") : nullptr;
  check(snapshot != nullptr, "module loads");
  if (failures) return 1;
  recorder rec{&recorder_vtbl, {}, &recorder3_vtbl, true, 0, {}};
  {
    instance inst(m);
    inst.ctrl->vtbl->set_component_handler(inst.ctrl, (vst3_component_handler *)&rec);
    check(inst.setup(44100, 512) == VST3_RESULT_OK && inst.activate(true) == VST3_RESULT_OK &&
              inst.processing(true) == VST3_RESULT_OK,
          "instance active");
    vst3_plug_view *view = inst.ctrl->vtbl->create_view(inst.ctrl, "editor");
    check(view != nullptr, "createView gives a view");
    if (!view) return 1;
    check(view->vtbl->is_platform_type_supported(view, "HWND") == VST3_RESULT_TRUE, "HWND supported");
    check(view->vtbl->is_platform_type_supported(view, "X11EmbedWindowID") == VST3_RESULT_FALSE,
          "X11EmbedWindowID not supported");
    check(view->vtbl->on_wheel(view, 1.0f) == VST3_RESULT_FALSE, "onWheel of the host declined");

    // Sizing before attached: the whole picture; any width from a quarter of
    // the skin's, the height following the picture's aspect.
    vst3_view_rect r = {};
    check(view->vtbl->get_size(view, &r) == VST3_RESULT_OK && r.left == 0 && r.top == 0 && r.right == W &&
              r.bottom == H,
          "getSize: the skin with its header");
    check(view->vtbl->can_resize(view) == VST3_RESULT_TRUE, "canResize");
    const struct {
      int width, want_w;
    } constraints[] = {{100, W / 4}, {W / 2, W / 2}, {W + W / 2, W + W / 2}};
    bool constrained = true;
    for (const auto &c : constraints) {
      vst3_view_rect q = {10, 20, 10 + c.width, 20 + 7};
      constrained &= view->vtbl->check_size_constraint(view, &q) == VST3_RESULT_OK && q.left == 10 && q.top == 20 &&
                     q.right - q.left == c.want_w && q.bottom - q.top == (int)std::lround((double)H * c.want_w / W);
    }
    check(constrained, "checkSizeConstraint keeps the aspect and a quarter of the width");

    HWND parent = host_window(W, H);
    check(parent != nullptr, "host window");
    check(view->vtbl->attached(view, parent, "HWND") == VST3_RESULT_OK, "attached");
    check(view->vtbl->attached(view, parent, "HWND") == VST3_RESULT_FALSE, "attached twice refused");
    HWND child = GetWindow(parent, GW_CHILD);
    wchar_t cls[80] = {};
    GetClassNameW(child, cls, 80);
    check(child && std::wcsncmp(cls, L"ZvkVst3View_", 12) == 0, "child window of the module's class");
    pump(300);

    long diff = differing_pixels(grab(child, W, H), snapshot_pixels(snapshot, inst.comp, 0, out_dir + "/view_tab0.png", W, H));
    std::printf("tab 0: %ld pixels differ from the snapshot\n", diff);
    check(diff == 0, "window shows the snapshot of tab 0");

    // Knob: press, drag 60 pixels up, release.
    vst3_param_id k = (vst3_param_id)knob->param;
    double k0 = inst.get(k);
    size_t mark = rec.edits.size();
    int kx = knob->x + knob->w / 2, ky = knob->y + knob->h / 2 + HEADER_HEIGHT;
    mouse(child, kx, ky);
    mouse(child, kx, ky, MOUSEEVENTF_LEFTDOWN);
    for (int dy = 10; dy <= 60; dy += 10) mouse(child, kx, ky - dy);
    mouse(child, kx, ky - 60, MOUSEEVENTF_LEFTUP);
    apply(inst, rec, mark);
    std::string seq = kinds(rec, mark, k);
    std::printf("knob %s: %s, %g -> %g\n", host_params[k].key, seq.c_str(), k0, inst.get(k));
    check(seq.size() >= 5 && seq.front() == 'b' && seq.back() == 'e' && seq.find('?') == std::string::npos &&
              seq.find('b', 1) == std::string::npos && seq.find('e') == seq.size() - 1,
          "knob drag: begin, performs, end");
    check(rec.edits.size() > mark + 1 && rec.edits[rec.edits.size() - 2].value > k0 && inst.get(k) > k0,
          "knob drag up raises the value");

    // Wheel over the knob: 0.01 a notch, each notch a whole edit.
    check(values_are(wheel_up_up_down(inst, rec, child, knob, 0.2), {0.21, 0.22, 0.21}),
          "wheel on the knob: up, up, down by 0.01");
    check(std::fabs(inst.get(k) - 0.21) < 1e-9, "the host applied the wheel edits");

    // Toggle: one click flips it once; a double click flips it once more; the
    // wheel does nothing on it.
    vst3_param_id t = (vst3_param_id)toggle->param;
    int tx = toggle->x + toggle->w / 2, ty = toggle->y + toggle->h / 2 + HEADER_HEIGHT;
    double t0 = inst.get(t);
    mark = rec.edits.size();
    click(child, tx, ty);
    apply(inst, rec, mark);
    pump(600);  // past the double-click time
    check(kinds(rec, mark, t) == "b p e" && rec.edits.back().kind == 'e' && rec.edits[mark + 1].value != t0,
          "toggle click: one begin, perform, end with the other value");
    double t1 = inst.get(t);
    check(t1 != t0, "the host applied the toggle");
    mark = rec.edits.size();
    click(child, tx, ty);
    click(child, tx, ty);
    apply(inst, rec, mark);
    seq = kinds(rec, mark, t);
    std::printf("double click on %s: %s\n", host_params[t].key, seq.c_str());
    check(seq == "b p e" && rec.edits[mark + 1].value != t1 && inst.get(t) != t1 && inst.get(t) == t0,
          "double click toggles once");
    pump(300);
    mark = rec.edits.size();
    wheel(child, tx, ty, true);
    check(rec.edits.size() == mark, "wheel on a switch does nothing");

    // Shift drag: 60 pixels up from 0.2 at a tenth of the rate; Shift let go
    // mid-drag carries on from there at the whole rate. Wine forgets a Shift
    // sent with SendInput once the X pointer it moved reports back, so Shift
    // goes down again right before each mouse input that should carry it.
    automate(inst, k, 0.2);
    pump(600);
    mark = rec.edits.size();
    mouse(child, kx, ky);
    key(VK_SHIFT, true);
    mouse(child, kx, ky, MOUSEEVENTF_LEFTDOWN);
    key(VK_SHIFT, true);
    mouse(child, kx, ky - 60);
    key(VK_SHIFT, false);
    mouse(child, kx, ky - 90);
    mouse(child, kx, ky - 90, MOUSEEVENTF_LEFTUP);
    seq = kinds(rec, mark, k);
    std::printf("Shift drag: %s\n", seq.c_str());
    std::vector<double> fine = performed(rec, mark);
    check(seq == "b p p p p e" && values_are(fine, {0.2, 0.22, 0.32, 0.32}),
          "Shift drag: a tenth of the rate, no jump when Shift goes");
    // Shift wheel: a tenth of a notch, up then down.
    automate(inst, k, 0.2);
    mark = rec.edits.size();
    mouse(child, kx, ky);
    for (bool up : {true, false}) {
      size_t from = rec.edits.size();
      key(VK_SHIFT, true);
      mouse(child, kx, ky, MOUSEEVENTF_WHEEL, up ? (DWORD)WHEEL_DELTA : (DWORD)-WHEEL_DELTA);
      apply(inst, rec, from);
    }
    key(VK_SHIFT, false);
    seq = kinds(rec, mark, k);
    check(seq == "b p e b p e" && values_are(performed(rec, mark), {0.201, 0.2}),
          "Shift wheel on the knob: a tenth of a notch");

    // Reset to the default: a double click (the first press a drag that did
    // not move), and Ctrl-click, each the default as one edit.
    const double k_default = host_params[k].default_value;
    for (double from : {0.0, 0.4, 1.0}) {
      automate(inst, k, from);
      pump(600);
      mark = rec.edits.size();
      click(child, kx, ky);
      click(child, kx, ky);
      seq = kinds(rec, mark, k);
      std::printf("double click on the knob from %g: %s\n", from, seq.c_str());
      check(seq == "b p p e b p e" && values_are(performed(rec, mark), {from, from, k_default}),
            "double click on the knob: the default as one edit");
      automate(inst, k, from);
      pump(600);
      mark = rec.edits.size();
      key(VK_CONTROL, true);
      click(child, kx, ky);
      key(VK_CONTROL, false);
      check(kinds(rec, mark, k) == "b p e" && values_are(performed(rec, mark), {k_default}),
            "Ctrl-click on the knob: the default as one edit");
    }

    // Right-click: the host's menu for the row under the pointer, popped up
    // there and released; a host without one is not asked.
    pump(600);
    mouse(child, kx, ky, MOUSEEVENTF_RIGHTDOWN);
    mouse(child, kx, ky, MOUSEEVENTF_RIGHTUP);
    bool asked = rec.menus.size() == 1 && rec.menus[0].view == view && rec.menus[0].id == k &&
                 rec.menus[0].x == kx && rec.menus[0].y == ky && rec.menus[0].released && rec.handler3_refs == 0;
    std::printf("menus asked: %zu\n", rec.menus.size());
    check(asked, "right-click asks the host's menu for the knob at the pointer");
    rec.offers_menu = false;
    mouse(child, kx, ky, MOUSEEVENTF_RIGHTDOWN);
    mouse(child, kx, ky, MOUSEEVENTF_RIGHTUP);
    check(rec.menus.size() == 1, "a host without menus: nothing");
    rec.offers_menu = true;
    mouse(child, tx, HEADER_HEIGHT / 2, MOUSEEVENTF_RIGHTDOWN);
    mouse(child, tx, HEADER_HEIGHT / 2, MOUSEEVENTF_RIGHTUP);
    check(rec.menus.size() == 1, "right-click on the header: nothing");

    // Tab change through the header; the window then shows that tab.
    int tab = 1;
    click(child, (int)((tab + 0.5) * W / skin->tab_count), HEADER_HEIGHT / 2);
    pump(300);
    diff = differing_pixels(grab(child, W, H), snapshot_pixels(snapshot, inst.comp, tab, out_dir + "/view_tab1.png", W, H));
    std::printf("tab %d after the click: %ld pixels differ from the snapshot\n", tab, diff);
    check(diff == 0, "header click shows tab 1");

    // Wheel over a list area: a whole step a notch, limited to the range.
    double step = 1.0 / (host_params[list->param].steps - 1), top = std::fmin(2 * step, 1.0);
    check(values_are(wheel_up_up_down(inst, rec, child, list, 0.0), {step, top, top - step}),
          "wheel on a list: one step a notch");
    pump(300);

    // A repaint through WM_PAINT alone gives the same picture.
    InvalidateRect(child, nullptr, FALSE);
    UpdateWindow(child);
    diff = differing_pixels(grab(child, W, H), snapshot_pixels(snapshot, inst.comp, tab, out_dir + "/view_tab1_paint.png", W, H));
    check(diff == 0, "WM_PAINT output equals the snapshot");

    // Half size: the child window follows, the picture at scale 0.5 with a
    // black band below it.
    const int HW = W / 2, HH = H / 2 + 64;
    resize(parent, view, HW, HH);
    RECT cr = {};
    GetClientRect(child, &cr);
    check(cr.right == HW && cr.bottom == HH, "onSize resizes the child window");
    check(view->vtbl->get_size(view, &r) == VST3_RESULT_OK && r.right == HW && r.bottom == HH, "getSize after onSize");
    std::vector<uint32_t> shot = grab(child, HW, HH);
    diff = differing_pixels(shot, reference(skin, inst, tab, 0.5, HW, HH));
    std::printf("%dx%d: %ld pixels differ from the picture at scale 0.5\n", HW, HH, diff);
    check(diff == 0 && lit(shot, HW, 0, H / 2, HW, HH) == 0 && lit(shot, HW, 0, 0, HW, H / 2) > 0,
          "half size: the picture at scale 0.5 above a black band");

    // Input at scale 0.5: a header click at half the position, and 75 window
    // pixels of drag are 150 skin pixels.
    click(child, (int)(0.5 * W / skin->tab_count) / 2, HEADER_HEIGHT / 4);
    pump(300);
    diff = differing_pixels(grab(child, HW, HH), reference(skin, inst, 0, 0.5, HW, HH));
    check(diff == 0, "header click at scale 0.5 shows tab 0");
    automate(inst, k, 0.2);
    mark = rec.edits.size();
    mouse(child, kx / 2, ky / 2);
    mouse(child, kx / 2, ky / 2, MOUSEEVENTF_LEFTDOWN);
    mouse(child, kx / 2, ky / 2 - 75);
    mouse(child, kx / 2, ky / 2 - 75, MOUSEEVENTF_LEFTUP);
    seq = kinds(rec, mark, k);
    std::printf("drag at scale 0.5: %s\n", seq.c_str());
    check(seq == "b p p p e" && values_are(performed(rec, mark), {0.2, 0.7, 0.7}), "drag at scale 0.5: 75 pixels give 0.5");
    apply(inst, rec, mark);
    pump(300);

    // Wider than the picture: scale 1 with a black strip on the right.
    resize(parent, view, W + 320, H);
    shot = grab(child, W + 320, H);
    std::vector<uint32_t> snap = snapshot_pixels(snapshot, inst.comp, 0, out_dir + "/view_wide.png", W, H);
    long left = snap.empty() ? -1 : 0;
    for (int y = 0; y < H && !snap.empty(); ++y)
      for (int x = 0; x < W; ++x) left += shot[(size_t)y * (W + 320) + x] != snap[(size_t)y * W + x];
    std::printf("%dx%d: %ld pixels of the picture differ from the snapshot\n", W + 320, H, left);
    check(left == 0 && lit(shot, W + 320, W, 0, W + 320, H) == 0, "wider window: the snapshot and a black strip");

    // Larger: the whole picture at scale 1.25.
    resize(parent, view, W * 5 / 4, H * 5 / 4);
    diff = differing_pixels(grab(child, W * 5 / 4, H * 5 / 4), reference(skin, inst, 0, 1.25, W * 5 / 4, H * 5 / 4));
    std::printf("%dx%d: %ld pixels differ from the picture at scale 1.25\n", W * 5 / 4, H * 5 / 4, diff);
    check(diff == 0, "larger window: the picture at scale 1.25");

    // An empty window draws nothing and survives; then back to the original size.
    resize(parent, view, 0, 0);
    GetClientRect(child, &cr);
    check(cr.right == 0 && cr.bottom == 0 && view->vtbl->get_size(view, &r) == VST3_RESULT_OK && r.right == 0 &&
              r.bottom == 0,
          "onSize to an empty rectangle");
    resize(parent, view, W, H);
    diff = differing_pixels(grab(child, W, H), snapshot_pixels(snapshot, inst.comp, 0, out_dir + "/view_back.png", W, H));
    check(diff == 0, "back at the skin's size: the snapshot");

    // The host's content scale: resizeView asked of the frame, the window
    // shows the module's snapshot at that scale, a header click lands on the
    // scaled tab.
    {
      auto scaled = (scaled_snapshot_fn)module_loader::symbol(m.handle, "zvk_vst3_snapshot_scaled");
      void *obj = nullptr;
      check(scaled && view->vtbl->query_interface(view, vst3_iid_ptr(VST3_IID_PLUG_VIEW_CONTENT_SCALE), &obj) ==
                          VST3_RESULT_OK,
            "content scale interface and scaled snapshot");
      auto *cs = (vst3_plug_view_content_scale *)obj;
      resizing_frame frame = {&resizing_frame_vtbl, parent, 0, false, {}};
      view->vtbl->set_frame(view, (vst3_plug_frame *)&frame);
      const int tab_w = W / skin->tab_count;
      for (double f : {1.5, 2.0, 1.0}) {
        if (!cs || !scaled) break;
        int sw = (int)std::lround(W * f), sh = (int)std::lround(H * f);
        char what[96];
        std::snprintf(what, sizeof what, "content scale %.1f: %d x %d", f, sw, sh);
        check(cs->vtbl->set_content_scale_factor(cs, (float)f) == VST3_RESULT_OK && frame.requests > 0 &&
                  view->vtbl->get_size(view, &r) == VST3_RESULT_OK && r.right == sw && r.bottom == sh,
              what);
        pump(300);
        std::string png = out_dir + "/view_scaled.png";
        int pw = 0, ph = 0;
        std::vector<uint32_t> want;
        if (scaled(inst.comp, 0, png.c_str(), f) == 1) want = png_pixels(png, &pw, &ph);
        diff = differing_pixels(grab(child, sw, sh), want);
        std::printf("scale %.1f: %ld pixels differ from the scaled snapshot\n", f, diff);
        check(diff == 0 && pw == sw && ph == sh, "the window shows the scaled snapshot");
        click(child, (int)((tab_w + tab_w / 2) * f), (int)(20 * f));
        pump(200);
        want.clear();
        if (scaled(inst.comp, 1, png.c_str(), f) == 1) want = png_pixels(png, &pw, &ph);
        check(differing_pixels(grab(child, sw, sh), want) == 0, "a header click at the scaled place shows tab 1");
        click(child, (int)(tab_w / 2 * f), (int)(20 * f));
        pump(200);
      }
      view->vtbl->set_frame(view, nullptr);
      if (cs) cs->vtbl->release(cs);
    }

    check(view->vtbl->removed(view) == VST3_RESULT_OK && !IsWindow(child), "removed destroys the window");
    DestroyWindow(parent);

    // The host destroys its window before removed(): the child, its timer and
    // its picture go at once, and the view can be attached to a new window
    // without removed() in between; removed() twice afterwards is harmless.
    for (int round = 0; round < 2; ++round) {
      HWND frame = host_window(W, H);
      check(view->vtbl->attached(view, frame, "HWND") == VST3_RESULT_OK, "attached to a new frame");
      pump(300);
      HWND kid = GetWindow(frame, GW_CHILD);
      size_t shown = heap_bytes_in_use();
      DestroyWindow(frame);
      pump(100);
      size_t gone = heap_bytes_in_use();
      std::printf("frame destroyed first: %zu bytes freed (picture %d bytes)\n", shown - gone, W * H * 4);
      check(!IsWindow(kid) && shown > gone && shown - gone >= (size_t)W * H * 4, "the picture goes with the window");
    }
    check(view->vtbl->removed(view) == VST3_RESULT_OK && view->vtbl->removed(view) == VST3_RESULT_OK,
          "removed twice after the frame went");
    HWND last = host_window(W, H);
    check(view->vtbl->attached(view, last, "HWND") == VST3_RESULT_OK, "attached after all that");
    pump(200);
    HWND kid = GetWindow(last, GW_CHILD);
    diff = differing_pixels(grab(kid, W, H), snapshot_pixels(snapshot, inst.comp, 0, out_dir + "/view_again.png", W, H));
    check(diff == 0, "and paints the snapshot");
    DestroyWindow(last);
    pump(50);
    check(view->vtbl->release(view) == 0, "last view reference released without removed()");

    // The stock host's order: content scale 1.5 before setFrame and attached,
    // into a window made at the unscaled size. The view asks resizeView for
    // the scaled size within attached; a frame that accepts grows its window
    // and the view shows the 1.5 snapshot, one that refuses gets the picture
    // scaled into the window it made.
    auto scaled = (scaled_snapshot_fn)module_loader::symbol(m.handle, "zvk_vst3_snapshot_scaled");
    const int SW = (int)std::lround(W * 1.5), SH = (int)std::lround(H * 1.5);
    auto scaled_pixels = [&](double f, int w, int h) {
      std::string png = out_dir + "/view_stock.png";
      int pw = 0, ph = 0;
      std::vector<uint32_t> px;
      if (scaled && scaled(inst.comp, 0, png.c_str(), f) == 1) px = png_pixels(png, &pw, &ph);
      if (pw != w || ph != h) px.clear();
      return px;
    };
    for (bool refuse : {false, true}) {
      resizing_frame frame = {&resizing_frame_vtbl, nullptr, 0, refuse, {}};
      opened o = open_as_stock_host(inst, &frame, 1.5);
      if (!o.child) {
        check(false, "stock order: attached");
        break;
      }
      int w = refuse ? W : SW, h = refuse ? H : SH;
      std::printf("stock order, frame %s: %d resizeView (%d x %d)\n", refuse ? "refuses" : "accepts", frame.requests,
                  frame.last.right - frame.last.left, frame.last.bottom - frame.last.top);
      check(frame.requests == 1 && frame.last.right - frame.last.left == SW && frame.last.bottom - frame.last.top == SH,
            "stock order: resizeView with the 1.5 size within attached");
      check(client_is(o.parent, w, h) && client_is(o.child, w, h) &&
                o.view->vtbl->get_size(o.view, &r) == VST3_RESULT_OK && r.right == w && r.bottom == h,
            refuse ? "frame refuses: the view takes the host's window size" : "frame accepts: both windows at 1.5");
      diff = differing_pixels(grab(o.child, w, h), scaled_pixels(refuse ? 1.0 : 1.5, w, h));
      std::printf("  %ld pixels differ from the snapshot at %.1f\n", diff, refuse ? 1.0 : 1.5);
      check(diff == 0, refuse ? "the picture scaled into the host's window" : "the 1.5 snapshot");
      close_view(o);
    }

    // DPI changes the host reports only through the windows: WM_DPICHANGED
    // to the view's window or to the top-level around it scales the view as
    // a content scale would (DPI / 96), WM_DPICHANGED_AFTERPARENT with the
    // window's own DPI; once the host sets a content scale, that wins.
    {
      resizing_frame frame = {&resizing_frame_vtbl, nullptr, 0, false, {}};
      opened o = open_as_stock_host(inst, &frame, 0);
      check(o.child && frame.requests == 0, "opened at scale 1: nothing asked");
      auto asked = [&](int requests, int w, int h) {
        return frame.requests == requests && frame.last.right - frame.last.left == w &&
               frame.last.bottom - frame.last.top == h && client_is(o.parent, w, h) && client_is(o.child, w, h);
      };
      if (o.child) {
        send_dpi_changed(o.child, 144);
        check(asked(1, SW, SH), "WM_DPICHANGED 144 to the view's window: resizeView with the 1.5 size");
        diff = differing_pixels(grab(o.child, SW, SH), scaled_pixels(1.5, SW, SH));
        std::printf("DPI 144: %ld pixels differ from the snapshot at 1.5\n", diff);
        check(diff == 0, "and the 1.5 snapshot");
        send_dpi_changed(o.child, 144);
        check(frame.requests == 1, "the same DPI again asks nothing");
        send_dpi_changed(o.child, 24);
        check(frame.requests == 1 && client_is(o.child, SW, SH), "a DPI outside the scale range changes nothing");

        typedef UINT(WINAPI * dpi_fn)(HWND);
        auto dpi_for_window = (dpi_fn)(void *)GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
        UINT dpi = dpi_for_window ? dpi_for_window(o.child) : 0;
        SendMessageW(o.child, 0x02E3, 0, 0);
        pump(200);
        std::printf("WM_DPICHANGED_AFTERPARENT: the window's DPI is %u\n", dpi);
        if (dpi == 96) check(asked(2, W, H), "WM_DPICHANGED_AFTERPARENT: the window's 96 DPI, resizeView with scale 1");

        int before = frame.requests;
        send_dpi_changed(o.parent, 144);
        check(asked(before + 1, SW, SH), "WM_DPICHANGED 144 to the parent: resizeView with the 1.5 size");

        check(set_scale(o.view, 1.0) && asked(before + 2, W, H), "the host's content scale 1");
        send_dpi_changed(o.child, 192);
        send_dpi_changed(o.parent, 192);
        check(frame.requests == before + 2 && client_is(o.child, W, H), "after the host's scale, DPI messages do nothing");
      }
      close_view(o);
    }
    inst.ctrl->vtbl->set_component_handler(inst.ctrl, nullptr);
  }
  skin_free(skin);
  if (failures) return 1;
  std::printf("test_win32_view: ok\n");
  return 0;
}
