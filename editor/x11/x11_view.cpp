// X11 back-end of the editor view: its own display connection, a child window
// of the host's, and either the host's run loop (timer and connection file
// descriptor) or the module's pump thread, shared by every view without one.
//
// Embedding: the child carries _XEMBED_INFO (version 0, XEMBED_MAPPED in step
// with its map state) from the request that follows its creation, so a host
// that reads it on CreateNotify finds it. XEmbed messages from the host are
// accepted and need no answer; the view never takes the input focus.
//
// Tear-down in any order: the host may destroy its window (and ours with it)
// before removed(). DestroyNotify on our own connection marks the window gone,
// after which no request names it; errors that a request sent before that
// news meets stay on our connection (see own_errors below).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <poll.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "editor/interaction.h"
#include "editor/view.h"
#include "editor/x11/x11_view.h"

const char *const view_backend_platform_type = "X11EmbedWindowID";
const bool view_backend_keeps_picture = false;

enum { BUTTON_LEFT = 1, BUTTON_RIGHT = 3, BUTTON_WHEEL_UP = 4, BUTTON_WHEEL_DOWN = 5 };
// X11 has no system double-click setting: two left presses this close in
// time (ms) and place (window pixels either way) make one.
enum { DOUBLE_CLICK_MS = 400, DOUBLE_CLICK_PIXELS = 4 };

static int modifiers_of(unsigned int state) {
  return ((state & ShiftMask) ? EDITOR_MOD_SHIFT : 0) | ((state & ControlMask) ? EDITOR_MOD_CTRL : 0);
}

static bool near_click(const view_backend_state *b, int x, int y) {
  return std::abs(x - b->click_x) <= DOUBLE_CLICK_PIXELS && std::abs(y - b->click_y) <= DOUBLE_CLICK_PIXELS;
}

// A left press: true when it completes a double click. A third press starts
// a new pair.
static bool pair_click(view_backend_state *b, const XButtonEvent &e) {
  bool second = b->click_armed && e.time - b->click_time <= (Time)DOUBLE_CLICK_MS && near_click(b, e.x, e.y);
  b->click_armed = !second;
  b->click_time = e.time;
  b->click_x = e.x;
  b->click_y = e.y;
  return second;
}
enum { XEMBED_VERSION = 0, XEMBED_MAPPED = 1 };

// --- errors on our own connection ----------------------------------------------
// Xlib has one error handler per process, and its default one ends the
// process. Any request on our connection can fail until we read that the
// host's window is gone (or when the host hands us a parent id that is no
// window), and Xlib reports that failure from whichever later call reads the
// connection. So every stretch of code that uses our connection runs inside
// an own_errors scope: the first scope in the process installs a handler that
// keeps errors of a connection in use by an own_errors scope on this thread
// and passes every other display's errors to the handler it replaced; the
// last scope puts that handler back (unless the host installed another one
// meanwhile, which is then kept). The host's handler is never replaced for
// good and never sees our errors.
static std::mutex guard_mutex;
static int guard_depth;                      // scopes open in the process; guard_mutex
static XErrorHandler guard_previous;         // the handler found by the first scope
static thread_local Display *own_display;    // our connection in use on this thread
static thread_local view_backend_state *own_state;
static thread_local int own_error_count;

static int own_error_handler(Display *d, XErrorEvent *e) {
  if (d == own_display) {
    ++own_error_count;
    view_backend_state *b = own_state;
    if (b && e->resourceid == b->window && (e->error_code == BadWindow || e->error_code == BadDrawable))
      b->window_gone = true;
    return 0;
  }
  XErrorHandler previous = __atomic_load_n(&guard_previous, __ATOMIC_ACQUIRE);
  return previous ? previous(d, e) : 0;
}

struct own_errors {
  Display *saved_display;
  view_backend_state *saved_state;
  own_errors(view_backend_state *b, Display *d) : saved_display(own_display), saved_state(own_state) {
    {
      std::lock_guard<std::mutex> g(guard_mutex);
      if (guard_depth++ == 0) __atomic_store_n(&guard_previous, XSetErrorHandler(own_error_handler), __ATOMIC_RELEASE);
    }
    own_display = d;
    own_state = b;
  }
  ~own_errors() {
    own_display = saved_display;
    own_state = saved_state;
    std::lock_guard<std::mutex> g(guard_mutex);
    if (--guard_depth == 0) {
      XErrorHandler current = XSetErrorHandler(guard_previous);
      if (current != own_error_handler) XSetErrorHandler(current);
    }
  }
  own_errors(const own_errors &) = delete;
  own_errors &operator=(const own_errors &) = delete;
};

