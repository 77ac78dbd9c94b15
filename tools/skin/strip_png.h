// Rewrites a film strip PNG so that each frame decodes on its own: the same
// pixels, each frame's rows compressed apart and indexed in a chunk the
// editor reads (editor/png_strip.h). Returns false with a message in `error`.
#pragma once
#include <string>

bool index_strip_png(const std::string &path, int frame_height, std::string *error);
// Rewrites a large picture as bands of `band_rows` rows (the last may have
// fewer), indexed like a strip's frames and unfiltered: the editor decodes
// only the bands it draws, one at a time (unfiltered rows decode about a
// third faster, and flat artwork compresses as well without filters).
bool banded_png(const std::string &path, int band_rows, std::string *error);
