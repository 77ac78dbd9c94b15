// The editor view of the built module in a real X server (Xvfb, started here)
// inside a top-level window of this test, driven by real pointer events
// (XTest): gestures as the host's component handler records them, edits
// through the audio thread when the host offers no run loop, screenshots
// against the snapshot export, repaint counting, sizing and lifecycle.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "editor/interaction.h"
#include "editor/x11/x11_view.h"
#include "engine/params.h"
#include "bench/editor/silent_frame.h"
#include "tests/editor/editor_test_util.h"
#include "tests/editor_x11/x11_test_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define TANDOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANDOR_ASAN 1
#endif
#endif
#if defined(TANDOR_ASAN)
// The sanitizer runtime's count of bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace x11_test {
namespace {

enum { ROW_IN_GAIN = 0, ROW_PH_INV = 2, ROW_WIDTH = 4, ROW_BM_FREQ = 6, ROW_EQ_MODE = 10, ROW_EQ_ON = 14,
       ROW_LP_CURVE = 17, ROW_DIAG_RST = 58 };
const int HEADER = 44;

xvfb &server() {
  static xvfb s;
  return s;
}

// A bundle of its own around a copy of the built module, with the given
// desktop.skin (or none).
struct test_bundle {
  std::string root, module_path;
  explicit test_bundle(const std::string *skin) {
    char tmpl[] = "/tmp/tandor_x11_XXXXXX";
    root = mkdtemp(tmpl);
    std::string contents = root + "/T.vst3/Contents";
    std::string cmd = "mkdir -p '" + contents + "/x86_64-linux' '" + contents + "/Resources/skin' && cp '" +
                      TANDOR_VST3_MODULE + "' '" + contents + "/x86_64-linux/T.so'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    module_path = contents + "/x86_64-linux/T.so";
    if (skin) std::ofstream(contents + "/Resources/skin/desktop.skin") << *skin;
  }
  ~test_bundle() { (void)!std::system(("rm -rf '" + root + "'").c_str()); }
};

// Tab A: a knob, a slope list, radio areas, toggle and momentary buttons, a
// list knob, a switch, overlapping and conditional areas. Tab B: one toggle.
const std::string INTERACTION_SKIN =
    "size\tw=600\th=300\n"
    "tab\tname=A\n"
    "hit\tx=10\ty=10\tw=80\th=80\tparam=0\tmode=drag\n"
    "hit\tx=100\ty=10\tw=80\th=80\tparam=17\tmode=drag\n"
    "hit\tx=190\ty=10\tw=60\th=30\tparam=17\tmode=radio\tid=3\tn=6\n"
    "hit\tx=190\ty=50\tw=60\th=30\tparam=4\tmode=radio\tid=0\tn=1\n"
    "hit\tx=260\ty=10\tw=60\th=30\tparam=4\tmode=click\n"
    "hit\tx=260\ty=50\tw=60\th=30\tparam=58\tmode=click\n"
    "hit\tx=330\ty=10\tw=60\th=60\tparam=10\tmode=drag\n"
    "hit\tx=400\ty=10\tw=60\th=30\tparam=14\tmode=click\n"
    "hit\tx=10\ty=150\tw=60\th=40\tparam=14\tmode=click\n"
    "hit\tx=10\ty=150\tw=60\th=40\tparam=2\tmode=click\n"
    "hit\tx=100\ty=150\tw=60\th=40\tparam=14\tmode=click\n"
    "hit\tx=100\ty=150\tw=60\th=40\tmode=click\n"
    "hit\tx=200\ty=150\tw=60\th=40\tparam=14\tmode=click\n"
    "hit\tx=200\ty=150\tw=60\th=40\tparam=2\tmode=click\tif=10:1\n"
    "tab\tname=B\n"
    "hit\tx=10\ty=10\tw=80\th=80\tparam=6\tmode=click\n"
    "tab\tname=C\n";

// One plug-in instance of `module_path` with its editor attached to a
// top-level window, through the host's run loop or on the view's own thread.
struct session {
  module mod;
  instance inst;
  recording_handler rec;
  run_loop loop;
  plug_frame frame;
  host_window win;
  vst3_plug_view *view = nullptr;
  bool with_loop;

  session(const char *module_path, bool use_loop, int top_w, int top_h)
      : mod(module_path), inst(mod), win(top_w, top_h), with_loop(use_loop) {
    if (!inst.comp || !win.d) return;
    inst.setup(44100.0, 512);
    inst.activate(true);
    inst.ctrl->vtbl->set_component_handler(inst.ctrl, (vst3_component_handler *)&rec);
    frame.loop = use_loop ? &loop : nullptr;
    frame.display = win.d;
    frame.window = win.top;
    view = inst.ctrl->vtbl->create_view(inst.ctrl, "editor");
    if (!view) return;
    view->vtbl->set_frame(view, (vst3_plug_frame *)&frame);
  }
  ~session() {
    if (view) {
      view->vtbl->removed(view);
      view->vtbl->release(view);
    }
  }
  vst3_result attach() { return view->vtbl->attached(view, (void *)(uintptr_t)win.top, "X11EmbedWindowID"); }
  // Lets the editor run for `ms`: the host's loop on this thread, or a wait.
  void pump(double ms) {
    if (with_loop)
      loop.run(ms);
    else
      sleep_ms((int)ms);
  }
  // Pumps until pred holds or `ms` have passed; true when it held.
  bool pump_until(const std::function<bool()> &pred, double ms = 3000) {
    double end = now_ms() + ms;
    while (!pred()) {
      if (now_ms() > end) return false;
      pump(5);
    }
    return true;
  }
  // Host automation of row `row`, applied by a process call.
  void automate(uint32_t row, double value) {
    block b;
    b.in_changes.add(row, value);
    b.run(inst, nullptr, nullptr, nullptr, nullptr, 0);
  }
  // One process call of 128 silent frames; its output parameter changes.
  void process(param_changes *out) {
    std::vector<float> in(128, 0.0f), l(128), r(128);
    block b;
    b.run(inst, in.data(), in.data(), l.data(), r.data(), 128);
    if (out)
      for (param_queue *q : b.out_changes.queues)
        for (auto &pt : q->points) out->add(q->id, pt.second);
  }
  void resize(int w, int h) {
    vst3_view_rect r = {0, 0, w, h};
    view->vtbl->on_size(view, &r);
  }
  // Edits recorded so far, cleared.
  std::vector<edit> take() {
    pump(60);
    std::vector<edit> e = rec.edits;
    rec.edits.clear();
    return e;
  }
};

std::vector<edit> once(uint32_t id, double v) { return {{'b', id, 0}, {'p', id, v}, {'e', id, 0}}; }

void expect_edits(const std::vector<edit> &got, const std::vector<edit> &want, const char *what) {
  ASSERT_EQ(got.size(), want.size()) << what << ": " << ::testing::PrintToString(got);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << what << " #" << i;
    EXPECT_EQ(got[i].id, want[i].id) << what << " #" << i;
    EXPECT_NEAR(got[i].value, want[i].value, 1e-9) << what << " #" << i;
  }
}

struct interaction : ::testing::Test {
  test_bundle bundle{&INTERACTION_SKIN};
  void SetUp() override { ASSERT_TRUE(server().ok()) << "Xvfb did not start"; }
};

// Window coordinates of body point (x, y) at scale 1.
int wy(int body_y) { return body_y + HEADER; }

