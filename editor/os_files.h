// The files the skin loader opens, as the operating system names them:
// implemented by the build's back-end (editor/x11/ on Linux, editor/win32/ on
// Windows), so the loader itself holds no system code. [any thread]
#pragma once
#include <cstdio>

enum { MODULE_FOLDER_MAX = 512 };  // module folder: 1 to 511 characters

// Folder of the module file that holds this code.
bool module_folder(char *out, int capacity);
// fopen of a UTF-8 path; mode is "r" or "rb".
FILE *os_fopen(const char *path, const char *mode);
