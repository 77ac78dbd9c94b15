// Text faces of the skin, drawn through FreeType alone: each glyph is
// rendered once per device pixel size into a coverage mask of our own and
// composited with cairo_mask_surface. cairo never sees a font face of ours,
// so nothing of the module stays in cairo's process-wide font caches (which
// keep faces, and their destroy callbacks, long after their last user) once
// the last face is released, and the module can be unloaded at any time
// after that.
//
// Contract
// - A face is reference-counted (text_face_retain / text_face_release, atomic);
//   the last release frees its FreeType library, face, file bytes and masks.
// - Drawing follows the context's transformation: the glyphs are rendered
//   at the label size times the matrix's scale (hinted like cairo's own
//   FreeType backend on image surfaces), pen positions rounded to device
//   pixels; the context's source, clip and operator apply.
// - A face caches masks for at most TEXT_FACE_SIZES pixel sizes, dropping
//   the least recently used one; every use takes the face's own lock, so one
//   face serves any number of views and threads. [any]
// - Texts are UTF-8 (the caller replaces invalid sequences); a character the
//   face lacks draws the face's missing-glyph box, as cairo did.
#pragma once
#include <cairo.h>

enum { TEXT_FACE_SIZES = 16 };

struct TextFace;

// The face in TrueType file `path`; null when it does not load.
TextFace *text_face_open(const char *path);
void text_face_retain(TextFace *face);
void text_face_release(TextFace *face);

// Label size (ascender-to-descender height) -> font size (em).
double text_face_label_scale(const TextFace *face);

// Font ascent and descent (both positive below and above the baseline as
// cairo's font extents give them) and the horizontal advance of `text`, in
// user units of `cr` at font size `size`. False when nothing can be drawn at
// that size (not positive, or the context cannot be inverted).
bool text_face_measure(TextFace *face, cairo_t *cr, double size, const char *text, double *ascent,
                       double *descent, double *advance);
// Draws `text` with its pen at user point (x, y) (the baseline's start).
void text_face_show(TextFace *face, cairo_t *cr, double size, double x, double y, const char *text);
