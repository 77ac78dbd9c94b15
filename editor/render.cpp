// Renderer of one skin tab: header with tab plates, then the tab's widgets in
// file order (pictures, film strips, buttons, labels).
#include "editor/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/primitives.h"
#include "engine/params.h"

static const double HEADER_BAR[3] = {0.06, 0.06, 0.08};
static const double TAB_PLATE[3] = {0.16, 0.16, 0.2};
static const double TAB_UNDERLINE[3] = {1.0, 0.61, 0.94};
static const uint32_t TITLE_SELECTED = 0xFFFFFFFFu;
static const uint32_t TITLE_OTHER = 0xFF8A8A99u;
static const double TITLE_SIZE = 22.0;
static const int FILM_DEFAULT_FRAMES = 127;
// cairo puts a context into a lasting error state (so nothing more is drawn
// on it) for text that is not UTF-8 and for font sizes FreeType refuses; such
// labels are drawn with '?' for each bad byte, or not at all.
static const double LABEL_SIZE_LIMIT = 2048.0;

// Length of the valid UTF-8 sequence at s, or 0.
static int utf8_sequence(const unsigned char *s) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0) return 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  if (s[1] < lo || s[1] > hi) return 0;
  for (int i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return len;
}

static void utf8_sanitise(const char *text, char out[SKIN_TEXT_MAX]) {
  const unsigned char *s = (const unsigned char *)text;
  int n = 0;
  while (*s && n < SKIN_TEXT_MAX - 1) {
    int len = utf8_sequence(s);
    if (len == 0 || n + len > SKIN_TEXT_MAX - 1) {
      out[n++] = '?';
      ++s;
      continue;
    }
    for (int i = 0; i < len; ++i) out[n++] = (char)*s++;
  }
  out[n] = '\0';
}

bool editor_param_valid(int param) { return param >= 0 && param < PARAM_COUNT; }

double editor_param_value(const editor_plugin *p, int param) {
  return editor_param_valid(param) ? p->ops->read_param(p->plugin, param) : 0.0;
}

long editor_param_step(const editor_plugin *p, int param) {
  int steps = host_params[param].steps;
  return std::lround((steps - 1 > 1 ? steps - 1 : 1) * p->ops->read_param(p->plugin, param));
}

bool editor_conditions_hold(const editor_plugin *p, const SkinWidget *w) {
  for (int i = 0; i < w->cond_count; ++i) {
    const SkinCondition &c = w->conds[i];
    if (!editor_param_valid(c.param) || editor_param_step(p, c.param) != c.step) return false;
  }
  return true;
}