static void set_xembed_info(Display *d, Window w, long flags) {
  long info[2] = {XEMBED_VERSION, flags};
  Atom a = XInternAtom(d, "_XEMBED_INFO", False);
  XChangeProperty(d, w, a, a, 32, PropModeReplace, (unsigned char *)info, 2);
}

// Window events: those Xlib holds, and with `readable` (the connection has
// data) those the server sent; false when there were none. [any, locked]
static bool take_events(EditorView *v, bool readable) {
  view_backend_state *b = v->backend;
  Display *d = b ? b->display : nullptr;
  // Nothing to read: no system call, no error scope.
  if (!d || (!readable && XEventsQueued(d, QueuedAlready) == 0)) return false;
  own_errors scope(b, d);
  bool any = false;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    any = true;
    double s = v->scale > 0 ? v->scale : 1.0;
    switch (e.type) {
      case ButtonPress: {
        int mods = modifiers_of(e.xbutton.state);
        if (e.xbutton.button == BUTTON_LEFT)
          editor_press(v, e.xbutton.x / s, e.xbutton.y / s, mods, pair_click(b, e.xbutton));
        else if (e.xbutton.button == BUTTON_RIGHT)
          editor_context_menu(v, e.xbutton.x, e.xbutton.y);
        else if (e.xbutton.button == BUTTON_WHEEL_UP || e.xbutton.button == BUTTON_WHEEL_DOWN)
          editor_wheel(v, e.xbutton.x / s, e.xbutton.y / s, e.xbutton.button == BUTTON_WHEEL_UP, mods);
        break;
      }
      case ButtonRelease:
        if (e.xbutton.button == BUTTON_LEFT) editor_release(v);
        break;
      case MotionNotify:
        if (b->click_armed && !near_click(b, e.xmotion.x, e.xmotion.y)) b->click_armed = false;
        editor_drag(v, e.xmotion.y / s, modifiers_of(e.xmotion.state));
        break;
      case Expose:
        if (e.xexpose.count == 0) v->dirty = true;
        break;
      case ConfigureNotify:
        if (e.xconfigure.window == b->parent && e.xconfigure.event == b->parent && b->parent_sized) {
          if (e.xconfigure.width != b->parent_width || e.xconfigure.height != b->parent_height) {
            b->parent_width = e.xconfigure.width;
            b->parent_height = e.xconfigure.height;
            b->parent_sized(b->parent_context, b->parent_width, b->parent_height);
          }
          break;
        }
        if (b->window_gone || e.xconfigure.window != b->window) break;
        if (e.xconfigure.width != v->width || e.xconfigure.height != v->height) {
          v->width = e.xconfigure.width;
          v->height = e.xconfigure.height;
          cairo_xlib_surface_set_size(b->window_surface, v->width, v->height);
          v->dirty = true;
        }
        break;
      case MapNotify:
      case UnmapNotify:
        if (!b->window_gone && e.xany.window == b->window)
          set_xembed_info(d, b->window, e.type == MapNotify ? XEMBED_MAPPED : 0);
        break;
      case DestroyNotify:
        if (e.xdestroywindow.window == b->window) b->window_gone = true;
        break;
      default:
        // ClientMessage: the host's XEmbed messages (embedded-notify, window
        // activation, focus in and out) need no answer; the view neither
        // asks for nor takes the focus.
        break;
    }
  }
  return any;
}

// One pass: window events (see take_events), then the repaint check; the
// requests it made are flushed (a flush reads the connection too, so none
// without requests). False when there were no events and no requests.
// Takes `lock`. [any]
static bool editor_view_pump(EditorView *v, bool readable) {
  host_lock_enter(&v->lock);
  bool active = take_events(v, readable);
  view_backend_state *b = v->backend;
  unsigned long before = b ? NextRequest(b->display) : 0;
  editor_view_check(v);
  if (b && v->backend && NextRequest(b->display) != before) {
    active = true;
    own_errors scope(b, b->display);
    XFlush(b->display);
  }
  host_lock_leave(&v->lock);
  return active;
}

// --- the module's pump ---------------------------------------------------------------
// Views without a host run loop share one thread: started with the first such
// view, joined when the last is removed (so never outliving the module). It
// waits on all their connections at once, pumps a view whose connection has
// data at once, and every EDITOR_PERIOD_MS pumps them all: one wake-up per
// period however many views are open. Once a second has passed without an
// event or a repaint in any view, the period is SETTLED_PERIOD_MS until the
// next one.
enum { SETTLED_PERIOD_MS = 100, SETTLED_AFTER_MS = 1000 };
static std::mutex pump_life;  // the thread's start and end; taken before pump_lock
static std::mutex pump_lock;  // the list; held by the thread while it pumps
static EditorView *pump_first;  // pump_lock
static unsigned pump_generation;  // pump_lock; moves with each change of the list
static pthread_t pump_thread;  // pump_life
static bool pump_running;      // pump_life
static int pump_stop;          // atomic flag

