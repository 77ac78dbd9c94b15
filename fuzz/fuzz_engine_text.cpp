// Coverage-guided fuzzing of the engine's text interface: set, get and state
// load with arbitrary bytes, interleaved with processing. Aborts when a stored
// value leaves its range or a get overruns its buffer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine_internal.h"

static void check_values(const engine *e) {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    double v = e->values[i];
    if (!std::isfinite(v)) std::abort();
    if (param_settable(i)) {
      double hi = engine_params[i].kind == PARAM_LIST ? param_list_steps(i) - 1.0 : 1.0;
      if (v < 0.0 || v > hi) std::abort();
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  if (!e) return 0;
  // Records: op byte, then a NUL-separated key and value.
  size_t pos = 0;
  int16_t audio[2 * ENGINE_BLOCK] = {};
  while (pos < size) {
    uint8_t op = data[pos++];
    const char *rest = (const char *)data + pos;
    size_t left = size - pos;
    const char *nul = (const char *)std::memchr(rest, 0, left);
    std::string key(rest, nul ? (size_t)(nul - rest) : left);
    pos += key.size() + (nul ? 1 : 0);
    const char *rest2 = (const char *)data + pos;
    size_t left2 = pos < size ? size - pos : 0;
    const char *nul2 = (const char *)std::memchr(rest2, 0, left2);
    std::string value(rest2, nul2 ? (size_t)(nul2 - rest2) : left2);
    switch (op % 4) {
      case 0:
        ops->set(e, key.c_str(), value.c_str());
        pos += value.size() + (nul2 ? 1 : 0);
        break;
      case 1:
        ops->set(e, "state", key.c_str());
        break;
      case 2: {
        int cap = (int)(op >> 2) * 12;  // 0..756
        char *buf = (char *)std::malloc((size_t)cap + 1);
        int n = ops->get(e, key.c_str(), buf, cap);
        if (n < 0 || (n > 0 && (n >= cap || buf[n] != '\0'))) std::abort();
        std::free(buf);
        break;
      }
      default:
        for (int i = 0; i < 2 * ENGINE_BLOCK; ++i) audio[i] = (int16_t)(i * 977 * (op + 1));
        ops->process(e, audio, audio, 1 + (op >> 2));
        break;
    }
    check_values(e);
  }
  ops->destroy(e);
  return 0;
}
