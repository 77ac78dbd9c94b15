// Uses the static cairo, FreeType, libpng and zlib of the Windows build the way
// the editor does: a FreeType face opened from memory drawn as text into an
// image surface, the image written as PNG and read back, and copied through a
// GDI (DIB) surface; then cairo's static data is released as at unload.
//   test_mingw_cairo FONT.ttf OUT.png    exit status 0 when every check holds
#include <cairo-ft.h>
#include <cairo-win32.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int W = 240, H = 80;
int failures = 0;
bool face_released = false;
const cairo_user_data_key_t FACE_KEY = {0};

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "FAIL: %s\n", what);
  ++failures;
}

bool read_file(const char *path, std::vector<unsigned char> &out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return !out.empty();
}

void release_face(void *face) {
  FT_Done_Face((FT_Face)face);
  face_released = true;
}

uint32_t pixel(cairo_surface_t *s, int x, int y) {
  const unsigned char *row = cairo_image_surface_get_data(s) + (size_t)y * (size_t)cairo_image_surface_get_stride(s);
  return ((const uint32_t *)row)[x] & 0x00FFFFFFu;
}

// Pixels of `a` and `b` (image surfaces of W x H) whose colour differs.
int differing_pixels(cairo_surface_t *a, cairo_surface_t *b) {
  int n = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) n += pixel(a, x, y) != pixel(b, x, y);
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_mingw_cairo FONT.ttf OUT.png\n");
    return 2;
  }
  // Static cairo initialises its global locks at the first surface; a font
  // face made before that would wait on an uninitialised lock forever.
  cairo_surface_destroy(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));

  std::vector<unsigned char> font;
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  check(read_file(argv[1], font), "font file read");
  check(FT_Init_FreeType(&ft) == 0, "FT_Init_FreeType");
  if (failures || FT_New_Memory_Face(ft, font.data(), (FT_Long)font.size(), 0, &face) != 0) {
    std::fprintf(stderr, "FAIL: FreeType face from memory\n");
    return 1;
  }
  cairo_font_face_t *font_face = cairo_ft_font_face_create_for_ft_face(face, 0);
  check(cairo_font_face_set_user_data(font_face, &FACE_KEY, face, release_face) == CAIRO_STATUS_SUCCESS,
        "face ownership passed to cairo");

  cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t *cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_face(cr, font_face);
  cairo_set_font_size(cr, 40);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "Tandor", &ext);
  check(ext.width > 60 && ext.width < W - 10 && ext.height > 20, "text extents of a 40 px line");
  cairo_move_to(cr, 8, 56);
  cairo_show_text(cr, "Tandor");
  check(cairo_status(cr) == CAIRO_STATUS_SUCCESS, "drawing status");
  cairo_destroy(cr);
  cairo_surface_flush(image);

  // The glyphs are rasterised: dark ink inside the text box, none outside it.
  int ink_inside = 0, ink_outside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool dark = (pixel(image, x, y) & 0xFF) < 128;
      bool inside = x >= 8 + ext.x_bearing - 1 && x <= 8 + ext.x_bearing + ext.width + 1 &&
                    y >= 56 + ext.y_bearing - 1 && y <= 56 + ext.y_bearing + ext.height + 1;
      (inside ? ink_inside : ink_outside) += dark;
    }
  check(ink_inside > 300, "ink inside the text box");
  check(ink_outside == 0, "no ink outside the text box");

  // PNG out and back (libpng, zlib): an opaque image comes back unchanged.
  check(cairo_surface_write_to_png(image, argv[2]) == CAIRO_STATUS_SUCCESS, "PNG written");
  cairo_surface_t *reread = cairo_image_surface_create_from_png(argv[2]);
  check(cairo_surface_status(reread) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(reread) == W &&
            cairo_image_surface_get_height(reread) == H,
        "PNG read back");
  if (cairo_surface_status(reread) == CAIRO_STATUS_SUCCESS) check(differing_pixels(image, reread) == 0, "PNG pixels");
  cairo_surface_destroy(reread);

  // The win32 surface: the picture painted into a GDI DIB reads back the same.
  cairo_surface_t *dib = cairo_win32_surface_create_with_dib(CAIRO_FORMAT_RGB24, W, H);
  check(cairo_surface_status(dib) == CAIRO_STATUS_SUCCESS && cairo_win32_surface_get_dc(dib) != nullptr, "DIB surface");
  cr = cairo_create(dib);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(dib);
  cairo_surface_t *dib_image = cairo_win32_surface_get_image(dib);
  check(dib_image && cairo_image_surface_get_width(dib_image) == W, "DIB image");
  if (dib_image) check(differing_pixels(image, dib_image) == 0, "DIB pixels");
  cairo_surface_destroy(dib);
  cairo_surface_destroy(image);

  // Unload order: cairo lets go of the face before FreeType goes away.
  cairo_font_face_destroy(font_face);
  cairo_debug_reset_static_data();
  check(face_released, "face released by cairo's reset");
  FT_Done_FreeType(ft);

  if (failures) return 1;
  std::printf("test_mingw_cairo: ok (text %.0f x %.0f px, %d ink pixels)\n", ext.width, ext.height, ink_inside);
  return 0;
}
