// The LV2 UI in jalv (its Gtk host, suil embedding our X11 UI) on an Xvfb
// server and a JACK dummy server, both started here: the editor appears and
// shows what a snapshot of a fresh VST3 instance shows, and an XTest click on
// the low-pass switch reaches the plug-in port through jalv. Under openbox,
// the editor follows jalv's window as it grows and shrinks. Debian 12's jalv
// (1.6.6) passes no ui:scaleFactor; one that has --scale-factor (1.6.8 on)
// opens the editor at 1.5.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/skin.h"
#include "engine/params.h"
#include "lv2/lv2_ports.h"
#include "tests/editor_x11/x11_test_host.h"

namespace {

using namespace x11_test;

// A child process with its output in a file; killed with the test.
struct child {
  pid_t pid = -1;
  std::string log;
  child(std::vector<std::string> argv, const std::string &log_path) : log(log_path) {
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      FILE *f = std::freopen(log_path.c_str(), "w", stdout);
      if (!f || dup2(fileno(stdout), 2) < 0) _exit(126);
      std::vector<char *> a;
      for (std::string &s : argv) a.push_back(&s[0]);
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
  }
  ~child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    unlink(log.c_str());
  }
  std::string output() const {
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// The deepest window of the given size under `w`, or 0.
Window find_sized(Display *d, Window w, int width, int height) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find_sized(d, kids[i], width, height);
    if (kids) XFree(kids);
  }
  if (found) return found;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.width == width && a.height == height && a.map_state == IsViewable)
    return w;
  return 0;
}

bool has_property(Display *d, Window w, Atom a) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  bool has = XGetWindowProperty(d, w, a, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
                 Success &&
             type != None;
  if (data) XFree(data);
  return has;
}

// The first window from `w` up that a window manager manages (WM_STATE), or 0.
Window managed_ancestor(Display *d, Window w) {
  Atom wm_state = XInternAtom(d, "WM_STATE", False);
  while (w) {
    if (has_property(d, w, wm_state)) return w;
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return 0;
    if (kids) XFree(kids);
    w = parent == root ? 0 : parent;
  }
  return 0;
}

void window_size(Display *d, Window w, int *width, int *height) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  *width = a.width;
  *height = a.height;
}

std::vector<uint32_t> window_pixels(Display *d, Window w, int width, int height) {
  std::vector<uint32_t> px((size_t)width * (size_t)height);
  XImage *img = XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!img) return {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) px[(size_t)y * (size_t)width + (size_t)x] = XGetPixel(img, x, y) & 0xFFFFFF;
  XDestroyImage(img);
  return px;
}

// Tab 0 of a fresh VST3 instance at `scale`, as the module's snapshot draws it.
std::vector<uint32_t> snapshot(double scale, int *w, int *h) {
  vst3_host::module m(TANDOR_VST3_MODULE);
  vst3_host::instance inst(m);
  auto export_fn = (int (*)(void *, int, const char *, double))dlsym(m.handle, "zvk_vst3_snapshot_scaled");
  const std::string png = "/tmp/tandor-lv2-snapshot-" + std::to_string(getpid()) + ".png";
  *w = *h = 0;
  if (!inst.comp || !export_fn || export_fn(inst.comp, 0, png.c_str(), scale) != 1) return {};
  std::vector<uint32_t> px = png_pixels(png, w, h);
  unlink(png.c_str());
  return px;
}

// The servers, jalv with `args` before the plug-in's URI and (with `wm`)
// openbox managing its window; the editor once it shows at width x height.
struct jalv_session {
  xvfb server;
  std::string tag = std::to_string(getpid());
  std::unique_ptr<child> wm, jack, jalv;
  Display *d = nullptr;
  Window editor = 0;

