// The CLAP module's gui extension on Win32 under Wine: the editor embedded
// into a host window at content scales 1, 1.5 and 2 shows exactly the VST3
// module's snapshot at that scale; hide, show and destroy reach the child
// window; floating and X11 are refused.
//   test_win32_clap_gui CLAP_MODULE VST3_MODULE OUT_DIR
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clap/clap_core.h"
#include "platform/clap/clap_gui.h"
#include "platform/module_loader.h"
#include "platform/vst3/vst3_host.h"
#include "tests/picture_pixels.h"
#include "tests/windows/win32_test_host.h"

using namespace win32_test;
using namespace vst3_host;

namespace {

int failures = 0;
void check(bool ok, const char *what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
}

const clap_host_gui host_gui = {
    [](const clap_host *) {},
    [](const clap_host *, uint32_t, uint32_t) { return false; },  // sizes come from get_size here
    [](const clap_host *) { return false; },
    [](const clap_host *) { return false; },
    [](const clap_host *, bool) {},
};

const void *CLAP_CALL host_extension(const clap_host *, const char *id) {
  return std::strcmp(id, CLAP_EXT_GUI) == 0 ? &host_gui : nullptr;
}
void CLAP_CALL host_nothing(const clap_host *) {}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: test_win32_clap_gui CLAP_MODULE VST3_MODULE OUT_DIR\n");
    return 2;
  }
  const std::string out_dir = argv[3];
  void *handle = module_loader::open(argv[1]);
  const clap_plugin_entry *entry =
      handle ? (const clap_plugin_entry *)module_loader::symbol(handle, "clap_entry") : nullptr;
  check(entry && entry->init(argv[1]), "CLAP module loads");
  if (failures) return 1;
  const clap_plugin_factory *factory = (const clap_plugin_factory *)entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
  clap_host host = {CLAP_VERSION_OURS, nullptr, "win32-gui-test", "NOLK", "", "1",
                    host_extension, host_nothing, host_nothing, host_nothing};
  const clap_plugin *p = factory ? factory->create_plugin(factory, &host, "audio.nolk.tandor") : nullptr;
  check(p && p->init(p), "plug-in made");
  if (failures) return 1;
  const clap_plugin_gui *gui = (const clap_plugin_gui *)p->get_extension(p, CLAP_EXT_GUI);
  check(gui != nullptr, "gui extension");
  if (!gui) return 1;
  check(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false) && !gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, true) &&
            !gui->is_api_supported(p, CLAP_WINDOW_API_X11, false),
        "win32 embedded only");
  check(!gui->create(p, CLAP_WINDOW_API_WIN32, true), "floating refused");
  check(p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT) == nullptr, "no posix-fd-support on Windows");

  module vst(argv[2]);
  auto scaled = vst.factory ? (int (*)(void *, int, const char *, double))module_loader::symbol(
                                  vst.handle, "zvk_vst3_snapshot_scaled")
                            : nullptr;
  check(scaled != nullptr, "VST3 module with its snapshot export");
  if (failures) return 1;
  instance inst(vst);

  for (double scale : {1.0, 1.5, 2.0}) {
    std::printf("-- scale %.1f\n", scale);
    check(gui->create(p, CLAP_WINDOW_API_WIN32, false), "create");
    check(gui->set_scale(p, scale), "set_scale");
    uint32_t w = 0, h = 0;
    check(gui->get_size(p, &w, &h), "get_size");
    HWND parent = host_window((int)w, (int)h);
    clap_window window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = parent;
    check(gui->set_parent(p, &window), "set_parent");
    HWND child = GetWindow(parent, GW_CHILD);
    check(child && !IsWindowVisible(child), "the child stays hidden until show");
    check(gui->show(p) && IsWindowVisible(child), "show");
    pump(400);
    std::string path = out_dir + "/clap_snapshot.png";
    int sw = 0, sh = 0;
    std::vector<uint32_t> want;
    if (scaled(inst.comp, 0, path.c_str(), scale) == 1) want = png_pixels(path, &sw, &sh);
    long diff = (sw == (int)w && sh == (int)h) ? differing_pixels(grab(child, (int)w, (int)h), want) : -1;
    std::printf("%ux%u: %ld pixels differ from the scaled snapshot\n", w, h, diff);
    check(diff == 0, "the embedded window shows the scaled snapshot");
    check(gui->hide(p) && !IsWindowVisible(child), "hide");
    check(gui->hide(p) && !IsWindowVisible(child), "hide twice");
    check(gui->show(p) && IsWindowVisible(child), "show again");
    gui->destroy(p);
    check(GetWindow(parent, GW_CHILD) == nullptr, "destroy takes the child away");
    DestroyWindow(parent);
  }
  // Destroyed with the plug-in while shown.
  check(gui->create(p, CLAP_WINDOW_API_WIN32, false), "create once more");
  HWND parent = host_window(640, 400);
  clap_window window{};
  window.api = CLAP_WINDOW_API_WIN32;
  window.win32 = parent;
  check(gui->set_parent(p, &window) && gui->show(p), "shown");
  pump(100);
  p->destroy(p);
  check(GetWindow(parent, GW_CHILD) == nullptr, "the plug-in's destroy takes its editor away");
  DestroyWindow(parent);
  entry->deinit();
  std::printf("%s\n", failures ? "FAILED" : "PASSED");
  return failures ? 1 : 0;
}
