// tandor-skin-gen: draws the shipped editor skin into SKIN_DIR: the PNG
// pictures (tab backgrounds, knob, meter, digit and filter-response film
// strips, buttons) and "desktop.skin", which places them. Every picture is
// drawn twice: "<name>.png" at one pixel per skin pixel and "<name>@2x.png"
// at two, which the editor draws at scales above 1.25. Text in pictures is
// drawn with the skin's own faces, which must already be in SKIN_DIR (the
// toy "sans-serif" face stands in when they are not).
//
//   tandor-skin-gen SKIN_DIR
//
// Rows are named by key and looked up in the parameter table; the filter
// pictures come from the Engine's own filter stage and SVF sections.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "dsp/filter_stage.h"
#include "dsp/primitives.h"
#include "engine/engine.h"
#include "engine/params.h"
#include "tools/skin/strip_png.h"

namespace {

// --- look ------------------------------------------------------------------------

struct rgb {
  double r, g, b;
};
const rgb BODY = {0.075, 0.078, 0.094};
const rgb PANEL = {0.118, 0.125, 0.149};
const rgb PANEL_EDGE = {0.200, 0.212, 0.247};
const rgb HEADER = {0.153, 0.161, 0.192};
const rgb WELL = {0.055, 0.059, 0.071};
const rgb SCALE_TEXT = {0.55, 0.58, 0.64};
const rgb GRID = {0.20, 0.21, 0.25};
const rgb AMBER = {1.0, 0.70, 0.28};
const rgb CYAN = {0.36, 0.78, 0.96};
const rgb GREEN = {0.40, 0.85, 0.45};
const rgb RED = {0.95, 0.30, 0.28};
const rgb ORANGE = {1.0, 0.55, 0.18};

// Label colours as the skin writes them (0xAARRGGBB).
const char *const TITLE_COLOUR = "FFD8DBE2";
const char *const CAPTION_COLOUR = "FF9096A3";
const char *const VALUE_COLOUR = "FFF2F3F6";
const char *const NOTE_COLOUR = "FF7D8390";
const char *const AMBER_COLOUR = "FFFFB347";

enum { BODY_W = 1280, BODY_H = 628, KNOB = 64, KNOB_FRAMES = 128 };
enum { METER_W = 18, METER_H = 360, LEVEL_FRAMES = 61, GR_FRAMES = 21, GR_H = 260 };
enum { DIGIT_H = 30, WHOLE_W = 50, TENTH_W = 26, WHOLE_FRAMES = 87, TENTH_FRAMES = 11 };
enum { FILTER_W = 260, FILTER_H = 104, FILTER_FRAMES = 201, VIEW_CUTS = 40, VIEW_RESOS = 5 };

std::string out_dir;
int pic_scale = 1;  // device pixels per skin pixel of the set being drawn
cairo_font_face_t *faces[3];
FT_Library ft_libs[3];
FT_Face ft_faces[3];
const char *const FACE_FILES[3] = {"TitilliumWeb-Regular.ttf", "TitilliumWeb-SemiBold.ttf", "TitilliumWeb-Bold.ttf"};

[[noreturn]] void die(const std::string &msg) {
  std::fprintf(stderr, "tandor-skin-gen: %s\n", msg.c_str());
  std::exit(1);
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

int row(const char *key) {
  int r = param_find(key);
  if (r < 0) die(std::string("no parameter row ") + key);
  return r;
}

void load_faces() {
  for (int i = 0; i < 3; ++i) {
    std::string path = out_dir + "/" + FACE_FILES[i];
    if (FT_Init_FreeType(&ft_libs[i]) != 0) continue;
    if (FT_New_Face(ft_libs[i], path.c_str(), 0, &ft_faces[i]) != 0) {
      std::fprintf(stderr, "tandor-skin-gen: no face %s, using sans-serif\n", path.c_str());
      FT_Done_FreeType(ft_libs[i]);
      ft_libs[i] = nullptr;
      continue;
    }
    faces[i] = cairo_ft_font_face_create_for_ft_face(ft_faces[i], 0);
  }
}

void free_faces() {
  for (int i = 0; i < 3; ++i) {
    if (!ft_libs[i]) continue;
    cairo_font_face_destroy(faces[i]);
    FT_Done_Face(ft_faces[i]);
    FT_Done_FreeType(ft_libs[i]);
  }
}

void set_font(cairo_t *cr, int style, double size) {
  if (faces[style])
    cairo_set_font_face(cr, faces[style]);
  else
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           style ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

void source(cairo_t *cr, rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Text with its ink centred vertically on cy; just -1 left, 0 centre, 1 right of x.
void text(cairo_t *cr, const std::string &s, double x, double cy, int just) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  double px = just < 0 ? x : just == 0 ? x - e.x_advance / 2 : x - e.x_advance;
  cairo_font_extents_t f;
  cairo_font_extents(cr, &f);
  cairo_move_to(cr, px, cy + (f.ascent - f.descent) / 2);
  cairo_show_text(cr, s.c_str());
}

void rounded(cairo_t *cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
  cairo_arc(cr, x + r, y + r, r, PI, 1.5 * PI);
  cairo_close_path(cr);
}

// A picture of w x h skin pixels in the set being drawn, and a context on it
// whose user space is in skin pixels.
cairo_surface_t *picture(cairo_format_t format, int w, int h) {
  return cairo_image_surface_create(format, w * pic_scale, h * pic_scale);
}
cairo_t *picture_context(cairo_surface_t *s) {
  cairo_t *cr = cairo_create(s);
  cairo_scale(cr, pic_scale, pic_scale);
  return cr;
}

// Path of picture "<name>.png" in the set being drawn: "<name>@2x.png" for
// the double-resolution set.
std::string picture_path(const std::string &name) {
  std::string file = name;
  if (pic_scale == 2) file.insert(file.size() - 4, "@2x");
  return out_dir + "/" + file;
}

void save_png(cairo_surface_t *s, const std::string &name) {
  cairo_surface_flush(s);
  std::string path = picture_path(name);
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) die("cannot write " + path);
  cairo_surface_destroy(s);
}

// A film strip: frames drawn one under the other by draw(cr, index), each in
// its own w x h cell at the origin; written so the editor can decode one
// frame at a time. A strip whose double-resolution picture would be taller
// than cairo's largest image (32767 pixels) keeps its one resolution.
template <class Draw>
void film_strip(const std::string &name, int w, int h, int frames, Draw draw) {
  if (pic_scale > 1 && (long)h * frames * pic_scale > 32767) return;
  cairo_surface_t *s = picture(CAIRO_FORMAT_ARGB32, w, h * frames);
  cairo_t *cr = picture_context(s);
  for (int i = 0; i < frames; ++i) {
    cairo_save(cr);
    cairo_translate(cr, 0, (double)i * h);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    draw(cr, i);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  save_png(s, name);
  std::string error;
  if (!index_strip_png(picture_path(name), h * pic_scale, &error)) die(error);
}

// --- pictures ------------------------------------------------------------------------

const double KNOB_START = 0.75 * PI, KNOB_SWEEP = 1.5 * PI;

// 128 square frames of a knob; bipolar knobs light their arc from the top.
void knob_strip(const std::string &name, rgb accent, bool bipolar) {
  film_strip(name, KNOB, KNOB, KNOB_FRAMES, [&](cairo_t *cr, int i) {
    double v = (double)i / (KNOB_FRAMES - 1), c = KNOB / 2.0;
    double angle = KNOB_START + KNOB_SWEEP * v;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 4);
    source(cr, GRID);
    cairo_arc(cr, c, c, 28, KNOB_START, KNOB_START + KNOB_SWEEP);
    cairo_stroke(cr);
    double from = bipolar ? KNOB_START + KNOB_SWEEP / 2 : KNOB_START;
    source(cr, accent);
    if (std::fabs(angle - from) > 1e-3) {
      if (angle > from)
        cairo_arc(cr, c, c, 28, from, angle);
      else
        cairo_arc_negative(cr, c, c, 28, from, angle);
      cairo_stroke(cr);
    }
    cairo_pattern_t *body = cairo_pattern_create_radial(c - 6, c - 8, 2, c, c, 22);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.30, 0.31, 0.35);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.15, 0.155, 0.18);
    cairo_set_source(cr, body);
    cairo_arc(cr, c, c, 21, 0, 2 * PI);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.98);
    cairo_move_to(cr, c + 7 * std::cos(angle), c + 7 * std::sin(angle));
    cairo_line_to(cr, c + 18 * std::cos(angle), c + 18 * std::sin(angle));
    cairo_stroke(cr);
  });
}

