// Rewrites a film strip PNG so that each frame decodes on its own: the same
// pixels, each frame's rows compressed apart and indexed in a chunk the
// editor reads (editor/png_strip.h). Returns false with a message in `error`.
// A still picture indexed in bands (the editor decodes them in parallel) is
// written `unfiltered`: rows without a filter decode fastest, and flat
// artwork compresses as well without.
#pragma once
#include <string>

bool index_strip_png(const std::string &path, int frame_height, std::string *error, bool unfiltered = false);
