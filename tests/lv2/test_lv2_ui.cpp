// The LV2 UI in our host (lv2_test_host.h) on an Xvfb server of its own:
// the host's ui:scaleFactor at instantiation and through the options
// interface, the picture against the VST3 module's scaled snapshot, and the
// host sizing the UI through its LV2UI_Resize or the parent window.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/editor_x11/x11_test_host.h"
#include "tests/lv2/lv2_test_host.h"

namespace {

using namespace x11_test;
using lv2_test::option_value;
using lv2_test::ui_instance;

xvfb &server() {
  static xvfb s;
  return s;
}

option_value float_factor(float f) { return option_value::of(LV2_ATOM__Float, f); }

// Tab 0 of a fresh VST3 instance (what a fresh LV2 instance's ports show
// after a block) at `scale`, as the module's zvk_vst3_snapshot_scaled draws it.
std::vector<uint32_t> snapshot(double scale, int *w, int *h) {
  static module m(TANDOR_VST3_MODULE);
  static instance inst(m);
  auto export_fn = (int (*)(void *, int, const char *, double))dlsym(m.handle, "zvk_vst3_snapshot_scaled");
  const std::string path = "/tmp/tandor-lv2-ui-snapshot-" + std::to_string(getpid()) + ".png";
  *w = *h = 0;
  if (!inst.comp || !export_fn || export_fn(inst.comp, 0, path.c_str(), scale) != 1) return {};
  std::vector<uint32_t> px = png_pixels(path, w, h);
  unlink(path.c_str());
  return px;
}

struct lv2_ui : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(server().ok()) << "Xvfb did not start"; }
};

// The UI in a host window of its own, showing the ports of a plug-in
// instance after a first block.
struct session {
  host_window win;
  ui_instance ui;
  lv2_test::instance plugin{48000};
  session(int w, int h, const option_value *scale) : win(w, h, 0, 0), ui(win.top, scale) {
    plugin.run_silence(128);
    if (ui.handle) ui.port_values(plugin);
  }

  // Idle calls every 10 ms until `done` (at most `ms`).
  bool idle_until(const std::function<bool()> &done, int ms = 3000) {
    for (double end = now_ms() + ms; now_ms() < end; sleep_ms(10)) {
      ui.idle();
      if (done()) return true;
    }
    return false;
  }
  void size(int *w, int *h) {
    XWindowAttributes a{};
    XSync(win.d, False);
    XGetWindowAttributes(win.d, win.child(), &a);
    *w = a.width;
    *h = a.height;
  }
  bool has_size(int w, int h) {
    int cw = 0, ch = 0;
    size(&cw, &ch);
    return cw == w && ch == h;
  }
  // The UI's requests travel on its own connection: the window gets to a
  // size a moment later.
  bool comes_to(int w, int h) {
    return idle_until([&] { return has_size(w, h); }, 2000);
  }
  bool stays_at(int w, int h) {
    idle_until([] { return false; }, 100);
    return has_size(w, h);
  }
  // The host gives the parent the size the UI asked for, as hosts do.
  void follow_request() {
    ASSERT_FALSE(ui.resize_requests.empty());
    XResizeWindow(win.d, win.top, (unsigned)ui.resize_requests.back().first,
                  (unsigned)ui.resize_requests.back().second);
    XSync(win.d, False);
  }
  // Idle until the window shows `want`; the pixels that differ at the end.
  long shows(const std::vector<uint32_t> &want) {
    long diff = -1;
    idle_until([&] {
      int w = 0, h = 0;
      diff = differing_pixels(win.screenshot(&w, &h), want);
      return diff == 0;
    });
    return diff;
  }
  float scale() {
    LV2_Options_Option o{};
    if (ui.get(LV2_UI__scaleFactor, &o) != LV2_OPTIONS_SUCCESS || o.size != sizeof(float) ||
        o.type != ui.urids.id(LV2_ATOM__Float) || !o.value)
      return -1;
    return *(const float *)o.value;
  }
};

