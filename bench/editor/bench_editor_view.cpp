// Editor view figures with the shipped skin and a real plug-in object: one
// full repaint at 1280 x 672 (render and copy to an X window when DISPLAY
// names a server, e.g. under xvfb-run), the idle repaint check that runs
// every 33 ms (the face's revision stands still: nothing read) and the check
// after the revision moved with nothing changed (every widget read).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/editor/silent_frame.h"
#include "editor/render.h"
#include "vst3/vst3_plugin.h"
#include "editor/view.h"
#include "editor/x11/x11_view.h"

extern "C" vst3_plugin_factory *GetPluginFactory(void);

namespace {

// A view assembled as createView does, with the bundle's skin.
struct bench_view {
  vst3_component *comp = nullptr;
  EditorView *v = nullptr;
  Display *d = nullptr;
  Window top = 0;
  bench_view() {
    vst3_plugin_factory *f = GetPluginFactory();
    vst3_class_info info;
    f->vtbl->get_class_info(f, 0, &info);
    void *obj = nullptr;
    f->vtbl->create_instance(f, (const char *)info.cid, vst3_iid_ptr(VST3_IID_COMPONENT), &obj);
    comp = (vst3_component *)obj;
    v = (EditorView *)std::calloc(1, sizeof(EditorView));
    host_lock_init(&v->lock, false);
    v->instance = vst3_editor_face((zvk_vst3_plugin *)obj);
    v->skin = skin_load_folder(TANDOR_SKIN_DIR);
    v->width = v->skin->width;
    v->height = v->skin->height + HEADER_HEIGHT;
    v->scale = 1.0;
    v->drag_param = v->pressed_param = -1;
    v->frame = &silent_frame::frame;
    d = XOpenDisplay(nullptr);
    if (d) {
      top = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)v->width, (unsigned)v->height, 0, 0, 0);
      XMapWindow(d, top);
      XSync(d, False);
      view_backend_attach(v, (void *)(uintptr_t)top);
    }
  }
  ~bench_view() {
    view_backend_remove(v);
    skin_free(v->skin);
    host_lock_destroy(&v->lock);
    std::free(v);
    comp->vtbl->release(comp);
    if (d) {
      XDestroyWindow(d, top);
      XCloseDisplay(d);
    }
  }
};

void BM_EditorRepaint1280x672(benchmark::State &state) {
  bench_view b;
  if (!b.d) state.SetLabel("no X server: render only");
  for (auto _ : state) {
    if (b.d) {
      editor_view_repaint(b.v);
      XSync(b.v->backend->display, False);
    } else {
      cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b.v->width, b.v->height);
      cairo_t *cr = cairo_create(s);
      editor_render_tab(b.v->skin, &b.v->instance, cr, 0);
      cairo_destroy(cr);
      cairo_surface_destroy(s);
    }
  }
}
BENCHMARK(BM_EditorRepaint1280x672)->Unit(benchmark::kMillisecond);

void BM_EditorIdleCheck(benchmark::State &state) {
  bench_view b;
  b.v->current_tab = (int)state.range(0);
  editor_view_check(b.v);
  for (auto _ : state) editor_view_check(b.v);
}
BENCHMARK(BM_EditorIdleCheck)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A check after the revision moved with nothing shown changed (a host
// processing silence): every widget read and compared, nothing drawn.
void BM_EditorUnchangedCheck(benchmark::State &state) {
  bench_view b;
  b.v->current_tab = (int)state.range(0);
  editor_view_check(b.v);
  for (auto _ : state) {
    b.v->stale = true;
    editor_view_check(b.v);
  }
}
BENCHMARK(BM_EditorUnchangedCheck)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
