// The X11 back-end's part of an attached view (see view_backend_state in
// editor/view.h), for the back-end and for tests and benchmarks that look
// inside it.
#pragma once
#include <X11/Xlib.h>
#include <cairo.h>
#include <pthread.h>

#include "platform/vst3/vst3_interfaces.h"

struct view_backend_state {
  Display *display;  // own connection
  Window window;
  Window parent;  // the host's, as attached() gave it
  bool window_gone;  // destroyed under us (with the host's window): no more requests on it
  cairo_surface_t *window_surface;
  vst3_run_loop *run_loop;  // referenced, or null
  pthread_t thread;
  int stop;  // atomic flag
  bool thread_running;
};