// Button pair: "<name>_on.png" lit with the accent, "<name>_off.png" dark.
void button_pictures(const std::string &name, const std::string &caption, int w, int h, rgb accent) {
  for (int on = 0; on < 2; ++on) {
    cairo_surface_t *s = picture(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = picture_context(s);
    rounded(cr, 0.5, 0.5, w - 1, h - 1, 4);
    if (on)
      source(cr, accent);
    else
      cairo_set_source_rgb(cr, 0.17, 0.18, 0.21);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    if (on)
      cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    else
      cairo_set_source_rgb(cr, 0.27, 0.285, 0.33);
    cairo_stroke(cr);
    double size = h * 0.56;
    set_font(cr, 2, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, caption.c_str(), &e);
    if (e.x_advance > w - 8) set_font(cr, 2, size * (w - 8) / e.x_advance);
    if (on)
      cairo_set_source_rgb(cr, 0.07, 0.07, 0.09);
    else
      cairo_set_source_rgb(cr, 0.62, 0.65, 0.71);
    text(cr, caption, w / 2.0, h / 2.0, 0);
    cairo_destroy(cr);
    save_png(s, name + (on ? "_on.png" : "_off.png"));
  }
}

rgb level_colour(double db) { return db > -3 ? RED : db > -12 ? AMBER : GREEN; }

// A segmented bar of `count` segments in a METER_W x h well, segment 0 at the
// bottom (or the top with from_top); colour(k) gives a segment's colour and
// alpha(k) its opacity.
template <class Colour, class Alpha>
void segment_bar(cairo_t *cr, int h, int count, bool from_top, Colour colour, Alpha alpha) {
  source(cr, WELL);
  cairo_paint(cr);
  double seg = (double)h / count;
  for (int k = 0; k < count; ++k) {
    double y = from_top ? k * seg : h - (k + 1) * seg;
    source(cr, colour(k), alpha(k));
    cairo_rectangle(cr, 2, y + 0.6, METER_W - 4, seg - 1.2);
    cairo_fill(cr);
  }
}

// Level bar: frame i lights (i - 60) dB and below, 1 dB per frame, in 1 dB
// segments from -60 dB at the bottom to 0 dB at the top.
void level_meter_strip() {
  film_strip("meter_level.png", METER_W, METER_H, LEVEL_FRAMES, [](cairo_t *cr, int i) {
    segment_bar(
        cr, METER_H, 60, false, [](int k) { return level_colour(k - 59.5); },
        [i](int k) { return k < i ? 1.0 : 0.10; });
  });
}

// Gain-reduction bar growing down from the top: frame i is (i - 2) dB, 1 dB
// per frame; the -2..0 dB part (detector below threshold) is dimmer.
void gr_meter_strip() {
  film_strip("meter_gr.png", METER_W, GR_H, GR_FRAMES, [](cairo_t *cr, int i) {
    segment_bar(
        cr, GR_H, 20, true, [](int) { return ORANGE; }, [i](int k) { return k < i ? (k < 2 ? 0.45 : 1.0) : 0.10; });
  });
}

// Digit strips of the two-part dB read-outs: whole 0 blank-dash (below range),
// 1..61 = -60..-0, 62..86 = 0..24; tenth 0..9 = ".0".. ".9", 10 blank.
void digit_strips() {
  film_strip("digits_whole.png", WHOLE_W, DIGIT_H, WHOLE_FRAMES, [](cairo_t *cr, int i) {
    source(cr, WELL);
    cairo_paint(cr);
    std::string s = i == 0 ? "--" : i <= 61 ? format("-%d", 61 - i) : format("%d", i - 62);
    set_font(cr, 1, 26);
    cairo_set_source_rgb(cr, 0.95, 0.96, 0.97);
    text(cr, s, WHOLE_W - 1, DIGIT_H / 2.0, 1);
  });
  film_strip("digits_tenth.png", TENTH_W, DIGIT_H, TENTH_FRAMES, [](cairo_t *cr, int i) {
    source(cr, WELL);
    cairo_paint(cr);
    if (i > 9) return;
    set_font(cr, 1, 26);
    cairo_set_source_rgb(cr, 0.95, 0.96, 0.97);
    text(cr, format(".%d", i), 1, DIGIT_H / 2.0, -1);
  });
}

// --- filter response from the Engine's own stage ---------------------------------

typedef std::complex<double> cplx;

// Frequency response of one SVF section at angle w, from the linear map that
// svf_tick performs: state' = A state + B x, output = C state + D x.
cplx section_response(const svf_coeffs &c, bool high, double w) {
  svf_state s0 = {0, 0}, s1 = {1, 0}, s2 = {0, 1};
  svf_out o0 = svf_tick(c, s0, 1.0), o1 = svf_tick(c, s1, 0.0), o2 = svf_tick(c, s2, 0.0);
  double b0 = s0.ic1eq, b1 = s0.ic2eq;
  double a00 = s1.ic1eq, a10 = s1.ic2eq, a01 = s2.ic1eq, a11 = s2.ic2eq;
  double d = high ? o0.high : o0.low;
  double c0 = high ? o1.high : o1.low, c1 = high ? o2.high : o2.low;
  cplx z = std::polar(1.0, w);
  cplx m00 = z - a00, m01 = -a01, m10 = -a10, m11 = z - a11;
  cplx det = m00 * m11 - m01 * m10;
  cplx x0 = (m11 * b0 - m01 * b1) / det, x1 = (-m10 * b0 + m00 * b1) / det;
  return c0 * x0 + c1 * x1 + d;
}

const double PLOT_TOP_DB = 24, PLOT_BOTTOM_DB = -36, PLOT_F_LO = 20, PLOT_F_HI = 20000;

double plot_x(double f) { return 8 + (FILTER_W - 16) * std::log(f / PLOT_F_LO) / std::log(PLOT_F_HI / PLOT_F_LO); }
double plot_y(double db) { return 6 + (FILTER_H - 22) * (PLOT_TOP_DB - db) / (PLOT_TOP_DB - PLOT_BOTTOM_DB); }

void filter_grid(cairo_t *cr) {
  source(cr, WELL);
  cairo_paint(cr);
  cairo_set_line_width(cr, 1);
  for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
    source(cr, GRID, f == 100.0 || f == 1000.0 || f == 10000.0 ? 1.0 : 0.5);
    cairo_move_to(cr, std::floor(plot_x(f)) + 0.5, 4);
    cairo_line_to(cr, std::floor(plot_x(f)) + 0.5, FILTER_H - 16);
    cairo_stroke(cr);
  }
  for (double db = PLOT_TOP_DB - 12; db > PLOT_BOTTOM_DB; db -= 12) {
    source(cr, GRID, db == 0 ? 1.0 : 0.5);
    cairo_move_to(cr, 6, std::floor(plot_y(db)) + 0.5);
    cairo_line_to(cr, FILTER_W - 6, std::floor(plot_y(db)) + 0.5);
    cairo_stroke(cr);
  }
  set_font(cr, 0, 12);
  source(cr, SCALE_TEXT);
  const char *names[] = {"100", "1k", "10k"};
  double freqs[] = {100, 1000, 10000};
  for (int k = 0; k < 3; ++k) text(cr, names[k], plot_x(freqs[k]), FILTER_H - 8, 0);
  text(cr, "0 dB", FILTER_W - 8, plot_y(0) - 7, 1);
}

