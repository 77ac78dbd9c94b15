// Text faces drawn through FreeType into coverage masks of our own (see
// text_face.h): one FreeType library per face, masks per device pixel size.
#include "editor/text_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "editor/os_files.h"

// Glyphs larger than this many device pixels per em are not drawn: no skin
// label comes near it, and a mask of such a glyph would be megabytes.
static const double TEXT_FACE_MAX_PIXELS = 1024.0;
enum { CACHED_CODES = 128 };  // masks are kept for ASCII; other characters are drawn uncached

namespace {

struct Glyph {
  bool loaded;
  cairo_surface_t *mask;  // A8 coverage; null for a glyph without pixels
  int left, top;          // mask origin relative to the pen, device pixels (top upwards)
  long advance;           // 26.6 device pixels, whole pixels
};

struct SizeSet {
  long size26;  // 26.6 device pixels per em; 0 for a free slot
  unsigned long last_use;
  long ascent26, descent26;  // descent positive below the baseline
  Glyph glyphs[CACHED_CODES];
};

void drop_glyph(Glyph *g) {
  if (g->mask) cairo_surface_destroy(g->mask);
  std::memset(g, 0, sizeof *g);
}

void drop_set(SizeSet *s) {
  for (Glyph &g : s->glyphs) drop_glyph(&g);
  s->size26 = 0;
}

}  // namespace

struct TextFace {
  std::atomic<int> refs;
  std::mutex lock;  // FreeType calls and the size sets
  FT_Library library;
  FT_Face face;
  unsigned char *bytes;
  double label_scale;
  long current_size26;  // the size FreeType is set to
  unsigned long uses;
  SizeSet sets[TEXT_FACE_SIZES];
};

TextFace *text_face_open(const char *path) {
  TextFace *f = new (std::nothrow) TextFace();
  if (!f) return nullptr;
  f->refs = 1;
  long size = 0;
  if (!os_read_file(path, &f->bytes, &size) || FT_Init_FreeType(&f->library) != 0) {
    std::free(f->bytes);
    delete f;
    return nullptr;
  }
  if (FT_New_Memory_Face(f->library, f->bytes, (FT_Long)size, 0, &f->face) != 0 || !FT_IS_SCALABLE(f->face)) {
    if (f->face) FT_Done_Face(f->face);
    FT_Done_FreeType(f->library);
    std::free(f->bytes);
    delete f;
    return nullptr;
  }
  f->label_scale = 1.0;
  long span = (long)f->face->ascender - (long)f->face->descender;
  if (span > 0) f->label_scale = (double)f->face->units_per_EM / (double)span;
  return f;
}

void text_face_retain(TextFace *face) { face->refs.fetch_add(1); }

void text_face_release(TextFace *face) {
  if (!face || face->refs.fetch_sub(1) != 1) return;
  for (SizeSet &s : face->sets) drop_set(&s);
  FT_Done_Face(face->face);
  FT_Done_FreeType(face->library);
  std::free(face->bytes);
  delete face;
}

double text_face_label_scale(const TextFace *face) { return face->label_scale; }

// --- sizes and glyphs (face lock held) ---------------------------------------------

static bool set_size(TextFace *f, long size26) {
  if (f->current_size26 == size26) return true;
  if (FT_Set_Char_Size(f->face, size26, size26, 72, 72) != 0) {
    f->current_size26 = 0;
    return false;
  }
  f->current_size26 = size26;
  return true;
}

// The set of `size26`, made (replacing the least recently used) when absent.
static SizeSet *size_set(TextFace *f, long size26) {
  SizeSet *found = nullptr, *oldest = &f->sets[0];
  for (SizeSet &s : f->sets) {
    if (s.size26 == size26) found = &s;
    if (s.size26 == 0 || (oldest->size26 != 0 && s.last_use < oldest->last_use)) oldest = &s;
  }
  if (!found) {
    if (!set_size(f, size26)) return nullptr;
    found = oldest;
    drop_set(found);
    found->size26 = size26;
    found->ascent26 = f->face->size->metrics.ascender;
    found->descent26 = -f->face->size->metrics.descender;
  }
  found->last_use = ++f->uses;
  return found;
}

