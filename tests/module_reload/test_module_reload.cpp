// The VST3 module loaded, used and unloaded several times in one process, as
// a host does when it rescans or closes and reopens a project: each round
// loads the module, creates an instance, processes audio, takes a snapshot,
// opens the editor view (on Windows in a window, whose pixels must equal the
// snapshot), releases everything, calls the exit entry and unloads the
// module. Every round must give the same audio and the same picture, and the
// process must not keep memory from one round to the next.
// On Linux the module is opened without RTLD_NODELETE like most hosts do,
// and after each unload this process, which uses cairo like many hosts,
// makes cairo drop its caches.
//   test_module_reload MODULE OUT_DIR     exit status 0 when all holds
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
#include <malloc.h>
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
#endif
  check(view->vtbl->release(view) == 0, tag + "view released");
  return res;
}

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
  // cairo drops what the module left in its caches, after the unload, as a
  // host's own drawing makes it do sooner or later.
  cairo_debug_reset_static_data();
#endif
  res.memory = memory_in_use();
  std::printf("%smemory in use %zu bytes\n", tag.c_str(), res.memory);
  return res;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_module_reload MODULE OUT_DIR\n");
    return 2;
  }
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
  if (failures) return 1;
  std::printf("test_module_reload: ok\n");
  return 0;
}
