// Win32 back-end of the editor view: a child window of a class of this module
// ("ZvkVst3View_<module handle>"), driven by its window procedure and a 33 ms
// window timer on the host's UI thread.
//
// DPI: a host that reports a DPI change only through its windows gets the
// editor at DPI / 96 (editor_view_window_scale) from WM_DPICHANGED sent to the
// view's window or to the top-level window around it (watched through a
// comctl32 subclass), and from WM_DPICHANGED_AFTERPARENT with the window's
// GetDpiForWindow. Functions newer than the oldest supported system are
// looked up at first use, so the module loads without them.
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "editor/interaction.h"
#include "editor/view.h"

const char *const view_backend_platform_type = "HWND";
const bool view_backend_keeps_picture = true;

enum { CLASS_NAME_MAX = 64, TIMER_ID = 1 };
// Messages of per-monitor DPI awareness (winuser.h has them only for newer
// WINVER targets) and the DPI of scale 1.
enum : UINT { MSG_DPI_CHANGED = 0x02E0, MSG_DPI_CHANGED_AFTER_PARENT = 0x02E3 };
const double DPI_OF_SCALE_1 = 96.0;

// The view's window while attached; made by attach, freed by remove.
struct view_backend_state {
  HWND hwnd;  // null once the window went with the host's parent
  HWND root;  // the top-level window watched for WM_DPICHANGED, or null
};

static HWND view_window(const EditorView *v) { return v->backend ? v->backend->hwnd : nullptr; }

static LRESULT CALLBACK view_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// --- functions looked up at first use -------------------------------------------------

typedef UINT(WINAPI *dpi_for_window_fn)(HWND);
typedef LRESULT(CALLBACK *subclass_proc_fn)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
typedef BOOL(WINAPI *set_subclass_fn)(HWND, subclass_proc_fn, UINT_PTR, DWORD_PTR);
typedef BOOL(WINAPI *remove_subclass_fn)(HWND, subclass_proc_fn, UINT_PTR);
typedef LRESULT(WINAPI *def_subclass_fn)(HWND, UINT, WPARAM, LPARAM);

struct optional_functions {
  dpi_for_window_fn dpi_for_window;  // user32, Windows 10 1607 on
  // comctl32 5.8 on (by name from 6.0, by ordinal before); all three or none.
  set_subclass_fn set_subclass;
  remove_subclass_fn remove_subclass;
  def_subclass_fn def_subclass;
};

static FARPROC comctl32_function(HMODULE m, const char *name, WORD ordinal) {
  FARPROC f = GetProcAddress(m, name);
  return f ? f : GetProcAddress(m, (LPCSTR)(ULONG_PTR)ordinal);
}

// Looked up once (comctl32 stays loaded for the process). [main-thread]
static const optional_functions &optional(void) {
  static optional_functions f = [] {
    optional_functions o = {};
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
      o.dpi_for_window = (dpi_for_window_fn)(void *)GetProcAddress(user32, "GetDpiForWindow");
    if (HMODULE comctl32 = LoadLibraryW(L"comctl32.dll")) {
      o.set_subclass = (set_subclass_fn)(void *)comctl32_function(comctl32, "SetWindowSubclass", 410);
      o.remove_subclass = (remove_subclass_fn)(void *)comctl32_function(comctl32, "RemoveWindowSubclass", 412);
      o.def_subclass = (def_subclass_fn)(void *)comctl32_function(comctl32, "DefSubclassProc", 413);
      if (!o.set_subclass || !o.remove_subclass || !o.def_subclass) {
        o.set_subclass = nullptr;
        FreeLibrary(comctl32);
      }
    }
    return o;
  }();
  return f;
}

// --- the top-level window's DPI --------------------------------------------------------

static void unwatch_root(EditorView *v);

// Subclass of the top-level window: after its own procedure (which may set
// the content scale, or even close the editor: the view is held meanwhile),
// WM_DPICHANGED scales the view. The subclass goes before the window does.
static LRESULT CALLBACK root_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  EditorView *v = (EditorView *)data;
  if (msg == WM_NCDESTROY) {
    unwatch_root(v);
    return optional().def_subclass(hwnd, msg, wp, lp);
  }
  if (msg != MSG_DPI_CHANGED) return optional().def_subclass(hwnd, msg, wp, lp);
  vst3_plug_view *view = (vst3_plug_view *)&v->view_vtbl;
  view->vtbl->add_ref(view);
  LRESULT result = optional().def_subclass(hwnd, msg, wp, lp);
  editor_view_window_scale(v, LOWORD(wp) / DPI_OF_SCALE_1);
  view->vtbl->release(view);
  return result;
}