TEST_F(interaction, GesturesReachTheComponentHandlerThroughTheRunLoop) {
  session s(bundle.module_path.c_str(), true, 1000, 700);
  ASSERT_NE(s.view, nullptr);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  EXPECT_EQ(s.loop.registrations, 2) << "fd handler and timer";
  EXPECT_EQ(s.loop.interval, 33u);
  s.pump(100);

  // Knob from 0.2: 150 pixels up is 0.7, 240 and more 1.0; the release ends
  // with the last value. 60 pixels down from 0.2 is 0.0.
  s.automate(ROW_IN_GAIN, 0.2);
  s.take();
  s.win.move(50, wy(50));
  s.win.button(1, true);
  s.win.move(50, wy(50) - 150);
  s.pump(60);
  s.win.move(50, wy(50) - 240);
  s.pump(60);
  s.win.move(50, wy(50) - 330);
  s.pump(60);
  s.win.button(1, false);
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.7}, {'p', 0, 1.0}, {'p', 0, 1.0}, {'e', 0, 0}},
               "knob up");
  s.win.move(50, wy(50));
  s.win.button(1, true);
  s.win.move(50, wy(50) + 60);
  s.pump(60);
  s.win.move(50, wy(50) + 200);
  s.pump(60);
  s.win.button(1, false);
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.0}, {'p', 0, 0.0}, {'e', 0, 0}}, "knob down");
  // A press and release without movement sends the start value.
  s.win.click(50, wy(50));
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.2}, {'e', 0, 0}}, "knob click");

  // Slope list: only whole steps, only on change.
  s.automate(ROW_LP_CURVE, 0.0);
  s.take();
  s.win.move(140, wy(50));
  s.win.button(1, true);
  for (int d = 10; d <= 300; d += 10) {
    s.win.move(140, wy(50) - d);
    s.pump(8);
  }
  s.win.button(1, false);
  expect_edits(s.take(),
               {{'b', 17, 0}, {'p', 17, 0.0}, {'p', 17, 0.2}, {'p', 17, 0.4}, {'p', 17, 0.6}, {'p', 17, 0.8},
                {'p', 17, 1.0}, {'p', 17, 1.0}, {'e', 17, 0}},
               "slope list");

  // Radio areas, a toggle at exactly 0.5, a momentary button.
  s.win.click(220, wy(25));
  expect_edits(s.take(), once(ROW_LP_CURVE, 0.6), "radio id 3 of 6");
  s.win.click(220, wy(65));
  expect_edits(s.take(), once(ROW_WIDTH, 0.0), "radio of 1");
  s.automate(ROW_WIDTH, 0.5);
  s.win.click(290, wy(25));
  expect_edits(s.take(), once(ROW_WIDTH, 1.0), "toggle at 0.5");
  s.win.click(290, wy(25));
  s.win.click(290, wy(25));
  std::vector<edit> twice = once(ROW_WIDTH, 1.0), second = once(ROW_WIDTH, 1.0);
  twice.insert(twice.end(), second.begin(), second.end());
  expect_edits(s.take(), twice, "a double click is two presses");
  s.win.move(290, wy(65));
  s.win.button(1, true);
  expect_edits(s.take(), {{'b', 58, 0}, {'p', 58, 1.0}}, "momentary press");
  s.win.button(1, false);
  expect_edits(s.take(), {{'p', 58, 0.0}, {'e', 58, 0}}, "momentary release");

  // Wheel: 0.01 a notch on a knob, a whole step on a list, nothing on a switch.
  s.win.move(50, wy(50));
  s.win.button(4, true);
  s.win.button(4, false);
  expect_edits(s.take(), once(ROW_IN_GAIN, 0.21), "wheel up on knob");
  s.win.button(5, true);
  s.win.button(5, false);
  expect_edits(s.take(), once(ROW_IN_GAIN, 0.19), "wheel down on knob");
  s.automate(ROW_EQ_MODE, 0.0);
  s.win.click(360, wy(40), 4);
  expect_edits(s.take(), once(ROW_EQ_MODE, 1.0), "wheel on eq_mode");
  s.win.click(360, wy(40), 5);
  expect_edits(s.take(), once(ROW_EQ_MODE, 0.0), "wheel down on eq_mode at 0");
  s.win.click(430, wy(25), 4);
  expect_edits(s.take(), {}, "wheel on a switch");

  // Overlaps: the later area wins, an unbound one swallows the click, an area
  // hidden by its condition lets it through.
  s.automate(ROW_PH_INV, 0.0);
  s.automate(ROW_EQ_ON, 1.0);
  s.win.click(40, wy(170));
  expect_edits(s.take(), once(ROW_PH_INV, 1.0), "later area");
  s.win.click(130, wy(170));
  expect_edits(s.take(), {}, "unbound area");
  s.automate(ROW_EQ_MODE, 0.0);
  s.win.click(230, wy(170));
  expect_edits(s.take(), once(ROW_EQ_ON, 0.0), "hidden area");
  s.automate(ROW_EQ_MODE, 1.0);
  s.win.click(230, wy(170));
  expect_edits(s.take(), once(ROW_PH_INV, 1.0), "shown area");
}

TEST_F(interaction, TabsAndScale) {
  session s(bundle.module_path.c_str(), true, 1000, 700);
  ASSERT_NE(s.view, nullptr);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.pump(100);
  s.automate(ROW_BM_FREQ, 0.0);
  s.automate(ROW_IN_GAIN, 0.2);
  // Three tabs 200 pixels wide: a click at 300 selects tab B.
  s.win.click(300, 20);
  s.win.click(50, wy(50));
  expect_edits(s.take(), once(ROW_BM_FREQ, 1.0), "area of tab B");
  s.win.click(300, 20);  // the selected tab: nothing changes
  s.win.click(50, 20);
  s.win.click(50, wy(50));
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.2}, {'e', 0, 0}}, "back on tab A");

  // A window wider than the picture: a click right of the last tab is nothing.
  s.resize(900, 344);
  s.pump(100);
  s.win.click(700, 20);
  s.win.click(50, wy(50));
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.2}, {'e', 0, 0}}, "right of the tabs");

  // At scale 0.5, 75 window pixels are 150 skin pixels.
  s.resize(300, 172);
  s.pump(100);
  s.win.move(25, 47);
  s.win.button(1, true);
  s.win.move(25, 47 - 75);
  s.pump(60);
  s.win.button(1, false);
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.7}, {'p', 0, 0.7}, {'e', 0, 0}}, "half scale");
}

TEST_F(interaction, WithoutRunLoopEditsComeOutOfProcess) {
  session s(bundle.module_path.c_str(), false, 1000, 700);
  ASSERT_NE(s.view, nullptr);
  int threads = thread_count();
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  EXPECT_EQ(thread_count(), threads + 1) << "the view's own thread";
  s.automate(ROW_IN_GAIN, 0.2);
  s.automate(ROW_WIDTH, 0.5);
  s.process(nullptr);
  s.pump(100);

  s.win.move(50, wy(50));
  s.win.button(1, true);
  s.win.move(50, wy(50) - 150);
  s.pump(100);
  s.win.button(1, false);
  s.win.click(290, wy(25));
  param_changes out;
  EXPECT_TRUE(s.pump_until([&] {
    s.process(&out);
    return out.has(ROW_WIDTH);
  })) << "the toggle reaches the audio thread";
  EXPECT_NEAR(out.last(ROW_IN_GAIN), 0.7, 1e-6);
  EXPECT_NEAR(out.last(ROW_WIDTH), 1.0, 1e-6);
  EXPECT_NEAR(s.inst.get(ROW_IN_GAIN), 0.7, 1e-6) << "the engine has the edit";
  EXPECT_TRUE(s.rec.edits.empty()) << "no host call from the view's thread";
}

// A host that shows the editor of an inactive plug-in (the SDK's editor host
// never activates it): edits reach the Engine without a process call, the
// view shows them, and the first process after activation reports only what
// the host was not told.
TEST_F(interaction, InactivePluginTakesEditsAtOnce) {
  session s(bundle.module_path.c_str(), true, 1000, 700);
  ASSERT_NE(s.view, nullptr);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.pump(100);
  s.automate(ROW_IN_GAIN, 0.2);
  s.automate(ROW_WIDTH, 0.0);
  s.take();
  ASSERT_EQ(s.inst.activate(false), VST3_RESULT_OK);

  // With the host's handler: told, in the Engine at once, not reported again.
  s.win.move(50, wy(50));
  s.win.button(1, true);
  s.win.move(50, wy(50) - 150);
  s.pump(60);
  s.win.button(1, false);
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.7}, {'p', 0, 0.7}, {'e', 0, 0}}, "drag");
  EXPECT_NEAR(s.inst.get(ROW_IN_GAIN), 0.7, 1e-6);
  ASSERT_EQ(s.inst.activate(true), VST3_RESULT_OK);
  param_changes told;
  s.process(&told);
  EXPECT_FALSE(told.has(ROW_IN_GAIN));

  // Without one (the SDK's editor host): a toggle and 30 wheel notches down;
  // the first process after activation reports both rows.
  ASSERT_EQ(s.inst.activate(false), VST3_RESULT_OK);
  s.inst.ctrl->vtbl->set_component_handler(s.inst.ctrl, nullptr);
  s.win.click(290, wy(25));
  EXPECT_TRUE(s.pump_until([&] { return s.inst.get(ROW_WIDTH) > 0.5; })) << "toggle";
  for (int i = 0; i < 30; ++i) s.win.click(50, wy(50), 5);
  EXPECT_TRUE(s.pump_until([&] { return std::fabs(s.inst.get(ROW_IN_GAIN) - 0.4) < 1e-6; }))
      << "wheel: " << s.inst.get(ROW_IN_GAIN);
  ASSERT_EQ(s.inst.activate(true), VST3_RESULT_OK);
  param_changes untold;
  s.process(&untold);
  EXPECT_NEAR(untold.last(ROW_WIDTH), 1.0, 1e-6);
  EXPECT_NEAR(untold.last(ROW_IN_GAIN), 0.4, 1e-6);
}

// The row's default as the host is told it.
double default_of(int row) { return host_params[row].default_value; }

