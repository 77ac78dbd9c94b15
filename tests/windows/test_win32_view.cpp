// The editor view of the Windows module under Wine and a real X server:
// attached to a top-level test window, driven by real mouse input through
// SendInput, edits recorded by a component handler of the test, the window's
// pixels compared with the module's own snapshot of the same tab.
//   test_win32_view MODULE SKIN_DIR OUT_DIR     exit status 0 when all holds
#include <windows.h>

#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/skin.h"
#include "engine/params.h"
#include "platform/vst3/vst3_host.h"

namespace {

using namespace vst3_host;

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
struct recorder {
  const vst3_component_handler_vtbl *vtbl;
  std::vector<edit> edits;
};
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
const vst3_component_handler_vtbl recorder_vtbl = {no_query, fixed_ref, fixed_ref, rec_begin,
                                                    rec_perform, rec_end,  rec_restart};

// --- windows and input ----------------------------------------------------------------
void pump(int ms) {
  DWORD until = GetTickCount() + (DWORD)ms;
  while ((int)(until - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

LRESULT CALLBACK parent_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Moves the pointer to client point (x, y) of `hwnd`, with `flags` (button
// events) sent there.
void mouse(HWND hwnd, int x, int y, DWORD flags = 0) {
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = (LONG)((p.x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
  in.mi.dy = (LONG)((p.y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  SendInput(1, &in, sizeof in);
  pump(40);
}

void click(HWND hwnd, int x, int y) {
  mouse(hwnd, x, y);
  mouse(hwnd, x, y, MOUSEEVENTF_LEFTDOWN);
  mouse(hwnd, x, y, MOUSEEVENTF_LEFTUP);
}

// The window's pixels (0x00RRGGBB), copied from its device context.
std::vector<uint32_t> grab(HWND hwnd, int w, int h) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC screen = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  std::vector<uint32_t> out((size_t)w * h);
  for (size_t i = 0; i < out.size(); ++i) out[i] = ((const uint32_t *)bits)[i] & 0xFFFFFFu;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(hwnd, screen);
  return out;
}

// Pixels of the module's snapshot of `tab`, or nothing.
std::vector<uint32_t> snapshot_pixels(snapshot_fn snapshot, void *plugin, int tab, const std::string &path, int w, int h) {
  std::vector<uint32_t> out;
  if (snapshot(plugin, tab, path.c_str()) != 1) return out;
  cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(s) == w &&
      cairo_image_surface_get_height(s) == h) {
    cairo_surface_flush(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out.push_back(((const uint32_t *)(cairo_image_surface_get_data(s) +
                                          (size_t)y * cairo_image_surface_get_stride(s)))[x] & 0xFFFFFFu);
  }
  cairo_surface_destroy(s);
  return out;
}

long differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size() || a.empty()) return -1;
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// First hit area of tab 0 bound to a settable row whose mode and row kind fit.
const SkinWidget *find_area(const Skin *skin, int mode, bool want_switch) {
  for (int i = 0; i < skin->widget_count; ++i) {
    const SkinWidget &w = skin->widgets[i];
    if (w.kind != WIDGET_HIT || w.tab != 0 || w.mode != mode || w.cond_count || w.param < 0 || w.param >= PARAM_COUNT)
      continue;
    const host_param &p = host_params[w.param];
    if (p.momentary || p.from_on_key || p.hidden >= 0) continue;
    if (want_switch && engine_params[w.param].kind != PARAM_SWITCH) continue;
    if (!want_switch && engine_params[w.param].kind != PARAM_CONTINUOUS) continue;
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

// As a host does: the values performed since `from` reach the processor.
void apply(instance &inst, const recorder &r, size_t from) {
  block b;
  for (size_t i = from; i < r.edits.size(); ++i)
    if (r.edits[i].kind == 'p') b.in_changes.add(r.edits[i].id, r.edits[i].value);
  b.run(inst, nullptr, nullptr, nullptr, nullptr, 0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: test_win32_view MODULE SKIN_DIR OUT_DIR\n");
    return 2;
  }
  const std::string out_dir = argv[3];
  Skin *skin = skin_load_folder(argv[2]);
  if (!skin) {
    std::fprintf(stderr, "FAIL: skin does not load\n");
    return 1;
  }
  const SkinWidget *knob = find_area(skin, MODE_DRAG, false);
  const SkinWidget *toggle = find_area(skin, MODE_CLICK, true);
  check(knob && toggle && skin->tab_count > 2, "skin has a knob, a toggle and three tabs");
  if (failures) return 1;
  const int W = skin->width, H = skin->height + HEADER_HEIGHT;

  module m(argv[1]);
  snapshot_fn snapshot = m.factory ? (snapshot_fn)module_loader::symbol(m.handle, "zvk_vst3_snapshot") : nullptr;
  check(snapshot != nullptr, "module loads");
  if (failures) return 1;
  recorder rec{&recorder_vtbl, {}};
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

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = parent_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TandorTestHost";
    RegisterClassExW(&wc);
    HWND parent = CreateWindowExW(0, L"TandorTestHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, W, H, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    check(parent != nullptr, "host window");
    SetForegroundWindow(parent);
    check(view->vtbl->attached(view, parent, "HWND") == VST3_RESULT_OK, "attached");
    check(view->vtbl->attached(view, parent, "HWND") == VST3_RESULT_FALSE, "attached twice refused");
    HWND child = GetWindow(parent, GW_CHILD);
    wchar_t cls[80] = {};
    GetClassNameW(child, cls, 80);
    check(child && std::wcsncmp(cls, L"ZvkVst3View_", 12) == 0, "child window of the module's class");
    pump(300);

    long diff = differing(grab(child, W, H), snapshot_pixels(snapshot, inst.comp, 0, out_dir + "/view_tab0.png", W, H));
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

    // Toggle: one click flips it once; a double click flips it once more.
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

    // Tab change through the header; the window then shows that tab.
    int tab = 2;
    click(child, (int)((tab + 0.5) * W / skin->tab_count), HEADER_HEIGHT / 2);
    pump(300);
    diff = differing(grab(child, W, H), snapshot_pixels(snapshot, inst.comp, tab, out_dir + "/view_tab2.png", W, H));
    std::printf("tab %d after the click: %ld pixels differ from the snapshot\n", tab, diff);
    check(diff == 0, "header click shows tab 2");

    // A repaint through WM_PAINT alone gives the same picture.
    InvalidateRect(child, nullptr, FALSE);
    UpdateWindow(child);
    diff = differing(grab(child, W, H), snapshot_pixels(snapshot, inst.comp, tab, out_dir + "/view_tab2.png", W, H));
    check(diff == 0, "WM_PAINT output equals the snapshot");

    check(view->vtbl->removed(view) == VST3_RESULT_OK && !IsWindow(child), "removed destroys the window");
    check(view->vtbl->release(view) == 0, "last view reference released");
    DestroyWindow(parent);
    inst.ctrl->vtbl->set_component_handler(inst.ctrl, nullptr);
  }
  skin_free(skin);
  if (failures) return 1;
  std::printf("test_win32_view: ok\n");
  return 0;
}
