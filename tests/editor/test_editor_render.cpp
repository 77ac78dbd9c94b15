// Renderer: pixel probes on tabs of small test skins drawn with real plug-in
// objects: film frames, button states, conditions, header, labels.
#include <cstdio>
#include <cstring>

#include "tests/editor/editor_test_util.h"

namespace editor_test {
namespace {

// Each test gets its own temp folder and plugin. load writes a 400 x 300 body with tabs A and B
// and appends the test's widget lines after them, so every widget lands on tab 1, which is the tab
// the pictures here draw. The destructor frees whatever skin was loaded.
struct render_fixture : ::testing::Test {
  temp_dir dir;
  plugin plug;
  Skin *skin = nullptr;
  ~render_fixture() override { skin_free(skin); }
  void load(const std::string &widgets) {
    dir.write("desktop.skin", "size\tw=400\th=300\ntab\tname=A\ntab\tname=B\n" + widgets);
    skin = skin_load_folder(dir.path.c_str());
    ASSERT_NE(skin, nullptr);
  }
  // Frame shown by the film at body (x, y) on tab 1.
  int frame_at(int x, int y) {
    // The picture is drawn fresh on each call, so it shows the plugin's values at that moment.
    picture pic(skin, plug.get(), 1);
    return frame_of(pic.body(x, y));
  }
};

TEST_F(render_fixture, FilmFrameChoice) {
  // 65 square frames under frames=64 is the N + 1 square-frame layout, so the strip has 65 bands
  // and a value of 1 shows band 64.
  write_film(dir.file("square.png"), 8, 8, 65);    // 65 square frames
  write_film(dir.file("tall.png"), 20, 30, 10);    // 10 frames of 20 x 30
  // Without a frames attribute the count is 127. Frames of 4 x 2 are not square, so exactly 127
  // bands are cut.
  write_film(dir.file("bands.png"), 4, 2, 127);    // no "frames": 127 bands
  // 128 square frames match 127 + 1, so this strip is cut into 128 bands, one more than bands.png.
  write_film(dir.file("squares.png"), 2, 2, 128);  // no "frames": 128 square frames
  load("film\tx=0\ty=0\tw=8\th=8\tsrc=square.png\tframes=64\tparam=0\n"
       "film\tx=20\ty=0\tw=20\th=30\tsrc=tall.png\tframes=10\tparam=0\n"
       "film\tx=50\ty=0\tw=4\th=2\tsrc=bands.png\tparam=0\n"
       "film\tx=60\ty=0\tw=2\th=2\tsrc=squares.png\tparam=0\n"
       "film\tx=70\ty=0\tw=8\th=8\tsrc=square.png\tframes=64\n"
       "film\tx=80\ty=0\tw=8\th=8\tsrc=square.png\tframes=64\tparam=86\n");
  struct {
    const char *value;
    int square, tall, bands, squares;
  } cases[] = {{"0", 0, 0, 0, 0}, {"0.5", 32, 5, 63, 64}, {"1", 64, 9, 126, 127}, {"0.25", 16, 2, 32, 32}};
  for (auto &c : cases) {
    plug.set("in_gain", c.value);
    picture pic(skin, plug.get(), 1);
    EXPECT_EQ(frame_of(pic.body(4, 4)), c.square) << c.value;
    EXPECT_EQ(frame_of(pic.body(30, 15)), c.tall) << c.value;
    EXPECT_EQ(frame_of(pic.body(52, 1)), c.bands) << c.value;
    EXPECT_EQ(frame_of(pic.body(61, 1)), c.squares) << c.value;
    // The film at x=70 has no param and the one at x=80 names row 86; both stay on band 0 at every
    // value.
    EXPECT_EQ(frame_of(pic.body(74, 4)), 0) << "unbound film";
    EXPECT_EQ(frame_of(pic.body(84, 4)), 0) << "row beyond the table";
  }
}

// A film strip's state moves whenever the band it shows does, whatever band
// count its picture holds (it follows both counts draw_film may use), and
// not with a value moving within a band.
TEST_F(render_fixture, FilmStateMovesWithTheBandShown) {
  write_film(dir.file("square.png"), 8, 8, 65);
  write_film(dir.file("tall.png"), 20, 30, 10);
  write_film(dir.file("bands.png"), 4, 2, 127);
  load("film\tx=0\ty=0\tw=8\th=8\tsrc=square.png\tframes=64\tparam=0\n"
       "film\tx=20\ty=0\tw=20\th=30\tsrc=tall.png\tframes=10\tparam=0\n"
       "film\tx=50\ty=0\tw=4\th=2\tsrc=bands.png\tparam=0\n");
  // One probe point inside each of the three films, in widget order.
  const int at[3][2] = {{4, 4}, {30, 15}, {52, 1}};
  uint64_t state[3] = {};
  int frame[3] = {}, state_moves[3] = {}, frame_moves[3] = {};
  // Sweeps 161 values from 0 to 1 in steps of 0.00625. Each value is shifted by 0, 0.0011 or
  // 0.0022 by step % 3, so the probes do not fall at the same place in every band.
  for (int step = 0; step <= 160; ++step) {
    char value[32];
    std::snprintf(value, sizeof value, "%.6f", step * 0.00625 + (step % 3) * 0.0011);
    plug.set("in_gain", value);
    picture pic(skin, plug.get(), 1);
    for (int i = 0; i < 3; ++i) {
      uint64_t s = editor_widget_state(plug.face(), &skin->widgets[i]);
      int f = frame_of(pic.body(at[i][0], at[i][1]));
      // A change of the drawn band must come with a change of state. The reverse is allowed, so
      // state moves are only bounded from above.
      if (step > 0 && f != frame[i]) {
        EXPECT_NE(s, state[i]) << "widget " << i << " at " << value;
        ++frame_moves[i];
      }
      if (step > 0 && s != state[i]) ++state_moves[i];
      state[i] = s;
      frame[i] = f;
    }
  }
  // At most one move per band edge of either count.
  EXPECT_LE(state_moves[0], 64 + 65);
  EXPECT_LE(state_moves[1], 10 + 11);
  // Sweeping tall.png's 10 bands end to end must cross each of its 9 inner edges.
  EXPECT_GE(frame_moves[1], 9);
  // 0.3 and 0.3005 lie in the same band of every strip here, so the state taken at 0.3 must be
  // unchanged at 0.3005.
  plug.set("in_gain", "0.3");
  uint64_t at_3[3];
  for (int i = 0; i < 3; ++i) at_3[i] = editor_widget_state(plug.face(), &skin->widgets[i]);
  plug.set("in_gain", "0.3005");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(editor_widget_state(plug.face(), &skin->widgets[i]), at_3[i]) << "widget " << i;
}

// Above a drawing scale of 1.25 a picture with a usable "<stem>@2x.png" is
// drawn from it; one of the wrong size, or none, leaves the picture's own.
TEST_F(render_fixture, DoubleResolutionPictures) {
  write_plain(dir.file("one.png"), 10, 10, 0x102030);
  write_plain(dir.file("one@2x.png"), 20, 20, 0x405060);
  write_plain(dir.file("odd.png"), 10, 10, 0x102030);
  // 20 x 18 is not twice 10 x 10, so this set counts as the wrong size.
  write_plain(dir.file("odd@2x.png"), 20, 18, 0x405060);
  write_plain(dir.file("solo.png"), 10, 10, 0x102030);
  write_film(dir.file("knob.png"), 8, 8, 65);
  // This strip has twice the 8 x 8 frames and the same 65 frames, so it is a usable set for the
  // film.
  write_film(dir.file("knob@2x.png"), 16, 16, 65);
  load("img\tx=0\ty=0\tw=40\th=40\tsrc=one.png\n"
       "img\tx=50\ty=0\tw=40\th=40\tsrc=odd.png\n"
       "img\tx=100\ty=0\tw=40\th=40\tsrc=solo.png\n"
       "film\tx=150\ty=0\tw=40\th=40\tsrc=knob.png\tframes=64\tparam=0\n");
  plug.set("in_gain", "0.5");
  const uint32_t ONE = 0x102030, TWO = 0x405060;
  struct {
    double scale;
    uint32_t one, odd, solo;
  } cases[] = {{1.0, ONE, ONE, ONE}, {1.25, ONE, ONE, ONE}, {1.5, TWO, ONE, ONE}, {2.0, TWO, ONE, ONE},
               {3.0, TWO, ONE, ONE}, {1.0, ONE, ONE, ONE}};
  for (auto &c : cases) {
    picture pic(skin, plug.get(), 1, c.scale);
    EXPECT_EQ(pic.body(20, 20), c.one) << c.scale;
    EXPECT_EQ(pic.body(70, 20), c.odd) << c.scale;
    EXPECT_EQ(pic.body(120, 20), c.solo) << c.scale;
    // At every scale the film must show the same band as at scale 1, because both strips hold the
    // same frame count.
    EXPECT_EQ(frame_of(pic.body(170, 20)), frame_of(picture(skin, plug.get(), 1).body(170, 20))) << c.scale;
  }
  // Image indices follow first appearance: one, odd, solo, knob. At resolution 2, skin_picture
  // gives the high-resolution entry only for a usable set; at resolution 1 it gives the plain
  // entry.
  EXPECT_EQ(skin_picture(skin, 0, 2), skin->images_high[0]);
  EXPECT_EQ(skin_picture(skin, 1, 2), skin->images[1]) << "a wrong-sized set is not drawn";
  EXPECT_EQ(skin_picture(skin, 2, 2), skin->images[2]) << "no set";
  EXPECT_EQ(skin_picture(skin, 3, 1), skin->images[3]);
}

TEST_F(render_fixture, FilmIsStretchedIntoItsRectangle) {
  write_film(dir.file("tall.png"), 20, 30, 10);
  // The 20 x 30 frame is drawn into 40 x 90, twice as wide and three times as tall. The second
  // film has zero width.
  load("film\tx=100\ty=50\tw=40\th=90\tsrc=tall.png\tframes=10\tparam=0\n"
       "film\tx=10\ty=10\tw=0\th=90\tsrc=tall.png\tframes=10\tparam=0\n");
  plug.set("in_gain", "1");
  picture pic(skin, plug.get(), 1);
  // Well inside: the edges blend with the neighbour band under the filter.
  EXPECT_EQ(frame_of(pic.body(105, 58)), 9);
  // (135, 130) lies past (120, 80), the far corner an unscaled frame placed at (100, 50) would
  // reach.
  EXPECT_EQ(frame_of(pic.body(135, 130)), 9) << "scaled to fill, not cropped to the frame";
  // This probe is one pixel past the right edge at x 140; the next one is past the bottom edge at
  // y 140.
  EXPECT_EQ(pic.body(141, 100), 0u) << "clipped to the rectangle";
  EXPECT_EQ(pic.body(120, 141), 0u);
  EXPECT_EQ(pic.body(10, 50), 0u) << "an empty rectangle draws nothing";
}

TEST_F(render_fixture, ButtonStates) {
  write_plain(dir.file("on.png"), 4, 4, 0x00FF00);
  write_plain(dir.file("off.png"), 4, 4, 0xFF0000);
  // Buttons by x: 0 has three steps and id 2; 20 and 40 are two-state with n 0 and n 1; 60 is
  // unbound; 80 names row 99; 100 lacks an off picture; 120 names row 99 with id 0 and n 3.
  load("btn\tx=0\ty=0\tw=10\th=10\ton=on.png\toff=off.png\tparam=0\tid=2\tn=3\n"
       "btn\tx=20\ty=0\tw=10\th=10\ton=on.png\toff=off.png\tparam=0\n"
       "btn\tx=40\ty=0\tw=10\th=10\ton=on.png\toff=off.png\tparam=0\tn=1\n"
       "btn\tx=60\ty=0\tw=10\th=10\ton=on.png\toff=off.png\n"
       "btn\tx=80\ty=0\tw=10\th=10\ton=on.png\toff=off.png\tparam=99\n"
       "btn\tx=100\ty=0\tw=10\th=10\ton=on.png\tparam=0\n"
       "btn\tx=120\ty=0\tw=10\th=10\ton=on.png\toff=off.png\tparam=99\tid=0\tn=3\n");
  const uint32_t ON = 0x00FF00, OFF = 0xFF0000;
  struct {
    const char *value;
    uint32_t three_steps, two_state;
  } cases[] = {{"0", OFF, OFF}, {"0.5", OFF, OFF}, {"0.5001", OFF, ON}, {"0.7499", OFF, ON}, {"0.75", ON, ON},
               {"1", ON, ON}};
  for (auto &c : cases) {
    plug.set("in_gain", c.value);
    picture pic(skin, plug.get(), 1);
    EXPECT_EQ(pic.body(5, 5), c.three_steps) << "n 3, id 2 at " << c.value;
    EXPECT_EQ(pic.body(25, 5), c.two_state) << "n 0 at " << c.value;
    EXPECT_EQ(pic.body(45, 5), c.two_state) << "n 1 at " << c.value;
    EXPECT_EQ(pic.body(65, 5), OFF) << "unbound";
    EXPECT_EQ(pic.body(85, 5), OFF) << "row beyond the table";
    EXPECT_EQ(pic.body(105, 5), c.two_state == ON ? ON : 0u) << "no off picture: nothing";
    // Row 99 reads as value 0, step 0, which equals id 0, so this button is on at every value.
    EXPECT_EQ(pic.body(125, 5), ON) << "row beyond the table counts as value 0, step 0";
  }
}

// Widgets of one equaliser mode; step indexes of a switch and of a list row.
TEST_F(render_fixture, Conditions) {
  write_plain(dir.file("p.png"), 2, 2, 0x3366FF);
  // As the cases drive them, condition param 10 follows eq_mode, 17 follows lp_curve and 14
  // follows eq_on. A comma list must hold in full.
  load("img\tx=0\ty=0\tw=10\th=10\tsrc=p.png\tif=10:1\n"
       "img\tx=20\ty=0\tw=10\th=10\tsrc=p.png\tif=10:0\n"
       "img\tx=40\ty=0\tw=10\th=10\tsrc=p.png\tif=10:1,17:3\n"
       "img\tx=60\ty=0\tw=10\th=10\tsrc=p.png\tif=14:1\n"
       "img\tx=80\ty=0\tw=10\th=10\tsrc=p.png\tif=86:0\n"
       "img\tx=100\ty=0\tw=10\th=10\tsrc=p.png\tif=-1:0\n"
       "img\tx=120\ty=0\tw=10\th=10\tsrc=p.png\tif=10:1\tif=10:0\n");
  struct {
    const char *mode, *curve, *eq_on;
    bool iso, eq, iso_48, eq_on_shown;
  } cases[] = {{"ISOLATOR", "48", "1", true, false, true, true},
               {"EQ", "48", "0.5", false, true, false, true},
               {"ISOLATOR", "BRICK", "0.4999", true, false, false, false}};
  for (auto &c : cases) {
    plug.set("eq_mode", c.mode);
    plug.set("lp_curve", c.curve);
    plug.set("eq_on", c.eq_on);
    picture pic(skin, plug.get(), 1);
    EXPECT_EQ(pic.body(5, 5) != 0, c.iso) << c.mode;
    EXPECT_EQ(pic.body(25, 5) != 0, c.eq) << c.mode;
    EXPECT_EQ(pic.body(45, 5) != 0, c.iso_48) << c.mode << " " << c.curve;
    EXPECT_EQ(pic.body(65, 5) != 0, c.eq_on_shown) << c.eq_on;
    EXPECT_EQ(pic.body(85, 5), 0u) << "a row beyond the table never holds";
    // A negative param never holds either.
    EXPECT_EQ(pic.body(105, 5), 0u);
    EXPECT_EQ(pic.body(125, 5) != 0, c.iso) << "the first if attribute counts";
  }
  // A zeroed widget has cond_count 0, which holds whatever the plugin's values are.
  SkinWidget w;
  std::memset(&w, 0, sizeof w);
  EXPECT_TRUE(editor_conditions_hold(plug.face(), &w)) << "no conditions";
}

// The header: bar, plate and underline of the selected tab, titles only for
// named tabs; the body is clipped below it.
TEST_F(render_fixture, HeaderWithAnEmptyTitle) {
  // Three tabs across a 300-wide body give 100-wide slots, and tab 1 has no name. The label starts
  // 40 above the body, so it reaches up into the header.
  dir.write("desktop.skin", "size\tw=300\th=100\ntab\tname=FIRST\ntab\ntab\tname=THIRD\n"
                            "label\tx=0\ty=-40\tw=300\th=80\tkind=name\ttext=XXXXXXXX\tsize=60\tcolour=FFFFFFFF\n");
  skin = skin_load_folder(dir.path.c_str());
  ASSERT_NE(skin, nullptr);
  picture pic(skin, plug.get(), 1);  // tabs are 100 wide; the empty-titled one is drawn
  // Plate 102..198 x 4..40 without any text, underline 38..41.
  for (int x = 103; x < 198; x += 4)
    for (int y = 5; y < 38; y += 3) ASSERT_TRUE(shows(pic.at(x, y), 0.16, 0.16, 0.2)) << x << "," << y;
  // Row 39 lies in the underline.
  for (int x = 103; x < 198; x += 4) EXPECT_TRUE(shows(pic.at(x, 39), 1.0, 0.61, 0.94)) << x;
  EXPECT_TRUE(shows(pic.at(101, 20), 0.06, 0.06, 0.08)) << "bar left of the plate";
  EXPECT_TRUE(shows(pic.at(150, 42), 0.06, 0.06, 0.08)) << "bar under the underline";
  EXPECT_TRUE(shows(pic.at(150, 2), 0.06, 0.06, 0.08));
  // The other titles are drawn in grey, the selected one would be white.
  bool grey_text = false;
  // Scans tab 0's slot for a pixel brighter than 0x303030 that is not the bar colour, taken as the
  // grey FIRST title.
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 44; ++y) grey_text |= pic.at(x, y) > 0x303030 && !shows(pic.at(x, y), 0.06, 0.06, 0.08);
  EXPECT_TRUE(grey_text);
  // The body label reaching above the body is clipped at the header's edge.
  EXPECT_TRUE(shows(pic.at(150, 43), 0.06, 0.06, 0.08));