// Frame c * 5 + r: cutoff position c / 39, resonance r / 4 (the Engine's
// picture index); frame 200 is the inactive filter. Drawn at the first slope.
void filter_strip(const std::string &name, int type, rgb accent) {
  film_strip(name, FILTER_W, FILTER_H, FILTER_FRAMES, [&](cairo_t *cr, int i) {
    filter_grid(cr);
    cairo_set_line_width(cr, 2);
    if (i == FILTER_FRAMES - 1) {
      source(cr, SCALE_TEXT, 0.8);
      cairo_move_to(cr, plot_x(PLOT_F_LO), plot_y(0));
      cairo_line_to(cr, plot_x(PLOT_F_HI), plot_y(0));
      cairo_stroke(cr);
      set_font(cr, 2, 16);
      text(cr, "OFF", FILTER_W / 2.0, plot_y(-24), 0);
      return;
    }
    float cut = (float)(i / VIEW_RESOS) / (VIEW_CUTS - 1), res = (float)(i % VIEW_RESOS) / (VIEW_RESOS - 1);
    filter_stage st;
    filter_init(&st, type, (float)ENGINE_RATE);
    filter_set(&st, 0, cut, res);
    filter_reset(&st);
    float l = 0, r = 0;
    filter_process_scalar(&st, &l, &r, 1);  // computes the coefficients
    std::vector<std::pair<double, double>> pts;
    for (int px = 0; px <= FILTER_W - 16; ++px) {
      double f = PLOT_F_LO * std::pow(PLOT_F_HI / PLOT_F_LO, (double)px / (FILTER_W - 16));
      cplx h = 1.0;
      for (int j = 0; j < st.active_sections; ++j)
        h *= section_response(st.active_coeffs[j], type == 1, 2 * PI * f / ENGINE_RATE);
      double db = 20 * std::log10(std::max(std::abs(h), 1e-9));
      db = std::min(std::max(db, PLOT_BOTTOM_DB - 6), PLOT_TOP_DB + 6);
      pts.emplace_back(plot_x(f), plot_y(db));
    }
    cairo_move_to(cr, pts.front().first, FILTER_H);
    for (auto &p : pts) cairo_line_to(cr, p.first, p.second);
    cairo_line_to(cr, pts.back().first, FILTER_H);
    cairo_close_path(cr);
    source(cr, accent, 0.16);
    cairo_fill(cr);
    cairo_move_to(cr, pts.front().first, pts.front().second);
    for (auto &p : pts) cairo_line_to(cr, p.first, p.second);
    source(cr, accent);
    cairo_stroke(cr);
    double fc = filter_cutoff_hz(cut);
    cairo_set_line_width(cr, 1);
    double dash[] = {3, 3};
    cairo_set_dash(cr, dash, 2, 0);
    source(cr, accent, 0.6);
    cairo_move_to(cr, std::floor(plot_x(fc)) + 0.5, 4);
    cairo_line_to(cr, std::floor(plot_x(fc)) + 0.5, FILTER_H - 16);
    cairo_stroke(cr);
  });
}