  jalv_session(std::vector<std::string> args, bool with_wm, int width, int height) {
    if (!server.ok()) return;
    const std::string jack_name = "tandor-test-" + tag;
    setenv("JACK_DEFAULT_SERVER", jack_name.c_str(), 1);
    setenv("LV2_PATH", TANDOR_LV2_BUNDLE "/..", 1);
    d = XOpenDisplay(nullptr);
    if (!d) return;
    if (with_wm) {
      wm.reset(new child({"openbox", "--sm-disable"}, "/tmp/tandor-openbox-" + tag + ".log"));
      Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
      for (int i = 0; i < 100 && !has_property(d, DefaultRootWindow(d), check); ++i) sleep_ms(50);
    }
    jack.reset(new child({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"},
                         "/tmp/tandor-jack-" + tag + ".log"));
    sleep_ms(1500);
    // Line-buffered, so its dump can be read while it runs.
    std::vector<std::string> argv = {"stdbuf", "-oL", "jalv.gtk3"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(TANDOR_LV2_URI);
    jalv.reset(new child(argv, "/tmp/tandor-jalv-" + tag + ".log"));
    for (int i = 0; i < 150 && !editor; ++i) {
      sleep_ms(100);
      editor = find_sized(d, DefaultRootWindow(d), width, height);
    }
  }
  ~jalv_session() {
    jalv.reset();
    jack.reset();
    wm.reset();
    if (d) XCloseDisplay(d);
  }
  // Polls (every 100 ms, at most `ms`) until the editor has width x height.
  bool editor_comes_to(int width, int height, int ms = 5000) {
    int w = 0, h = 0;
    for (double end = now_ms() + ms; now_ms() < end; sleep_ms(100)) {
      window_size(d, editor, &w, &h);
      if (w == width && h == height) return true;
    }
    return false;
  }
  // Polls (3 s at most) until the editor shows `want` of width x height; the
  // pixels that differ at the end.
  long editor_shows(const std::vector<uint32_t> &want, int width, int height) {
    long diff = -1;
    for (int i = 0; i < 30 && diff != 0; ++i) {
      sleep_ms(100);
      diff = differing_pixels(window_pixels(d, editor, width, height), want);
    }
    return diff;
  }
  std::string log() const { return jalv ? jalv->output() : ""; }
};

TEST(Lv2Jalv, EditorAppearsAndAClickOnASwitchReachesThePlugin) {
  Skin *skin = skin_load_folder(TANDOR_LV2_BUNDLE "/Resources/skin");
  ASSERT_NE(skin, nullptr) << "the bundle holds the skin";
  const int width = skin->width, height = skin->height + HEADER_HEIGHT;
  // The low-pass cutoff at its middle (in Hz, as the port takes it): the filter active.
  char lp_cut[64];
  std::snprintf(lp_cut, sizeof lp_cut, "lp_cut=%.9g", (double)lv2_port_from_normalised(P_LP_CUT, 0.5));
  jalv_session s({"--print-controls", "-c", lp_cut}, false, width, height);
  ASSERT_TRUE(s.server.ok()) << "Xvfb did not start";
  ASSERT_NE(s.d, nullptr);
  Display *d = s.d;
  const Window editor = s.editor;
  child &jalv = *s.jalv;
  ASSERT_NE(editor, 0u) << "no editor window of " << width << " x " << height << "\n" << s.log();
  sleep_ms(1500);  // first paints, port values from the plug-in

  // Tab 0 as a fresh VST3 instance's snapshot draws it.
  int sw = 0, sh = 0;
  std::vector<uint32_t> want = snapshot(1.0, &sw, &sh);
  ASSERT_EQ(sw, width);
  ASSERT_EQ(sh, height);
  std::vector<uint32_t> shown = window_pixels(d, editor, width, height);
  EXPECT_EQ(differing_pixels(shown, want), 0) << "editor in jalv differs from the snapshot";

  // A click on the low-pass on/off switch (on its tab), with the filter set
  // active by jalv's -c: the UI writes the lp_on port through jalv, the
  // plug-in takes it, and the filter picture read-out lp_view (an output
  // port, which jalv prints) goes to "off".
  const SkinWidget *button = nullptr;
  for (int i = 0; i < skin->widget_count && !button; ++i) {
    const SkinWidget &w = skin->widgets[i];
    if (w.kind == WIDGET_HIT && w.mode == MODE_CLICK && w.param == P_LP_ON && w.cond_count == 0)
      button = &w;
  }
  ASSERT_NE(button, nullptr) << "no low-pass switch in the skin";
  auto click = [&](double x, double y) {
    int rx = 0, ry = 0;
    Window ignored;
    XTranslateCoordinates(d, editor, DefaultRootWindow(d), (int)x, (int)y, &rx, &ry, &ignored);
    XTestFakeMotionEvent(d, -1, rx, ry, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
  };
  auto last_lp_view = [&](size_t from) {
    std::string out = jalv.output();
    size_t at = out.rfind("lp_view = ");
    return at == std::string::npos || at < from ? std::string() : out.substr(at + 10, out.find('\n', at) - at - 10);
  };
  const std::string before = last_lp_view(0);
  ASSERT_FALSE(before.empty()) << "jalv prints no lp_view\n" << jalv.output().substr(0, 2000);
  click((button->tab + 0.5) * width / skin->tab_count, HEADER_HEIGHT / 2);
  sleep_ms(300);
  const size_t mark = jalv.output().size();
  click(button->x + button->w / 2, button->y + button->h / 2 + HEADER_HEIGHT);
  std::string after;
  for (int i = 0; i < 50 && (after.empty() || after == before); ++i) {
    sleep_ms(100);
    after = last_lp_view(mark);
  }
  EXPECT_FALSE(after.empty()) << "no lp_view printed after the click";
  EXPECT_NE(after, before) << "lp_view kept " << before;
  char off[32];
  std::snprintf(off, sizeof off, "%f", (double)lv2_port_from_normalised(P_LP_VIEW, 1.0));
  EXPECT_EQ(after, off) << "the picture step of a filter that is off";
  // The editor shows the switch off too.
  std::vector<uint32_t> now = window_pixels(d, editor, width, height);
  EXPECT_GT(differing_pixels(now, shown), 0);
  skin_free(skin);
}

// jalv's window resized through openbox: suil sizes the embedding widget, the
// editor follows with the skin's aspect; smaller than it opened too, which
// takes the least size from the editor's size hints.
TEST(Lv2Jalv, EditorFollowsTheWindowAsItGrowsAndShrinks) {
  jalv_session s({}, true, 1280, 672);
  ASSERT_TRUE(s.server.ok()) << "Xvfb did not start";
  ASSERT_NE(s.editor, 0u) << "no editor window\n" << s.log();
  ASSERT_NE(s.wm->pid, -1);
  Window top = managed_ancestor(s.d, s.editor);
  ASSERT_NE(top, 0u) << "openbox manages no window of jalv's";
  int tw = 0, th = 0;
  window_size(s.d, top, &tw, &th);
  const int menu = th - 672;  // jalv's menu bar above the UI
  ASSERT_GE(menu, 0);

  const struct {
    int width, height, editor_w, editor_h;
  } sizes[] = {{1600, 1000, 1600, 840}, {900, 500, 900, 473}, {1280, 672, 1280, 672}};
  // A window manager busy with a loaded machine may drop a configure request
  // (as a user's drag goes on, the request is made again).
  auto resize_until = [&](int width, int height, int editor_w, int editor_h) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      XResizeWindow(s.d, top, (unsigned)width, (unsigned)(height + menu));
      XSync(s.d, False);
      if (s.editor_comes_to(editor_w, editor_h, 4000)) return true;
    }
    return false;
  };
  for (const auto &z : sizes)
    EXPECT_TRUE(resize_until(z.width, z.height, z.editor_w, z.editor_h)) << "window " << z.width << " x " << z.height + menu;
  // The picture at 1.25 in a window of 1600 x 1000 below the menu.
  ASSERT_TRUE(resize_until(1600, 1000, 1600, 840));
  int sw = 0, sh = 0;
  std::vector<uint32_t> want = snapshot(1.25, &sw, &sh);
  ASSERT_EQ(sw, 1600);
  EXPECT_EQ(s.editor_shows(want, sw, sh), 0) << "the editor at 1600 x 840 differs from the snapshot at 1.25";
}

// A jalv that passes ui:scaleFactor (--scale-factor) opens the editor at it.
TEST(Lv2Jalv, EditorOpensAtJalvsScaleFactor) {
  {
    child help({"jalv.gtk3", "--help-all"}, "/tmp/tandor-jalv-help-" + std::to_string(getpid()) + ".log");
    waitpid(help.pid, nullptr, 0);
    help.pid = -1;
    const std::string options = help.output();
    ASSERT_NE(options.find("--control"), std::string::npos) << "jalv.gtk3 --help-all lists no options\n" << options;
    bool has_option = options.find("--scale-factor") != std::string::npos;
    if (!has_option)
      GTEST_SKIP() << "this jalv.gtk3 has no --scale-factor (Debian 12's 1.6.6 passes no ui:scaleFactor)";
  }
  int sw = 0, sh = 0;
  std::vector<uint32_t> want = snapshot(1.5, &sw, &sh);
  ASSERT_EQ(sw, 1920);
  jalv_session s({"--scale-factor", "1.5"}, false, sw, sh);
  ASSERT_TRUE(s.server.ok()) << "Xvfb did not start";
  ASSERT_NE(s.editor, 0u) << "no editor window of " << sw << " x " << sh << "\n" << s.log();
  EXPECT_EQ(s.editor_shows(want, sw, sh), 0) << "the editor at 1.5 differs from the snapshot";
}

}  // namespace
