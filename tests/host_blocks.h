// Host block-size sequences the in-project test hosts feed a module with.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Deterministic pseudo-random block sizes in [1, max] adding up to total;
// with_empty also puts calls of 0 frames between them.
inline std::vector<int> random_blocks(size_t total, int max, uint32_t seed, bool with_empty = false) {
  std::vector<int> sizes;
  size_t done = 0;
  while (done < total) {
    seed = seed * 1664525u + 1013904223u;
    int n = 1 + (int)((seed >> 8) % (uint32_t)max);
    if (with_empty && (seed >> 28) == 0) n = 0;
    if (done + (size_t)n > total) n = (int)(total - done);
    sizes.push_back(n);
    done += (size_t)n;
  }
  return sizes;
}

// Blocks of `size` frames, the last one shorter where total is not a multiple.
inline std::vector<int> fixed_blocks(size_t total, int size) {
  std::vector<int> sizes;
  for (size_t done = 0; done < total; done += (size_t)size)
    sizes.push_back((int)std::min<size_t>((size_t)size, total - done));
  return sizes;
}
