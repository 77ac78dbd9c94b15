// Drawing kit of tandor-skin-gen (see skin_draw.h).
#include "tools/skin/skin_draw.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/params.h"

std::string out_dir;
int pic_scale = 1;

namespace {
cairo_font_face_t *faces[3];
FT_Library ft_libs[3];
FT_Face ft_faces[3];
const char *const FACE_FILES[3] = {"TitilliumWeb-Regular.ttf", "TitilliumWeb-SemiBold.ttf", "TitilliumWeb-Bold.ttf"};
}  // namespace

[[noreturn]] void die(const std::string &msg) {
  std::fprintf(stderr, "tandor-skin-gen: %s\n", msg.c_str());
  std::exit(1);
}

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

void source(cairo_t *cr, rgb c, double a) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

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

cairo_surface_t *picture(cairo_format_t format, int w, int h) {
  return cairo_image_surface_create(format, w * pic_scale, h * pic_scale);
}
cairo_t *picture_context(cairo_surface_t *s) {
  cairo_t *cr = cairo_create(s);
  cairo_scale(cr, pic_scale, pic_scale);
  return cr;
}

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