TEST_F(interaction, ShiftDragsAndWheelsFinely) {
  session s(bundle.module_path.c_str(), true, 1000, 700);
  ASSERT_NE(s.view, nullptr);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.pump(100);
  s.automate(ROW_IN_GAIN, 0.2);
  s.take();

  // From 0.2 with Shift: 150 pixels up is 0.25. Shift released: 30 more is
  // 0.1 more from there. Shift again: 100 down is 1/30 less.
  s.win.move(50, wy(50));
  s.win.key(XK_Shift_L, true);
  s.win.button(1, true);
  s.win.move(50, wy(50) - 150);
  s.pump(60);
  s.win.key(XK_Shift_L, false);
  s.pump(30);
  s.win.move(50, wy(50) - 180);
  s.pump(60);
  s.win.key(XK_Shift_L, true);
  s.pump(30);
  s.win.move(50, wy(50) - 80);
  s.pump(60);
  s.win.button(1, false);
  s.win.key(XK_Shift_L, false);
  expect_edits(s.take(),
               {{'b', 0, 0}, {'p', 0, 0.2}, {'p', 0, 0.25}, {'p', 0, 0.35}, {'p', 0, 0.35 - 1.0 / 30},
                {'p', 0, 0.35 - 1.0 / 30}, {'e', 0, 0}},
               "fine drag, Shift changed mid-drag");

  // Pressed at the top with Shift: the value clamps at 1 and turns back at
  // once on the way down.
  s.automate(ROW_IN_GAIN, 0.98);
  s.win.move(50, wy(50));
  s.win.key(XK_Shift_L, true);
  s.win.button(1, true);
  s.win.move(50, wy(50) - 300);
  s.pump(60);
  s.win.key(XK_Shift_L, false);
  s.pump(30);
  s.win.move(50, wy(50) - 270);
  s.pump(60);
  s.win.button(1, false);
  expect_edits(s.take(), {{'b', 0, 0}, {'p', 0, 0.98}, {'p', 0, 1.0}, {'p', 0, 0.9}, {'p', 0, 0.9}, {'e', 0, 0}},
               "fine drag clamped, then normal");

  // Wheel with Shift: a tenth of a notch on a knob, a whole step on a list.
  s.automate(ROW_IN_GAIN, 0.2);
  s.automate(ROW_EQ_MODE, 0.0);
  s.win.key(XK_Shift_L, true);
  s.win.click(50, wy(50), 4);
  expect_edits(s.take(), once(ROW_IN_GAIN, 0.201), "Shift-wheel up on knob");
  s.win.click(50, wy(50), 5);
  expect_edits(s.take(), once(ROW_IN_GAIN, 0.199), "Shift-wheel down on knob");
  s.win.click(360, wy(40), 4);
  expect_edits(s.take(), once(ROW_EQ_MODE, 1.0), "Shift-wheel on a list");
  s.win.key(XK_Shift_L, false);
}

TEST_F(interaction, DoubleClickAndCtrlClickReset) {
  session s(bundle.module_path.c_str(), true, 1000, 700);
  ASSERT_NE(s.view, nullptr);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.pump(100);
  struct {
    int row, x, y;
    double from;
  } cases[] = {{ROW_IN_GAIN, 50, 50, 0.0}, {ROW_IN_GAIN, 50, 50, 0.4}, {ROW_IN_GAIN, 50, 50, 1.0},
               {ROW_EQ_MODE, 360, 40, 1.0 - default_of(ROW_EQ_MODE)}};
  for (const auto &c : cases) {
    std::string what = "row " + std::to_string(c.row) + " from " + std::to_string(c.from);
    // A double click: the first press is a drag that did not move, the
    // second one edit to the default.
    s.automate(c.row, c.from);
    s.take();
    s.win.click(c.x, wy(c.y));
    s.win.click(c.x + 2, wy(c.y) - 1);
    std::vector<edit> want = {{'b', (uint32_t)c.row, 0}, {'p', (uint32_t)c.row, c.from},
                              {'p', (uint32_t)c.row, c.from}, {'e', (uint32_t)c.row, 0}};
    std::vector<edit> reset = once(c.row, default_of(c.row));
    want.insert(want.end(), reset.begin(), reset.end());
    expect_edits(s.take(), want, ("double click, " + what).c_str());

    // Ctrl-click: the edit at once; a drag after it moves nothing.
    s.automate(c.row, c.from);
    s.win.key(XK_Control_L, true);
    s.win.move(c.x, wy(c.y));
    s.win.button(1, true);
    s.win.move(c.x, wy(c.y) - 100);
    s.pump(60);
    s.win.button(1, false);
    s.win.key(XK_Control_L, false);
    expect_edits(s.take(), reset, ("Ctrl-click, " + what).c_str());
  }

  // No reset: the second press too late, or the first one dragged away (after
  // a pause, so it pairs with no earlier click).
  s.automate(ROW_IN_GAIN, 0.4);
  s.take();
  s.win.click(50, wy(50));
  s.pump(450);
  s.win.click(50, wy(50));
  expect_edits(s.take(),
               {{'b', 0, 0}, {'p', 0, 0.4}, {'p', 0, 0.4}, {'e', 0, 0}, {'b', 0, 0}, {'p', 0, 0.4}, {'p', 0, 0.4},
                {'e', 0, 0}},
               "two slow clicks");
  s.pump(450);
  s.win.move(50, wy(50));
  s.win.button(1, true);
  s.win.move(50, wy(50) - 30);
  s.win.move(50, wy(50));
  s.pump(30);
  s.win.button(1, false);
  s.win.click(50, wy(50));
  expect_edits(s.take(),
               {{'b', 0, 0}, {'p', 0, 0.4}, {'p', 0, 0.5}, {'p', 0, 0.4}, {'p', 0, 0.4}, {'e', 0, 0}, {'b', 0, 0},
                {'p', 0, 0.4}, {'p', 0, 0.4}, {'e', 0, 0}},
               "a drag, then a click");

  // Toggles, radio areas and momentary buttons ignore Ctrl and double clicks
  // (the toggle's double click is two presses, as before).
  s.automate(ROW_WIDTH, 0.0);
  s.win.click(290, wy(25));
  s.win.click(290, wy(25));
  std::vector<edit> twice = once(ROW_WIDTH, 1.0), second = once(ROW_WIDTH, 1.0);
  twice.insert(twice.end(), second.begin(), second.end());
  expect_edits(s.take(), twice, "toggle double click: two presses");
  s.win.key(XK_Control_L, true);
  s.win.click(290, wy(25));
  s.win.click(220, wy(25));
  s.win.move(290, wy(65));
  s.win.button(1, true);
  s.win.button(1, false);
  s.win.key(XK_Control_L, false);
  std::vector<edit> want = once(ROW_WIDTH, 1.0), radio = once(ROW_LP_CURVE, 0.6);
  want.insert(want.end(), radio.begin(), radio.end());
  want.insert(want.end(), {{'b', 58, 0}, {'p', 58, 1.0}, {'p', 58, 0.0}, {'e', 58, 0}});
  expect_edits(s.take(), want, "Ctrl-click on toggle, radio, momentary");
}

TEST_F(interaction, RightClickAsksTheHostForItsMenu) {
  for (bool offers : {true, false}) {
    SCOPED_TRACE(offers ? "host offers a menu" : "host offers none");
    session s(bundle.module_path.c_str(), true, 1000, 700);
    ASSERT_NE(s.view, nullptr);
    s.rec.offers_menu = offers;
    ASSERT_EQ(s.attach(), VST3_RESULT_OK);
    s.pump(100);
    s.win.click(60, wy(40), 3);                 // knob, row 0
    s.win.click(230, wy(60), 3);                // radio area of row 4
    s.win.click(130, wy(170), 3);               // unbound area
    s.win.click(500, wy(200), 3);               // no area
    s.win.click(50, 20, 3);                     // header
    s.pump(60);
    EXPECT_TRUE(s.take().empty()) << "a right-click edits nothing";
    EXPECT_EQ(s.rec.handler3_refs, 0) << "every reference released";
    if (!offers) {
      EXPECT_TRUE(s.rec.menus.empty());
      continue;
    }
    ASSERT_EQ(s.rec.menus.size(), 2u);
    const int want[2][3] = {{ROW_IN_GAIN, 60, wy(40)}, {ROW_WIDTH, 230, wy(60)}};
    for (int i = 0; i < 2; ++i) {
      const menu_record &m = s.rec.menus[(size_t)i];
      EXPECT_EQ(m.view, (void *)s.view) << i;
      EXPECT_EQ(m.id, want[i][0]) << i;
      EXPECT_EQ(m.x, want[i][1]) << i;
      EXPECT_EQ(m.y, want[i][2]) << i;
      EXPECT_TRUE(m.released) << i;
    }
    // At scale 0.5 the popup is at the window's pixel, the row from the skin's.
    s.rec.menus.clear();
    s.resize(300, 172);
    s.pump(100);
    s.win.click(25, 47, 3);
    s.pump(60);
    ASSERT_EQ(s.rec.menus.size(), 1u);
    EXPECT_EQ(s.rec.menus[0].id, ROW_IN_GAIN);
    EXPECT_EQ(s.rec.menus[0].x, 25);
    EXPECT_EQ(s.rec.menus[0].y, 47);
  }
  // The view's own thread may not call the host: no menu.
  session s(bundle.module_path.c_str(), false, 1000, 700);
  ASSERT_NE(s.view, nullptr);
  s.rec.offers_menu = true;
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.pump(100);
  s.win.click(60, wy(40), 3);
  s.pump(100);
  EXPECT_TRUE(s.rec.menus.empty());
  EXPECT_EQ(s.rec.handler3_refs, 0);
}

// --- pictures, repaints, sizing and lifecycle with the shipped skin --------------------

// The module's snapshot of `tab` (at `scale`) as pixels.
std::vector<uint32_t> snapshot(module &m, instance &inst, int tab, int *w, int *h, double scale = 1.0) {
  auto export_fn = (int (*)(void *, int, const char *, double))dlsym(m.handle, "zvk_vst3_snapshot_scaled");
  std::string path = "/tmp/tandor_x11_snapshot_" + std::to_string(getpid()) + ".png";
  if (!export_fn || export_fn(inst.comp, tab, path.c_str(), scale) != 1) return {};
  cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
  unlink(path.c_str());
  *w = cairo_image_surface_get_width(s);
  *h = cairo_image_surface_get_height(s);
  std::vector<uint32_t> px = image_pixels(s);
  cairo_surface_destroy(s);
  return px;
}

size_t differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size()) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

struct shipped : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(server().ok()) << "Xvfb did not start"; }
};