// --- skin file and tab backgrounds -------------------------------------------------

std::string skin;
cairo_t *bg;  // background of the tab being laid out
std::string bg_name;

struct cond {
  int param, step;
};
typedef std::vector<cond> conds;

std::string if_attr(const conds &c) {
  if (c.empty()) return "";
  std::string s = "\tif=";
  for (size_t i = 0; i < c.size(); ++i) s += format("%s%d:%d", i ? "," : "", c[i].param, c[i].step);
  return s;
}

void begin_tab(const char *name) {
  skin += format("\ntab\tname=%s\n", name);
  bg_name = format("bg_%s.png", name);
  for (char &ch : bg_name) ch = (char)std::tolower((unsigned char)ch);
  cairo_surface_t *s = picture(CAIRO_FORMAT_RGB24, BODY_W, BODY_H);
  bg = picture_context(s);
  cairo_surface_destroy(s);  // the context holds it
  source(bg, BODY);
  cairo_paint(bg);
  skin += format("img\tx=0\ty=0\tw=%d\th=%d\tsrc=%s\n", BODY_W, BODY_H, bg_name.c_str());
}

// Backgrounds are indexed in bands the editor decodes in parallel.
enum { BG_BANDS = 4 };
static_assert(BODY_H % BG_BANDS == 0, "whole bands");

void end_tab() {
  cairo_surface_t *s = cairo_surface_reference(cairo_get_target(bg));
  cairo_destroy(bg);
  save_png(s, bg_name);
  std::string error;
  if (!index_strip_png(picture_path(bg_name), BODY_H / BG_BANDS * pic_scale, &error, true)) die(error);
}

void label_fixed(int x, int y, int w, int h, const std::string &t, double size, const char *style, const char *colour,
                 char just, const conds &c = {}) {
  skin += format("label\tx=%d\ty=%d\tw=%d\th=%d\tkind=name\ttext=%s\tsize=%g\tstyle=%s\tcolour=%s\tjust=%c%s\n", x, y,
                 w, h, t.c_str(), size, style, colour, just, if_attr(c).c_str());
}

void label_value(int x, int y, int w, int h, int param, double size, const char *style, const char *colour, char just,
                 const conds &c = {}) {
  skin += format("label\tx=%d\ty=%d\tw=%d\th=%d\tparam=%d\tsize=%g\tstyle=%s\tcolour=%s\tjust=%c%s\n", x, y, w, h,
                 param, size, style, colour, just, if_attr(c).c_str());
}

void film(int x, int y, int w, int h, const std::string &src, int frames, int param, const conds &c = {}) {
  skin += format("film\tx=%d\ty=%d\tw=%d\th=%d\tsrc=%s\tframes=%d\tparam=%d%s\n", x, y, w, h, src.c_str(), frames,
                 param, if_attr(c).c_str());
}

void hit(int x, int y, int w, int h, int param, const char *mode, int id = 0, int n = 0, const conds &c = {}) {
  skin += format("hit\tx=%d\ty=%d\tw=%d\th=%d\tparam=%d\tmode=%s\tid=%d\tn=%d%s\n", x, y, w, h, param, mode, id, n,
                 if_attr(c).c_str());
}

void button(int x, int y, int w, int h, const std::string &pics, int param, int id, int n) {
  skin += format("btn\tx=%d\ty=%d\tw=%d\th=%d\ton=%s_on.png\toff=%s_off.png\tparam=%d\tid=%d\tn=%d\n", x, y, w, h,
                 pics.c_str(), pics.c_str(), param, id, n);
}

// Panel with a header band and its title.
void panel(int x, int y, int w, int h, const std::string &title) {
  rounded(bg, x + 0.5, y + 0.5, w - 1, h - 1, 6);
  source(bg, PANEL);
  cairo_fill_preserve(bg);
  source(bg, PANEL_EDGE);
  cairo_set_line_width(bg, 1);
  cairo_stroke(bg);
  cairo_save(bg);
  rounded(bg, x + 0.5, y + 0.5, w - 1, h - 1, 6);
  cairo_clip(bg);
  source(bg, HEADER);
  cairo_rectangle(bg, x, y, w, 38);
  cairo_fill(bg);
  source(bg, PANEL_EDGE);
  cairo_rectangle(bg, x, y + 38, w, 1);
  cairo_fill(bg);
  cairo_restore(bg);
  label_fixed(x + 14, y, w - 28, 38, title, 22, "Bold", TITLE_COLOUR, 'l');
}

