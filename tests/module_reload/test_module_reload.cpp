// The VST3 module loaded, used and unloaded several times in one process, as
// a host does when it rescans or closes and reopens a project: each round
// loads the module, creates an instance, processes audio, takes a snapshot,
// opens the editor view (on Windows in a window, whose pixels must equal the
// snapshot), releases everything, calls the exit entry and unloads the
// module. Every round must give the same audio and the same picture, and the
// process must not keep memory from one round to the next.
// On Linux the editor opens in a window on an Xvfb server of the test's own,
// driven by a host run loop; the module is opened without RTLD_NODELETE like
// most hosts do and must really be gone after each unload; this process then
// draws text with cairo at many sizes, as a host's own drawing does, which
// makes cairo let go of the fonts it keeps (any callback of the unloaded
// module left in cairo would run now), and at the end drops all of cairo's
// caches. With the LV2 UI library as a third argument, the same for it:
// loaded, instantiated in a window, driven by idle calls, cleaned up and
// unloaded with no other call, as suil does.
//   test_module_reload MODULE OUT_DIR [LV2_UI_LIBRARY]     exit status 0 when all holds
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vst3/vst3_host.h"
#include "tests/picture_pixels.h"
#if defined(_WIN32)
#include "tests/windows/win32_test_host.h"
#else
#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <malloc.h>

#include "tests/editor_x11/x11_test_host.h"
#endif

namespace {

using namespace vst3_host;

typedef int (*snapshot_fn)(void *plugin, int tab, const char *path);

int failures = 0;
void check(bool ok, const std::string &what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
  failures += !ok;
}

struct round_result {
  std::vector<float> audio;
  std::vector<uint32_t> picture;
  size_t memory = 0;  // memory in use after the unload
};

// 20 blocks of 256 frames of a 440 Hz tone at 48 kHz through a new instance.
std::vector<float> process(instance &inst) {
  std::vector<float> out;
  if (inst.setup(48000, 256) != VST3_RESULT_OK || inst.activate(true) != VST3_RESULT_OK ||
      inst.processing(true) != VST3_RESULT_OK)
    return out;
  std::vector<float> in(256), l(256), r(256);
  for (int b = 0; b < 20; ++b) {
    for (int i = 0; i < 256; ++i) in[(size_t)i] = 0.5f * (float)std::sin(2 * M_PI * 440 * (b * 256 + i) / 48000.0);
    block blk;
    if (blk.run(inst, in.data(), in.data(), l.data(), r.data(), 256) != VST3_RESULT_OK) return {};
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), r.begin(), r.end());
  }
  inst.processing(false);
  inst.activate(false);
  return out;
}

// Bytes in allocated blocks: on Windows those of every heap of the process,
// on Linux those of malloc.
size_t memory_in_use() {
#if defined(_WIN32)
  return win32_test::heap_bytes_in_use();
#else
  return mallinfo2().uordblks;
#endif
}

// Everything one round does with the loaded module.
round_result use(module &m, const std::string &out_dir, const std::string &tag, int n) {
  round_result res;
  snapshot_fn snapshot = (snapshot_fn)module_loader::symbol(m.handle, "zvk_vst3_snapshot");
  instance inst(m);
  check(inst.comp && inst.proc && inst.ctrl, tag + "instance with its interfaces");
  if (!inst.comp) return res;
  res.audio = process(inst);
  double energy = 0;
  for (float v : res.audio) energy += (double)v * v;
  check(res.audio.size() == 20 * 512 && energy > 1.0, tag + "audio processed");

  std::string png = out_dir + "/reload_" + std::to_string(n) + ".png";
  int w = 0, h = 0;
  if (snapshot && snapshot(inst.comp, 0, png.c_str()) == 1) res.picture = png_pixels(png, &w, &h);
  check(!res.picture.empty(), tag + "snapshot of tab 0");

  vst3_plug_view *view = inst.ctrl->vtbl->create_view(inst.ctrl, "editor");
  check(view != nullptr, tag + "createView loads the skin");
  if (!view) return res;
#if defined(_WIN32)
  HWND parent = win32_test::host_window(w, h);
  check(view->vtbl->attached(view, parent, "HWND") == VST3_RESULT_OK, tag + "view attached");
  win32_test::pump(300);
  long diff = differing_pixels(win32_test::grab(GetWindow(parent, GW_CHILD), w, h), res.picture);
  std::printf("%swindow and snapshot differ in %ld pixels\n", tag.c_str(), diff);
  check(diff == 0, tag + "the window shows the snapshot");
  view->vtbl->removed(view);
  DestroyWindow(parent);
#else
  {
    x11_test::host_window host(w, h);
    x11_test::run_loop loop;
    x11_test::plug_frame frame;
    frame.loop = &loop;
    view->vtbl->set_frame(view, (vst3_plug_frame *)&frame);
    check(view->vtbl->attached(view, (void *)(uintptr_t)host.top, "X11EmbedWindowID") == VST3_RESULT_OK,
          tag + "view attached");
    loop.run(300);
    int sw = 0, sh = 0;
    long diff = differing_pixels(host.screenshot(&sw, &sh), res.picture);
    std::printf("%swindow and snapshot differ in %ld pixels\n", tag.c_str(), diff);
    check(diff == 0, tag + "the window shows the snapshot");
    view->vtbl->removed(view);
    view->vtbl->set_frame(view, nullptr);
  }
#endif
  check(view->vtbl->release(view) == 0, tag + "view released");
  return res;
}

