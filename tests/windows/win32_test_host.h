// Host side of the Win32 editor tests under Wine: a top-level window to embed
// the view in, the message loop, real mouse input through SendInput, and the
// pixels of a window read back with BitBlt.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win32_test {

// Runs the message loop of this thread for `ms`.
inline void pump(int ms) {
  DWORD until = GetTickCount() + (DWORD)ms;
  while ((int)(until - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

inline LRESULT CALLBACK host_window_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// A visible top-level window of w x h in front, away from the screen's origin
// so that screen and client coordinates differ.
enum { HOST_X = 32, HOST_Y = 24 };
inline HWND host_window(int w, int h) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = host_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TandorTestHost";
  RegisterClassExW(&wc);  // already there for a second window
  HWND hwnd = CreateWindowExW(0, L"TandorTestHost", L"host", WS_POPUP | WS_VISIBLE, HOST_X, HOST_Y, w, h, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (hwnd) SetForegroundWindow(hwnd);
  return hwnd;
}

// Moves the pointer to client point (x, y) of `hwnd` and sends `flags`
// (button or wheel events, with `data` as the wheel amount) there.
inline void mouse(HWND hwnd, int x, int y, DWORD flags = 0, DWORD data = 0) {
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = (LONG)((p.x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
  in.mi.dy = (LONG)((p.y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
  in.mi.mouseData = data;
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  SendInput(1, &in, sizeof in);
  pump(40);
}

// A key (VK_SHIFT, VK_CONTROL) pressed or released through SendInput.
inline void key(WORD vk, bool down) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
  pump(40);
}

inline void click(HWND hwnd, int x, int y) {
  mouse(hwnd, x, y);
  mouse(hwnd, x, y, MOUSEEVENTF_LEFTDOWN);
  mouse(hwnd, x, y, MOUSEEVENTF_LEFTUP);
}

// One wheel notch over client point (x, y): up away from the user.
inline void wheel(HWND hwnd, int x, int y, bool up) {
  mouse(hwnd, x, y);
  mouse(hwnd, x, y, MOUSEEVENTF_WHEEL, up ? (DWORD)WHEEL_DELTA : (DWORD)-WHEEL_DELTA);
}

// The window's pixels (0x00RRGGBB) in its top-left w x h, copied from its
// device context.
inline std::vector<uint32_t> grab(HWND hwnd, int w, int h) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC screen = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  std::vector<uint32_t> out((size_t)w * h);
  for (size_t i = 0; i < out.size(); ++i) out[i] = ((const uint32_t *)bits)[i] & 0xFFFFFFu;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(hwnd, screen);
  return out;
}

// Bytes in allocated blocks of every heap of the process (committed memory
// would also count the free space heaps keep after fragmentation).
inline size_t heap_bytes_in_use() {
  HANDLE heaps[256];
  DWORD count = GetProcessHeaps(256, heaps);
  size_t n = 0;
  for (DWORD h = 0; h < count && h < 256; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY e = {};
    while (HeapWalk(heaps[h], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) n += e.cbData;
    HeapUnlock(heaps[h]);
  }
  return n;
}

}  // namespace win32_test