// Stage switch in a panel header: "ON" lit green, "OFF" dark.
void power(int x, int y, int w, const char *key) {
  int r = row(key);
  button(x + w - 64, y + 8, 52, 22, "power", r, 0, 0);
  hit(x + w - 64, y + 8, 52, 22, r, "click");
}

void toggle(int x, int y, int w, int h, const char *key, const std::string &pics) {
  int r = row(key);
  button(x, y, w, h, pics, r, 0, 0);
  hit(x, y, w, h, r, "click");
}

// Knob cell centred on cx: caption, knob, value text; drag area over knob and value.
void knob(int cx, int y, const char *key, const std::string &caption, const char *strip, const conds &c = {},
          const std::string &caption_alt = "", const conds &c_alt = {}) {
  int r = row(key);
  label_fixed(cx - 70, y, 140, 20, caption, 21, "SemiBold", CAPTION_COLOUR, 'c', c);
  if (!caption_alt.empty()) label_fixed(cx - 70, y, 140, 20, caption_alt, 21, "SemiBold", CAPTION_COLOUR, 'c', c_alt);
  film(cx - KNOB / 2, y + 22, KNOB, KNOB, strip, KNOB_FRAMES - 1, r);
  label_value(cx - 70, y + 88, 140, 26, r, 22, "SemiBold", VALUE_COLOUR, 'c');
  hit(cx - 44, y + 18, 88, 96, r, "drag");
}

struct knob_spec {
  const char *key, *caption, *strip;
};
// Knobs left to right, the first centred on cx, `step` apart.
void knob_row(int cx, int step, int y, std::initializer_list<knob_spec> knobs) {
  for (const knob_spec &k : knobs) {
    knob(cx, y, k.key, k.caption, k.strip);
    cx += step;
  }
}

// Radio buttons for every step of a list row, left to right.
void radio(int x, int y, int w, int h, int gap, const char *key, const std::vector<std::string> &pics) {
  int r = row(key), n = (int)pics.size();
  for (int i = 0; i < n; ++i) {
    button(x + i * (w + gap), y, w, h, pics[(size_t)i], r, i, n);
    hit(x + i * (w + gap), y, w, h, r, "radio", i, n);
  }
}

// Level scale beside a bar of height METER_H at top y: marks and dB numbers.
void level_scale(int x, int y) {
  set_font(bg, 0, 14);
  for (int db : {0, -3, -6, -9, -12, -18, -24, -30, -40, -50, -60}) {
    double yy = y + METER_H * (double)(-db) / 60.0;
    source(bg, SCALE_TEXT);
    text(bg, format("%d", db), x, yy, 0);
  }
}

// Two-part dB read-out: whole and tenth digit strips and "dB".
void readout(int x, int y, const char *key_i, const char *key_t) {
  film(x, y, WHOLE_W, DIGIT_H, "digits_whole.png", WHOLE_FRAMES, row(key_i));
  film(x + WHOLE_W, y, TENTH_W, DIGIT_H, "digits_tenth.png", TENTH_FRAMES, row(key_t));
  label_fixed(x + WHOLE_W + TENTH_W + 5, y, 30, DIGIT_H, "dB", 21, "SemiBold", CAPTION_COLOUR, 'l');
}

// Stereo level meter panel: L and R bars with a scale between, peak-hold read-out below.
void meter_panel(int x, int y, int w, int h, const std::string &title, const char *key_l, const char *key_r,
                 const char *key_i, const char *key_t) {
  panel(x, y, w, h, title);
  int cx = x + w / 2, top = y + 78;
  label_fixed(cx - 56, y + 48, 24, 20, "L", 17, "SemiBold", CAPTION_COLOUR, 'c');
  label_fixed(cx + 32, y + 48, 24, 20, "R", 17, "SemiBold", CAPTION_COLOUR, 'c');
  film(cx - 53, top, METER_W, METER_H, "meter_level.png", LEVEL_FRAMES, row(key_l));
  film(cx + 35, top, METER_W, METER_H, "meter_level.png", LEVEL_FRAMES, row(key_r));
  level_scale(cx, top);
  label_fixed(x, top + METER_H + 12, w, 20, "PEAK HOLD", 16, "SemiBold", NOTE_COLOUR, 'c');
  readout(cx - 58, top + METER_H + 36, key_i, key_t);
}

// Gain-reduction bar with scale and read-out.
void gr_meter(int x, int y, const char *title, const char *key, const char *key_i, const char *key_t) {
  label_fixed(x - 51, y, 120, 20, title, 21, "SemiBold", CAPTION_COLOUR, 'c');
  int top = y + 30;
  film(x, top, METER_W, GR_H, "meter_gr.png", GR_FRAMES, row(key));
  set_font(bg, 0, 14);
  source(bg, SCALE_TEXT);
  for (int db : {0, 3, 6, 9, 12, 15, 18}) text(bg, format("%d", db), x + METER_W + 6, top + GR_H * (db + 2) / 20.0, -1);
  readout(x - 40, top + GR_H + 12, key_i, key_t);
}

// Caption over a large value text; the value row is read-only.
void diag_value(int x, int y, int w, const std::string &caption, const char *key) {
  label_fixed(x, y, w, 20, caption, 21, "SemiBold", CAPTION_COLOUR, 'l');
  label_value(x, y + 24, w, 40, row(key), 38, "SemiBold", VALUE_COLOUR, 'l');
}

// --- the tabs ------------------------------------------------------------------------

const int GAP = 12, LEFT = 16, TOP = 16, METER_X = 1052, METER_PANEL_W = 212;
const int CONTENT_W = METER_X - GAP - LEFT;

