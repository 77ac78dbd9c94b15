// Loads a plug-in module and looks up its exports the way a host does:
// dlopen/dlsym on Linux, LoadLibraryW/GetProcAddress on Windows (the UTF-8
// path widened, so non-ASCII folders load too, and '/' read as '\').
#pragma once
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace module_loader {

// Null when the module cannot be loaded; last_error() then says why.
// `unloadable`: on Linux, let close() unmap the module as most hosts do
// (otherwise it stays mapped; Windows always unloads at the last close).
inline void *open(const char *path, bool unloadable = false) {
#if defined(_WIN32)
  (void)unloadable;
  int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::wstring wide((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, &wide[0], n);
  for (wchar_t &c : wide)
    if (c == L'/') c = L'\\';
  return (void *)LoadLibraryW(wide.c_str());
#else
  // Kept mapped after dlclose, with the libraries it brings: the drawing
  // library's own start-up allocations stay reachable for leak checks.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL | (unloadable ? 0 : RTLD_NODELETE));
#endif
}

// The exported function `name`, or null.
inline void *symbol(void *handle, const char *name) {
#if defined(_WIN32)
  return (void *)GetProcAddress((HMODULE)handle, name);
#else
  return dlsym(handle, name);
#endif
}

inline void close(void *handle) {
#if defined(_WIN32)
  FreeLibrary((HMODULE)handle);
#else
  dlclose(handle);
#endif
}

inline std::string last_error() {
#if defined(_WIN32)
  return "error " + std::to_string((unsigned long)GetLastError());
#else
  const char *e = dlerror();
  return e ? e : "";
#endif
}

}  // namespace module_loader