static void watch_root(EditorView *v, HWND parent) {
  HWND root = GetAncestor(parent, GA_ROOT);
  view_backend_state *b = v->backend;
  if (b->root == root) return;
  unwatch_root(v);
  if (root && optional().set_subclass && optional().set_subclass(root, root_proc, (UINT_PTR)v, (DWORD_PTR)v))
    b->root = root;
}

static void unwatch_root(EditorView *v) {
  view_backend_state *b = v->backend;
  if (!b || !b->root) return;
  optional().remove_subclass(b->root, root_proc, (UINT_PTR)v);
  b->root = nullptr;
}

// This module's instance handle and its window class name.
static HINSTANCE view_class(wchar_t name[CLASS_NAME_MAX]) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     (LPCWSTR)(void *)&view_window_proc, &module);
  _snwprintf(name, CLASS_NAME_MAX, L"ZvkVst3View_%p", (void *)module);
  name[CLASS_NAME_MAX - 1] = 0;
  return (HINSTANCE)module;
}

static void blit(EditorView *v, HDC dc) {
  cairo_surface_t *b = v->back_buffer;
  cairo_surface_flush(b);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = cairo_image_surface_get_stride(b) / 4;
  info.bmiHeader.biHeight = -v->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, (DWORD)v->width, (DWORD)v->height, 0, 0, 0, (UINT)v->height,
                    cairo_image_surface_get_data(b), &info, DIB_RGB_COLORS);
}

vst3_result view_backend_attach(EditorView *v, void *parent) {
  if (!parent || view_window(v)) return VST3_RESULT_FALSE;
  wchar_t name[CLASS_NAME_MAX];
  HINSTANCE inst = view_class(name);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = view_window_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
  wc.lpszClassName = name;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return VST3_RESULT_FALSE;
  HWND hwnd = CreateWindowExW(0, name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, v->width, v->height,
                              (HWND)parent, nullptr, inst, nullptr);
  if (!hwnd) return VST3_RESULT_FALSE;
  view_backend_state *state = v->backend ? v->backend : (view_backend_state *)std::calloc(1, sizeof *state);
  if (!state) {
    DestroyWindow(hwnd);
    return VST3_RESULT_FALSE;
  }
  host_lock_enter(&v->lock);
  v->backend = state;
  state->hwnd = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)v);
  v->dirty = true;
  host_lock_leave(&v->lock);
  watch_root(v, (HWND)parent);
  SetTimer(hwnd, TIMER_ID, EDITOR_PERIOD_MS, nullptr);
  InvalidateRect(hwnd, nullptr, FALSE);
  return VST3_RESULT_OK;
}

