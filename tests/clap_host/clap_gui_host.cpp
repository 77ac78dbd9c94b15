// The CLAP module's editor in a host of ours on an Xvfb server with openbox:
// the host serves the plug-in's timer and X connection fd from its own main
// loop (poll), as a Linux host does, answers request_resize by resizing its
// window, and checks that its main-thread calls come from the main thread.
// Pictures of the embedded window against the VST3 module's snapshot export
// (same skin, same default values) at several scales; create, set_parent,
// show, hide, set_scale and destroy in many orders.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <fcntl.h>
#include <pthread.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/view.h"
#include "platform/clap/clap_core.h"
#include "platform/clap/clap_gui.h"
#include "platform/clap/clap_posix_fd_support.h"
#include "platform/clap/clap_thread_check.h"
#include "platform/clap/clap_timer_support.h"
#include "platform/module_loader.h"
#include "tests/editor_x11/x11_test_host.h"

namespace {

using namespace x11_test;

const char PLUGIN_ID[] = "audio.nolk.tandor";
const int SKIN_W = 1280, SKIN_H = 672;  // the shipped skin with its header

// Xvfb (a display number of its own) with openbox managing the top-levels.
struct desktop {
  xvfb server;
  pid_t wm = -1;
  bool wm_ready = false;
  desktop() {
    if (!server.ok()) return;
    wm = fork();
    if (wm == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("openbox", "openbox", "--sm-disable", (char *)nullptr);
      _exit(127);
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) return;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; i < 200 && !wm_ready; ++i) {
      Atom type;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char *data = nullptr;
      wm_ready = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                                    &after, &data) == Success &&
                 n == 1;
      if (data) XFree(data);
      if (!wm_ready) sleep_ms(50);
    }
    XCloseDisplay(d);
    // openbox names itself before it has read its configuration; a window
    // mapped in between may never be mapped.
    if (wm_ready) sleep_ms(1000);
  }
  ~desktop() {
    if (wm > 0) {
      kill(wm, SIGTERM);
      waitpid(wm, nullptr, 0);
    }
  }
};
desktop &screen() {
  static desktop d;
  return d;
}

// --- the module -----------------------------------------------------------------------

struct clap_module {
  void *handle = nullptr;
  const clap_plugin_entry *entry = nullptr;
  const clap_plugin_factory *factory = nullptr;
  explicit clap_module(const char *path) {
    handle = module_loader::open(path);
    if (handle) entry = (const clap_plugin_entry *)module_loader::symbol(handle, "clap_entry");
    if (entry && entry->init(path)) factory = (const clap_plugin_factory *)entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
  }
  ~clap_module() {
    if (factory) entry->deinit();
  }
};
clap_module &clap_mod() {
  static clap_module m(TANDOR_CLAP_MODULE);
  return m;
}

// The VST3 module's snapshot of tab 0 with default values at `scale`.
std::vector<uint32_t> snapshot(double scale, int *w, int *h) {
  static module vst(TANDOR_VST3_MODULE);
  static instance inst(vst);
  auto export_fn = (int (*)(void *, int, const char *, double))dlsym(vst.handle, "zvk_vst3_snapshot_scaled");
  std::string path = "/tmp/tandor_clap_snapshot_" + std::to_string(getpid()) + ".png";
  if (!export_fn || export_fn(inst.comp, 0, path.c_str(), scale) != 1) return {};
  std::vector<uint32_t> px = png_pixels(path, w, h);
  unlink(path.c_str());
  return px;
}

// --- the host -------------------------------------------------------------------------

