// Small helpers for engine tests.
#pragma once
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/metering.h"

// Owns one engine created through the ops table and destroys it on scope exit. Copying is deleted
// so destroy runs once per create. ops is declared before e, so it is set first, because members
// initialize in declaration order.
struct engine_handle {
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  engine_handle() = default;
  engine_handle(const engine_handle &) = delete;
  engine_handle &operator=(const engine_handle &) = delete;
  ~engine_handle() { ops->destroy(e); }

  void set(const char *key, const char *value) { ops->set(e, key, value); }
  std::string get(const char *key, int size = 256) {
    // The buffer always has at least one byte, even for a zero or negative size, yet get still
    // receives the requested size. Only a positive return keeps text: n = 5 gives the first 5
    // bytes, and n <= 0 gives an empty string.
    std::vector<char> buf((size_t)(size > 0 ? size : 1), '\x7f');
    int n = ops->get(e, key, buf.data(), size);
    return n > 0 ? std::string(buf.data(), (size_t)n) : std::string();
  }
  std::string display(const char *key) { return get((std::string(key) + "_display").c_str()); }
  double value(int row) const { return e->values[row]; }
  // Feeds frames of a constant stereo level (int16) through process.
  void feed(int16_t left, int16_t right, int frames, int block = ENGINE_BLOCK) {
    // One block of interleaved stereo frames is reused for every call. Frames are split into
    // block-sized calls: 300 frames with a block of 128 run as 128, 128 and 44.
    std::vector<int16_t> in((size_t)block * 2), out((size_t)block * 2);
    for (int i = 0; i < block; ++i) {
      in[2 * (size_t)i] = left;
      in[2 * (size_t)i + 1] = right;
    }
    while (frames > 0) {
      int n = frames < block ? frames : block;
      ops->process(e, in.data(), out.data(), n);
      frames -= n;
    }
  }
};

// A stage's record inside the engine, as bytes.
inline std::vector<unsigned char> stage_record_bytes(const engine *e, int type) {
  // Copies stage_rows[type].size raw bytes starting stage_rows[type].offset bytes past the start
  // of the engine object.
  const unsigned char *p = (const unsigned char *)e + stage_rows[type].offset;
  return std::vector<unsigned char>(p, p + stage_rows[type].size);
}