// Renders code point `code` at the set's size into `g`.
static void render_glyph(TextFace *f, const SizeSet *set, uint32_t code, Glyph *g) {
  std::memset(g, 0, sizeof *g);
  g->loaded = true;
  if (!set_size(f, set->size26)) return;
  FT_UInt index = FT_Get_Char_Index(f->face, code);
  if (FT_Load_Glyph(f->face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return;
  FT_GlyphSlot slot = f->face->glyph;
  g->advance = (slot->advance.x + 32) & ~63L;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap &b = slot->bitmap;
  if (b.width == 0 || b.rows == 0 || b.pixel_mode != FT_PIXEL_MODE_GRAY) return;
  cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, (int)b.width, (int)b.rows);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return;
  }
  cairo_surface_flush(mask);
  unsigned char *dst = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  int levels = b.num_grays > 1 ? b.num_grays - 1 : 255;
  for (unsigned row = 0; row < b.rows; ++row) {
    const unsigned char *src = b.buffer + (long)row * b.pitch;
    unsigned char *out = dst + (long)row * stride;
    for (unsigned x = 0; x < b.width; ++x) out[x] = levels == 255 ? src[x] : (unsigned char)(src[x] * 255 / levels);
  }
  cairo_surface_mark_dirty(mask);
  g->mask = mask;
  g->left = slot->bitmap_left;
  g->top = slot->bitmap_top;
}

// Next code point of valid UTF-8 `s` (the caller sanitised it); advances s.
static uint32_t next_code(const unsigned char **s) {
  const unsigned char *p = *s;
  uint32_t c = p[0];
  int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (len > 1) c &= 0x3Fu >> (len - 1);
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      *s = p + i;
      return 0xFFFD;
    }
    c = c << 6 | (p[i] & 0x3Fu);
  }
  *s = p + len;
  return c;
}

// The device pixel size for `size` user units on `cr`, 0 when nothing can be
// drawn, and the scale from device to user units.
static long device_size26(cairo_t *cr, double size, double *user_per_pixel) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
  double px = size * scale;
  if (!(px > 0) || !(px <= TEXT_FACE_MAX_PIXELS)) return 0;
  *user_per_pixel = 1.0 / scale;
  long size26 = std::lround(px * 64);
  return size26 > 0 ? size26 : 0;
}

// Calls `each` for every glyph of `text` with its pen offset in 26.6 device
// pixels. The glyph is valid only during the call.
template <typename Each>
static void walk_text(TextFace *f, SizeSet *set, const char *text, Each each) {
  long pen = 0;
  for (const unsigned char *s = (const unsigned char *)text; *s;) {
    uint32_t code = next_code(&s);
    Glyph own, *g = &own;
    if (code < CACHED_CODES) {
      g = &set->glyphs[code];
      if (!g->loaded) render_glyph(f, set, code, g);
    } else {
      render_glyph(f, set, code, g);
    }
    each(*g, pen);
    pen += g->advance;
    if (g == &own) drop_glyph(&own);
  }
}

bool text_face_measure(TextFace *f, cairo_t *cr, double size, const char *text, double *ascent, double *descent,
                       double *advance) {
  double unit = 0;
  long size26 = device_size26(cr, size, &unit);
  if (!size26) return false;
  std::lock_guard<std::mutex> g(f->lock);
  SizeSet *set = size_set(f, size26);
  if (!set) return false;
  long total = 0;
  walk_text(f, set, text, [&](const Glyph &gl, long pen) { total = pen + gl.advance; });
  *ascent = set->ascent26 / 64.0 * unit;
  *descent = set->descent26 / 64.0 * unit;
  *advance = total / 64.0 * unit;
  return true;
}

void text_face_show(TextFace *f, cairo_t *cr, double size, double x, double y, const char *text) {
  double unit = 0;
  long size26 = device_size26(cr, size, &unit);
  if (!size26) return;
  cairo_user_to_device(cr, &x, &y);
  double ox = std::floor(x + 0.5), oy = std::floor(y + 0.5);
  std::lock_guard<std::mutex> g(f->lock);
  SizeSet *set = size_set(f, size26);
  if (!set) return;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  walk_text(f, set, text, [&](const Glyph &gl, long pen) {
    if (gl.mask) cairo_mask_surface(cr, gl.mask, ox + (double)(pen >> 6) + gl.left, oy - gl.top);
  });
  cairo_restore(cr);
}