struct gui_host {
  clap_host host{};
  bool offer_timer = true, offer_fd = true, accept_resize = true;
  pthread_t main_thread = pthread_self();
  int off_main = 0;  // main-thread calls that came from another thread
  struct timer {
    clap_id id;
    uint32_t period;
    double next;
  };
  std::vector<timer> timers;
  clap_id next_timer = 7;
  std::vector<std::pair<int, clap_posix_fd_flags>> fds;
  std::vector<std::pair<uint32_t, uint32_t>> resize_requests;
  int callbacks = 0;
  host_window *win = nullptr;  // resized by an accepted request_resize
  const clap_plugin *plugin = nullptr;
  const clap_plugin_timer_support *plugin_timer = nullptr;
  const clap_plugin_posix_fd_support *plugin_fd = nullptr;

  gui_host();
  void on_main() {
    if (!pthread_equal(pthread_self(), main_thread)) ++off_main;
  }
  // The main loop for `ms`: the fds the plug-in registered through poll,
  // its timers when due, and callbacks it asked for.
  void run(double ms) {
    double end = now_ms() + ms;
    for (double t = now_ms(); t < end; t = now_ms()) {
      double wait = end - t;
      for (const timer &tm : timers) wait = std::min(wait, tm.next - t);
      std::vector<pollfd> p;
      for (auto &f : fds) p.push_back({f.first, (short)((f.second & CLAP_POSIX_FD_READ ? POLLIN : 0) |
                                                       (f.second & CLAP_POSIX_FD_WRITE ? POLLOUT : 0)), 0});
      int n = poll(p.data(), p.size(), wait > 0 ? (int)wait + 1 : 0);
      for (size_t i = 0; n > 0 && i < p.size(); ++i) {
        clap_posix_fd_flags flags = ((p[i].revents & POLLIN) ? CLAP_POSIX_FD_READ : 0u) |
                                    ((p[i].revents & POLLOUT) ? CLAP_POSIX_FD_WRITE : 0u) |
                                    ((p[i].revents & (POLLERR | POLLHUP)) ? CLAP_POSIX_FD_ERROR : 0u);
        if (flags) plugin_fd->on_fd(plugin, p[i].fd, flags);
      }
      std::vector<timer> due;
      for (timer &tm : timers)
        if (now_ms() >= tm.next) {
          tm.next = now_ms() + tm.period;
          due.push_back(tm);
        }
      for (const timer &tm : due) plugin_timer->on_timer(plugin, tm.id);
      for (; callbacks > 0 && plugin; --callbacks) plugin->on_main_thread(plugin);
    }
  }
  // Runs the loop until `ok` holds, for at most `ms`.
  template <class F>
  bool run_until(F ok, double ms = 5000) {
    for (double end = now_ms() + ms; now_ms() < end;) {
      run(20);
      if (ok()) return true;
    }
    return ok();
  }
};
gui_host *host_of(const clap_host *h) { return (gui_host *)h->host_data; }

bool CLAP_CALL h_request_resize(const clap_host *h, uint32_t w, uint32_t hh) {
  gui_host *g = host_of(h);
  g->resize_requests.push_back({w, hh});
  if (!g->accept_resize) return false;
  if (g->win) {
    XResizeWindow(g->win->d, g->win->top, w, hh);
    XSync(g->win->d, False);
  }
  return true;
}
void CLAP_CALL h_hints_changed(const clap_host *) {}
bool CLAP_CALL h_request_show(const clap_host *) { return false; }
void CLAP_CALL h_closed(const clap_host *, bool) {}
const clap_host_gui host_gui = {h_hints_changed, h_request_resize, h_request_show, h_request_show, h_closed};

bool CLAP_CALL h_register_timer(const clap_host *h, uint32_t period, clap_id *id) {
  gui_host *g = host_of(h);
  g->on_main();
  *id = g->next_timer++;
  g->timers.push_back({*id, period, now_ms() + period});
  return true;
}
bool CLAP_CALL h_unregister_timer(const clap_host *h, clap_id id) {
  gui_host *g = host_of(h);
  g->on_main();
  for (size_t i = 0; i < g->timers.size(); ++i)
    if (g->timers[i].id == id) {
      g->timers.erase(g->timers.begin() + (long)i);
      return true;
    }
  return false;
}
const clap_host_timer_support host_timer = {h_register_timer, h_unregister_timer};

