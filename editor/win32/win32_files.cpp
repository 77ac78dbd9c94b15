// Module folder and file opening on Windows: names are asked for and passed
// in UTF-16 and kept as UTF-8 (the ANSI code page cannot name every folder);
// '/' and '\\' both separate.
#include <windows.h>

#include <cstring>

#include "editor/os_files.h"

enum { WIN_MODULE_NAME = 261, FILE_PATH = 1024, MODE_TEXT = 8 };

bool module_folder(char *out, int capacity) {
  HMODULE module = nullptr;
  // Finds the module containing this function, so the folder is this module's rather than the host
  // executable's; the reference count stays unchanged, so nothing is freed afterwards.
  if (!out || capacity <= 0 ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCWSTR)(void *)&module_folder, &module))
    return false;
  wchar_t wide[WIN_MODULE_NAME];
  DWORD len = GetModuleFileNameW(module, wide, WIN_MODULE_NAME);
  // A length equal to the buffer means the path was cut short, so it fails rather than giving a
  // wrong folder.
  if (len == 0 || len >= WIN_MODULE_NAME) return false;
  // Up to three UTF-8 bytes per UTF-16 unit, keeping one byte for the terminator.
  char name[WIN_MODULE_NAME * 3];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, (int)len, name, (int)sizeof name - 1, nullptr, nullptr);
  if (bytes <= 0) return false;
  name[bytes] = '\0';
  const char *slash = std::strrchr(name, '/'), *back = std::strrchr(name, '\\');
  const char *sep = back > slash ? back : slash;
  if (!sep) return false;
  // For example, "C:\plug\x.vst3" keeps "C:\plug", without the final separator.
  int folder_len = (int)(sep - name);
  if (folder_len < 1 || folder_len >= MODULE_FOLDER_MAX || folder_len >= capacity) return false;
  std::memcpy(out, name, (size_t)folder_len);
  out[folder_len] = '\0';
  return true;
}

FILE *os_fopen(const char *path, const char *mode) {
  wchar_t wide[FILE_PATH], wide_mode[MODE_TEXT];
  int i = 0;
  // Mode letters are ASCII, so each byte widens directly; at most seven are kept.
  for (; mode[i] && i < MODE_TEXT - 1; ++i) wide_mode[i] = (wchar_t)(unsigned char)mode[i];
  wide_mode[i] = L'\0';
  // Fails on invalid UTF-8 or a path longer than FILE_PATH units with its terminator.
  if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, FILE_PATH) <= 0) return nullptr;
  return _wfopen(wide, wide_mode);
}
