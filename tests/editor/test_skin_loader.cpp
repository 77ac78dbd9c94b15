// Skin grammar: body size, tabs, widget attributes, pictures, conditions,
// faces and the limits, each from a small skin folder made by the test.
#include <cstring>

#include "tests/editor/editor_test_util.h"

namespace editor_test {
namespace {

// Owns one loaded skin and frees it on scope exit. Copying is deleted, so two owners never free
// one skin. w(i) reads a widget without a null check, so callers assert the skin first.
struct loaded {
  Skin *skin = nullptr;
  explicit loaded(const temp_dir &dir) : skin(skin_load_folder(dir.path.c_str())) {}
  ~loaded() { skin_free(skin); }
  loaded(const loaded &) = delete;
  loaded &operator=(const loaded &) = delete;
  const SkinWidget &w(int i) const { return skin->widgets[i]; }
};

// Overwrites desktop.skin in place, so one folder serves several skins in turn. The caller frees
// the result.
Skin *load_text(const temp_dir &dir, const std::string &text) {
  dir.write("desktop.skin", text);
  return skin_load_folder(dir.path.c_str());
}

TEST(SkinLoader, DefaultsTabsAndDroppedLines) {
  temp_dir dir;
  dir.write("desktop.skin",
            "img\tx=1\ty=2\n"                         // before the first tab: dropped
            "\t\ttab\t\tname=MAIN\n"                  // leading and repeated tabs
            "\n\t\t\n"                                // lines without fields
            "knob\tx=5\n"                             // unknown keyword
            "Img\tx=5\n"                              // keywords are case-sensitive
            "img\tx=10\ty=20\tw=30\th=40\n"
            "tab\n"                                   // no name: empty title
            "hit\tx=-3\ty=abc\n");
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  // With no size line the body defaults to 1280 x 628.
  EXPECT_EQ(l.skin->width, 1280);
  EXPECT_EQ(l.skin->height, 628);
  EXPECT_EQ(l.skin->tab_count, 2);
  EXPECT_STREQ(l.skin->tab_names[0], "MAIN");
  EXPECT_STREQ(l.skin->tab_names[1], "");
  // Only the img after MAIN and the hit after the unnamed tab survive; every other line is
  // dropped.
  ASSERT_EQ(l.skin->widget_count, 2);
  const SkinWidget &img = l.w(0);
  EXPECT_EQ(img.kind, WIDGET_IMG);
  EXPECT_EQ(img.tab, 0);
  EXPECT_EQ(img.x, 10);
  EXPECT_EQ(img.y, 20);
  EXPECT_EQ(img.w, 30);
  EXPECT_EQ(img.h, 40);
  // Unset fields start as: param, image and image_off -1, mode click, and no conditions.
  EXPECT_EQ(img.param, -1);
  EXPECT_EQ(img.image, -1);
  EXPECT_EQ(img.image_off, -1);
  EXPECT_EQ(img.mode, MODE_CLICK);
  EXPECT_EQ(img.cond_count, 0);
  EXPECT_EQ(l.w(1).kind, WIDGET_HIT);
  EXPECT_EQ(l.w(1).tab, 1);
  // A negative x is kept as read, while a non-numeric y reads as 0.
  EXPECT_EQ(l.w(1).x, -3);
  EXPECT_EQ(l.w(1).y, 0);
  // With no face files, every font is null and its scale stays 1.
  for (int i = 0; i < FONT_COUNT; ++i) {
    EXPECT_EQ(l.skin->fonts[i], nullptr) << "no face files in the folder";
    EXPECT_EQ(l.skin->font_scale[i], 1.0);
  }
}

TEST(SkinLoader, NoSkin) {
  temp_dir dir;
  EXPECT_EQ(skin_load_folder(dir.path.c_str()), nullptr) << "no desktop.skin";
  EXPECT_EQ(skin_load_folder((dir.path + "/missing").c_str()), nullptr);
  // A skin needs at least one tab line; an empty file has none.
  EXPECT_EQ(load_text(dir, "size\tw=100\th=100\nimg\tx=1\n"), nullptr) << "no tab line";
  EXPECT_EQ(load_text(dir, ""), nullptr);
  // A 700-byte folder path is refused.
  EXPECT_EQ(skin_load_folder(std::string(700, 'a').c_str()), nullptr) << "resource folder too long";
}

// A body that is not positive in both directions makes the skin unusable.
TEST(SkinLoader, SizeMustBePositive) {
  temp_dir dir;
  struct {
    const char *line;
    bool usable;
    int w, h;
  } cases[] = {
      {"size\tw=640\th=480", true, 640, 480},  {"size\th=480\tw=640\tw=10", true, 640, 480},
      {"size\tw=0\th=480", false, 0, 0},      {"size\tw=640\th=-1", false, 0, 0},
      {"size\tw=640", false, 0, 0},           {"size", false, 0, 0},
      {"size\tw=abc\th=10", false, 0, 0},
      {"size\tw=32767\th=32723", true, 32767, 32723},  {"size\tw=32768\th=480", false, 0, 0},
      {"size\tw=640\th=32724", false, 0, 0},          {"size\tw=300\th=99999999999999999999", false, 0, 0},
  };
  for (auto &c : cases) {
    Skin *s = load_text(dir, std::string(c.line) + "\ntab\tname=A\n");
    EXPECT_EQ(s != nullptr, c.usable) << c.line;
    if (s) {
      EXPECT_EQ(s->width, c.w) << c.line;
      EXPECT_EQ(s->height, c.h) << c.line;
    }
    skin_free(s);
  }
  // The last size line counts, and a later good one mends an earlier bad one.
  Skin *s = load_text(dir, "size\tw=0\th=0\ntab\tname=A\nsize\tw=50\th=60\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 50);
  skin_free(s);
}

TEST(SkinLoader, AttributeValues) {
  temp_dir dir;
  dir.write("desktop.skin",
            "tab\tname=T\n"
            "hit\tmode=radio\n"                                  // 0
            "hit\tmode=Radio\n"                                  // 1
            "hit\n"                                              // 2
            "hit\tmode=drag\tparam=\n"                           // 3
            "img\tmode=drag\tparam=abc\n"                        // 4
            "label\tjust=center\tstyle=SemiBold\tparam=12\n"     // 5
            "label\tjust=centre\tstyle=Semi\tparam=+7x\n"        // 6
            "label\tjust=Right\tstyle=Bold\tparam=-4\n"          // 7
            "label\tjust=r\tstyle=ExtraBold\n"                   // 8
            "label\tstyle=Light\tcolour=0xff00ff80\tsize=12.5\n"  // 9
            "label\tcolour=A0B0C0\tupper=1\tsize=abc\n"          // 10
            "btn\tjust=c\tstyle=Bold\tcolour=FF\tsize=3\tupper=1\n"  // 11: label-only fields ignored
            "film\tframes=64\tid=2\tn=3\n"                       // 12
            "hit\tw=5\twx=9\tw=7\tparam=3\tparam=4\n"            // 13: first equal attribute wins
            "hit\tx=12\ty=34\th=56\tw=78\n");                    // 14: any order; numbers end at a non-digit
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  ASSERT_EQ(l.skin->widget_count, 15);
  // Mode names match exactly: "Radio" falls back to click, as does a missing mode.
  EXPECT_EQ(l.w(0).mode, MODE_RADIO);
  EXPECT_EQ(l.w(1).mode, MODE_CLICK);
  EXPECT_EQ(l.w(2).mode, MODE_CLICK);
  EXPECT_EQ(l.w(3).mode, MODE_DRAG);
  EXPECT_EQ(l.w(4).mode, MODE_DRAG) << "mode is read for every kind";
  EXPECT_EQ(l.w(2).param, -1);
  // Only an empty param means unbound (-1); "abc" reads as 0 and "+7x" as 7.
  EXPECT_EQ(l.w(3).param, -1) << "empty param";
  EXPECT_EQ(l.w(4).param, 0) << "non-numeric param";
  EXPECT_EQ(l.w(5).param, 12);
  EXPECT_EQ(l.w(6).param, 7);
  EXPECT_EQ(l.w(7).param, -4);

  // For labels 5 to 9, center and centre give centre, Right gives left, r gives right, and a
  // missing just gives left. Styles: SemiBold and Semi give semibold, Bold and ExtraBold give
  // bold, Light gives regular.
  int just[] = {JUST_CENTRE, JUST_CENTRE, JUST_LEFT, JUST_RIGHT, JUST_LEFT};
  int style[] = {FONT_SEMIBOLD, FONT_SEMIBOLD, FONT_BOLD, FONT_BOLD, FONT_REGULAR};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(l.w(5 + i).just, just[i]) << "label " << i;
    EXPECT_EQ(l.w(5 + i).style, style[i]) << "label " << i;
    EXPECT_EQ(l.w(5 + i).text, nullptr) << "shows its parameter's display text";
  }
  EXPECT_EQ(l.w(8).colour, 0u) << "no colour: transparent";
  // Colour accepts a 0x prefix. Six hex digits read as given, leaving the top byte 0.
  EXPECT_EQ(l.w(9).colour, 0xFF00FF80u);
  EXPECT_DOUBLE_EQ(l.w(9).size, 12.5);
  EXPECT_EQ(l.w(10).colour, 0xA0B0C0u);
  EXPECT_EQ(l.w(10).upper, 1);
  // A non-numeric size reads as 0.
  EXPECT_EQ(l.w(10).size, 0.0);
  EXPECT_EQ(l.w(11).just, JUST_LEFT);
  EXPECT_EQ(l.w(11).style, FONT_REGULAR);
  EXPECT_EQ(l.w(11).colour, 0u);
  EXPECT_EQ(l.w(11).size, 0.0);
  EXPECT_EQ(l.w(11).upper, 0);
  EXPECT_EQ(l.w(12).frames, 64);
  EXPECT_EQ(l.w(12).id, 2);
  EXPECT_EQ(l.w(12).n, 3);
  // In row 13, wx is not w, and the first w and first param win, giving 5 and 3.
  EXPECT_EQ(l.w(13).w, 5);
  EXPECT_EQ(l.w(13).param, 3);
  EXPECT_EQ(l.w(14).x, 12);
  EXPECT_EQ(l.w(14).y, 34);
  EXPECT_EQ(l.w(14).h, 56);
  EXPECT_EQ(l.w(14).w, 78);
}

TEST(SkinLoader, LabelTexts) {
  temp_dir dir;
  dir.write("desktop.skin",
            "tab\tname=T\n"
            "label\tkind=name\ttext=Hello = world\n"
            "label\tkind=name\ttext=\n"
            "label\tkind=name\n"
            "label\tkind=value\ttext=ignored\tparam=3\n"
            "img\tkind=name\ttext=not a label\n");
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  ASSERT_EQ(l.skin->widget_count, 5);
  ASSERT_NE(l.w(0).text, nullptr);
  EXPECT_STREQ(l.w(0).text, "Hello = world");
  ASSERT_NE(l.w(1).text, nullptr);
  EXPECT_STREQ(l.w(1).text, "");
  ASSERT_NE(l.w(2).text, nullptr);
  EXPECT_STREQ(l.w(2).text, "");
  // kind=value drops a given text, and a non-label never gets one. A name label without text gets
  // an empty string, not null.
  EXPECT_EQ(l.w(3).text, nullptr);
  EXPECT_EQ(l.w(4).text, nullptr);
}

TEST(SkinLoader, Conditions) {
  temp_dir dir;
  dir.write("desktop.skin",
            "tab\tname=T\n"
            "img\tif=10:1,14:0\n"
            "img\tif=10:1,\n"
            "img\tif=10\n"
            "img\tif=1:1,2:2,3:3,4:4,5:5\n"
            "img\tif=10:1,14\n"
            "img\tif=x:y\n"
            "img\tif=\n");
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  ASSERT_EQ(l.skin->widget_count, 7);
  EXPECT_EQ(l.w(0).cond_count, 2);
  EXPECT_EQ(l.w(0).conds[0].param, 10);
  EXPECT_EQ(l.w(0).conds[0].step, 1);
  EXPECT_EQ(l.w(0).conds[1].param, 14);
  EXPECT_EQ(l.w(0).conds[1].step, 0);
  // A trailing comma adds nothing, a bare index is dropped, and only the first four of five pairs
  // are kept.
  EXPECT_EQ(l.w(1).cond_count, 1);
  EXPECT_EQ(l.w(2).cond_count, 0);
  ASSERT_EQ(l.w(3).cond_count, 4);
  EXPECT_EQ(l.w(3).conds[3].param, 4);
  EXPECT_EQ(l.w(3).conds[3].step, 4);
  EXPECT_EQ(l.w(4).cond_count, 1) << "an index without ':' is dropped";
  EXPECT_EQ(l.w(5).cond_count, 1);
  // x:y reads as 0:0, so the pair counts as param 0, step 0.
  EXPECT_EQ(l.w(5).conds[0].param, 0);
  EXPECT_EQ(l.w(5).conds[0].step, 0);
  EXPECT_EQ(l.w(6).cond_count, 0);
}

TEST(SkinLoader, PicturesAreSharedAndTriedOnce) {
  temp_dir dir;
  write_plain(dir.file("a.png"), 4, 6, 0x112233);
  dir.write("broken.png", "not a png");
  dir.write("desktop.skin",
            "tab\tname=T\n"
            "film\tsrc=a.png\n"
            "img\tsrc=missing.png\n"
            "btn\ton=a.png\toff=missing.png\tsrc=broken.png\n"
            "img\tsrc=missing.png\ton=a.png\n"
            "btn\toff=broken.png\n"
            "label\tsrc=a.png\n"
            "img\tsrc=\n");
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  // Pictures are listed once per name, in order of first appearance. A missing or undecodable file
  // still gets an entry, with size 0 x 0.
  ASSERT_EQ(l.skin->image_count, 3);
  EXPECT_STREQ(l.skin->image_names[0], "a.png");
  EXPECT_STREQ(l.skin->image_names[1], "missing.png");
  EXPECT_STREQ(l.skin->image_names[2], "broken.png");
  EXPECT_EQ(decoded_size(l.skin->images[0]), std::make_pair(4, 6));
  EXPECT_EQ(decoded_size(l.skin->images[1]), std::make_pair(0, 0));
  EXPECT_EQ(decoded_size(l.skin->images[2]), std::make_pair(0, 0));
  EXPECT_EQ(l.w(0).image, 0);
  EXPECT_EQ(l.w(1).image, 1);
  // Each kind reads its own attributes: btn reads on and off, img and film read src, and labels
  // read none. An empty src gives -1.
  EXPECT_EQ(l.w(2).image, 0) << "btn reads on, not src";
  EXPECT_EQ(l.w(2).image_off, 1);
  EXPECT_EQ(l.w(3).image, 1) << "img reads src, not on";
  EXPECT_EQ(l.w(4).image, -1);
  EXPECT_EQ(l.w(4).image_off, 2);
  EXPECT_EQ(l.w(5).image, -1) << "labels have no picture";
  EXPECT_EQ(l.w(6).image, -1);

  // Asking again finds the entries: a file that was tried is not retried.
  EXPECT_EQ(skin_image_index(l.skin, dir.path.c_str(), "missing.png"), 1);
  // Index 1 is reused and stays 0 x 0 even once the file exists. An empty name gives -1 without
  // adding an entry.
  write_plain(dir.file("missing.png"), 2, 2, 0);
  EXPECT_EQ(skin_image_index(l.skin, dir.path.c_str(), "missing.png"), 1);
  EXPECT_EQ(decoded_size(l.skin->images[1]), std::make_pair(0, 0));
  EXPECT_EQ(skin_image_index(l.skin, dir.path.c_str(), ""), -1);
  EXPECT_EQ(l.skin->image_count, 3);
}

// Carriage returns stay part of a line's last field on Linux: a picture name
// there is not found, a number there still reads.
TEST(SkinLoader, CarriageReturnLineEnds) {
  temp_dir dir;
  write_plain(dir.file("a.png"), 4, 4, 0x445566);
  dir.write("desktop.skin", "size\tw=300\th=200\r\ntab\tname=T\r\nimg\tx=3\th=30\r\nimg\th=30\tsrc=a.png\r\n");
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  // The trailing \r still lets h=200 read as a number, but it stays in the title and in the
  // picture name, so no file of that name is found.
  EXPECT_EQ(l.skin->height, 200);
  EXPECT_STREQ(l.skin->tab_names[0], "T\r");
  ASSERT_EQ(l.skin->widget_count, 2);
  EXPECT_EQ(l.w(0).h, 30);
  ASSERT_EQ(l.skin->image_count, 1);
  EXPECT_STREQ(l.skin->image_names[0], "a.png\r");
  EXPECT_EQ(decoded_size(l.skin->images[0]), std::make_pair(0, 0));
}

TEST(SkinLoader, Limits) {
  temp_dir dir;
  std::string text;
  // The finished text holds, in order: a tab with a 40-byte title, an img line of 41 fields, 33
  // numbered tabs, an img at x=1, another 40-byte-titled tab, then SKIN_MAX_WIDGETS + 10 hits.
  // That makes 35 tab lines in all.
  for (int t = 0; t < 33; ++t) text += "tab\tname=TAB" + std::to_string(t) + "\n";
  text += "img\tx=1\n";
  text += "tab\tname=" + std::string(40, 'n') + "\n";  // a 34th tab
  for (int i = 0; i < SKIN_MAX_WIDGETS + 10; ++i) text += "hit\tx=" + std::to_string(i) + "\n";
  // 41 fields: the 41st is dropped.
  std::string fields;
  for (int i = 0; i < 39; ++i) fields += "\tq" + std::to_string(i) + "=1";
  text = "tab\tname=" + std::string(40, 'L') + "\nimg" + fields + "\tx=9\n" + text;
  dir.write("desktop.skin", text);
  Skin *s = skin_load_folder(dir.path.c_str());
  ASSERT_NE(s, nullptr);
  // Tab 0 is the L tab, so slot 31 holds TAB30 and later tab lines add no slots.
  EXPECT_EQ(s->tab_count, SKIN_MAX_TABS);
  EXPECT_EQ(std::string(s->tab_names[0]), std::string(31, 'L')) << "titles are cut to 31 bytes";
  EXPECT_STREQ(s->tab_names[31], "TAB30") << "the last tab keeps its own title";
  EXPECT_EQ(s->widget_count, SKIN_MAX_WIDGETS);
  // The 41-field img line keeps its first 40 fields, the keyword and q0..q38, so x=9 is lost.
  EXPECT_EQ(s->widgets[0].x, 0) << "x was the 41st field";
  EXPECT_EQ(s->widgets[1].tab, 31);
  EXPECT_EQ(s->widgets[2].tab, 31) << "widgets after the 33rd tab line join the 32nd tab";
  // Hits start at widget 2 with x 0, so widget k has x equal to k − 2 until the widget limit cuts
  // the rest.
  EXPECT_EQ(s->widgets[SKIN_MAX_WIDGETS - 1].x, SKIN_MAX_WIDGETS - 3);
  skin_free(s);

  // A line longer than 4095 characters is read in pieces, each a line.
  s = load_text(dir, std::string(SKIN_LINE - 1, 'z') + "tab\tname=PIECE\n");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->tab_names[0], "PIECE");
  skin_free(s);
}

TEST(SkinLoader, AttributeLookup) {
  char f0[] = "img", f1[] = "wx=9", f2[] = "w", f3[] = "w=", f4[] = "w=5", f5[] = "h=1=2";
  char *fields[] = {f0, f1, f2, f3, f4, f5};
  // Lookup skips field 0, needs the exact key before '=', and returns the first match. "w" alone
  // does not match, while "w=" does and gives an empty value, so "w=5" is never reached. A missing
  // key also gives "", and the value runs past any further '='.
  EXPECT_STREQ(skin_attr(fields, 6, "w"), "");
  EXPECT_STREQ(skin_attr(fields + 1, 5, "w"), "") << "field 0 is the keyword";
  EXPECT_STREQ(skin_attr(fields, 6, "h"), "1=2");
  EXPECT_STREQ(skin_attr(fields, 6, "wx"), "9");
  EXPECT_STREQ(skin_attr(fields, 6, "img"), "");
  EXPECT_STREQ(skin_attr(fields, 6, "x"), "");
  EXPECT_STREQ(skin_attr(fields, 1, "wx"), "");
}

TEST(SkinLoader, FacesAndTheirScale) {
  temp_dir dir;
  const char *files[] = {"TitilliumWeb-Regular.ttf", "TitilliumWeb-SemiBold.ttf", "TitilliumWeb-Bold.ttf"};
  // Regular and Bold from the shipped skin; SemiBold is not a font file.
  for (int i : {0, 2})
    ASSERT_EQ(std::system(("cp '" TANDOR_SKIN_DIR "/" + std::string(files[i]) + "' '" + dir.path + "/'").c_str()), 0);
  dir.write(files[1], "not a font");
  dir.write("desktop.skin", "tab\tname=T\n");
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  ASSERT_NE(l.skin->fonts[FONT_REGULAR], nullptr);
  ASSERT_NE(l.skin->fonts[FONT_BOLD], nullptr);
  // A face that fails to load is null and keeps the scale 1.
  EXPECT_EQ(l.skin->fonts[FONT_SEMIBOLD], nullptr);
  EXPECT_EQ(l.skin->font_scale[FONT_SEMIBOLD], 1.0);
  for (int i : {FONT_REGULAR, FONT_BOLD}) {
    // units per em / (ascender - descender): below 1 for a face whose
    // ascender-to-descender span exceeds its em.
    EXPECT_GT(l.skin->font_scale[i], 0.4);
    EXPECT_LT(l.skin->font_scale[i], 1.0);
  }
  // The loaded faces measure text at the label size.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t *cr = cairo_create(surface);
  double ascent = 0, descent = 0, advance = 0;
  EXPECT_TRUE(text_face_measure(l.skin->fonts[FONT_BOLD], cr, 20, "Gain", &ascent, &descent, &advance));
  EXPECT_GT(ascent, descent);
  EXPECT_GT(descent, 0);
  EXPECT_GT(advance, 20);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// A folder opens for reading on Linux and may report LONG_MAX as its size: a
// picture or face that names one is missing, not a huge allocation.
TEST(SkinLoader, FoldersAreNeitherPicturesNorFaces) {
  temp_dir dir;
  // Makes a subfolder and a folder named like the Bold face file.
  ASSERT_EQ(std::system(("mkdir '" + dir.file("sub") + "' '" + dir.file("TitilliumWeb-Bold.ttf") + "'").c_str()), 0);
  dir.write("desktop.skin", "tab\tname=T\nimg\tsrc=sub\nimg\tsrc=.\nfilm\tsrc=..\n");
  loaded l(dir);
  ASSERT_NE(l.skin, nullptr);
  // sub, . and .. each get an entry, all of size 0 x 0. The folder named like a face leaves the
  // Bold font null.
  ASSERT_EQ(l.skin->image_count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(decoded_size(l.skin->images[i]), std::make_pair(0, 0)) << i;
  EXPECT_EQ(l.skin->fonts[FONT_BOLD], nullptr);
}

}  // namespace
}  // namespace editor_test