bool CLAP_CALL h_register_fd(const clap_host *h, int fd, clap_posix_fd_flags flags) {
  gui_host *g = host_of(h);
  g->on_main();
  for (auto &f : g->fds)
    if (f.first == fd) return false;
  g->fds.push_back({fd, flags});
  return true;
}
bool CLAP_CALL h_modify_fd(const clap_host *h, int fd, clap_posix_fd_flags flags) {
  gui_host *g = host_of(h);
  g->on_main();
  for (auto &f : g->fds)
    if (f.first == fd) {
      f.second = flags;
      return true;
    }
  return false;
}
bool CLAP_CALL h_unregister_fd(const clap_host *h, int fd) {
  gui_host *g = host_of(h);
  g->on_main();
  for (size_t i = 0; i < g->fds.size(); ++i)
    if (g->fds[i].first == fd) {
      g->fds.erase(g->fds.begin() + (long)i);
      return true;
    }
  return false;
}
const clap_host_posix_fd_support host_fd = {h_register_fd, h_modify_fd, h_unregister_fd};

bool CLAP_CALL h_is_main(const clap_host *h) { return pthread_equal(pthread_self(), host_of(h)->main_thread); }
bool CLAP_CALL h_is_audio(const clap_host *) { return false; }
const clap_host_thread_check host_threads = {h_is_main, h_is_audio};

const void *CLAP_CALL h_get_extension(const clap_host *h, const char *id) {
  gui_host *g = host_of(h);
  if (!std::strcmp(id, CLAP_EXT_GUI)) return &host_gui;
  if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return g->offer_timer ? &host_timer : nullptr;
  if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT)) return g->offer_fd ? &host_fd : nullptr;
  if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return &host_threads;
  return nullptr;
}
void CLAP_CALL h_nothing(const clap_host *) {}
void CLAP_CALL h_request_callback(const clap_host *h) { ++host_of(h)->callbacks; }

gui_host::gui_host() {
  host.clap_version = CLAP_VERSION_OURS;
  host.host_data = this;
  host.name = "tandor-clap-gui-host";
  host.vendor = "NOLK";
  host.url = "";
  host.version = "1";
  host.get_extension = h_get_extension;
  host.request_restart = h_nothing;
  host.request_process = h_nothing;
  host.request_callback = h_request_callback;
}

// One plug-in instance of the module in a host of its own.
struct plugin_session {
  gui_host h;
  const clap_plugin *p = nullptr;
  const clap_plugin_gui *gui = nullptr;
  explicit plugin_session(bool timer = true, bool fd = true) {
    h.offer_timer = timer;
    h.offer_fd = fd;
    const clap_plugin_factory *f = clap_mod().factory;
    if (!f) return;
    p = f->create_plugin(f, &h.host, PLUGIN_ID);
    if (!p || !p->init(p)) return;
    h.plugin = p;
    h.plugin_timer = (const clap_plugin_timer_support *)p->get_extension(p, CLAP_EXT_TIMER_SUPPORT);
    h.plugin_fd = (const clap_plugin_posix_fd_support *)p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT);
    gui = (const clap_plugin_gui *)p->get_extension(p, CLAP_EXT_GUI);
  }
  ~plugin_session() { destroy_plugin(); }
  void destroy_plugin() {
    if (p) p->destroy(p);
    p = nullptr;
    h.plugin = nullptr;
  }
  bool set_parent(host_window &win) {
    h.win = &win;
    clap_window w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = win.top;
    return gui->set_parent(p, &w);
  }
};