void input_tab() {
  begin_tab("INPUT");
  int w = (CONTENT_W - 4 * GAP) / 5, h = 240;
  const char *titles[] = {"GAIN", "PHASE", "WIDTH", "BASS MONO", "BALANCE"};
  const char *switches[] = {"in_on", "ph_on", "wd_on", "bm_on", "bal_on"};
  for (int i = 0; i < 5; ++i) {
    int x = LEFT + i * (w + GAP);
    panel(x, TOP, w, h, titles[i]);
    power(x, TOP, w, switches[i]);
  }
  int cx0 = LEFT + w / 2;
  knob(cx0, TOP + 66, "in_gain", "INPUT GAIN", "knob_amber.png");
  int px = LEFT + (w + GAP);
  label_fixed(px, TOP + 66, w, 20, "POLARITY", 21, "SemiBold", CAPTION_COLOUR, 'c');
  toggle(px + (w - 110) / 2, TOP + 104, 110, 40, "ph_inv", "invert");
  label_value(px, TOP + 154, w, 26, row("ph_inv"), 18, "SemiBold", VALUE_COLOUR, 'c');
  knob(LEFT + 2 * (w + GAP) + w / 2, TOP + 66, "width", "STEREO WIDTH", "knob_amber.png");
  knob(LEFT + 3 * (w + GAP) + w / 2, TOP + 66, "bm_freq", "MONO BELOW", "knob_amber.png");
  knob(LEFT + 4 * (w + GAP) + w / 2, TOP + 66, "balance", "L / R", "knob_cyan.png");
  for (int i = 0; i < 5; ++i) {
    const char *notes[] = {"-inf to +24 dB", "left and right", "0 % mono to 100 %", "40 Hz to 400 Hz",
                           "left to right"};
    label_fixed(LEFT + i * (w + GAP), TOP + h - 40, w, 20, notes[i], 19, "Regular", NOTE_COLOUR, 'c');
  }

  int ty = TOP + h + GAP, th = BODY_H - TOP - ty;
  panel(LEFT, ty, CONTENT_W, th, "TRANSIENT SHAPER");
  power(LEFT, ty, CONTENT_W, "ts_on");
  knob_row(LEFT + 110, 150, ty + 90,
           {{"ts_att", "ATTACK", "knob_cyan.png"}, {"ts_sus", "SUSTAIN", "knob_cyan.png"},
            {"ts_pump", "PUMP", "knob_amber.png"}, {"ts_speed", "SPEED", "knob_amber.png"}});
  int sx = LEFT + CONTENT_W - 300;
  label_fixed(sx, ty + 90, 260, 20, "OUTPUT", 21, "SemiBold", CAPTION_COLOUR, 'c');
  toggle(sx, ty + 126, 80, 34, "ts_clip", "clip");
  toggle(sx + 90, ty + 126, 80, 34, "ts_m3", "minus3");
  toggle(sx + 180, ty + 126, 80, 34, "ts_m6", "minus6");
  label_fixed(LEFT + 30, ty + th - 50, CONTENT_W - 60, 20,
              "Attack and sustain boost or cut from the centre; pump and speed shape the envelope follower.", 19,
              "Regular", NOTE_COLOUR, 'l');
  meter_panel(METER_X, TOP, METER_PANEL_W, BODY_H - 2 * TOP, "INPUT", "m_in_l", "m_in_r", "in_db_i", "in_db_t");
  end_tab();
}

void filter_panel(int x, int y, int w, int h, const char *title, const char *prefix, const char *strip) {
  std::string k = prefix;
  panel(x, y, w, h, title);
  power(x, y, w, (k + "_on").c_str());
  int crv = row((k + "_crv").c_str());
  label_value(x + w - 170, y, 96, 38, crv, 20, "SemiBold", AMBER_COLOUR, 'r');
  hit(x + w - 170, y + 4, 96, 30, crv, "drag");
  film(x + 16, y + 52, FILTER_W, FILTER_H, strip, FILTER_FRAMES, row((k + "_view").c_str()));
  label_fixed(x + 16, y + 52 + FILTER_H + 8, 200, 18, "Curve drawn at 12 dB/oct", 16, "Regular", NOTE_COLOUR, 'l');
  label_fixed(x + 16, y + 204, 120, 20, "SLOPE  dB/OCT", 21, "SemiBold", CAPTION_COLOUR, 'l');
  radio(x + 16, y + 230, 40, 30, 4, (k + "_curve").c_str(), {"s12", "s24", "s36", "s48", "s96", "brick"});
  int kx = x + 16 + FILTER_W + (w - 16 - FILTER_W) / 2;
  knob(kx, y + 52, (k + "_cut").c_str(), "CUTOFF", "knob_amber.png");
  knob(kx, y + 176, (k + "_res").c_str(), "RESONANCE", "knob_amber.png");
}

