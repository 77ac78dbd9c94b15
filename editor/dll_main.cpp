// DllMain of the Windows module. The static cairo linked in has no DllMain of
// its own here (this one replaces it), so:
// - attach: one image surface sets up cairo's global locks before anything
//   else can touch them;
// - detach by FreeLibrary (not at process exit, when other threads are gone
//   and their state is undefined): the module's text faces are released and
//   cairo drops its caches; the static C++ runtime frees its exception pool.
//   About 14 KB of lock and runtime state stays per load. While a skin is
//   still alive (a host that never released a view) it is in use: cairo is
//   left as it is.
#include <windows.h>

#include <cairo.h>

#include "editor/skin.h"

namespace __gnu_cxx {
void __freeres();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    cairo_surface_destroy(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    if (skin_live_count() == 0) {
      skin_release_faces();
      cairo_debug_reset_static_data();
    }
    __gnu_cxx::__freeres();  // the exception pool allocated at load
  }
  return TRUE;
}
