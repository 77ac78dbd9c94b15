// Module folder and file opening on Linux: the module is the mapping of
// /proc/self/maps that holds this code; paths are UTF-8 already.
#include <cstdint>
#include <cstring>

#include "editor/os_files.h"

// Finds the folder of the mapped file that holds this function's own code by scanning
// /proc/self/maps for the address range containing it; file opening passes paths straight to
// fopen.
enum { MAPS_LINE = 1024 };

bool module_folder(char *out, int capacity) {
  if (!out || capacity <= 0) return false;
  FILE *maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return false;
  const unsigned long here = (unsigned long)(uintptr_t)(void *)&module_folder;
  char line[MAPS_LINE];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps)) {
    unsigned long start, end;
    if (std::sscanf(line, "%lx-%lx", &start, &end) != 2 || here < start || here >= end) continue;
    char *path = std::strchr(line, '/');
    if (!path) continue;
    char *newline = std::strchr(path, '\n');
    if (newline) *newline = '\0';
    char *last = std::strrchr(path, '/');
    // The folder is the path up to its last slash: /opt/m/a.so gives 6, copying "/opt/m", while
    // /a.so gives 0 and is skipped.
    int folder_len = (int)(last - path);
    if (folder_len < 1 || folder_len >= MODULE_FOLDER_MAX || folder_len >= capacity) continue;
    std::memcpy(out, path, (size_t)folder_len);
    out[folder_len] = '\0';
    found = true;
  }
  std::fclose(maps);
  return found;
}

FILE *os_fopen(const char *path, const char *mode) { return std::fopen(path, mode); }