void editor_label_text(const editor_plugin *p, const SkinWidget *w, char text[SKIN_TEXT_MAX]) {
  text[0] = '\0';
  if (w->text)
    std::snprintf(text, SKIN_TEXT_MAX, "%s", w->text);
  else if (editor_param_valid(w->param))
    p->ops->param_display(p->plugin, w->param, p->ops->read_param(p->plugin, w->param), text, SKIN_TEXT_MAX);
  if (w->upper)
    for (char *c = text; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
}

// One band of `picture` stretched into the rectangle; `extend` is what the
// filter sees beyond the picture's edges.
static void paint_band(cairo_t *cr, cairo_surface_t *picture, double x, double y, double w, double h, double src_y,
                       double frame_h, cairo_extend_t extend) {
  if (!picture || !(w > 0) || !(h > 0)) return;
  int pw = cairo_image_surface_get_width(picture);
  if (pw <= 0 || !(frame_h > 0)) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / pw, h / frame_h);
  // The pattern is made here, not fetched with cairo_get_source: on a
  // context in an error state that returns a new pattern nobody frees.
  cairo_pattern_t *source = cairo_pattern_create_for_surface(picture);
  cairo_matrix_t place;
  cairo_matrix_init_translate(&place, 0, src_y);
  cairo_pattern_set_matrix(source, &place);
  cairo_pattern_set_filter(source, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(source, extend);
  cairo_set_source(cr, source);
  cairo_pattern_destroy(source);
  cairo_paint(cr);
  cairo_restore(cr);
}

void editor_draw_picture(cairo_t *cr, cairo_surface_t *picture, double x, double y, double w, double h,
                         double src_y, double frame_h) {
  paint_band(cr, picture, x, y, w, h, src_y, frame_h, CAIRO_EXTEND_NONE);
}

void editor_draw_label(const Skin *skin, cairo_t *cr, const SkinWidget *label, const char *text) {
  cairo_save(cr);
  cairo_rectangle(cr, label->x, label->y, label->w, label->h);
  cairo_clip(cr);
  int style = label->style >= 0 && label->style < FONT_COUNT ? label->style : FONT_REGULAR;
  double font_size = skin->font_scale[style] * label->size;
  if (!(std::fabs(font_size) <= LABEL_SIZE_LIMIT)) {
    cairo_restore(cr);
    return;
  }
  char valid[SKIN_TEXT_MAX];
  utf8_sanitise(text, valid);
  TextFace *face = skin->fonts[style];
  double ascent, descent, advance;
  if (face) {
    if (!text_face_measure(face, cr, font_size, valid, &ascent, &descent, &advance)) {
      cairo_restore(cr);
      return;
    }
  } else {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           style ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font_size);
    cairo_font_extents_t font;
    cairo_text_extents_t ext;
    cairo_font_extents(cr, &font);
    cairo_text_extents(cr, valid, &ext);
    ascent = font.ascent;
    descent = font.descent;
    advance = ext.x_advance;
  }
  double x = label->x;
  if (label->just == JUST_CENTRE) x = label->x + (label->w - advance) / 2;
  if (label->just == JUST_RIGHT) x = label->x + label->w - advance;
  double y = label->y + label->h / 2.0 + (ascent - descent) / 2;
  uint32_t c = label->colour;
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        ((c >> 24) & 0xFF) / 255.0);
  if (face) {
    text_face_show(face, cr, font_size, x, y, valid);
  } else {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, valid);
  }
  cairo_restore(cr);
}