#if !defined(_WIN32)
// Text at 300 sizes through cairo's own font selection: cairo keeps at most
// 256 unused fonts, so every font a module left there is let go of.
void host_draws_text() {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t *cr = cairo_create(s);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (int size = 1; size <= 300; ++size) {
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, 0, 40);
    cairo_show_text(cr, "Ag");
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// The LV2 UI library of one round: loaded, instantiated in a host window,
// idled for a while, cleaned up and unloaded. Its window's pixels.
std::vector<uint32_t> lv2_ui_round(const char *path, int n) {
  std::string tag = "LV2 UI round " + std::to_string(n) + ": ";
  std::vector<uint32_t> pixels;
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  check(lib != nullptr, tag + "library loads");
  if (!lib) return pixels;
  auto descriptor = (const LV2UI_Descriptor *(*)(uint32_t))dlsym(lib, "lv2ui_descriptor");
  const LV2UI_Descriptor *d = descriptor ? descriptor(0) : nullptr;
  check(d != nullptr, tag + "descriptor");
  if (d) {
    x11_test::host_window host(1280, 672);
    LV2_Feature parent = {LV2_UI__parent, (void *)(uintptr_t)host.top};
    const LV2_Feature *features[] = {&parent, nullptr};
    LV2UI_Widget widget = nullptr;
    auto write = [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void *) {};
    std::string bundle = path;
    bundle = bundle.substr(0, bundle.rfind('/', bundle.rfind('/') - 1) + 1);
    LV2UI_Handle ui = d->instantiate(d, "urn:test", bundle.c_str(), write, nullptr, &widget, features);
    check(ui != nullptr && widget != nullptr, tag + "instantiated with a window");
    auto idle = d->extension_data ? (const LV2UI_Idle_Interface *)d->extension_data(LV2_UI__idleInterface) : nullptr;
    check(idle != nullptr, tag + "idle interface");
    if (ui && idle) {
      for (int i = 0; i < 10; ++i) {
        idle->idle(ui);
        x11_test::sleep_ms(30);
      }
      int w = 0, h = 0;
      pixels = host.screenshot(&w, &h);
      long lit = 0;
      for (uint32_t p : pixels) lit += p != 0;
      check(lit > (long)pixels.size() / 2, tag + "the editor drew its window");
    }
    if (ui) d->cleanup(ui);
  }
  dlclose(lib);
  check(dlopen(path, RTLD_NOW | RTLD_NOLOAD) == nullptr, tag + "library unloaded");
  host_draws_text();
  return pixels;
}
#endif

round_result one_round(const char *path, const std::string &out_dir, int n) {
  round_result res;
  std::string tag = "round " + std::to_string(n) + ": ";
#if defined(_WIN32)
  wchar_t file[MAX_PATH] = {};
#endif
  {
    module m(path, true);
    check(m.factory != nullptr, tag + "module loads, entry and factory");
    if (!m.factory) return res;
#if defined(_WIN32)
    GetModuleFileNameW((HMODULE)m.handle, file, MAX_PATH);
#endif
    res = use(m, out_dir, tag, n);
  }  // the exit entry, then the module unloaded
#if defined(_WIN32)
  check(GetModuleHandleW(file) == nullptr, tag + "module unloaded");
#else
  check(dlopen(path, RTLD_NOW | RTLD_NOLOAD) == nullptr, tag + "module unloaded");
  host_draws_text();
#endif
  res.memory = memory_in_use();
  std::printf("%smemory in use %zu bytes\n", tag.c_str(), res.memory);
  return res;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: test_module_reload MODULE OUT_DIR [LV2_UI_LIBRARY]\n");
    return 2;
  }
#if !defined(_WIN32)
  x11_test::xvfb server;
  if (server.display.empty()) {
    std::fprintf(stderr, "test_module_reload: no Xvfb\n");
    return 1;
  }
#endif
  const int ROUNDS = 6;
  round_result first = one_round(argv[1], argv[2], 0);
  size_t settled = 0;
  for (int n = 1; n < ROUNDS && !failures; ++n) {
    round_result again = one_round(argv[1], argv[2], n);
    check(again.audio == first.audio, "round " + std::to_string(n) + ": the same audio as round 0");
    check(again.picture == first.picture, "round " + std::to_string(n) + ": the same picture as round 0");
    if (n == 2) settled = again.memory;
    // The module's faces and pictures go with it (on Windows with its own
    // cairo, whose caches cost 1 to 2.5 MB a round when kept at unload; the
    // static C++ runtime's exception pool 75 KB a round when not freed).
    // Under 32 KB a round remain: on Windows about 14 KB of static runtime
    // and lock state of each loaded copy, on Linux the host's own caches.
    const size_t KEPT_PER_ROUND = 32 * 1024;
    if (n == ROUNDS - 1)
      check(again.memory <= settled + (size_t)(ROUNDS - 3) * KEPT_PER_ROUND,
            "at most 32 KB a round kept from round 2 on: " + std::to_string(again.memory) + " bytes, " +
                std::to_string(settled) + " after round 2");
  }
#if !defined(_WIN32)
  if (argc == 4) {
    std::vector<uint32_t> first_ui = lv2_ui_round(argv[3], 0);
    for (int n = 1; n < ROUNDS && !failures; ++n)
      check(lv2_ui_round(argv[3], n) == first_ui, "LV2 UI round " + std::to_string(n) + ": the same picture");
  }
  // Whatever cairo still keeps goes now; a callback of ours among it would
  // crash or show under a memory checker.
  cairo_debug_reset_static_data();
#endif
  if (failures) return 1;
  std::printf("test_module_reload: ok\n");
  return 0;
}