void pictures_and_repaints(bool use_loop) {
  session s(TANDOR_VST3_MODULE, use_loop, 1280, 672);
  ASSERT_NE(s.view, nullptr);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.win.watch_repaints();
  int w = 0, h = 0, sw = 0, sh = 0;
  std::vector<uint32_t> shot, snap = snapshot(s.mod, s.inst, 0, &sw, &sh);
  ASSERT_EQ(sw, 1280);
  ASSERT_EQ(sh, 672);
  // The window shows exactly the snapshot once the first repaint is through.
  auto shows = [&](const std::vector<uint32_t> &want) {
    return s.pump_until([&] {
      shot = s.win.screenshot(&w, &h);
      return differing(shot, want) == 0;
    });
  };
  EXPECT_TRUE(shows(snap)) << "window equals the snapshot at scale 1; " << differing(shot, snap) << " pixels differ";
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 672);
  s.pump(100);

  // Idle: no repaint.
  s.win.drain();
  s.win.repaints = 0;
  s.pump(500);
  EXPECT_EQ(s.win.drain(), 0) << "an idle editor does not repaint";

  // Host automation of a value the tab shows.
  double t0 = now_ms();
  s.automate(ROW_IN_GAIN, 0.9);
  ASSERT_TRUE(s.pump_until([&] { return s.win.drain() > 0; }, 2000)) << "automation repaints";
  double shown = now_ms() - t0;
  std::printf("[ figure ] automation to screen (%s): %.1f ms\n", use_loop ? "run loop" : "own thread", shown);
  EXPECT_LT(shown, 500.0);
  snap = snapshot(s.mod, s.inst, 0, &sw, &sh);
  EXPECT_TRUE(shows(snap)) << "the new value is on screen; " << differing(shot, snap) << " pixels differ";

  // An empty size is survived (the window keeps a pixel); then half size: the
  // picture at scale 0.5 with a 64-pixel black band below.
  s.resize(0, 0);
  s.pump(100);
  s.resize(640, 400);
  Skin *skin = skin_load_folder(TANDOR_SKIN_DIR);
  ASSERT_NE(skin, nullptr);
  editor_test::plugin local;
  local.set("in_gain", "0.9");
  cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 400);
  cairo_t *cr = cairo_create(ref);
  cairo_scale(cr, 0.5, 0.5);
  editor_render_tab(skin, local.face(), cr, 0);
  cairo_destroy(cr);
  std::vector<uint32_t> want = image_pixels(ref);
  cairo_surface_destroy(ref);
  skin_free(skin);
  EXPECT_TRUE(shows(want)) << "half-size picture; " << differing(shot, want) << " pixels differ";
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  size_t band = 0;
  for (int y = 336; y < 400; ++y)
    for (int x = 0; x < 640; ++x) band += shot[(size_t)y * 640 + (size_t)x] != 0;
  EXPECT_EQ(band, 0u) << "black band of 64 rows";
}

TEST_F(shipped, PicturesAndRepaintsWithRunLoop) { pictures_and_repaints(true); }
TEST_F(shipped, PicturesAndRepaintsOnOwnThread) { pictures_and_repaints(false); }

TEST_F(shipped, ViewFactoryAndSizing) {
  session s(TANDOR_VST3_MODULE, true, 1280, 672);
  ASSERT_NE(s.view, nullptr);
  vst3_edit_controller *c = s.inst.ctrl;
  // A host asking whether there is an editor creates and releases a view:
  // that reads the skin's size only (the skin's widget table alone is about
  // 800 KB once loaded).
  size_t before = mallinfo2().uordblks;
  vst3_plug_view *plain = c->vtbl->create_view(c, nullptr);
  size_t held = mallinfo2().uordblks - before;
  ASSERT_NE(plain, nullptr) << "no type is the editor";
  EXPECT_LT(held, 16u * 1024) << "a view not attached holds no skin";
  EXPECT_EQ(plain->vtbl->release(plain), 0u);
  EXPECT_EQ(c->vtbl->create_view(c, "other"), nullptr);
  test_bundle empty(nullptr);
  {
    module m(empty.module_path.c_str());
    instance inst(m);
    EXPECT_EQ(inst.ctrl->vtbl->create_view(inst.ctrl, "editor"), nullptr) << "no skin, no view";
  }

  vst3_plug_view *v = s.view;
  EXPECT_EQ(v->vtbl->is_platform_type_supported(v, "X11EmbedWindowID"), VST3_RESULT_TRUE);
  EXPECT_EQ(v->vtbl->is_platform_type_supported(v, "HWND"), VST3_RESULT_FALSE);
  EXPECT_EQ(v->vtbl->is_platform_type_supported(v, nullptr), VST3_RESULT_FALSE);
  EXPECT_EQ(v->vtbl->on_wheel(v, 1.0f), VST3_RESULT_FALSE);
  EXPECT_EQ(v->vtbl->on_key_down(v, 'a', 0, 0), VST3_RESULT_FALSE);
  EXPECT_EQ(v->vtbl->can_resize(v), VST3_RESULT_TRUE);
  vst3_view_rect r;
  ASSERT_EQ(v->vtbl->get_size(v, &r), VST3_RESULT_OK);
  EXPECT_EQ(r.right - r.left, 1280);
  EXPECT_EQ(r.bottom - r.top, 672);
  struct {
    int width, want_w, want_h;
  } cases[] = {{100, 320, 168}, {1920, 1920, 1008}, {640, 640, 336}};
  for (auto &k : cases) {
    vst3_view_rect q = {10, 20, 10 + k.width, 20 + 5};
    ASSERT_EQ(v->vtbl->check_size_constraint(v, &q), VST3_RESULT_OK);
    EXPECT_EQ(q.left, 10);
    EXPECT_EQ(q.right - q.left, k.want_w);
    EXPECT_EQ(q.bottom - q.top, k.want_h) << k.width;
  }
  s.resize(700, 500);
  ASSERT_EQ(v->vtbl->get_size(v, &r), VST3_RESULT_OK);
  EXPECT_EQ(r.right, 700);
  EXPECT_EQ(r.bottom, 500);

  // The three interfaces answer each other and share one count.
  void *eh = nullptr, *th = nullptr, *pv = nullptr;
  ASSERT_EQ(v->vtbl->query_interface(v, vst3_iid_ptr(VST3_IID_EVENT_HANDLER), &eh), VST3_RESULT_OK);
  ASSERT_EQ(v->vtbl->query_interface(v, vst3_iid_ptr(VST3_IID_TIMER_HANDLER), &th), VST3_RESULT_OK);
  auto *tf = (vst3_timer_handler *)th;
  ASSERT_EQ(tf->vtbl->query_interface(tf, vst3_iid_ptr(VST3_IID_PLUG_VIEW), &pv), VST3_RESULT_OK);
  EXPECT_EQ(pv, (void *)v);
  EXPECT_EQ(((vst3_event_handler *)eh)->vtbl->release(eh), 3u);
  EXPECT_EQ(tf->vtbl->release(tf), 2u);
  EXPECT_EQ(v->vtbl->release(v), 1u);
  void *none = v;
  EXPECT_EQ(v->vtbl->query_interface(v, vst3_iid_ptr(VST3_IID_EDIT_CONTROLLER), &none), VST3_NO_INTERFACE);
  EXPECT_EQ(none, nullptr);
}

void lifecycle(bool use_loop) {
  int threads = thread_count();
  session s(TANDOR_VST3_MODULE, use_loop, 1280, 672);
  ASSERT_NE(s.view, nullptr);
  vst3_plug_view *v = s.view;
  EXPECT_EQ(v->vtbl->attached(v, (void *)(uintptr_t)s.win.top, "HWND"), VST3_RESULT_FALSE);
  EXPECT_EQ(v->vtbl->attached(v, (void *)(uintptr_t)s.win.top, nullptr), VST3_RESULT_FALSE);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  Window first = s.win.child();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(s.attach(), VST3_RESULT_FALSE) << "attached twice";
  EXPECT_EQ(s.win.child(), first) << "the second attach created nothing";

  // removed, then attached again: a new window that paints.
  EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK);
  EXPECT_EQ(s.win.child(), 0u);
  if (use_loop) {
    EXPECT_EQ(s.loop.unregistrations, 2);
    EXPECT_EQ(s.loop.refs, 1) << "run loop released";
  }
  EXPECT_EQ(thread_count_settled(threads), threads) << "no thread after removed";
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.win.watch_repaints();
  EXPECT_TRUE(s.pump_until([&] { return s.win.drain() > 0; })) << "paints after re-attach";

  // The last release with the window open tears everything down.
  s.pump(50);
  EXPECT_EQ(v->vtbl->release(v), 0u);
  s.view = nullptr;
  EXPECT_EQ(s.win.child(), 0u);
  EXPECT_EQ(thread_count_settled(threads), threads);
  if (use_loop) {
    EXPECT_EQ(s.loop.refs, 1);
    EXPECT_EQ(s.loop.handler, nullptr);
    EXPECT_EQ(s.loop.timer, nullptr);
  }
}

TEST_F(shipped, LifecycleWithRunLoop) { lifecycle(true); }
TEST_F(shipped, LifecycleOnOwnThread) { lifecycle(false); }

// --- what embedding hosts do: XEmbed, tear-down in any order, X errors ---------------

// Every test here runs with a host error handler that records instead of
// ending the process; none of the editor's errors may reach it, and the
// handler must still be the host's at the end.
struct real_host : ::testing::Test {
  int threads = 0;
  XErrorHandler before = nullptr;
  void SetUp() override {
    ASSERT_TRUE(server().ok()) << "Xvfb did not start";
    before = host_errors::install();
    threads = thread_count();
  }
  void TearDown() override {
    EXPECT_TRUE(host_errors::list().empty()) << host_errors::describe();
    EXPECT_EQ(XSetErrorHandler(before), &host_errors::handler) << "the host's handler is in place";
    EXPECT_EQ(thread_count_settled(threads), threads) << "no thread left behind";
  }
};