void tone_tab() {
  begin_tab("TONE");
  int eq = row("eq_mode");
  int h = 230;
  panel(LEFT, TOP, CONTENT_W, h, "EQUALISER");
  power(LEFT, TOP, CONTENT_W, "eq_on");
  label_fixed(LEFT + 30, TOP + 56, 240, 20, "MODE", 21, "SemiBold", CAPTION_COLOUR, 'l');
  radio(LEFT + 30, TOP + 82, 110, 34, 10, "eq_mode", {"mode_eq", "mode_iso"});
  label_fixed(LEFT + 30, TOP + 140, 300, 20, "Shelves at 250 Hz and 2.5 kHz,", 19, "Regular", NOTE_COLOUR, 'l',
              {{eq, 0}});
  label_fixed(LEFT + 30, TOP + 164, 300, 20, "bell at 1 kHz; -26 to +6 dB", 19, "Regular", NOTE_COLOUR, 'l', {{eq, 0}});
  label_fixed(LEFT + 30, TOP + 140, 300, 20, "Crossovers at 250 Hz and 2.5 kHz;", 19, "Regular", NOTE_COLOUR, 'l',
              {{eq, 1}});
  label_fixed(LEFT + 30, TOP + 164, 300, 20, "each band from KILL to +6 dB", 19, "Regular", NOTE_COLOUR, 'l',
              {{eq, 1}});
  int kx = LEFT + 460, step = 190;
  knob(kx, TOP + 64, "eq_low", "LOW SHELF", "knob_cyan.png", {{eq, 0}}, "LOW BAND", {{eq, 1}});
  knob(kx + step, TOP + 64, "eq_mid", "MID BELL", "knob_cyan.png", {{eq, 0}}, "MID BAND", {{eq, 1}});
  knob(kx + 2 * step, TOP + 64, "eq_high", "HIGH SHELF", "knob_cyan.png", {{eq, 0}}, "HIGH BAND", {{eq, 1}});

  int fy = TOP + h + GAP, fh = BODY_H - TOP - fy, fw = (CONTENT_W - GAP) / 2;
  filter_panel(LEFT, fy, fw, fh, "HIGH-PASS", "hp", "filter_hp.png");
  filter_panel(LEFT + fw + GAP, fy, fw, fh, "LOW-PASS", "lp", "filter_lp.png");
  meter_panel(METER_X, TOP, METER_PANEL_W, BODY_H - 2 * TOP, "EQ INPUT", "m_fin_l", "m_fin_r", "fin_db_i",
              "fin_db_t");
  end_tab();
}

void dynamics_tab() {
  begin_tab("DYNAMICS");
  int gw = 380, h = BODY_H - 2 * TOP;
  panel(LEFT, TOP, gw, h, "GATE");
  power(LEFT, TOP, gw, "gt_on");
  int c1 = LEFT + gw / 4 + 10, c2 = LEFT + 3 * gw / 4 - 10;
  knob(c1, TOP + 64, "gt_thr", "THRESHOLD", "knob_amber.png");
  knob(c2, TOP + 64, "gt_att", "ATTACK", "knob_amber.png");
  knob(c1, TOP + 210, "gt_hold", "HOLD", "knob_amber.png");
  knob(c2, TOP + 210, "gt_rel", "RELEASE", "knob_amber.png");
  label_fixed(LEFT, TOP + 370, gw, 20, "MODE", 21, "SemiBold", CAPTION_COLOUR, 'c');
  toggle(LEFT + (gw - 120) / 2, TOP + 398, 120, 34, "gt_flip", "flip");
  label_value(LEFT, TOP + 440, gw, 24, row("gt_flip"), 18, "SemiBold", VALUE_COLOUR, 'c');
  label_fixed(LEFT + 20, TOP + h - 50, gw - 40, 20, "Flip passes the quiet parts and removes the loud ones.", 19, "Regular",
              NOTE_COLOUR, 'c');

  int cx = LEFT + gw + GAP, cw = CONTENT_W - gw - GAP;
  panel(cx, TOP, cw, h, "COMPRESSOR");
  power(cx, TOP, cw, "cp_on");
  int k1 = cx + 100, k2 = cx + 260;
  knob(k1, TOP + 64, "cp_thr", "THRESHOLD", "knob_amber.png");
  knob(k2, TOP + 64, "cp_ratio", "RATIO", "knob_amber.png");
  knob(k1, TOP + 210, "cp_att", "ATTACK", "knob_amber.png");
  knob(k2, TOP + 210, "cp_rel", "RELEASE", "knob_amber.png");
  label_fixed(cx + 40, TOP + 370, 300, 20, "DETECTOR AND OUTPUT", 21, "SemiBold", CAPTION_COLOUR, 'l');
  toggle(cx + 40, TOP + 398, 80, 34, "cp_peak", "peak");
  toggle(cx + 130, TOP + 398, 80, 34, "cp_rms", "rms");
  toggle(cx + 240, TOP + 398, 80, 34, "cp_clip", "clip");
  gr_meter(cx + cw - 120, TOP + 64, "REDUCTION", "cp_gr", "cgr_db_i", "cgr_db_t");
  meter_panel(METER_X, TOP, METER_PANEL_W, BODY_H - 2 * TOP, "COMP INPUT", "mx_in_l", "mx_in_r", "mxi_db_i",
              "mxi_db_t");
  end_tab();
}

void output_tab() {
  begin_tab("OUTPUT");
  int h = BODY_H - 2 * TOP, mw = CONTENT_W - METER_PANEL_W - GAP;
  panel(LEFT, TOP, mw, h, "MAXIMIZER");
  power(LEFT, TOP, mw, "mx_on");
  knob_row(LEFT + 100, 160, TOP + 150,
           {{"mx_thr", "THRESHOLD", "knob_amber.png"}, {"mx_att", "ATTACK", "knob_amber.png"},
            {"mx_rel", "RELEASE", "knob_amber.png"}, {"mx_out", "CEILING", "knob_amber.png"}});
  gr_meter(LEFT + mw - 110, TOP + 110, "REDUCTION", "mx_gr", "gr_db_i", "gr_db_t");
  label_fixed(LEFT + 40, TOP + 330, mw - 240, 20, "Threshold drives the signal into the limiter; ceiling sets", 19,
              "Regular", NOTE_COLOUR, 'l');
  label_fixed(LEFT + 40, TOP + 354, mw - 240, 20, "the output level. With the maximizer off the ceiling still applies.",
              19, "Regular", NOTE_COLOUR, 'l');
  meter_panel(LEFT + mw + GAP, TOP, METER_PANEL_W, h, "MAX INPUT", "mx_in_l", "mx_in_r", "mxi_db_i", "mxi_db_t");
  meter_panel(METER_X, TOP, METER_PANEL_W, h, "OUTPUT", "m_out_l", "m_out_r", "out_db_i", "out_db_t");
  end_tab();
}

