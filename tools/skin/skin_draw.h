// Drawing kit of tandor-skin-gen: the skin's look (colours, label colours,
// sizes), its faces, text and shapes, and pictures and film strips written at
// the resolution of the set being drawn.
#pragma once
#include <cairo.h>

#include <string>

#include "dsp/primitives.h"
#include "tools/skin/strip_png.h"

// The look: colours, label colours and picture sizes.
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

enum { BODY_W = 1280, BODY_H = 628, BG_BAND_ROWS = 16, KNOB = 64, KNOB_FRAMES = 128 };
enum { METER_W = 18, METER_H = 360, LEVEL_FRAMES = 61, GR_FRAMES = 21, GR_H = 260 };
enum { DIGIT_H = 30, WHOLE_W = 50, TENTH_W = 26, WHOLE_FRAMES = 87, TENTH_FRAMES = 11 };
enum { FILTER_W = 260, FILTER_H = 104, FILTER_FRAMES = 201, VIEW_CUTS = 40, VIEW_RESOS = 5 };

// The skin folder being written (it holds the faces), and device pixels per
// skin pixel of the picture set being drawn (1, or 2 for "@2x").
extern std::string out_dir;
extern int pic_scale;

[[noreturn]] void die(const std::string &msg);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Parameter row of `key`; dies when there is none.
int row(const char *key);

// The skin's three faces (regular, semi-bold, bold) from out_dir; a face that
// does not load is replaced by the toy "sans-serif" face.
void load_faces();
void free_faces();
void set_font(cairo_t *cr, int style, double size);
void source(cairo_t *cr, rgb c, double a = 1.0);
// Text with its ink centred vertically on cy; just -1 left, 0 centre, 1 right of x.
void text(cairo_t *cr, const std::string &s, double x, double cy, int just);
void rounded(cairo_t *cr, double x, double y, double w, double h, double r);

// A picture of w x h skin pixels in the set being drawn, and a context on it
// whose user space is in skin pixels.
cairo_surface_t *picture(cairo_format_t format, int w, int h);
cairo_t *picture_context(cairo_surface_t *s);
// Path of picture "<name>.png" in the set being drawn: "<name>@2x.png" for
// the double-resolution set.
std::string picture_path(const std::string &name);
// Writes picture `name` of the set being drawn and destroys the surface.
void save_png(cairo_surface_t *s, const std::string &name);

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
