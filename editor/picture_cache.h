// Decoded skin pictures shared by every skin of the module in this process:
// one entry per picture file and resolution, reference-counted by the skins
// that name it, decoded when first drawn and freed with the last reference.
// An entry keeps where the file's image data lies, not the data: a film
// strip whose file carries a frame index (editor/png_strip.h) reads and
// decodes one frame at a time and keeps a few decoded frames; any other
// picture is read and decoded whole once.
//
// All functions are [any]: the table and each entry have locks of their own.
// Lock order: a view's lock, then an entry's; the table lock is taken alone.
#pragma once
#include <cairo.h>

#include <cstdint>

struct Picture;

enum { PICTURE_RESOLUTIONS = 2 };

// Picture resolution a drawing at `device_scale` device pixels per skin pixel
// asks for: 1, or 2 above 1.25.
int picture_resolution(double device_scale);
// File of picture `name` at `resolution` in the resource folder:
// "<folder>/<name>" at 1, "<folder>/<name without .png>@2x.png" at 2; false
// when it does not fit `capacity`.
bool picture_file(char *out, int capacity, const char *folder, const char *name, int resolution);

// The entry of file `path` at `resolution` with one reference more; made
// (without reading the file) when none exists. Null only when out of memory.
Picture *picture_acquire(const char *path, int resolution);
void picture_release(Picture *p);

// What to draw of a picture: `surface` with the band src_y .. src_y +
// frame_h; surface is null when the file does not decode. Valid until
// picture_end, which must follow every picture_begin.
struct PictureBand {
  cairo_surface_t *surface;
  double src_y, frame_h;
};
// The whole picture (frames < 1), or band `index` of `frames` equal bands
// (index limited to 0 .. frames - 1). Reads and decodes what is needed on
// first use; holds the entry's lock until picture_end.
PictureBand picture_begin(Picture *p, int64_t frames, int64_t index);
void picture_end(Picture *p);
// For a strip decoded one frame at a time (see editor/png_strip.h) in
// `frames` bands: rows first .. last - 1 of a frame, outside which bands a
// and b (limited as picture_begin does) are equal, and the frame's height.
// False when not known: another picture, or a frame that does not decode.
bool picture_band_difference(Picture *p, int64_t frames, int64_t a, int64_t b, int *first, int *last,
                             int *frame_h);
// Size of the whole picture from its header, without decoding it; false
// when the file is not a picture.
bool picture_size(Picture *p, int *width, int *height);

// Banded pictures: a picture with a frame index (its bands; the last may be
// shorter) can be drawn piece by piece, each band decoded when drawn and
// only a few kept, so no decoded copy of the whole picture is made.
// Rows per band, or 0 for a picture without an index.
int picture_band_rows(Picture *p);
// Asks that pixels x0, y0 .. x1, y1 of a banded picture stay decoded once
// drawn (what partial repaints draw again); rectangles that touch are joined.
// Only the first caller's rectangles count: the later ones are ignored.
// Returns false when the picture already has its rectangles.
bool picture_keep_begin(Picture *p);
void picture_keep(Picture *p, int x0, int y0, int x1, int y1);
// A decoded piece of a banded picture holding pixel x0, y0: the kept
// rectangle holding all of x0, y0 .. x1, y1 when there is one, else the band
// of row y0. `surface` (null when it does not decode) shows picture pixels
// from x, y. Holds the entry's lock until picture_end.
struct PicturePiece {
  cairo_surface_t *surface;
  int x, y;
};
PicturePiece picture_begin_piece(Picture *p, int x0, int y0, int x1, int y1);

// Entries alive in this module, and bytes of decoded pixels they hold.
int picture_live_count(void);
long picture_decoded_bytes(void);