void diagnostics_tab() {
  begin_tab("DIAGNOSTICS");
  int w = (BODY_W - 2 * LEFT - 2 * GAP) / 3, h = 330;
  panel(LEFT, TOP, w, h, "PROCESSING");
  diag_value(LEFT + 24, TOP + 60, w - 48, "DSP LOAD", "dsp_load");
  diag_value(LEFT + 24, TOP + 140, w - 48, "DSP PEAK", "dsp_peak");
  diag_value(LEFT + 24, TOP + 220, w - 48, "OVERLOADS", "overloads");
  toggle(LEFT + w - 184, TOP + 280, 160, 34, "diag_rst", "reset_load");

  int sx = LEFT + w + GAP;
  panel(sx, TOP, w, h, "SIGNAL");
  diag_value(sx + 24, TOP + 60, w / 2 - 24, "INPUT PEAK", "in_peak");
  diag_value(sx + w / 2, TOP + 60, w / 2 - 24, "OUTPUT PEAK", "out_peak");
  diag_value(sx + 24, TOP + 140, w / 2 - 24, "CLIPPED FRAMES", "clips");
  diag_value(sx + w / 2, TOP + 140, w / 2 - 24, "LARGEST REDUCTION", "max_gr");
  toggle(sx + w - 184, TOP + 280, 160, 34, "sig_rst", "reset_signal");

  int bx = sx + w + GAP;
  panel(bx, TOP, w, h, "BUILD");
  diag_value(bx + 24, TOP + 60, w - 48, "VERSION", "build");
  label_fixed(bx + 24, TOP + 140, w - 48, 20, "Load is the processing time per block", 19, "Regular", NOTE_COLOUR, 'l');
  label_fixed(bx + 24, TOP + 164, w - 48, 20, "in percent of real time; an overload is a", 19, "Regular", NOTE_COLOUR,
              'l');
  label_fixed(bx + 24, TOP + 188, w - 48, 20, "block that took longer than its audio.", 19, "Regular", NOTE_COLOUR,
              'l');

  int my = TOP + h + GAP, mh = BODY_H - TOP - my;
  panel(LEFT, my, BODY_W - 2 * LEFT, mh, "PEAK HOLD READ-OUTS");
  const char *names[] = {"INPUT", "EQ INPUT", "COMP INPUT", "OUTPUT", "COMP REDUCTION", "MAX REDUCTION"};
  const char *keys[][2] = {{"in_db_i", "in_db_t"},   {"fin_db_i", "fin_db_t"}, {"mxi_db_i", "mxi_db_t"},
                           {"out_db_i", "out_db_t"}, {"cgr_db_i", "cgr_db_t"}, {"gr_db_i", "gr_db_t"}};
  int cw = (BODY_W - 2 * LEFT) / 6;
  for (int i = 0; i < 6; ++i) {
    int x = LEFT + i * cw;
    label_fixed(x, my + 84, cw, 20, names[i], 21, "SemiBold", CAPTION_COLOUR, 'c');
    readout(x + cw / 2 - 58, my + 118, keys[i][0], keys[i][1]);
  }
  end_tab();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) die("usage: tandor-skin-gen SKIN_DIR");
  out_dir = argv[1];
  load_faces();
  // Both sets from the same drawing code; the layout text is the same each time.
  for (pic_scale = 1; pic_scale <= 2; ++pic_scale) {
    knob_strip("knob_amber.png", AMBER, false);
    knob_strip("knob_cyan.png", CYAN, true);
    level_meter_strip();
    gr_meter_strip();
    digit_strips();
    filter_strip("filter_lp.png", 0, AMBER);
    filter_strip("filter_hp.png", 1, AMBER);
    button_pictures("power", "ON", 52, 22, GREEN);
    {  // the "off" face of the power switch says so
      cairo_surface_t *s = picture(CAIRO_FORMAT_ARGB32, 52, 22);
      cairo_t *cr = picture_context(s);
      rounded(cr, 0.5, 0.5, 51, 21, 4);
      cairo_set_source_rgb(cr, 0.17, 0.18, 0.21);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.27, 0.285, 0.33);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      set_font(cr, 2, 12.5);
      cairo_set_source_rgb(cr, 0.55, 0.58, 0.64);
      text(cr, "OFF", 26, 11, 0);
      cairo_destroy(cr);
      save_png(s, "power_off.png");
    }
    button_pictures("invert", "INVERT", 110, 40, AMBER);
    button_pictures("clip", "CLIP", 80, 34, AMBER);
    button_pictures("minus3", "-3 dB", 80, 34, AMBER);
    button_pictures("minus6", "-6 dB", 80, 34, AMBER);
    button_pictures("flip", "FLIP", 120, 34, AMBER);
    button_pictures("peak", "PEAK", 80, 34, AMBER);
    button_pictures("rms", "RMS", 80, 34, AMBER);
    button_pictures("mode_eq", "EQ", 110, 34, CYAN);
    button_pictures("mode_iso", "ISOLATOR", 110, 34, CYAN);
    const char *slopes[] = {"s12", "s24", "s36", "s48", "s96", "brick"};
    const char *slope_text[] = {"12", "24", "36", "48", "96", "BRICK"};
    for (int i = 0; i < 6; ++i) button_pictures(slopes[i], slope_text[i], 40, 30, AMBER);
    button_pictures("reset_load", "RESET PEAK", 160, 34, RED);
    button_pictures("reset_signal", "RESET SIGNAL", 160, 34, RED);

    skin = "# NOLK Tandor desktop skin, written by tandor-skin-gen. Fields are separated by tabs.\n";
    skin += format("size\tw=%d\th=%d\n", BODY_W, BODY_H);
    input_tab();
    tone_tab();
    dynamics_tab();
    output_tab();
    diagnostics_tab();
  }

  std::string path = out_dir + "/desktop.skin";
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f || std::fwrite(skin.data(), 1, skin.size(), f) != skin.size() || std::fclose(f) != 0)
    die("cannot write " + path);
  free_faces();
  return 0;
}
