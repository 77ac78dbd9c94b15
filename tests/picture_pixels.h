// Pictures as plain pixel arrays for the editor tests: cairo image surfaces
// and PNG files read into 0xRRGGBB values, row by row, and compared.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint32_t> image_pixels(cairo_surface_t *s) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  std::vector<uint32_t> px((size_t)w * (size_t)h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[(size_t)y * (size_t)w + (size_t)x] = *(const uint32_t *)(data + (size_t)y * (size_t)stride + (size_t)x * 4) & 0xFFFFFF;
  return px;
}

// The pixels of PNG file `path` and its size; nothing when it does not read.
inline std::vector<uint32_t> png_pixels(const std::string &path, int *w, int *h) {
  std::vector<uint32_t> px;
  cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
  *w = *h = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    *w = cairo_image_surface_get_width(s);
    *h = cairo_image_surface_get_height(s);
    px = image_pixels(s);
  }
  cairo_surface_destroy(s);
  return px;
}

// Number of pixels in which two pictures of one size differ; -1 when their
// sizes differ or they are empty.
inline long differing_pixels(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size() || a.empty()) return -1;
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}