TEST_F(lv2_ui, OpensAtTheHostsScaleFactor) {
  const struct {
    option_value factor;
    double opens_at;
  } cases[] = {
      {float_factor(1.5f), 1.5},
      {float_factor(2.0f), 2.0},
      {float_factor(8.0f), 1.0},                           // outside the view's range
      {option_value::of(LV2_ATOM__Double, 1.5), 1.0},      // not a float
      {option_value::of(LV2_ATOM__Int, (int32_t)2), 1.0},  // not a float
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("opens at " + std::to_string(c.opens_at) + ", factor of type " + c.factor.type);
    int sw = 0, sh = 0;
    std::vector<uint32_t> want = snapshot(c.opens_at, &sw, &sh);
    ASSERT_GT(sw, 0);
    session s(400, 300, &c.factor);
    ASSERT_NE(s.ui.handle, nullptr);
    EXPECT_EQ((unsigned long)(uintptr_t)s.ui.widget, s.win.child()) << "the widget is the embedded window";
    EXPECT_TRUE(s.has_size(sw, sh)) << "the window opens at the scaled size";
    ASSERT_EQ(s.ui.resize_requests.size(), 1u);
    EXPECT_EQ(s.ui.resize_requests[0], std::make_pair(sw, sh));
    EXPECT_FLOAT_EQ(s.scale(), (float)c.opens_at);
    s.follow_request();
    EXPECT_EQ(s.shows(want), 0) << "the window shows the snapshot at " << c.opens_at;
    EXPECT_TRUE(s.has_size(sw, sh)) << "the parent's size, as asked for, is kept";
  }
}

TEST_F(lv2_ui, ScaleFactorSetLaterResizesAndBadValuesChangeNothing) {
  session s(1280, 672, nullptr);
  ASSERT_NE(s.ui.handle, nullptr);
  EXPECT_FLOAT_EQ(s.scale(), 1.0f);
  ASSERT_EQ(s.ui.resize_requests.size(), 1u);
  EXPECT_EQ(s.ui.resize_requests[0], std::make_pair(1280, 672));

  int sw = 0, sh = 0;
  std::vector<uint32_t> want = snapshot(2.0, &sw, &sh);
  ASSERT_EQ(s.ui.set_scale(float_factor(2.0f)), (uint32_t)LV2_OPTIONS_SUCCESS);
  ASSERT_EQ(s.ui.resize_requests.size(), 2u) << "a new size is asked for";
  EXPECT_EQ(s.ui.resize_requests[1], std::make_pair(sw, sh));
  EXPECT_TRUE(s.comes_to(sw, sh));
  EXPECT_FLOAT_EQ(s.scale(), 2.0f);
  // What suil reads before it sizes the widget: the natural and the least size.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(s.win.d, s.win.child(), &hints, &supplied));
  EXPECT_EQ(hints.flags & (PBaseSize | PMinSize), PBaseSize | PMinSize);
  EXPECT_EQ(std::make_pair(hints.base_width, hints.base_height), std::make_pair(sw, sh));
  EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(320, 168)) << "a quarter of the width";
  s.follow_request();
  EXPECT_EQ(s.shows(want), 0) << "the window shows the snapshot at 2";

  const struct {
    const char *what;
    option_value factor;
    LV2_Options_Context context;
    uint32_t status;
  } refused[] = {
      {"below the range", float_factor(0.25f), LV2_OPTIONS_INSTANCE, LV2_OPTIONS_ERR_BAD_VALUE},
      {"above the range", float_factor(4.5f), LV2_OPTIONS_INSTANCE, LV2_OPTIONS_ERR_BAD_VALUE},
      {"not a number", float_factor(std::nanf("")), LV2_OPTIONS_INSTANCE, LV2_OPTIONS_ERR_BAD_VALUE},
      {"a double", option_value::of(LV2_ATOM__Double, 1.5), LV2_OPTIONS_INSTANCE, LV2_OPTIONS_ERR_BAD_VALUE},
      {"an int", option_value::of(LV2_ATOM__Int, (int32_t)1), LV2_OPTIONS_INSTANCE, LV2_OPTIONS_ERR_BAD_VALUE},
      {"a float of 8 bytes", option_value::of(LV2_ATOM__Float, 1.5), LV2_OPTIONS_INSTANCE,
       LV2_OPTIONS_ERR_BAD_VALUE},
      {"for a resource", float_factor(1.5f), LV2_OPTIONS_RESOURCE, LV2_OPTIONS_ERR_BAD_SUBJECT},
  };
  for (const auto &r : refused) {
    EXPECT_EQ(s.ui.set_scale(r.factor, r.context), r.status) << r.what;
    EXPECT_EQ(s.ui.resize_requests.size(), 2u) << r.what;
    EXPECT_TRUE(s.stays_at(sw, sh)) << r.what;
    EXPECT_FLOAT_EQ(s.scale(), 2.0f) << r.what;
  }
  LV2_Options_Option o{};
  EXPECT_EQ(s.ui.get(LV2_UI__updateRate, &o), (uint32_t)LV2_OPTIONS_ERR_BAD_KEY) << "an option it does not have";

  // Back to 1.
  ASSERT_EQ(s.ui.set_scale(float_factor(1.0f)), (uint32_t)LV2_OPTIONS_SUCCESS);
  EXPECT_EQ(s.ui.resize_requests.back(), std::make_pair(1280, 672));
  EXPECT_TRUE(s.comes_to(1280, 672));
}