enum { XEMBED_EMBEDDED_NOTIFY = 0, XEMBED_WINDOW_ACTIVATE = 1, XEMBED_WINDOW_DEACTIVATE = 2, XEMBED_FOCUS_IN = 4,
       XEMBED_FOCUS_OUT = 5, XEMBED_MODALITY_ON = 10, XEMBED_MODALITY_OFF = 11, XEMBED_MAPPED = 1 };

void xembed_host(bool use_loop) {
  session s(TANDOR_VST3_MODULE, use_loop, 1280, 672);
  ASSERT_NE(s.view, nullptr);
  Window root_focus = 0;
  int revert = 0;
  XGetInputFocus(s.win.d, &root_focus, &revert);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);

  // Like an XEmbed host: the property is there when CreateNotify is read.
  Window c = s.win.created_child();
  ASSERT_NE(c, 0u) << "CreateNotify for the editor's window";
  EXPECT_EQ(c, s.win.child());
  long version = -1, flags = -1;
  ASSERT_TRUE(s.win.xembed_info(c, &version, &flags)) << "_XEMBED_INFO on the child";
  EXPECT_EQ(version, 0);
  EXPECT_EQ(flags, XEMBED_MAPPED) << "mapped";
  XWindowAttributes a;
  XGetWindowAttributes(s.win.d, c, &a);
  EXPECT_EQ(a.map_state, IsViewable);

  // The messages an embedder sends: accepted, no focus taken.
  long info_window = (long)s.win.top;
  for (long m : {(long)XEMBED_EMBEDDED_NOTIFY, (long)XEMBED_WINDOW_ACTIVATE, (long)XEMBED_FOCUS_IN,
                 (long)XEMBED_MODALITY_ON, (long)XEMBED_MODALITY_OFF, (long)XEMBED_FOCUS_OUT,
                 (long)XEMBED_WINDOW_DEACTIVATE, 99L})
    s.win.xembed_message(c, m, m == XEMBED_FOCUS_IN ? 1 : 0, info_window);
  s.pump(100);
  Window focus = 0;
  XGetInputFocus(s.win.d, &focus, &revert);
  EXPECT_EQ(focus, root_focus) << "the editor does not take the focus";

  // The flag follows the map state when the host unmaps and maps it.
  XUnmapWindow(s.win.d, c);
  EXPECT_TRUE(s.pump_until([&] { return s.win.xembed_info(c, &version, &flags) && flags == 0; })) << "unmapped";
  XMapWindow(s.win.d, c);
  EXPECT_TRUE(s.pump_until([&] { return s.win.xembed_info(c, &version, &flags) && flags == XEMBED_MAPPED; }))
      << "mapped again";

  // A click on the second tab header shows the second tab.
  Skin *skin = skin_load_folder(TANDOR_SKIN_DIR);
  ASSERT_NE(skin, nullptr);
  ASSERT_GE(skin->tab_count, 2);
  int tab_w = skin->width / skin->tab_count;
  skin_free(skin);
  s.pump(100);
  s.win.click(tab_w + tab_w / 2, 20);
  int w = 0, h = 0, sw = 0, sh = 0;
  std::vector<uint32_t> shot, want = snapshot(s.mod, s.inst, 1, &sw, &sh);
  EXPECT_TRUE(s.pump_until([&] {
    shot = s.win.screenshot(&w, &h);
    return differing(shot, want) == 0;
  })) << "second tab shown; " << differing(shot, want) << " pixels differ";
}

TEST_F(real_host, XEmbedWithRunLoop) { xembed_host(true); }
TEST_F(real_host, XEmbedOnOwnThread) { xembed_host(false); }

// Tear-down orders a host (or the user's window manager) may choose.
enum teardown_order {
  TOP_DESTROYED_THEN_REMOVED,  // the host destroys its frame, then calls removed() at once
  TOP_DESTROYED_PUMP_REMOVED,  // ... with the editor running in between
  OUTSIDE_DESTROY_RELEASE,     // another client destroys the frame; release without removed()
  WM_DELETE_CLOSE,             // WM_DELETE_WINDOW: removed(), release, then the frame goes
};

void teardown(bool use_loop, teardown_order order) {
  session s(TANDOR_VST3_MODULE, use_loop, 1280, 672);
  ASSERT_NE(s.view, nullptr);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);
  s.pump(150);
  vst3_plug_view *v = s.view;
  switch (order) {
    case TOP_DESTROYED_THEN_REMOVED:
      s.win.destroy_top();
      EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK);
      EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK) << "twice";
      break;
    case TOP_DESTROYED_PUMP_REMOVED:
      // The editor is busy repainting automation when its window goes.
      for (int i = 0; i < 5; ++i) {
        s.automate(ROW_IN_GAIN, 0.1 * i);
        s.pump(20);
      }
      s.win.destroy_top();
      for (int i = 0; i < 10; ++i) {
        s.automate(ROW_IN_GAIN, 0.05 * i);
        s.pump(20);
      }
      EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK);
      EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK) << "twice";
      break;
    case OUTSIDE_DESTROY_RELEASE: {
      Display *other = XOpenDisplay(nullptr);
      ASSERT_NE(other, nullptr);
      for (int i = 0; i < 3; ++i) {
        s.automate(ROW_IN_GAIN, 0.3 * i);
        s.pump(20);
      }
      XDestroyWindow(other, s.win.top);
      XCloseDisplay(other);
      s.win.top = 0;
      s.pump(200);
      break;
    }
    case WM_DELETE_CLOSE: {
      Display *wm = XOpenDisplay(nullptr);
      ASSERT_NE(wm, nullptr);
      XEvent e = {};
      e.xclient.type = ClientMessage;
      e.xclient.window = s.win.top;
      e.xclient.message_type = XInternAtom(wm, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)XInternAtom(wm, "WM_DELETE_WINDOW", False);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(wm, s.win.top, False, NoEventMask, &e);
      XCloseDisplay(wm);
      ASSERT_TRUE(s.pump_until([&] { return s.win.close_requested(); })) << "the host sees the close";
      EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK);
      EXPECT_EQ(v->vtbl->release(v), 0u);
      s.view = nullptr;
      s.win.destroy_top();
      break;
    }
  }
  if (s.view) {
    EXPECT_EQ(v->vtbl->release(v), 0u);
    s.view = nullptr;
  }
  if (use_loop) {
    EXPECT_EQ(s.loop.handler, nullptr);
    EXPECT_EQ(s.loop.timer, nullptr);
    EXPECT_EQ(s.loop.refs, 1) << "run loop released";
  }
  XSync(s.win.d, False);
}

TEST_F(real_host, TearDownOrdersWithRunLoop) {
  for (teardown_order o :
       {TOP_DESTROYED_THEN_REMOVED, TOP_DESTROYED_PUMP_REMOVED, OUTSIDE_DESTROY_RELEASE, WM_DELETE_CLOSE}) {
    SCOPED_TRACE(o);
    teardown(true, o);
  }
}
TEST_F(real_host, TearDownOrdersOnOwnThread) {
  for (teardown_order o :
       {TOP_DESTROYED_THEN_REMOVED, TOP_DESTROYED_PUMP_REMOVED, OUTSIDE_DESTROY_RELEASE, WM_DELETE_CLOSE}) {
    SCOPED_TRACE(o);
    teardown(false, o);
  }
}

// A parent id that names no window (never made, or a pixmap): attached fails
// cleanly, without an X error for the host and without a window or thread.
TEST_F(real_host, ParentThatIsNotAWindow) {
  for (bool use_loop : {true, false}) {
    session s(TANDOR_VST3_MODULE, use_loop, 200, 200);
    ASSERT_NE(s.view, nullptr);
    Pixmap pm = XCreatePixmap(s.win.d, s.win.top, 8, 8, (unsigned)DefaultDepth(s.win.d, DefaultScreen(s.win.d)));
    XSync(s.win.d, False);
    vst3_plug_view *v = s.view;
    for (unsigned long parent : {(unsigned long)pm, (unsigned long)s.win.top + 0x7777, 0ul}) {
      SCOPED_TRACE(parent);
      EXPECT_EQ(v->vtbl->attached(v, (void *)(uintptr_t)parent, "X11EmbedWindowID"), VST3_RESULT_FALSE);
      EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK);
    }
    EXPECT_EQ(s.attach(), VST3_RESULT_OK) << "a real parent still works afterwards";
    EXPECT_NE(s.win.child(), 0u);
    XFreePixmap(s.win.d, pm);
    XSync(s.win.d, False);
  }
}