static void *pump_main(void *) {
  using clock = std::chrono::steady_clock;
  const clock::duration busy_period = std::chrono::milliseconds(EDITOR_PERIOD_MS),
                        settled_period = std::chrono::milliseconds(SETTLED_PERIOD_MS),
                        settle_after = std::chrono::milliseconds(SETTLED_AFTER_MS);
  std::vector<pollfd> fds;
  std::vector<EditorView *> views;
  unsigned seen = 0;
  bool known = false;
  clock::time_point last_active = clock::now(), next_tick = last_active + busy_period;
  while (!__atomic_load_n(&pump_stop, __ATOMIC_ACQUIRE)) {
    {
      std::lock_guard<std::mutex> g(pump_lock);
      if (!known || seen != pump_generation) {
        fds.clear();
        views.clear();
        for (EditorView *v = pump_first; v; v = v->backend->next_pumped) {
          fds.push_back(pollfd{ConnectionNumber(v->backend->display), POLLIN, 0});
          views.push_back(v);
        }
        seen = pump_generation;
        known = true;
      }
    }
    clock::time_point now = clock::now();
    int wait_ms = now >= next_tick ? 0
                                   : (int)std::chrono::ceil<std::chrono::milliseconds>(next_tick - now).count();
    int ready = poll(fds.data(), (nfds_t)fds.size(), wait_ms);
    now = clock::now();
    bool tick = now >= next_tick, active = false;
    {
      std::lock_guard<std::mutex> g(pump_lock);
      if (seen != pump_generation) {
        // Views came or went while waiting: a pass over those open now, each
        // read (an fd polled may be closed or another's by now).
        for (EditorView *v = pump_first; v; v = v->backend->next_pumped) active |= editor_view_pump(v, true);
        active = true;
      } else {
        for (size_t i = 0; i < views.size(); ++i) {
          bool readable = ready > 0 && fds[i].revents != 0;
          if (readable || tick) active |= editor_view_pump(views[i], readable);
        }
      }
    }
    if (active) last_active = now;
    if (tick || active) {
      const clock::duration period = now - last_active >= settle_after ? settled_period : busy_period;
      // Busy again: the next tick no later than a busy period away.
      if (tick || now + period < next_tick) next_tick = now + period;
    }
  }
  return nullptr;
}

// Adds an attached view to the pump, starting the thread; false when no
// thread could start (the view is then left out). [main-thread]
static bool pump_add(EditorView *v) {
  std::lock_guard<std::mutex> life(pump_life);
  {
    std::lock_guard<std::mutex> g(pump_lock);
    v->backend->next_pumped = pump_first;
    v->backend->pumped = true;
    pump_first = v;
    ++pump_generation;
  }
  if (pump_running) return true;
  __atomic_store_n(&pump_stop, 0, __ATOMIC_RELEASE);
  pump_running = pthread_create(&pump_thread, nullptr, pump_main, nullptr) == 0;
  if (pump_running) return true;
  std::lock_guard<std::mutex> g(pump_lock);
  pump_first = v->backend->next_pumped;
  v->backend->pumped = false;
  ++pump_generation;
  return false;
}

// Takes the view out of the pump; on return the thread touches it no more,
// and the last view out ends the thread. [main-thread]
static void pump_remove(EditorView *v) {
  std::lock_guard<std::mutex> life(pump_life);
  bool last;
  {
    std::lock_guard<std::mutex> g(pump_lock);
    for (EditorView **link = &pump_first; *link; link = &(*link)->backend->next_pumped)
      if (*link == v) {
        *link = v->backend->next_pumped;
        break;
      }
    v->backend->pumped = false;
    ++pump_generation;
    last = pump_first == nullptr;
  }
  if (last && pump_running) {
    __atomic_store_n(&pump_stop, 1, __ATOMIC_RELEASE);
    pthread_join(pump_thread, nullptr);
    pump_running = false;
  }
}