// The host sizes the UI to a box: the view takes the largest size of the
// skin's aspect (1280 x 672) that fits, but never less than a quarter of the
// width.
const struct {
  int box_w, box_h, w, h;
} boxes[] = {
    {1600, 1000, 1600, 840},  // taller than the aspect: the width leads
    {1000, 400, 761, 400},    // wider: the height leads
    {1920, 1008, 1920, 1008},
    {100, 100, 320, 168},     // below the least size
};

TEST_F(lv2_ui, HostResizesThroughTheUIsResizeInterface) {
  session s(1280, 672, nullptr);
  ASSERT_NE(s.ui.handle, nullptr);
  for (const auto &b : boxes) {
    EXPECT_EQ(s.ui.resize(b.box_w, b.box_h), 0);
    EXPECT_TRUE(s.comes_to(b.w, b.h)) << b.box_w << " x " << b.box_h;
  }
  EXPECT_NE(s.ui.resize(0, 500), 0) << "an empty size is refused";
  EXPECT_TRUE(s.stays_at(320, 168));
  EXPECT_EQ(s.ui.resize_requests.size(), 1u) << "the host hears nothing back";
}

TEST_F(lv2_ui, ViewFollowsTheParentWindow) {
  session s(1280, 672, nullptr);
  ASSERT_NE(s.ui.handle, nullptr);
  for (const auto &b : boxes) {
    XResizeWindow(s.win.d, s.win.top, (unsigned)b.box_w, (unsigned)b.box_h);
    XSync(s.win.d, False);
    EXPECT_TRUE(s.comes_to(b.w, b.h))
        << "parent " << b.box_w << " x " << b.box_h;
  }
  EXPECT_EQ(s.ui.resize_requests.size(), 1u) << "the host hears nothing back";
  // The picture at 1.25, as a host's 1600 x 1000 parent shows it.
  XResizeWindow(s.win.d, s.win.top, 1600, 1000);
  XSync(s.win.d, False);
  int sw = 0, sh = 0;
  std::vector<uint32_t> want = snapshot(1.25, &sw, &sh);
  ASSERT_EQ(std::make_pair(sw, sh), std::make_pair(1600, 840));
  EXPECT_EQ(s.shows(want), 0);
}

}  // namespace