// Heap bytes in use in this process, the module's included (without a
// sanitizer: glibc's main arena, where the views on the run loop allocate).
size_t heap_in_use() {
#if defined(TANDOR_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// A host run loop that keeps every timer registered with it; the test fires
// them itself.
struct timer_list {
  const vst3_run_loop_vtbl *vtbl;
  std::vector<vst3_timer_handler *> timers;
  timer_list();
};
vst3_result VST3_CALL list_add_timer(void *self, vst3_timer_handler *h, uint64_t) {
  ((timer_list *)self)->timers.push_back(h);
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL list_remove_timer(void *self, vst3_timer_handler *h) {
  auto &t = ((timer_list *)self)->timers;
  t.erase(std::remove(t.begin(), t.end(), h), t.end());
  return VST3_RESULT_OK;
}
vst3_result VST3_CALL list_handler(void *, vst3_event_handler *, int) { return VST3_RESULT_OK; }
vst3_result VST3_CALL list_unhandler(void *, vst3_event_handler *) { return VST3_RESULT_OK; }
const vst3_run_loop_vtbl timer_list_vtbl = {no_query,     fixed_ref,      fixed_ref,        list_handler,
                                            list_unhandler, list_add_timer, list_remove_timer};
timer_list::timer_list() : vtbl(&timer_list_vtbl) {}
struct timer_list_frame {
  const vst3_plug_frame_vtbl *vtbl;
  timer_list *loop;
};
vst3_result VST3_CALL list_frame_query(void *self, const char *iid, void **obj) {
  *obj = vst3_iid_equal(iid, VST3_IID_RUN_LOOP) ? ((timer_list_frame *)self)->loop : nullptr;
  return *obj ? VST3_RESULT_OK : VST3_NO_INTERFACE;
}
const vst3_plug_frame_vtbl timer_list_frame_vtbl = {list_frame_query, fixed_ref, fixed_ref, frame_resize};

// Twenty views of one plug-in object open at once in windows of their own,
// half of them on the host's run loop, half on threads of their own, all
// painted, then closed; three times. The first round warms what the process
// keeps for good (Xlib, cairo's glyph caches, the faces); after it the heap
// does not grow from round to round.
TEST_F(shipped, TwentyViewsOpenedAndClosedLeaveNoGrowth) {
  enum { VIEWS = 20, ROUNDS = 3, W = 320, H = 168 };
  module mod(TANDOR_VST3_MODULE);
  instance inst(mod);
  ASSERT_NE(inst.comp, nullptr);
  timer_list loop;
  timer_list_frame with_loop = {&timer_list_frame_vtbl, &loop};
  plug_frame without_loop;
  std::vector<size_t> heap;
  for (int round = 0; round < ROUNDS; ++round) {
    std::vector<std::unique_ptr<host_window>> wins;
    std::vector<vst3_plug_view *> views;
    for (int i = 0; i < VIEWS; ++i) {
      wins.emplace_back(new host_window(W, H, (i % 5) * (W + 10), (i / 5) * (H + 10)));
      vst3_plug_view *v = inst.ctrl->vtbl->create_view(inst.ctrl, "editor");
      ASSERT_NE(v, nullptr);
      views.push_back(v);
      v->vtbl->set_frame(v, i % 2 ? (vst3_plug_frame *)&without_loop : (vst3_plug_frame *)&with_loop);
      vst3_view_rect r = {0, 0, W, H};
      v->vtbl->on_size(v, &r);
      ASSERT_EQ(v->vtbl->attached(v, (void *)(uintptr_t)wins.back()->top, "X11EmbedWindowID"), VST3_RESULT_OK);
    }
    ASSERT_EQ(loop.timers.size(), (size_t)VIEWS / 2);
    for (vst3_timer_handler *t : loop.timers) t->vtbl->on_timer(t);
    // The header bar is not black once a view painted.
    for (int i = 0; i < VIEWS; ++i) {
      double end = now_ms() + 5000;
      int w = 0, h = 0;
      std::vector<uint32_t> shot;
      do {
        sleep_ms(10);
        shot = wins[(size_t)i]->screenshot(&w, &h);
      } while ((shot.empty() || shot[(size_t)(5 * w + 5)] == 0) && now_ms() < end);
      ASSERT_FALSE(shot.empty());
      EXPECT_NE(shot[(size_t)(5 * w + 5)], 0u) << "view " << i << " of round " << round << " painted";
    }
    for (vst3_plug_view *v : views) {
      EXPECT_EQ(v->vtbl->removed(v), VST3_RESULT_OK);
      EXPECT_EQ(v->vtbl->release(v), 0u);
    }
    EXPECT_TRUE(loop.timers.empty());
    wins.clear();
    heap.push_back(heap_in_use());
  }
  for (int round = 2; round < ROUNDS; ++round) {
    long growth = (long)heap[(size_t)round] - (long)heap[1];
    std::printf("[ figure ] heap after round %d: %+ld bytes against round 2\n", round + 1, growth);
    EXPECT_LT(growth, 64 * 1024) << "round " << round + 1;
  }
}

}  // namespace
}  // namespace x11_test

namespace x11_test {
namespace {

// The edit queue without a window: a view with no run loop on a plug-in
// object compiled into this test queues every edit for the audio thread;
// 256 pending edits fill it and the next one is dropped.
// One stereo process call of 128 frames, the input alternating +-level.
struct process_call {
  std::vector<float> in, l, r;
  std::vector<float *> ins, outs;
  block b;
  explicit process_call(float level) : in(128), l(128), r(128) {
    for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? -level : level;
    ins = {in.data(), in.data()};
    outs = {l.data(), r.data()};
    b.in_bus.num_channels = 2;
    b.in_bus.channel_buffers32 = ins.data();
    b.out_bus.num_channels = 2;
    b.out_bus.channel_buffers32 = outs.data();
    b.data.num_samples = 128;
    b.data.num_inputs = b.data.num_outputs = 1;
    b.data.inputs = &b.in_bus;
    b.data.outputs = &b.out_bus;
    b.data.input_parameter_changes = (vst3_parameter_changes *)&b.in_changes;
    b.data.output_parameter_changes = (vst3_parameter_changes *)&b.out_changes;
  }
  process_call(const process_call &) = delete;
  vst3_result run(vst3_audio_processor *proc) { return proc->vtbl->process(proc, &b.data); }
};

TEST(EditQueue, FullQueueDropsAndProcessDrainsInOrder) {
  editor_test::plugin plug;
  zvk_vst3_plugin *p = plug.get();
  ASSERT_EQ(plug.comp->vtbl->set_active(plug.comp, 1), VST3_RESULT_OK);
  component_handler host;
  p->component_handler = (vst3_component_handler *)&host;  // held, but not callable from here
  EditorView v = {};
  v.instance = vst3_editor_face(p);
  for (int i = 0; i < EDIT_QUEUE_SIZE; ++i) controller_edit_param(&v, ROW_IN_GAIN, EDIT_ONCE, (i + 1) / 1000.0);
  EXPECT_EQ(p->edit_write_count, EDIT_QUEUE_SIZE);
  EXPECT_TRUE(v.stale) << "the view reads its widgets again";
  controller_edit_param(&v, ROW_WIDTH, EDIT_ONCE, 0.25);
  EXPECT_EQ(p->edit_write_count, EDIT_QUEUE_SIZE) << "a full queue drops the edit";
  EXPECT_NE(p->param_value[ROW_WIDTH], 0.25);

  // One process call applies them in order (the last one wins) and reports it.
  vst3_audio_processor *proc = nullptr;
  plug.comp->vtbl->query_interface(plug.comp, vst3_iid_ptr(VST3_IID_AUDIO_PROCESSOR), (void **)&proc);
  process_call call(0.0f);
  ASSERT_EQ(call.run(proc), VST3_RESULT_OK);
  EXPECT_EQ(p->edit_read_count, EDIT_QUEUE_SIZE);
  EXPECT_NEAR(controller_read_param(p, ROW_IN_GAIN), 0.256, 1e-9);
  EXPECT_NEAR(call.b.out_changes.last(ROW_IN_GAIN), 0.256, 1e-9);
  EXPECT_EQ(host.add_refs, 0);

  // Room again: the next edit is queued.
  controller_edit_param(&v, ROW_WIDTH, EDIT_ONCE, 0.25);
  EXPECT_EQ(p->edit_write_count, EDIT_QUEUE_SIZE + 1);
  EXPECT_EQ(p->param_value[ROW_WIDTH], 0.25);
  p->component_handler = nullptr;
  proc->vtbl->release(proc);
}

// An edit queued by the view's own thread, then the plug-in deactivated and
// an edit on the host's thread: the queued one is applied first, so it does
// not undo the later one when processing starts again.
TEST(EditQueue, InactiveHostThreadEditAppliesTheQueueFirst) {
  editor_test::plugin plug;
  zvk_vst3_plugin *p = plug.get();
  ASSERT_EQ(plug.comp->vtbl->set_active(plug.comp, 1), VST3_RESULT_OK);
  EditorView v = {};
  v.instance = vst3_editor_face(p);
  controller_edit_param(&v, ROW_IN_GAIN, EDIT_ONCE, 0.3);
  EXPECT_EQ(p->edit_write_count, 1);
  EXPECT_EQ(p->edit_read_count, 0);
  ASSERT_EQ(plug.comp->vtbl->set_active(plug.comp, 0), VST3_RESULT_OK);
  view_backend_state hosted = {};
  hosted.run_loop = (vst3_run_loop *)&hosted;  // never called: only marks the view hosted
  v.backend = &hosted;
  controller_edit_param(&v, ROW_IN_GAIN, EDIT_ONCE, 0.6);
  EXPECT_EQ(p->edit_read_count, 1);
  EXPECT_EQ(p->edit_write_count, 1);
  EXPECT_NEAR(controller_read_param(p, ROW_IN_GAIN), 0.6, 1e-9);
  v.backend = nullptr;
}

// The plug-in activated, and its audio processor (the caller releases it;
// null when either fails).
vst3_audio_processor *active_processor(editor_test::plugin &plug) {
  if (plug.comp->vtbl->set_active(plug.comp, 1) != VST3_RESULT_OK) return nullptr;
  vst3_audio_processor *proc = nullptr;
  plug.comp->vtbl->query_interface(plug.comp, vst3_iid_ptr(VST3_IID_AUDIO_PROCESSOR), (void **)&proc);
  return proc;
}

// A momentary button pressed in the editor fires its trigger in the Engine,
// whether the press reaches the processor through the host (a parameter
// change in a later process call) or through the edit queue: "Reset Sig"
// clears the input peak a loud block left.
TEST(EditQueue, MomentaryPressFiresTheTrigger) {
  for (bool through_host : {false, true}) {
    SCOPED_TRACE(through_host ? "through the host" : "queued");
    editor_test::plugin plug;
    zvk_vst3_plugin *p = plug.get();
    vst3_audio_processor *proc = active_processor(plug);
    ASSERT_NE(proc, nullptr);
    recording_handler host;
    p->component_handler = (vst3_component_handler *)&host;
    EditorView v = {};
    v.instance = vst3_editor_face(p);
    view_backend_state hosted = {};
    hosted.run_loop = (vst3_run_loop *)&hosted;  // never called: only marks the view hosted
    if (through_host) v.backend = &hosted;
    size_t told = 0;
    // One 128-frame call at `level`, carrying what the handler heard since the last.
    auto run = [&](float level) {
      process_call call(level);
      for (; told < host.edits.size(); ++told)
        if (host.edits[told].kind == 'p') call.b.in_changes.add(host.edits[told].id, host.edits[told].value);
      ASSERT_EQ(call.run(proc), VST3_RESULT_OK);
    };
    auto in_peak = [&] {
      char text[64] = "";
      plugin_engine_get(p, "in_peak_display", text, sizeof text);
      return std::string(text);
    };
    run(0.0f);
    const std::string reset = in_peak();
    for (int i = 0; i < 200; ++i) run(0.9f);  // past one publication of the peaks
    ASSERT_NE(in_peak(), reset);
    controller_edit_param(&v, P_SIG_RST, EDIT_BEGIN, 1.0);
    run(0.0f);
    controller_edit_param(&v, P_SIG_RST, EDIT_END, 0.0);
    run(0.0f);
    EXPECT_EQ(in_peak(), reset);
    EXPECT_EQ(host.edits.empty(), !through_host);
    v.backend = nullptr;
    proc->vtbl->release(proc);
  }
}

// The face's revision is complete: over every process call in which any
// value or text the view could read moved (meters falling between their
// bar steps included), it moved too. Once silence has settled the meters it
// stands still, but for the load read-out's publications (twice a second).
TEST(FaceRevision, MovesWithEveryReadValueAndRestsInSilence) {
  editor_test::plugin plug;
  zvk_vst3_plugin *p = plug.get();
  vst3_audio_processor *proc = active_processor(plug);
  ASSERT_NE(proc, nullptr);
  const editor_plugin face = vst3_editor_face(p);
  auto shown = [&] {
    std::string all;
    char text[128];
    for (int row = 0; row < PARAM_COUNT; ++row) {
      double x = face.ops->read_param(face.plugin, row);
      face.ops->param_display(face.plugin, row, x, text, sizeof text);
      all += std::to_string(x) + "|" + text + "\n";
    }
    return all;
  };
  // 128-frame calls: 0.3 s of signal, then 4 s of silence (the bars reach
  // their floor after 2.5 s).
  enum { CALLS_PER_SECOND = 44100 / 128, LOUD = CALLS_PER_SECOND * 3 / 10, CALLS = LOUD + 4 * CALLS_PER_SECOND };
  process_call loud(0.7f), quiet(0.0f);
  std::string before = shown();
  uint64_t rev = face.ops->revision(face.plugin);
  int changed = 0, late_moves = 0;
  for (int i = 0; i < CALLS; ++i) {
    ASSERT_EQ((i < LOUD ? loud : quiet).run(proc), VST3_RESULT_OK);
    std::string now = shown();
    uint64_t r = face.ops->revision(face.plugin);
    if (now != before) {
      ++changed;
      ASSERT_NE(r, rev) << "call " << i << ": a read value moved, the revision did not";
    }
    if (i >= CALLS - CALLS_PER_SECOND && r != rev) ++late_moves;
    before = now;
    rev = r;
  }
  EXPECT_GT(changed, LOUD) << "the meters moved with the signal and fell after it";
  EXPECT_LE(late_moves, 4) << "settled silence";
  proc->vtbl->release(proc);
}

}  // namespace
}  // namespace x11_test