  // Drawing tab 0 moves the selection: the empty-titled slot turns to plain bar and FIRST is drawn
  // in white.
  picture first(skin, plug.get(), 0);
  EXPECT_TRUE(shows(first.at(150, 20), 0.06, 0.06, 0.08)) << "no plate on tabs not drawn";
  bool white = false;
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 44; ++y) white |= first.at(x, y) == 0xFFFFFF;
  EXPECT_TRUE(white) << "the selected title is white";
}

TEST_F(render_fixture, LabelsDrawInsideTheirRectangle) {
  // The first label holds ten W at size 40 in a 50 x 30 box, far wider than the box. The other
  // labels cover right and centre justification, no colour, and empty text.
  load("label\tx=100\ty=100\tw=50\th=30\tkind=name\ttext=WWWWWWWWWW\tsize=40\tcolour=FFFF0000\n"
       "label\tx=0\ty=200\tw=400\th=40\tkind=name\ttext=ab\tsize=30\tcolour=FF00FF00\tjust=right\n"
       "label\tx=0\ty=250\tw=400\th=40\tkind=name\ttext=ab\tsize=30\tcolour=FF00FF00\tjust=c\n"
       "label\tx=0\ty=10\tw=400\th=40\tkind=name\ttext=ab\tsize=30\n"
       "label\tx=0\ty=60\tw=400\th=30\tkind=name\ttext=\tsize=30\tcolour=FFFFFFFF\n");
  picture pic(skin, plug.get(), 1);
  // Counts body pixels in [x0, x1) × [y0, y1) where any bit of mask is set.
  auto count = [&](int x0, int y0, int x1, int y1, uint32_t mask) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (pic.body(x, y) & mask) != 0;
    return n;
  };
  EXPECT_GT(count(100, 100, 150, 130, 0xFF0000), 100) << "text inside the rectangle";
  // A mask of 0xFFFFFF catches a pixel of any colour outside the box.
  EXPECT_EQ(count(150, 90, 400, 140, 0xFFFFFF), 0) << "clipped on the right";
  EXPECT_EQ(count(90, 90, 400, 100, 0xFFFFFF), 0) << "clipped above";
  EXPECT_EQ(count(90, 130, 400, 145, 0xFFFFFF), 0) << "clipped below";
  EXPECT_GT(count(300, 200, 400, 240, 0x00FF00), 20) << "right-justified";
  // With "ab" right-justified across 400, nothing may appear in the left 300. The centred copy
  // must stay within 150..250.
  EXPECT_EQ(count(0, 200, 300, 240, 0x00FF00), 0);
  EXPECT_GT(count(150, 250, 250, 290, 0x00FF00), 20) << "centred";
  EXPECT_EQ(count(0, 250, 150, 290, 0x00FF00), 0);
  EXPECT_EQ(count(250, 250, 400, 290, 0x00FF00), 0);
  EXPECT_EQ(count(0, 10, 400, 50, 0xFFFFFF), 0) << "no colour: transparent";
  EXPECT_EQ(count(0, 60, 400, 90, 0xFFFFFF), 0) << "empty text";
}