vst3_result view_backend_attach(EditorView *v, void *parent) {
  if (v->backend) return VST3_RESULT_FALSE;
  view_backend_state *b = (view_backend_state *)std::calloc(1, sizeof *b);
  if (!b) return VST3_RESULT_FALSE;
  XInitThreads();
  Display *d = XOpenDisplay(nullptr);
  if (!d) {
    std::free(b);
    return VST3_RESULT_FALSE;
  }
  int screen = DefaultScreen(d);
  host_lock_enter(&v->lock);
  {
    own_errors scope(b, d);
    own_error_count = 0;
    b->display = d;
    b->parent = (Window)(uintptr_t)parent;
    b->window = XCreateSimpleWindow(d, b->parent, 0, 0, (unsigned)v->width, (unsigned)v->height,
                                    0, BlackPixel(d, screen), BlackPixel(d, screen));
    set_xembed_info(d, b->window, 0);
    XSelectInput(d, b->window, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask |
                                   StructureNotifyMask);
    XMapWindow(d, b->window);
    set_xembed_info(d, b->window, XEMBED_MAPPED);
    XSync(d, False);
    if (own_error_count > 0) {
      // No window was made (the parent is no window, or it went away already).
      XCloseDisplay(d);
      std::free(b);
      host_lock_leave(&v->lock);
      return VST3_RESULT_FALSE;
    }
    b->window_surface = cairo_xlib_surface_create(d, b->window, DefaultVisual(d, screen), v->width, v->height);
    v->backend = b;
    XFlush(d);
    v->dirty = true;
  }
  host_lock_leave(&v->lock);

  vst3_plug_frame *frame = v->frame;
  void *loop = nullptr;
  if (frame && frame->vtbl->query_interface(frame, vst3_iid_ptr(VST3_IID_RUN_LOOP), &loop) == VST3_RESULT_OK &&
      loop) {
    vst3_run_loop *rl = (vst3_run_loop *)loop;
    b->run_loop = rl;
    rl->vtbl->register_event_handler(rl, (vst3_event_handler *)&v->event_vtbl, ConnectionNumber(d));
    rl->vtbl->register_timer(rl, (vst3_timer_handler *)&v->timer_vtbl, EDITOR_PERIOD_MS);
  } else {
    pump_add(v);
  }
  return VST3_RESULT_OK;
}

void view_backend_remove(EditorView *v) {
  view_backend_state *b = v->backend;
  if (b && b->run_loop) {
    vst3_run_loop *rl = b->run_loop;
    rl->vtbl->unregister_timer(rl, (vst3_timer_handler *)&v->timer_vtbl);
    rl->vtbl->unregister_event_handler(rl, (vst3_event_handler *)&v->event_vtbl);
    rl->vtbl->release(rl);
    b->run_loop = nullptr;
  }
  if (b && b->pumped) pump_remove(v);
  if (v->back_buffer) cairo_surface_destroy(v->back_buffer);
  v->back_buffer = nullptr;
  editor_view_forget_shown(v);
  if (!b) return;
  // Nothing reaches the record once the view forgets it.
  host_lock_enter(&v->lock);
  v->backend = nullptr;
  host_lock_leave(&v->lock);
  {
    own_errors scope(b, b->display);
    if (cairo_surface_t *ws = b->window_surface) {
      cairo_device_t *device = cairo_device_reference(cairo_surface_get_device(ws));
      cairo_surface_destroy(ws);
      b->window_surface = nullptr;
      if (device) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
      }
    }
    if (!b->window_gone) XDestroyWindow(b->display, b->window);
    XCloseDisplay(b->display);
  }
  std::free(b);
}

void view_backend_resize(EditorView *v) {
  // An X window and an Xlib surface are at least 1 x 1: an empty size would
  // be a BadValue error (fatal with Xlib's default handler) and a surface
  // left in an error state for good. The view draws nothing at such a size.
  int w = v->width > 0 ? v->width : 1, h = v->height > 0 ? v->height : 1;
  view_backend_state *b = v->backend;
  own_errors scope(b, b->display);
  XResizeWindow(b->display, b->window, (unsigned)w, (unsigned)h);
  cairo_xlib_surface_set_size(b->window_surface, w, h);
  XFlush(b->display);
}

bool view_backend_parent_size(EditorView *v, int *width, int *height) {
  view_backend_state *b = v->backend;
  if (!b || b->window_gone) return false;
  own_errors scope(b, b->display);
  own_error_count = 0;
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  if (!XGetGeometry(b->display, b->parent, &root, &x, &y, &w, &h, &border, &depth) || own_error_count > 0)
    return false;
  *width = (int)w;
  *height = (int)h;
  return true;
}

bool view_backend_drawable(EditorView *v) {
  const view_backend_state *b = v->backend;
  return b && b->window_surface != nullptr && !b->window_gone;
}