namespace x11_test {
namespace {

// The host's content scale: the editor asks its frame for the scaled size,
// shows exactly the snapshot at that scale, and its hit areas scale with it.
TEST_F(real_host, ContentScale) {
  session s(TANDOR_VST3_MODULE, true, 1280, 672);
  ASSERT_NE(s.view, nullptr);
  vst3_plug_view *v = s.view;
  void *obj = nullptr;
  ASSERT_EQ(v->vtbl->query_interface(v, vst3_iid_ptr(VST3_IID_PLUG_VIEW_CONTENT_SCALE), &obj), VST3_RESULT_OK);
  auto *cs = (vst3_plug_view_content_scale *)obj;
  auto size = [&] {
    vst3_view_rect r = {};
    v->vtbl->get_size(v, &r);
    return std::make_pair(r.right - r.left, r.bottom - r.top);
  };
  // Before attached: the size is reported, nothing is asked of the frame.
  EXPECT_EQ(cs->vtbl->set_content_scale_factor(cs, 1.5f), VST3_RESULT_OK);
  EXPECT_EQ(size(), std::make_pair(1920, 1008));
  for (float bad : {0.0f, -1.0f, 0.25f, 100.0f, NAN, INFINITY})
    EXPECT_EQ(cs->vtbl->set_content_scale_factor(cs, bad), VST3_INVALID_ARGUMENT) << bad;
  EXPECT_EQ(size(), std::make_pair(1920, 1008));
  EXPECT_EQ(s.frame.resize_requests, 0);
  EXPECT_EQ(cs->vtbl->set_content_scale_factor(cs, 1.0f), VST3_RESULT_OK);
  ASSERT_EQ(s.attach(), VST3_RESULT_OK);

  // A toggle area of the first tab and the second tab's header, in skin pixels.
  Skin *skin = skin_load_folder(TANDOR_SKIN_DIR);
  ASSERT_NE(skin, nullptr);
  const SkinWidget *toggle = nullptr;
  for (int i = 0; i < skin->widget_count && !toggle; ++i) {
    const SkinWidget &w = skin->widgets[i];
    if (w.tab == 0 && w.kind == WIDGET_HIT && w.mode == MODE_CLICK && w.param == ROW_PH_INV) toggle = &w;
  }
  ASSERT_NE(toggle, nullptr);
  SkinWidget t = *toggle;
  int tab_w = skin->width / skin->tab_count;
  skin_free(skin);

  struct {
    float factor;
    int w, h;
  } cases[] = {{1.5f, 1920, 1008}, {2.0f, 2560, 1344}, {1.0f, 1280, 672}};
  int requests = 0;
  for (auto &c : cases) {
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(cs->vtbl->set_content_scale_factor(cs, c.factor), VST3_RESULT_OK);
    EXPECT_EQ(s.frame.resize_requests, ++requests) << "resizeView asked";
    EXPECT_EQ(size(), std::make_pair(c.w, c.h));
    int w = 0, h = 0, sw = 0, sh = 0;
    std::vector<uint32_t> shot, want = snapshot(s.mod, s.inst, 0, &sw, &sh, c.factor);
    ASSERT_EQ(sw, c.w);
    ASSERT_EQ(sh, c.h);
    auto shows = [&](const std::vector<uint32_t> &px) {
      return s.pump_until([&] {
        shot = s.win.screenshot(&w, &h);
        return differing(shot, px) == 0;
      });
    };
    EXPECT_TRUE(shows(want)) << "the scaled snapshot; " << differing(shot, want) << " pixels differ";
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);

    // The toggle's area at the scaled place, and its edge: just inside the
    // area's last skin pixel, and just outside it. (This host records edits
    // without applying them: each click toggles from 0.)
    s.automate(ROW_PH_INV, 0.0);
    s.take();
    double f = c.factor;
    s.win.click((int)((t.x + t.w / 2) * f), (int)((t.y + t.h / 2 + HEADER) * f));
    expect_edits(s.take(), once(ROW_PH_INV, 1.0), "toggle at its scaled centre");
    s.win.click((int)std::ceil((t.x + t.w) * f) + 1, (int)((t.y + t.h / 2 + HEADER) * f));
    std::vector<edit> outside = s.take();
    for (const edit &e : outside) EXPECT_NE(e.id, (uint32_t)ROW_PH_INV) << "right of the area";
    s.win.click((int)std::floor((t.x + t.w - 0.5) * f), (int)((t.y + t.h / 2 + HEADER) * f));
    expect_edits(s.take(), once(ROW_PH_INV, 1.0), "inside the area's last column");

    // The second tab's header, then back to the first.
    s.win.click((int)((tab_w + tab_w / 2) * f), (int)(20 * f));
    want = snapshot(s.mod, s.inst, 1, &sw, &sh, c.factor);
    EXPECT_TRUE(shows(want)) << "second tab at this scale; " << differing(shot, want) << " pixels differ";
    s.win.click((int)(tab_w / 2 * f), (int)(20 * f));
    s.pump(100);
  }
  cs->vtbl->release(cs);
}

// The stock host's order: getSize, its window made at that size, content
// scale 1.5, setFrame, attached. The view asks resizeView for the scaled size
// right away; a frame that accepts grows its window and the view shows the
// 1.5 snapshot, one that refuses gets the picture scaled into the window it
// made. A parent whose host never asked getSize (it follows the child, as the
// LV2 UI's does) keeps the view at its own size.
TEST_F(real_host, ContentScaleBeforeFrameAndAttached) {
  struct {
    const char *what;
    bool refuse, ask_size, with_loop;
    int want_w, want_h;  // the view's window afterwards
    double shown;        // the scale of the picture in it, or 0: not looked at
  } cases[] = {
      {"frame accepts", false, true, true, 1920, 1008, 1.5},
      {"frame accepts, own thread", false, true, false, 1920, 1008, 1.5},
      {"frame refuses", true, true, true, 1280, 672, 1.0},
      {"frame refuses, size never asked", true, false, false, 1920, 1008, 0.0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    session s(TANDOR_VST3_MODULE, c.with_loop, 1280, 672);
    ASSERT_NE(s.view, nullptr);
    vst3_plug_view *v = s.view;
    v->vtbl->set_frame(v, nullptr);
    vst3_view_rect r = {};
    if (c.ask_size) {
      ASSERT_EQ(v->vtbl->get_size(v, &r), VST3_RESULT_OK);
      ASSERT_EQ(r.right, 1280);
      ASSERT_EQ(r.bottom, 672);
    }
    void *obj = nullptr;
    ASSERT_EQ(v->vtbl->query_interface(v, vst3_iid_ptr(VST3_IID_PLUG_VIEW_CONTENT_SCALE), &obj), VST3_RESULT_OK);
    auto *cs = (vst3_plug_view_content_scale *)obj;
    EXPECT_EQ(cs->vtbl->set_content_scale_factor(cs, 1.5f), VST3_RESULT_OK);
    cs->vtbl->release(cs);
    s.frame.refuse = c.refuse;
    v->vtbl->set_frame(v, (vst3_plug_frame *)&s.frame);
    ASSERT_EQ(s.attach(), VST3_RESULT_OK);

    EXPECT_EQ(s.frame.resize_requests, 1) << "resizeView asked within attached";
    EXPECT_EQ(s.frame.last_request.right - s.frame.last_request.left, 1920);
    EXPECT_EQ(s.frame.last_request.bottom - s.frame.last_request.top, 1008);
    ASSERT_EQ(v->vtbl->get_size(v, &r), VST3_RESULT_OK);
    EXPECT_EQ(r.right, c.want_w);
    EXPECT_EQ(r.bottom, c.want_h);
    XWindowAttributes top, child;
    XGetWindowAttributes(s.win.d, s.win.top, &top);
    EXPECT_EQ(top.width, c.refuse ? 1280 : 1920) << "the host's window";
    EXPECT_EQ(top.height, c.refuse ? 672 : 1008);
    // The view resizes its window on its own connection: the server may take
    // that request after this one's next query.
    EXPECT_TRUE(s.pump_until([&] {
      XGetWindowAttributes(s.win.d, s.win.child(), &child);
      return child.width == c.want_w && child.height == c.want_h;
    })) << "the view's window is " << child.width << " x " << child.height;
    if (c.shown == 0.0) continue;
    int w = 0, h = 0, sw = 0, sh = 0;
    std::vector<uint32_t> shot, want = snapshot(s.mod, s.inst, 0, &sw, &sh, c.shown);
    ASSERT_EQ(sw, c.want_w);
    ASSERT_EQ(sh, c.want_h);
    EXPECT_TRUE(s.pump_until([&] {
      shot = s.win.screenshot(&w, &h);
      return differing(shot, want) == 0;
    })) << "the snapshot at " << c.shown << "; " << differing(shot, want) << " pixels differ";
  }
}

}  // namespace
}  // namespace x11_test