// Bytes that are not UTF-8 or a size cairo refuses must not stop the
// drawing of the widgets that follow.
TEST_F(render_fixture, BadLabelsLeaveTheRestDrawn) {
  write_plain(dir.file("p.png"), 2, 2, 0x3366FF);
  // Label one holds two bytes that are invalid in UTF-8, label two has a size of 1e30 and label
  // three a size of 0. The picture comes last in drawing order.
  load("label\tx=0\ty=0\tw=200\th=40\tkind=name\ttext=ok\xff\xfe bytes\tsize=20\tcolour=FFFFFFFF\n"
       "label\tx=0\ty=50\tw=200\th=40\tkind=name\ttext=huge\tsize=1e30\tcolour=FFFFFFFF\n"
       "label\tx=0\ty=100\tw=200\th=40\tkind=name\ttext=tiny\tsize=0\tcolour=FFFFFFFF\n"
       "img\tx=300\ty=200\tw=10\th=10\tsrc=p.png\n");
  picture pic(skin, plug.get(), 1);
  // The picture after the three bad labels must still be drawn.
  EXPECT_EQ(pic.body(305, 205), 0x3366FFu);
  int lit = 0;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 40; ++y) lit += pic.body(x, y) != 0;
  EXPECT_GT(lit, 20) << "the valid part of the text is drawn";
}

