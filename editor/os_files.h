// The files the skin loader and the picture cache open, as the operating
// system names them: implemented by the build's back-end (editor/x11/ on
// Linux, editor/win32/ on Windows), so neither holds system code. [any thread]
#pragma once
#include <cstdio>
#include <cstdlib>

enum { MODULE_FOLDER_MAX = 512 };  // module folder: 1 to 511 characters
// Largest file read whole: far above any skin file, face or picture, and
// below the size a folder reports (Linux gives LONG_MAX for some).
enum { OS_READ_FILE_MAX = 64 << 20 };

// Folder of the module file that holds this code.
bool module_folder(char *out, int capacity);
// fopen of a UTF-8 path; mode is "r" or "rb".
FILE *os_fopen(const char *path, const char *mode);

// The whole file `path` (a UTF-8 path) in a new malloc'd buffer; false when
// it cannot be read, is empty, is larger than OS_READ_FILE_MAX or is a folder.
inline bool os_read_file(const char *path, unsigned char **bytes, long *size) {
  FILE *file = os_fopen(path, "rb");
  if (!file) return false;
  long n = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  bool fits = n > 0 && n <= OS_READ_FILE_MAX && std::fseek(file, 0, SEEK_SET) == 0;
  *bytes = fits ? (unsigned char *)std::malloc((size_t)n) : nullptr;
  bool ok = *bytes && std::fread(*bytes, 1, (size_t)n, file) == (size_t)n;
  std::fclose(file);
  if (!ok) {
    std::free(*bytes);
    *bytes = nullptr;
    return false;
  }
  *size = n;
  return true;
}