namespace x11_test {
namespace {

// Partial repaints: a view on a real plug-in object whose face lets the test
// move chosen rows (meters, as audio would) and counts the values read.
struct partial_face {
  editor_plugin inner;
  double over[PARAM_COUNT];  // NaN: the plug-in's own value
  uint64_t moves = 0;
  int reads = 0;
};

double pf_read(void *plugin, int row) {
  partial_face *f = (partial_face *)plugin;
  ++f->reads;
  return f->over[row] == f->over[row] ? f->over[row] : f->inner.ops->read_param(f->inner.plugin, row);
}
void pf_display(void *plugin, int row, double x, char *buf, int size) {
  partial_face *f = (partial_face *)plugin;
  f->inner.ops->param_display(f->inner.plugin, row, x, buf, size);
}
void pf_edit(void *plugin, int row, int gesture, double value, bool direct) {
  partial_face *f = (partial_face *)plugin;
  f->inner.ops->edit(f->inner.plugin, row, gesture, value, direct);
}
void pf_hold(void *) {}
uint64_t pf_revision(void *plugin) {
  partial_face *f = (partial_face *)plugin;
  return f->inner.ops->revision(f->inner.plugin) + f->moves;
}
const editor_plugin_ops pf_ops = {pf_read, pf_display, pf_edit, nullptr, pf_hold, pf_hold, pf_revision};

struct partial : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(server().ok()) << "Xvfb did not start"; }
};

// The whole picture of the view's tab at its size and scale, as a full
// repaint draws it.
std::vector<uint32_t> full_picture(EditorView *v) {
  cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_RGB24, v->width, v->height);
  cairo_t *cr = cairo_create(ref);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_scale(cr, v->scale, v->scale);
  editor_render_tab(v->skin, &v->instance, cr, v->current_tab);
  cairo_destroy(cr);
  std::vector<uint32_t> px = image_pixels(ref);
  cairo_surface_destroy(ref);
  return px;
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

// A run of changes painted widget by widget leaves the window as the whole
// repaint draws it (at scales that are no whole number, by repainting it
// whole); a still revision reads nothing at all.
TEST_F(partial, ChangesPaintedPartiallyEqualTheWholePicture) {
  const struct {
    int tab;
    double scale;
    std::vector<int> rows;  // moved by the test
  } cases[] = {
      {0, 1.0, {P_M_IN_L, P_M_IN_R, P_IN_DB_I, P_IN_DB_T, ROW_IN_GAIN}},
      {0, 2.0, {P_M_IN_L, P_M_OUT_R, P_OUT_DB_I, P_OUT_DB_T, ROW_WIDTH}},
      {1, 1.0, {ROW_EQ_MODE, P_HP_VIEW, P_LP_VIEW}},  // conditions show and hide labels
      {1, 2.0, {ROW_EQ_MODE, P_HP_VIEW, P_LP_VIEW}},
      {0, 1.37, {P_M_IN_L, P_M_IN_R, P_IN_DB_I, P_IN_DB_T, ROW_IN_GAIN}},
      {1, 0.83, {ROW_EQ_MODE, P_HP_VIEW, P_LP_VIEW}},
  };
  Skin *skin = skin_load_folder(TANDOR_SKIN_DIR);
  ASSERT_NE(skin, nullptr);
  editor_test::plugin plug;
  Display *d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "tab " << c.tab << " scale " << c.scale);
    partial_face face;
    face.inner = vst3_editor_face(plug.get());
    for (double &x : face.over) x = NAN;
    EditorView *v = (EditorView *)std::calloc(1, sizeof(EditorView));
    host_lock_init(&v->lock, false);
    v->instance = editor_plugin{&pf_ops, &face};
    v->skin = skin;
    v->width = (int)std::lround(skin->width * c.scale);
    v->height = (int)std::lround((skin->height + HEADER_HEIGHT) * c.scale);
    v->drag_param = v->pressed_param = -1;
    v->current_tab = c.tab;
    Window top = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)v->width, (unsigned)v->height, 0, 0, 0);
    XMapWindow(d, top);
    XSync(d, False);
    // The frame's run loop never calls back: the test drives each pass.
    v->frame = &silent_frame::frame;
    ASSERT_EQ(view_backend_attach(v, (void *)(uintptr_t)top), VST3_RESULT_OK);
    Window w = (Window)(uintptr_t)view_backend_window(v);
    view_backend_on_event(v);
    ASSERT_TRUE(v->painted);
    // The first expose is through before anything moves.
    XSync(v->backend->display, False);
    sleep_ms(50);
    view_backend_on_event(v);

    // Still: nothing is read.
    face.reads = 0;
    for (int i = 0; i < 3; ++i) view_backend_on_event(v);
    EXPECT_EQ(face.reads, 0) << "an idle pass reads no value";

    for (int step = 1; step <= 6; ++step) {
      for (size_t k = 0; k < c.rows.size(); ++k)
        face.over[c.rows[k]] = 0.5 + 0.5 * std::sin(1.3 * step + 0.9 * (double)k);
      ++face.moves;
      view_backend_on_event(v);
      EXPECT_FALSE(v->dirty);
    }
    XSync(v->backend->display, False);
    std::vector<uint32_t> want = full_picture(v), got = window_pixels(d, w, v->width, v->height);
    EXPECT_EQ(differing_pixels(got, want), 0) << "partial repaints equal the whole picture";

    view_backend_remove(v);
    host_lock_destroy(&v->lock);
    std::free(v);
    XDestroyWindow(d, top);
    XSync(d, False);
  }
  XCloseDisplay(d);
  skin_free(skin);
}

}  // namespace
}  // namespace x11_test
