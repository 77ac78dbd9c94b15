// Host side of the X11 editor tests: an Xvfb server started by the test, a
// top-level window standing in for the host's, real pointer input through the
// XTest extension, screenshots with XGetImage, repaint counting with the
// Damage extension, a host run loop that calls the registered handlers, a
// component handler that records every edit, and an X error handler that
// records what reaches the host instead of ending the process.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vst3/vst3_host.h"
#include "tests/picture_pixels.h"

namespace x11_test {

using namespace vst3_host;

inline double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
inline void sleep_ms(int ms) {
  timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// Xvfb on a display number of its own choosing; DISPLAY points at it while
// the server lives. No reset when the last client leaves, so the next test's
// connection never meets a server in the middle of one.
struct xvfb {
  pid_t pid = -1;
  std::string display;
  xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      // Goes with the test even when it dies without running destructors
      // (a sanitizer halting it), never holding ctest's output pipe open.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2800x1800x24", "-nolisten", "tcp", "-noreset",
             "+extension", "XTEST", "+extension", "DAMAGE", (char *)nullptr);
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    size_t got = 0;
    pollfd p = {fds[0], POLLIN, 0};
    while (got < sizeof buf - 1 && poll(&p, 1, 10000) > 0) {
      ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0) break;
      got += (size_t)n;
      if (buf[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 0 && buf[0] >= '0' && buf[0] <= '9') {
      display = ":" + std::to_string(std::atoi(buf));
      setenv("DISPLAY", display.c_str(), 1);
    }
  }
  ~xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool ok() const { return !display.empty(); }
};

// The host's X error handler: every error that reaches it is recorded (Xlib's
// default one would end the host). Installed once for the whole process.
struct host_errors {
  static std::vector<XErrorEvent> &list() {
    static std::vector<XErrorEvent> l;
    return l;
  }
  static int handler(Display *, XErrorEvent *e) {
    list().push_back(*e);
    return 0;
  }
  // Installs the handler (again) and forgets what was recorded; the handler
  // that was installed before.
  static XErrorHandler install() {
    list().clear();
    return XSetErrorHandler(handler);
  }
  static std::string describe() {
    std::string out;
    for (const XErrorEvent &e : list())
      out += "error " + std::to_string(e.error_code) + " request " + std::to_string(e.request_code) + " resource " +
             std::to_string(e.resourceid) + "; ";
    return out;
  }
};

// --- recording IComponentHandler ------------------------------------------------
struct edit {
  char kind;  // 'b' begin, 'p' perform, 'e' end
  uint32_t id;
  double value;
};
inline std::ostream &operator<<(std::ostream &os, const edit &e) {
  return os << e.kind << "(" << e.id << (e.kind == 'p' ? ", " + std::to_string(e.value) : "") << ")";
}

// A context menu the handler made: for which view and parameter (-1: none
// given), where it popped up (-1 while not), and whether it was released.
struct menu_record {
  void *view;
  int64_t id;
  int x = -1, y = -1;
  bool released = false;
};

// Records every edit; with `offers_menu`, also answers IComponentHandler3
// and records the menus it makes.
struct recording_handler {
  const vst3_component_handler_vtbl *vtbl;
  const vst3_component_handler3_vtbl *vtbl3;
  std::vector<edit> edits;
  bool offers_menu = false;
  int handler3_refs = 0;  // references the plug-in holds on IComponentHandler3
  std::vector<menu_record> menus;
  recording_handler();
};
inline recording_handler *rec_of3(void *self) {
  return (recording_handler *)((char *)self - offsetof(recording_handler, vtbl3));
}
inline vst3_result VST3_CALL rec_query(void *self, const char *iid, void **obj) {
  recording_handler *r = (recording_handler *)self;
  *obj = nullptr;
  if (!r->offers_menu || !vst3_iid_equal(iid, VST3_IID_COMPONENT_HANDLER3)) return VST3_NO_INTERFACE;
  ++r->handler3_refs;
  *obj = &r->vtbl3;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL rec_begin(void *self, vst3_param_id id) {
  ((recording_handler *)self)->edits.push_back({'b', id, 0.0});
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL rec_perform(void *self, vst3_param_id id, double v) {
  ((recording_handler *)self)->edits.push_back({'p', id, v});
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL rec_end(void *self, vst3_param_id id) {
  ((recording_handler *)self)->edits.push_back({'e', id, 0.0});
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL rec_restart(void *, int32_t) { return VST3_RESULT_OK; }
inline const vst3_component_handler_vtbl rec_vtbl = {rec_query, fixed_ref, fixed_ref, rec_begin,
                                                     rec_perform, rec_end, rec_restart};

// The menu: one object per createContextMenu, holding its record's index.
struct host_menu {
  const vst3_context_menu_vtbl *vtbl;
  recording_handler *owner;
  size_t index;
};
inline uint32_t VST3_CALL menu_release(void *self) {
  host_menu *m = (host_menu *)self;
  m->owner->menus[m->index].released = true;
  delete m;
  return 0;
}
inline int32_t VST3_CALL menu_count(void *) { return 0; }
inline vst3_result VST3_CALL menu_get(void *, int32_t, vst3_context_menu_item *, vst3_context_menu_target **) {
  return VST3_RESULT_FALSE;
}
inline vst3_result VST3_CALL menu_change(void *, const vst3_context_menu_item *, vst3_context_menu_target *) {
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL menu_popup(void *self, int32_t x, int32_t y) {
  host_menu *m = (host_menu *)self;
  m->owner->menus[m->index].x = x;
  m->owner->menus[m->index].y = y;
  return VST3_RESULT_OK;
}
inline const vst3_context_menu_vtbl menu_vtbl = {no_query, fixed_ref, menu_release, menu_count, menu_get,
                                                 menu_change, menu_change, menu_popup};

inline uint32_t VST3_CALL rec3_release(void *self) { return (uint32_t)--rec_of3(self)->handler3_refs; }
inline vst3_context_menu *VST3_CALL rec3_create_menu(void *self, vst3_plug_view *view, const vst3_param_id *id) {
  recording_handler *r = rec_of3(self);
  r->menus.push_back({view, id ? (int64_t)*id : -1});
  return (vst3_context_menu *)new host_menu{&menu_vtbl, r, r->menus.size() - 1};
}
inline const vst3_component_handler3_vtbl rec3_vtbl = {no_query, fixed_ref, rec3_release, rec3_create_menu};
inline recording_handler::recording_handler() : vtbl(&rec_vtbl), vtbl3(&rec3_vtbl) {}

// --- host run loop and frame --------------------------------------------------------
struct run_loop {
  const vst3_run_loop_vtbl *vtbl;
  int refs = 1;
  vst3_event_handler *handler = nullptr;
  int fd = -1;
  vst3_timer_handler *timer = nullptr;
  uint64_t interval = 0;
  double next_timer = 0;
  int registrations = 0, unregistrations = 0;
  run_loop();
  // Runs the loop for `ms`: handler when the fd is readable, timer when due.
  void run(double ms) {
    double end = now_ms() + ms;
    for (double t = now_ms(); t < end; t = now_ms()) {
      double wait = end - t;
      if (timer && next_timer - t < wait) wait = next_timer - t;
      pollfd p = {fd, POLLIN, 0};
      int n = poll(&p, handler ? 1 : 0, wait > 0 ? (int)wait + 1 : 0);
      if (n > 0 && handler) handler->vtbl->on_fd_is_set(handler, fd);
      if (timer && now_ms() >= next_timer) {
        next_timer = now_ms() + (double)interval;
        timer->vtbl->on_timer(timer);
      }
    }
  }
};
inline uint32_t VST3_CALL loop_add_ref(void *self) { return (uint32_t)++((run_loop *)self)->refs; }
inline uint32_t VST3_CALL loop_release(void *self) { return (uint32_t)--((run_loop *)self)->refs; }
inline vst3_result VST3_CALL loop_register_handler(void *self, vst3_event_handler *h, int fd) {
  run_loop *l = (run_loop *)self;
  l->handler = h;
  l->fd = fd;
  ++l->registrations;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL loop_unregister_handler(void *self, vst3_event_handler *h) {
  run_loop *l = (run_loop *)self;
  if (l->handler == h) l->handler = nullptr;
  ++l->unregistrations;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL loop_register_timer(void *self, vst3_timer_handler *h, uint64_t ms) {
  run_loop *l = (run_loop *)self;
  l->timer = h;
  l->interval = ms;
  l->next_timer = now_ms() + (double)ms;
  ++l->registrations;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL loop_unregister_timer(void *self, vst3_timer_handler *h) {
  run_loop *l = (run_loop *)self;
  if (l->timer == h) l->timer = nullptr;
  ++l->unregistrations;
  return VST3_RESULT_OK;
}
inline const vst3_run_loop_vtbl loop_vtbl = {no_query,
                                             loop_add_ref,
                                             loop_release,
                                             loop_register_handler,
                                             loop_unregister_handler,
                                             loop_register_timer,
                                             loop_unregister_timer};
inline run_loop::run_loop() : vtbl(&loop_vtbl) {}

// IPlugFrame that hands out its run loop (or none) and answers resizeView as
// the stock host does: nothing to do for the size getSize gives, else its own
// window first (when `window` is set), then onSize; or, with `refuse`,
// declines and changes nothing.
struct plug_frame {
  const vst3_plug_frame_vtbl *vtbl;
  run_loop *loop = nullptr;
  Display *display = nullptr;
  unsigned long window = 0;
  bool refuse = false;
  int resize_requests = 0;
  vst3_view_rect last_request = {};
  plug_frame();
};
inline vst3_result VST3_CALL frame_query(void *self, const char *iid, void **obj) {
  plug_frame *f = (plug_frame *)self;
  if (vst3_iid_equal(iid, VST3_IID_RUN_LOOP) && f->loop) {
    loop_add_ref(f->loop);
    *obj = f->loop;
    return VST3_RESULT_OK;
  }
  *obj = nullptr;
  return VST3_NO_INTERFACE;
}
inline vst3_result VST3_CALL frame_resize(void *self, vst3_plug_view *view, vst3_view_rect *r) {
  plug_frame *f = (plug_frame *)self;
  ++f->resize_requests;
  f->last_request = *r;
  if (f->refuse) return VST3_RESULT_FALSE;
  vst3_view_rect now = {};
  view->vtbl->get_size(view, &now);
  if (now.right - now.left == r->right - r->left && now.bottom - now.top == r->bottom - r->top) return VST3_RESULT_OK;
  if (f->display && f->window) {
    XResizeWindow(f->display, f->window, (unsigned)(r->right - r->left), (unsigned)(r->bottom - r->top));
    XSync(f->display, False);
  }
  return view->vtbl->on_size(view, r);
}
inline const vst3_plug_frame_vtbl frame_vtbl = {frame_query, fixed_ref, fixed_ref, frame_resize};
inline plug_frame::plug_frame() : vtbl(&frame_vtbl) {}

// --- the host's window and the X server as a test sees it ------------------------------
struct host_window {
  Display *d = nullptr;
  Window top = 0;
  int root_x, root_y;
  Damage damage = 0;
  int damage_event = 0, damage_error = 0;
  int repaints = 0;

  host_window(int w, int h, int x = 200, int y = 400) : root_x(x), root_y(y) {
    d = XOpenDisplay(nullptr);
    if (!d) return;
    top = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, (unsigned)w, (unsigned)h, 0, 0, 0);
    XSelectInput(d, top, StructureNotifyMask | SubstructureNotifyMask);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, top, &del, 1);
    XMapWindow(d, top);
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != MapNotify);
    XDamageQueryExtension(d, &damage_event, &damage_error);
  }
  ~host_window() {
    if (!d) return;
    if (top) XDestroyWindow(d, top);  // damage objects go with their windows
    XCloseDisplay(d);
  }
  // Destroys the top-level (and with it the editor's window), as a host
  // tearing down a frame does.
  void destroy_top() {
    XDestroyWindow(d, top);
    XSync(d, False);
    top = 0;
  }
  // True once a WM_DELETE_WINDOW message for the top-level has arrived.
  bool close_requested() {
    XEvent e;
    XSync(d, False);
    while (XCheckTypedWindowEvent(d, top, ClientMessage, &e))
      if ((Atom)e.xclient.data.l[0] == XInternAtom(d, "WM_DELETE_WINDOW", False)) return true;
    return false;
  }
  // The first child created in the top-level as CreateNotify reported it, or
  // 0; read right away, as an embedding host does.
  Window created_child() {
    XEvent e;
    XSync(d, False);
    if (!XCheckTypedWindowEvent(d, top, CreateNotify, &e)) return 0;
    return e.xcreatewindow.window;
  }
  // The _XEMBED_INFO property of w: false when absent or malformed.
  bool xembed_info(Window w, long *version, long *flags) {
    Atom a = XInternAtom(d, "_XEMBED_INFO", False), type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    bool ok = XGetWindowProperty(d, w, a, 0, 2, False, a, &type, &format, &n, &after, &data) == Success &&
              type == a && format == 32 && n == 2;
    if (ok) {
      *version = ((long *)data)[0];
      *flags = ((long *)data)[1];
    }
    if (data) XFree(data);
    return ok;
  }
  // An XEmbed message to w, as the embedder sends it.
  void xembed_message(Window w, long message, long detail = 0, long data1 = 0) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_XEMBED", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = message;
    e.xclient.data.l[2] = detail;
    e.xclient.data.l[3] = data1;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
  }
  host_window(const host_window &) = delete;
  host_window &operator=(const host_window &) = delete;

  // The editor's child window, or 0.
  Window child() {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XSync(d, False);
    if (!XQueryTree(d, top, &root, &parent, &children, &n)) return 0;
    Window c = n > 0 ? children[n - 1] : 0;
    if (children) XFree(children);
    return c;
  }
  // Starts counting repaints of the child window (each burst of drawing after
  // the damage was cleared counts once).
  void watch_repaints() {
    Window c = child();
    damage = XDamageCreate(d, c, XDamageReportNonEmpty);
    XSync(d, False);
    repaints = 0;
    drain();
  }
  // Counts the damage reports that arrived; clears the damage after each.
  int drain() {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (damage && e.type == damage_event + XDamageNotify) {
        XDamageSubtract(d, damage, None, None);
        ++repaints;
      }
    }
    XSync(d, False);
    return repaints;
  }

  // Pointer input through XTest, at window coordinates of the top-level.
  void move(int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), root_x + x, root_y + y, 0);
    XSync(d, False);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(d, b, down ? True : False, 0);
    XSync(d, False);
  }
  // A key of the keyboard (Shift, Control) pressed or released.
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, 0);
    XSync(d, False);
  }
  void click(int x, int y, unsigned b = 1) {
    move(x, y);
    button(b, true);
    button(b, false);
  }

  // The child window's pixels as 0xRRGGBB, row by row.
  std::vector<uint32_t> screenshot(int *w, int *h) {
    Window c = child();
    XWindowAttributes a;
    XGetWindowAttributes(d, c, &a);
    *w = a.width;
    *h = a.height;
    std::vector<uint32_t> px((size_t)a.width * (size_t)a.height);
    XImage *img = XGetImage(d, c, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return {};
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) px[(size_t)y * (size_t)a.width + (size_t)x] = XGetPixel(img, x, y) & 0xFFFFFF;
    XDestroyImage(img);
    return px;
  }
};

// Number of threads of this process.
inline int thread_count() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int n = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "Threads: %d", &n) == 1) break;
  std::fclose(f);
  return n;
}

// The thread count once it reaches `want`, or after two seconds the count
// then: a joined thread may leave the process a moment later (under
// qemu-user, the host thread behind it ends after the guest's join).
inline int thread_count_settled(int want) {
  int n = thread_count();
  for (int i = 0; i < 40 && n != want; ++i) {
    usleep(50000);
    n = thread_count();
  }
  return n;
}

}  // namespace x11_test