void view_backend_remove(EditorView *v) {
  unwatch_root(v);
  host_lock_enter(&v->lock);
  view_backend_state *state = v->backend;
  v->backend = nullptr;
  host_lock_leave(&v->lock);
  if (HWND hwnd = state ? state->hwnd : nullptr) {
    KillTimer(hwnd, TIMER_ID);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  std::free(state);
  // Also when the window went with the host's parent; fails while windows of
  // other views of this module exist (or when the class was never made).
  wchar_t name[CLASS_NAME_MAX];
  HINSTANCE inst = view_class(name);
  UnregisterClassW(name, inst);
  if (v->back_buffer) cairo_surface_destroy(v->back_buffer);
  v->back_buffer = nullptr;
  editor_view_forget_shown(v);
}

void view_backend_resize(EditorView *v) {
  HWND hwnd = view_window(v);
  SetWindowPos(hwnd, nullptr, 0, 0, v->width, v->height, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
  InvalidateRect(hwnd, nullptr, FALSE);
}

bool view_backend_parent_size(EditorView *v, int *width, int *height) {
  HWND hwnd = view_window(v), parent = hwnd ? GetParent(hwnd) : nullptr;
  RECT r;
  if (!parent || !GetClientRect(parent, &r)) return false;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

bool view_backend_drawable(EditorView *v) { return view_window(v) != nullptr; }

void view_backend_present(EditorView *v) {
  HWND hwnd = view_window(v);
  HDC dc = GetDC(hwnd);
  blit(v, dc);
  ReleaseDC(hwnd, dc);
}

// The area goes into the kept back buffer too, for the next WM_PAINT.
void view_backend_present_area(EditorView *v, cairo_surface_t *area, int x, int y) {
  int w = cairo_image_surface_get_width(area), h = cairo_image_surface_get_height(area);
  double ox, oy;
  cairo_surface_get_device_offset(area, &ox, &oy);
  cairo_surface_set_device_offset(area, 0, 0);
  if (cairo_surface_t *b = v->back_buffer) {
    cairo_t *cr = cairo_create(b);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, area, x, y);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(b);
  }
  cairo_surface_set_device_offset(area, ox, oy);
  HWND hwnd = view_window(v);
  HDC dc = GetDC(hwnd);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = cairo_image_surface_get_stride(area) / 4;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x, y, (DWORD)w, (DWORD)h, 0, 0, 0, (UINT)h, cairo_image_surface_get_data(area), &info,
                    DIB_RGB_COLORS);
  ReleaseDC(hwnd, dc);
}

bool view_backend_hosted(EditorView *v) { return view_window(v) != nullptr; }

void view_backend_on_event(EditorView *v) { editor_view_check(v); }

void *view_backend_window(EditorView *v) { return view_window(v); }

// Modifier keys of a mouse message's wParam.
static int modifiers_of(WPARAM wp) {
  return ((wp & MK_SHIFT) ? EDITOR_MOD_SHIFT : 0) | ((wp & MK_CONTROL) ? EDITOR_MOD_CTRL : 0);
}

static LRESULT CALLBACK view_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  EditorView *v = (EditorView *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  if (!v) return DefWindowProcW(hwnd, msg, wp, lp);
  double s = v->scale > 0 ? v->scale : 1.0;
  double x = (short)LOWORD(lp) / s, y = (short)HIWORD(lp) / s;
  switch (msg) {
    case WM_SIZE:
      host_lock_enter(&v->lock);
      v->dirty = true;
      v->width = LOWORD(lp);
      v->height = HIWORD(lp);
      host_lock_leave(&v->lock);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      host_lock_enter(&v->lock);
      if (v->back_buffer && !v->dirty)
        blit(v, dc);
      else if (view_window(v) && v->width > 0 && v->height > 0)
        editor_view_repaint(v);
      host_lock_leave(&v->lock);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_NCDESTROY:
      // The window goes without removed(): the host destroyed its parent. Its
      // timer and picture go with it, and the view forgets the handle, which
      // the system may give to another window later.
      host_lock_enter(&v->lock);
      KillTimer(hwnd, TIMER_ID);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (view_window(v) == hwnd) v->backend->hwnd = nullptr;
      if (v->back_buffer) cairo_surface_destroy(v->back_buffer);
      v->back_buffer = nullptr;
      host_lock_leave(&v->lock);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_TIMER:
      if (wp == TIMER_ID) editor_view_check(v);
      return 0;
    case WM_MOUSEMOVE:
      if (v->drag_param < 0) return 0;
      host_lock_enter(&v->lock);
      editor_drag(v, y, modifiers_of(wp));
      host_lock_leave(&v->lock);
      editor_view_check(v);
      return 0;
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      host_lock_enter(&v->lock);
      editor_press(v, x, y, modifiers_of(wp), false);
      host_lock_leave(&v->lock);
      editor_view_check(v);
      return 0;
    case WM_LBUTTONDBLCLK:
      // The second press of a double click (the class asks for the message):
      // resets a drag area; a toggle stays as its first press left it.
      host_lock_enter(&v->lock);
      editor_double_click(v, x, y);
      host_lock_leave(&v->lock);
      editor_view_check(v);
      return 0;
    case WM_RBUTTONDOWN:
      host_lock_enter(&v->lock);
      editor_context_menu(v, (short)LOWORD(lp), (short)HIWORD(lp));
      host_lock_leave(&v->lock);
      editor_view_check(v);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      host_lock_enter(&v->lock);
      editor_release(v);
      host_lock_leave(&v->lock);
      editor_view_check(v);
      return 0;
    case WM_MOUSEWHEEL: {
      POINT pt = {(short)LOWORD(lp), (short)HIWORD(lp)};
      ScreenToClient(hwnd, &pt);
      host_lock_enter(&v->lock);
      editor_wheel(v, pt.x / s, pt.y / s, (short)HIWORD(wp) > 0, modifiers_of(LOWORD(wp)));
      host_lock_leave(&v->lock);
      editor_view_check(v);
      return 0;
    }
    case MSG_DPI_CHANGED:
      editor_view_window_scale(v, LOWORD(wp) / DPI_OF_SCALE_1);
      return 0;
    case MSG_DPI_CHANGED_AFTER_PARENT:
      if (UINT dpi = optional().dpi_for_window ? optional().dpi_for_window(hwnd) : 0)
        editor_view_window_scale(v, dpi / DPI_OF_SCALE_1);
      return 0;
    case WM_CAPTURECHANGED:
      host_lock_enter(&v->lock);
      editor_release(v);
      host_lock_leave(&v->lock);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void view_backend_set_visible(EditorView *v, bool visible) {
  host_lock_enter(&v->lock);
  HWND hwnd = view_window(v);
  host_lock_leave(&v->lock);
  if (hwnd) ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
}