// The window manager may still size a new top-level after its map (openbox
// meets window ids of an earlier connection again): until the top-level has
// the size the host made it at, it is asked again.
bool settle(host_window &win, int w, int h) {
  for (double end = now_ms() + 3000; now_ms() < end; sleep_ms(30)) {
    XWindowAttributes a;
    XSync(win.d, False);
    if (XGetWindowAttributes(win.d, win.top, &a) && a.width == w && a.height == h) {
      sleep_ms(30);
      XSync(win.d, False);
      if (XGetWindowAttributes(win.d, win.top, &a) && a.width == w && a.height == h) return true;
    }
    XResizeWindow(win.d, win.top, (unsigned)w, (unsigned)h);
  }
  return false;
}

std::string shown_differs(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  return std::to_string(differing_pixels(a, b)) + " pixels differ";
}

struct clap_gui_test : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(screen().server.ok()) << "Xvfb did not start";
    ASSERT_TRUE(screen().wm_ready) << "openbox did not start";
    ASSERT_NE(clap_mod().factory, nullptr) << "no factory from " << TANDOR_CLAP_MODULE;
    host_errors::install();
  }
  void TearDown() override { EXPECT_TRUE(host_errors::list().empty()) << host_errors::describe(); }
};

// --- the extension's answers without a window --------------------------------------------