// Band `index` of `frames` (the whole picture for frames < 1) of a table
// entry. A frame decoded on its own is padded at its edges, as the strip's
// neighbouring rows would nearly be.
static void draw_band(cairo_t *cr, Picture *pic, const SkinWidget *w, int64_t frames, int64_t index) {
  if (!pic) return;
  PictureBand b = picture_begin(pic, frames, index);
  bool alone = b.surface && frames >= 1 && b.src_y == 0 && b.frame_h == cairo_image_surface_get_height(b.surface);
  paint_band(cr, b.surface, w->x, w->y, w->w, w->h, b.src_y, b.frame_h,
             alone && frames > 1 ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  picture_end(pic);
}

// Widgets whose picture can change: what partial repaints draw again.
static bool widget_changes(const SkinWidget *w) {
  if (w->kind == WIDGET_HIT) return false;
  return w->cond_count > 0 || w->kind == WIDGET_FILM || w->kind == WIDGET_BTN || (w->kind == WIDGET_LABEL && !w->text);
}

// Skin pixels around a changing widget, and picture pixels beyond, that
// stay decoded: more than a partial repaint's pixel of margin at any scale.
static const double KEEP_MARGIN = 2.0;

// Asks `pic` (drawn whole in `img`, pw x ph) to keep decoded what lies under
// the widgets of the tab that can change.
static void keep_under_changing(const Skin *skin, Picture *pic, const SkinWidget *img, int pw, int ph) {
  if (!picture_keep_begin(pic)) return;
  const double fx = (double)pw / img->w, fy = (double)ph / img->h;
  // In doubles, clamped to the picture before any conversion.
  auto to_int = [](double v, int hi) {
    v = std::floor(v);
    return v < -1.0 ? -1 : v > hi + 1.0 ? hi + 1 : (int)v;
  };
  for (int i = 0; i < skin->widget_count; ++i) {
    const SkinWidget *w = &skin->widgets[i];
    if (w->tab != img->tab || w == img || !widget_changes(w)) continue;
    const double x0 = ((double)w->x - KEEP_MARGIN - img->x) * fx - KEEP_MARGIN,
                 y0 = ((double)w->y - KEEP_MARGIN - img->y) * fy - KEEP_MARGIN,
                 x1 = ((double)w->x + w->w + KEEP_MARGIN - img->x) * fx + KEEP_MARGIN,
                 y1 = ((double)w->y + w->h + KEEP_MARGIN - img->y) * fy + KEEP_MARGIN;
    if (x1 <= 0 || y1 <= 0 || x0 >= pw || y0 >= ph) continue;
    picture_keep(pic, to_int(x0, pw), to_int(y0, ph), to_int(std::ceil(x1), pw), to_int(std::ceil(y1), ph));
  }
}

// A picture with bands drawn whole into `w`'s rectangle where its pixels
// land on device pixels one to one: only the pieces under the target's
// area and the clip are decoded and drawn, each as the whole picture would
// draw its pixels. False when it is not drawn so.
static bool draw_pieces(cairo_t *cr, const Skin *skin, Picture *pic, const SkinWidget *w) {
  int pw, ph;
  if (!(w->w > 0) || !(w->h > 0) || picture_band_rows(pic) <= 0 || !picture_size(pic, &pw, &ph)) return false;
  cairo_surface_t *target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  double ox, oy;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_matrix_translate(&m, w->x, w->y);
  cairo_matrix_scale(&m, (double)w->w / pw, (double)w->h / ph);
  if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || m.x0 != std::floor(m.x0) ||
      m.y0 != std::floor(m.y0) || ox != std::floor(ox) || oy != std::floor(oy))
    return false;
  keep_under_changing(skin, pic, w, pw, ph);
  cairo_save(cr);
  cairo_rectangle(cr, w->x, w->y, w->w, w->h);
  cairo_clip(cr);
  cairo_translate(cr, w->x, w->y);
  cairo_scale(cr, (double)w->w / pw, (double)w->h / ph);
  // Picture pixels under the clip and the target's own pixels.
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  const double tx0 = -ox - m.x0, ty0 = -oy - m.y0;
  const double tx1 = tx0 + cairo_image_surface_get_width(target), ty1 = ty0 + cairo_image_surface_get_height(target);
  const double fx0 = std::max({cx0, tx0, 0.0}), fy0 = std::max({cy0, ty0, 0.0});
  const double fx1 = std::min({cx1, tx1, (double)pw}), fy1 = std::min({cy1, ty1, (double)ph});
  if (fx0 < fx1 && fy0 < fy1) {
    const int x0 = (int)std::floor(fx0), x1 = (int)std::ceil(fx1), y1 = (int)std::ceil(fy1);
    for (int y = (int)std::floor(fy0); y < y1;) {
      PicturePiece piece = picture_begin_piece(pic, x0, y, x1, y1);
      int next = y1;
      if (piece.surface) {
        next = piece.y + cairo_image_surface_get_height(piece.surface);
        cairo_save(cr);
        cairo_rectangle(cr, piece.x, piece.y, cairo_image_surface_get_width(piece.surface),
                        cairo_image_surface_get_height(piece.surface));
        cairo_clip(cr);
        cairo_set_source_surface(cr, piece.surface, piece.x, piece.y);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      picture_end(pic);
      y = next > y ? next : y1;
    }
  }
  cairo_restore(cr);
  return true;
}

static void draw_whole(cairo_t *cr, const Skin *skin, const SkinWidget *w, int image, int resolution) {
  Picture *pic = skin_picture(skin, image, resolution);
  if (pic && draw_pieces(cr, skin, pic, w)) return;
  draw_band(cr, pic, w, 0, 0);
}

static int64_t film_frames(const SkinWidget *w) { return w->frames < 1 ? FILM_DEFAULT_FRAMES : w->frames; }

// The band of `divisor` a film strip shows at `value`.
static int64_t film_index(int64_t divisor, double value) {
  return std::llround((double)(divisor - 1) * clamp01(value));
}

static void draw_film(cairo_t *cr, const Skin *skin, const editor_plugin *p, const SkinWidget *w, int resolution) {
  Picture *pic = skin_picture(skin, w->image, resolution);
  int pw, ph;
  if (!pic || !picture_size(pic, &pw, &ph)) return;
  int64_t frames = film_frames(w);
  int64_t divisor = (int64_t)ph == (int64_t)pw * (frames + 1) ? frames + 1 : frames;
  draw_band(cr, pic, w, divisor, film_index(divisor, editor_param_value(p, w->param)));
}

static void draw_button(cairo_t *cr, const Skin *skin, const editor_plugin *p, const SkinWidget *w, int resolution) {
  int image = w->image_off;
  if (w->param >= 0) {
    bool valid = editor_param_valid(w->param);
    double value = valid ? p->ops->read_param(p->plugin, w->param) : 0.0;
    bool on = w->n > 1 ? std::lround((w->n - 1) * value) == w->id : valid && value > 0.5;
    if (on) image = w->image;
  }
  draw_whole(cr, skin, w, image, resolution);
}

static const uint64_t STATE_START = 0x14650fb0739d0383ull;
static const uint64_t STATE_PRIME = 0x100000001b3ull;
static const uint64_t STATE_HIDDEN = 7;

uint64_t editor_widget_state(const editor_plugin *p, const SkinWidget *w) {
  if (w->kind == WIDGET_HIT) return 0;
  bool holds = editor_conditions_hold(p, w);
  switch (w->kind) {
    case WIDGET_LABEL: {
      if (!holds) return STATE_HIDDEN;
      char text[SKIN_TEXT_MAX];
      editor_label_text(p, w, text);
      uint64_t h = STATE_START;
      for (const char *c = text; *c; ++c) h = (h ^ (uint8_t)*c) * STATE_PRIME;
      return h;
    }
    case WIDGET_FILM: {
      if (!holds) return STATE_HIDDEN;
      // The band shown, for either band count draw_film may find in the
      // picture: a value that moves within a band changes no pixel.
      const int64_t frames = film_frames(w);
      const double x = editor_param_value(p, w->param);
      return ((uint64_t)film_index(frames, x) << 32 | (uint64_t)film_index(frames + 1, x)) + STATE_HIDDEN + 1;
    }
    case WIDGET_BTN:
      return holds ? (uint64_t)std::llround(editor_param_value(p, w->param) * 1000000.0) : STATE_HIDDEN;
    default:
      return holds ? 1 : 0;
  }
}

bool editor_film_change(const Skin *skin, const SkinWidget *w, uint64_t from, uint64_t to, double device_scale,
                        double *top, double *bottom) {
  if (w->kind != WIDGET_FILM || from <= STATE_HIDDEN || to <= STATE_HIDDEN || !(w->h > 0)) return false;
  Picture *pic = skin_picture(skin, w->image, picture_resolution(device_scale));
  int pw, ph;
  if (!pic || !picture_size(pic, &pw, &ph)) return false;
  const int64_t frames = film_frames(w);
  const bool extra = (int64_t)ph == (int64_t)pw * (frames + 1);
  // The band index each state holds for the band count draw_film uses.
  auto band = [extra](uint64_t state) {
    uint64_t x = state - STATE_HIDDEN - 1;
    return (int64_t)(extra ? x & 0xFFFFFFFFu : x >> 32);
  };
  int r0, r1, fh;
  if (!picture_band_difference(pic, extra ? frames + 1 : frames, band(from), band(to), &r0, &r1, &fh)) return false;
  if (r0 == r1) {
    *top = *bottom = 0;
    return true;
  }
  // A device row's filter reaches a source row either way when the frame is
  // stretched; a shrunk frame reaches further: not known.
  if (!(w->h * device_scale >= fh)) return false;
  r0 = r0 > 0 ? r0 - 1 : 0;
  r1 = r1 < fh ? r1 + 1 : fh;
  *top = (double)r0 * w->h / fh;
  *bottom = (double)r1 * w->h / fh;
  return true;
}

// Widgets are drawn when they reach into x0, y0 .. x1, y1 of the picture,
// give or take a pixel.
static bool reaches(const SkinWidget *w, double x0, double y0, double x1, double y1) {
  // In doubles: a skin's coordinates may be near the int range.
  const double left = w->x, top = (double)w->y + HEADER_HEIGHT;
  return left < x1 + 1 && left + w->w > x0 - 1 && top < y1 + 1 && top + w->h > y0 - 1;
}

static void render(const Skin *skin, const editor_plugin *p, cairo_t *cr, int tab, double x0, double y0, double x1,
                   double y1) {
  // Pictures are picked for the device pixels one skin pixel covers.
  double dx = 1.0, dy = 0.0;
  cairo_user_to_device_distance(cr, &dx, &dy);
  int resolution = picture_resolution(std::sqrt(dx * dx + dy * dy));
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, HEADER_BAR[0], HEADER_BAR[1], HEADER_BAR[2]);
  cairo_rectangle(cr, 0, 0, skin->width, HEADER_HEIGHT);
  cairo_fill(cr);
  if (skin->tab_count > 0 && y0 < HEADER_HEIGHT + 1) {
    double tw = (double)skin->width / skin->tab_count;
    for (int i = 0; i < skin->tab_count; ++i) {
      if (i == tab) {
        cairo_set_source_rgb(cr, TAB_PLATE[0], TAB_PLATE[1], TAB_PLATE[2]);
        cairo_rectangle(cr, 2 + i * tw, 4, tw - 4, 36);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, TAB_UNDERLINE[0], TAB_UNDERLINE[1], TAB_UNDERLINE[2]);
        cairo_rectangle(cr, 2 + i * tw, 38, tw - 4, 3);
        cairo_fill(cr);
      }
      if (!skin->tab_names[i][0]) continue;
      SkinWidget title;
      std::memset(&title, 0, sizeof title);
      title.kind = WIDGET_LABEL;
      title.x = (int)(i * tw);
      title.w = (int)tw;
      title.h = HEADER_HEIGHT;
      title.just = JUST_CENTRE;
      title.style = FONT_SEMIBOLD;
      title.size = TITLE_SIZE;
      title.colour = i == tab ? TITLE_SELECTED : TITLE_OTHER;
      editor_draw_label(skin, cr, &title, skin->tab_names[i]);
    }
  }
  cairo_translate(cr, 0, HEADER_HEIGHT);
  cairo_rectangle(cr, 0, 0, skin->width, skin->height);
  cairo_clip(cr);
  for (int i = 0; i < skin->widget_count; ++i) {
    const SkinWidget *w = &skin->widgets[i];
    if (w->tab != tab || w->kind == WIDGET_HIT || !reaches(w, x0, y0, x1, y1) || !editor_conditions_hold(p, w))
      continue;
    switch (w->kind) {
      case WIDGET_IMG:
        draw_whole(cr, skin, w, w->image, resolution);
        break;
      case WIDGET_FILM:
        draw_film(cr, skin, p, w, resolution);
        break;
      case WIDGET_BTN:
        draw_button(cr, skin, p, w, resolution);
        break;
      case WIDGET_LABEL: {
        char text[SKIN_TEXT_MAX];
        editor_label_text(p, w, text);
        if (text[0]) editor_draw_label(skin, cr, w, text);
        break;
      }
      default:
        break;
    }
  }
  cairo_restore(cr);
}

void editor_render_tab(const Skin *skin, const editor_plugin *p, cairo_t *cr, int tab) {
  render(skin, p, cr, tab, 0, 0, skin->width, skin->height + HEADER_HEIGHT);
}

void editor_render_area(const Skin *skin, const editor_plugin *p, cairo_t *cr, int tab, double x0, double y0,
                        double x1, double y1) {
  render(skin, p, cr, tab, x0, y0, x1, y1);
}
