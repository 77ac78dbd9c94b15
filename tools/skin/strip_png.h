// Rewrites a film strip PNG so that each frame decodes on its own: the same
// pixels, each frame's rows compressed apart and indexed in a chunk the
// editor reads (editor/png_strip.h). Returns false with a message in `error`.
#pragma once
#include <string>

bool index_strip_png(const std::string &path, int frame_height, std::string *error);
// Rewrites a PNG with every row unfiltered: the same pixels, decoded about a
// third faster (a tab background is the largest decode before an editor's
// first paint), and flat artwork compresses as well without filters.
bool unfiltered_png(const std::string &path, std::string *error);