// The window's visual takes the back buffer's pixels as they are (32-bit
// words 0x00RRGGBB in the machine's byte order).
static bool takes_rgb24(Display *d) {
  Visual *visual = DefaultVisual(d, DefaultScreen(d));
  return DefaultDepth(d, DefaultScreen(d)) == 24 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
         visual->blue_mask == 0xFF;
}

// `picture` to window pixels from x, y: one PutImage request of its own
// pixels where the visual takes them as they are, else through cairo.
static void put_picture(view_backend_state *st, cairo_surface_t *picture, int x, int y) {
  Display *d = st->display;
  if (takes_rgb24(d)) {
    XImage image;
    std::memset(&image, 0, sizeof image);
    const uint16_t probe = 1;
    int order = *(const unsigned char *)&probe ? LSBFirst : MSBFirst;
    image.width = cairo_image_surface_get_width(picture);
    image.height = cairo_image_surface_get_height(picture);
    image.format = ZPixmap;
    image.data = (char *)cairo_image_surface_get_data(picture);
    image.byte_order = order;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = order;
    image.bitmap_pad = 32;
    image.depth = 24;
    image.bytes_per_line = cairo_image_surface_get_stride(picture);
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0xFF00;
    image.blue_mask = 0xFF;
    if (XInitImage(&image))
      XPutImage(d, st->window, DefaultGC(d, DefaultScreen(d)), &image, 0, 0, x, y, (unsigned)image.width,
                (unsigned)image.height);
  } else {
    // The area's device offset is cleared for the copy: x, y place it.
    double ox, oy;
    cairo_surface_get_device_offset(picture, &ox, &oy);
    cairo_surface_set_device_offset(picture, 0, 0);
    cairo_t *cr = cairo_create(st->window_surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, x, y);
    cairo_rectangle(cr, x, y, cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture));
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(st->window_surface);
    cairo_surface_set_device_offset(picture, ox, oy);
  }
}

// The back buffer is handed back as the module's spare after the copy: a
// view keeps no window-sized memory between repaints (cairo's own upload
// would keep a shared-memory pool per connection).
void view_backend_present(EditorView *v) {
  cairo_surface_t *b = v->back_buffer;
  view_backend_state *st = v->backend;
  own_errors scope(st, st->display);
  put_picture(st, b, 0, 0);
  XFlush(st->display);
  v->back_buffer = nullptr;
  editor_view_give_buffer(b);
}

// The pump flushes the areas of one check together.
void view_backend_present_area(EditorView *v, cairo_surface_t *area, int x, int y) {
  view_backend_state *st = v->backend;
  own_errors scope(st, st->display);
  put_picture(st, area, x, y);
}

bool x11_view_follow_parent(EditorView *v, x11_parent_sized sized, void *context) {
  host_lock_enter(&v->lock);
  view_backend_state *b = v->backend;
  bool ok = b && !b->window_gone;
  if (ok) {
    own_errors scope(b, b->display);
    own_error_count = 0;
    // Selected first: a change after the size is read arrives as an event.
    XSelectInput(b->display, b->parent, StructureNotifyMask);
    XWindowAttributes a;
    ok = XGetWindowAttributes(b->display, b->parent, &a) != 0 && own_error_count == 0;
    if (ok) {
      b->parent_width = a.width;
      b->parent_height = a.height;
      b->parent_sized = sized;
      b->parent_context = context;
    }
  }
  host_lock_leave(&v->lock);
  return ok;
}

void x11_view_size_hints(EditorView *v, int min_width, int min_height, int width, int height) {
  host_lock_enter(&v->lock);
  view_backend_state *b = v->backend;
  if (b && !b->window_gone) {
    own_errors scope(b, b->display);
    XSizeHints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = min_width;
    hints.min_height = min_height;
    hints.base_width = width;
    hints.base_height = height;
    XSetWMNormalHints(b->display, b->window, &hints);
    XFlush(b->display);
  }
  host_lock_leave(&v->lock);
}

bool view_backend_hosted(EditorView *v) { return v->backend && v->backend->run_loop != nullptr; }

void view_backend_on_event(EditorView *v) { editor_view_pump(v, true); }

void *view_backend_window(EditorView *v) { return v->backend ? (void *)(uintptr_t)v->backend->window : nullptr; }

void view_backend_set_visible(EditorView *v, bool visible) {
  host_lock_enter(&v->lock);
  view_backend_state *b = v->backend;
  if (b && !b->window_gone) {
    own_errors scope(b, b->display);
    if (visible)
      XMapWindow(b->display, b->window);
    else
      XUnmapWindow(b->display, b->window);
    XFlush(b->display);
    v->dirty = true;
  }
  host_lock_leave(&v->lock);
}