// A scale of 0 leaves the context in an error state: nothing is drawn, and
// (under the leak checker) nothing the drawing made is left behind.
TEST_F(render_fixture, ContextInAnErrorState) {
  write_film(dir.file("square.png"), 8, 8, 4);
  // One picture and one film come from the same strip, so both drawing paths run on the failing
  // context.
  load("img\tx=0\ty=0\tw=8\th=8\tsrc=square.png\nfilm\tx=10\ty=0\tw=8\th=8\tsrc=square.png\tframes=4\tparam=0\n");
  picture pic(skin, plug.get(), 1, 0.0);
  // The surface the picture drew onto must itself stay free of error.
  EXPECT_EQ(cairo_surface_status(pic.surface), CAIRO_STATUS_SUCCESS);
}

TEST_F(render_fixture, LabelTexts) {
  // An empty widget list still yields a loaded skin with the fixture's two tabs, which the label
  // calls need.
  load("");
  SkinWidget w;
  std::memset(&w, 0, sizeof w);
  w.kind = WIDGET_LABEL;
  char text[SKIN_TEXT_MAX];
  // param -1 and param 86, a row beyond the table, both give an empty string.
  w.param = -1;
  editor_label_text(plug.face(), &w, text);
  EXPECT_STREQ(text, "") << "unbound";
  w.param = 86;
  editor_label_text(plug.face(), &w, text);
  EXPECT_STREQ(text, "");
  w.param = 0;
  plug.set("in_gain", "0.7");
  editor_label_text(plug.face(), &w, text);
  EXPECT_STREQ(text, "+0.0 dB") << "display text at the current value";
  w.param = 17;
  plug.set("lp_curve", "BRICK");
  // upper stays set from here on, so every later text comes out in capitals.
  w.upper = 1;
  editor_label_text(plug.face(), &w, text);
  EXPECT_STREQ(text, "BRICK") << "list rows show their step label";
  // Row 48 follows lp_crv; at 0.2 its display text comes out upper-cased.
  w.param = 48;
  plug.set("lp_crv", "0.2");
  editor_label_text(plug.face(), &w, text);
  EXPECT_STREQ(text, "24 DB");
  std::string long_text(300, 'x');
  long_text += "End";
  // Once text is set it is shown instead of the parameter's text. The 303 bytes are cut to 255 and
  // upper-cased.
  w.text = &long_text[0];
  editor_label_text(plug.face(), &w, text);
  EXPECT_EQ(std::strlen(text), 255u);
  EXPECT_EQ(text[0], 'X');
  // The string mixes case, digits, punctuation and a two-byte non-ASCII sequence; only a-z may
  // change.
  char fixed[] = "Mix: a-z 0-9 \xc3\xa9";
  w.text = fixed;
  editor_label_text(plug.face(), &w, text);
  EXPECT_STREQ(text, "MIX: A-Z 0-9 \xc3\xa9") << "only ASCII letters change";
}

}  // namespace
}  // namespace editor_test