TEST_F(clap_gui_test, apis_sizes_and_refusals) {
  plugin_session s;
  ASSERT_NE(s.gui, nullptr);
  ASSERT_NE(s.h.plugin_timer, nullptr);
  ASSERT_NE(s.h.plugin_fd, nullptr);
  EXPECT_TRUE(s.gui->is_api_supported(s.p, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(s.gui->is_api_supported(s.p, CLAP_WINDOW_API_X11, true)) << "no floating window";
  EXPECT_FALSE(s.gui->is_api_supported(s.p, CLAP_WINDOW_API_WIN32, false));
  EXPECT_FALSE(s.gui->is_api_supported(s.p, "wayland", false));
  const char *api = nullptr;
  bool floating = true;
  EXPECT_TRUE(s.gui->get_preferred_api(s.p, &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
  EXPECT_FALSE(floating);

  uint32_t w = 0, h = 0;
  EXPECT_FALSE(s.gui->get_size(s.p, &w, &h)) << "no size before create";
  EXPECT_FALSE(s.gui->set_scale(s.p, 1.5));
  EXPECT_FALSE(s.gui->show(s.p));
  EXPECT_FALSE(s.gui->create(s.p, CLAP_WINDOW_API_X11, true)) << "floating refused";
  EXPECT_FALSE(s.gui->create(s.p, CLAP_WINDOW_API_WIN32, false));
  EXPECT_FALSE(s.gui->create(s.p, nullptr, false));
  ASSERT_TRUE(s.gui->create(s.p, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(s.gui->create(s.p, CLAP_WINDOW_API_X11, false)) << "a second create while one exists";
  EXPECT_FALSE(s.gui->set_transient(s.p, nullptr));
  s.gui->suggest_title(s.p, "title");

  ASSERT_TRUE(s.gui->get_size(s.p, &w, &h));
  EXPECT_EQ(w, (uint32_t)SKIN_W);
  EXPECT_EQ(h, (uint32_t)SKIN_H);
  EXPECT_TRUE(s.gui->can_resize(s.p));
  clap_gui_resize_hints hints{};
  ASSERT_TRUE(s.gui->get_resize_hints(s.p, &hints));
  EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
  EXPECT_EQ((double)hints.aspect_ratio_width / hints.aspect_ratio_height, (double)SKIN_W / SKIN_H);
  // adjust_size: the VST3 view's constraint (height from width, a quarter of
  // the skin's width at least); it changes nothing.
  struct {
    uint32_t w, h, want_w, want_h;
  } cases[] = {{640, 9999, 640, 336}, {1920, 1, 1920, 1008}, {100, 100, 320, 168}, {2560, 1344, 2560, 1344}};
  for (auto c : cases) {
    w = c.w, h = c.h;
    ASSERT_TRUE(s.gui->adjust_size(s.p, &w, &h));
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
  ASSERT_TRUE(s.gui->get_size(s.p, &w, &h));
  EXPECT_EQ(w, (uint32_t)SKIN_W) << "adjust_size does not resize";
  // Content scales: the size follows; out of range is refused and changes nothing.
  EXPECT_TRUE(s.gui->set_scale(s.p, 2.0));
  ASSERT_TRUE(s.gui->get_size(s.p, &w, &h));
  EXPECT_EQ(w, 2u * SKIN_W);
  EXPECT_EQ(h, 2u * SKIN_H);
  EXPECT_FALSE(s.gui->set_scale(s.p, 0.1));
  EXPECT_FALSE(s.gui->set_scale(s.p, 9.0));
  ASSERT_TRUE(s.gui->get_size(s.p, &w, &h));
  EXPECT_EQ(w, 2u * SKIN_W);
  EXPECT_TRUE(s.h.timers.empty() && s.h.fds.empty()) << "nothing registered before set_parent";
  // Calls from a thread the host's thread check does not call its main one
  // are refused and change nothing.
  std::thread([&] {
    uint32_t tw = 0, th = 0;
    EXPECT_FALSE(s.gui->set_scale(s.p, 1.0));
    EXPECT_FALSE(s.gui->get_size(s.p, &tw, &th));
    EXPECT_FALSE(s.gui->show(s.p));
    s.gui->destroy(s.p);
  }).join();
  ASSERT_TRUE(s.gui->get_size(s.p, &w, &h)) << "still there";
  EXPECT_EQ(w, 2u * SKIN_W);
  s.gui->destroy(s.p);
  EXPECT_FALSE(s.gui->get_size(s.p, &w, &h));
  std::thread([&] { EXPECT_FALSE(s.gui->create(s.p, CLAP_WINDOW_API_X11, false)); }).join();
  EXPECT_TRUE(s.gui->create(s.p, CLAP_WINDOW_API_X11, false)) << "create again after destroy";
  s.gui->destroy(s.p);
}

// --- pictures ------------------------------------------------------------------------------

// The editor embedded at content scale `scale` shows exactly the snapshot at
// that scale, driven by the host's timer and fd alone: no thread of the
// plug-in's. `late`: the scale comes after set_parent, and the host hears of
// the new size through request_resize and resizes its window.
TEST_F(clap_gui_test, embedded_window_equals_the_scaled_snapshot) {
  struct {
    double scale;
    bool late;
  } cases[] = {{1.0, false}, {1.5, false}, {2.0, false}, {1.5, true}, {2.0, true}};
  for (auto c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.late ? " after set_parent" : " before set_parent"));
    int threads = thread_count();
    plugin_session s;
    ASSERT_NE(s.gui, nullptr);
    ASSERT_TRUE(s.gui->create(s.p, CLAP_WINDOW_API_X11, false));
    if (!c.late) {
      ASSERT_TRUE(s.gui->set_scale(s.p, c.scale));
    }
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(s.gui->get_size(s.p, &w, &h));
    host_window win((int)w, (int)h);
    ASSERT_TRUE(settle(win, (int)w, (int)h));
    ASSERT_TRUE(s.set_parent(win));
    ASSERT_TRUE(s.gui->show(s.p));
    if (c.late) {
      ASSERT_TRUE(s.gui->set_scale(s.p, c.scale));
      ASSERT_EQ(s.h.resize_requests.size(), 1u);
      EXPECT_EQ(s.h.resize_requests[0].first, (uint32_t)std::lround(SKIN_W * c.scale));
      EXPECT_EQ(s.h.resize_requests[0].second, (uint32_t)std::lround(SKIN_H * c.scale));
    } else {
      EXPECT_TRUE(s.h.resize_requests.empty()) << "the parent was made at get_size's answer";
    }
    ASSERT_EQ(s.h.timers.size(), 1u);
    EXPECT_EQ(s.h.timers[0].period, (uint32_t)EDITOR_PERIOD_MS);
    ASSERT_EQ(s.h.fds.size(), 1u);
    EXPECT_EQ(thread_count_settled(threads), threads) << "the editor runs on the host's main thread only";
    int sw = 0, sh = 0, ww = 0, wh = 0;
    std::vector<uint32_t> want = snapshot(c.scale, &sw, &sh), shot;
    ASSERT_EQ(sw, (int)std::lround(SKIN_W * c.scale));
    bool equal = s.h.run_until([&] {
      shot = win.screenshot(&ww, &wh);
      return differing_pixels(shot, want) == 0;
    });
    EXPECT_TRUE(equal) << shown_differs(shot, want) << " (window " << ww << "x" << wh << ", snapshot " << sw << "x"
                       << sh << ")";
    ASSERT_TRUE(s.gui->get_size(s.p, &w, &h));
    EXPECT_EQ((int)w, sw);
    EXPECT_EQ((int)h, sh);
    s.gui->destroy(s.p);
    EXPECT_TRUE(s.h.timers.empty() && s.h.fds.empty()) << "destroy unregisters timer and fd";
    EXPECT_EQ(win.child(), 0u) << "destroy takes the window away";
    EXPECT_EQ(s.h.off_main, 0);
  }
}

// The host sizes the editor (a drag: adjust_size, then set_size): the window
// takes that size and shows the snapshot at the matching scale.
TEST_F(clap_gui_test, host_sized_window_equals_the_snapshot) {
  plugin_session s;
  ASSERT_TRUE(s.gui->create(s.p, CLAP_WINDOW_API_X11, false));
  host_window win(SKIN_W, SKIN_H);
  ASSERT_TRUE(settle(win, SKIN_W, SKIN_H));
  ASSERT_TRUE(s.set_parent(win));
  ASSERT_TRUE(s.gui->show(s.p));
  for (uint32_t want_w : {960u, 1600u}) {
    uint32_t w = want_w, h = 5000;
    ASSERT_TRUE(s.gui->adjust_size(s.p, &w, &h));
    ASSERT_TRUE(settle(win, (int)w, (int)h));
    ASSERT_TRUE(s.gui->set_size(s.p, w, h));
    int sw = 0, sh = 0, ww = 0, wh = 0;
    std::vector<uint32_t> want = snapshot((double)w / SKIN_W, &sw, &sh), shot;
    ASSERT_EQ(sw, (int)w);
    ASSERT_EQ(sh, (int)h);
    EXPECT_TRUE(s.h.run_until([&] {
      shot = win.screenshot(&ww, &wh);
      return differing_pixels(shot, want) == 0;
    })) << "at " << w << "x" << h << ": " << shown_differs(shot, want);
  }
  EXPECT_TRUE(s.h.resize_requests.empty()) << "a size the host set is not asked back";
  s.gui->destroy(s.p);
}

// A host with neither timer-support nor posix-fd-support: the view runs a
// thread of its own, which destroy ends.
TEST_F(clap_gui_test, host_without_timer_or_fd_gets_the_views_own_thread) {
  int threads = thread_count();
  plugin_session s(false, false);
  ASSERT_TRUE(s.gui->create(s.p, CLAP_WINDOW_API_X11, false));
  host_window win(SKIN_W, SKIN_H);
  ASSERT_TRUE(settle(win, SKIN_W, SKIN_H));
  ASSERT_TRUE(s.set_parent(win));
  ASSERT_TRUE(s.gui->show(s.p));
  EXPECT_EQ(thread_count(), threads + 1);
  int sw = 0, sh = 0, ww = 0, wh = 0;
  std::vector<uint32_t> want = snapshot(1.0, &sw, &sh), shot;
  bool equal = false;
  for (double end = now_ms() + 5000; !equal && now_ms() < end; sleep_ms(20)) {
    shot = win.screenshot(&ww, &wh);
    equal = differing_pixels(shot, want) == 0;
  }
  EXPECT_TRUE(equal) << shown_differs(shot, want);
  s.gui->destroy(s.p);
  EXPECT_EQ(thread_count_settled(threads), threads);
}

// --- lifecycle -------------------------------------------------------------------------

// Sequences of calls, one letter each: c create, p set_parent, s show, h hide,
// k set_scale(1.5), d destroy, x the plug-in destroyed with whatever gui it
// has. After each call the window, its map state and the host's
// registrations are what the calls so far make them.
TEST_F(clap_gui_test, calls_in_any_order) {
  const char *orders[] = {
      "cpshd",    // the usual
      "cpsd",     // destroy while shown
      "cpshhsd",  // hide twice, show again
      "ckpskhd",  // set_scale before and after set_parent
      "cd",       // destroy without set_parent
      "cshhsd",   // show and hide without a parent
      "cpd",      // never shown
      "dcpsdd",   // destroy before create and twice
      "cpspshd",  // set_parent again while shown
      "cphpsd",   // hidden before the second parent
      "cpsx",     // the plug-in destroyed with its editor shown
      "cx",       // ... or only created
      "cpshdcpsd",  // a second editor after the first
  };
  for (const char *order : orders) {
    SCOPED_TRACE(order);
    plugin_session s;
    ASSERT_NE(s.gui, nullptr);
    host_window win(SKIN_W, SKIN_H);
    ASSERT_TRUE(settle(win, SKIN_W, SKIN_H));
  ASSERT_TRUE(settle(win, SKIN_W, SKIN_H));
    bool created = false, parented = false, visible = false;
    for (const char *op = order; *op; ++op) {
      SCOPED_TRACE(std::string("after ") + std::string(order, (size_t)(op - order + 1)));
      switch (*op) {
        case 'c':
          EXPECT_EQ(s.gui->create(s.p, CLAP_WINDOW_API_X11, false), !created);
          created = true;
          break;
        case 'p':
          EXPECT_EQ(s.set_parent(win), created);
          parented = created;
          break;
        case 's':
          EXPECT_EQ(s.gui->show(s.p), created);
          visible = created;
          break;
        case 'h':
          EXPECT_EQ(s.gui->hide(s.p), created);
          visible = false;
          break;
        case 'k':
          EXPECT_EQ(s.gui->set_scale(s.p, 1.5), created);
          break;
        case 'd':
          s.gui->destroy(s.p);
          created = parented = visible = false;
          break;
        case 'x':
          s.destroy_plugin();
          created = parented = visible = false;
          break;
      }
      // What the calls so far make of the window, once the editor's
      // connection has been read.
      auto settled = [&] {
        Window c = win.child();
        if (!parented) return c == 0;
        XWindowAttributes a;
        long version = -1, flags = -1;
        return c != 0 && XGetWindowAttributes(win.d, c, &a) && a.map_state == (visible ? IsViewable : IsUnmapped) &&
               win.xembed_info(c, &version, &flags) && flags == (visible ? 1 : 0);
      };
      s.h.run_until(settled, 3000);
      Window child = win.child();
      if (parented) {
        ASSERT_NE(child, 0u) << "the editor's window is in the parent";
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(win.d, child, &a));
        EXPECT_EQ(a.map_state, visible ? IsViewable : IsUnmapped);
        long version = -1, flags = -1;
        ASSERT_TRUE(win.xembed_info(child, &version, &flags));
        EXPECT_EQ(flags, visible ? 1 : 0) << "XEMBED_MAPPED follows show and hide";
      } else {
        EXPECT_EQ(child, 0u) << "no window";
      }
      EXPECT_EQ(s.h.timers.size(), parented ? 1u : 0u);
      EXPECT_EQ(s.h.fds.size(), parented ? 1u : 0u);
    }
    EXPECT_EQ(s.h.off_main, 0);
  }
}

}  // namespace
