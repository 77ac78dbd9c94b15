// The X11 back-end's part of an attached view (see view_backend_state in
// editor/view.h), for the back-end and for tests and benchmarks that look
// inside it; and what the LV2 UI asks of the back-end beyond the view.
#pragma once
#include <X11/Xlib.h>
#include <cairo.h>

#include "editor/view.h"
#include "platform/vst3/vst3_interfaces.h"

// A new size of the parent window, reported by the pump. [any, locked]
typedef void (*x11_parent_sized)(void *context, int width, int height);

struct view_backend_state {
  Display *display;  // own connection
  Window window;
  Window parent;  // the host's, as attached() gave it
  // Set by x11_view_follow_parent: whom to tell of the parent's next size,
  // and the size last seen.
  x11_parent_sized parent_sized;
  void *parent_context;
  int parent_width, parent_height;
  bool window_gone;  // destroyed under us (with the host's window): no more requests on it
  cairo_surface_t *window_surface;
  vst3_run_loop *run_loop;  // referenced, or null
  // Without a run loop: the view's place in the module's pump list (x11_view.cpp).
  bool pumped;
  EditorView *next_pumped;
  // The last left press (server time, window pixels), while a second one may
  // still make it a double click: no pairing yet, no motion away since.
  bool click_armed;
  Time click_time;
  int click_x, click_y;
};

// For shells whose host may size the parent window only (LV2): the parent's
// size changes reach `sized` from the pump from now on (its size now does
// not). False when the view is not attached. [main-thread]
bool x11_view_follow_parent(EditorView *v, x11_parent_sized sized, void *context);
// WM_NORMAL_HINTS of the view's window: the smallest size and the size it
// asks for, which embedding toolkits (suil) read as the widget's minimum and
// natural size. Harmless when not attached. Takes `lock`. [any]
void x11_view_size_hints(EditorView *v, int min_width, int min_height, int width, int height);
