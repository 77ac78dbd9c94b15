// Host traffic shared by the stress tests and the soak tool: the rows a host
// automates, values that land on list steps, and the VST2 chunk calls.
#pragma once
#include <random>
#include <string>
#include <vector>

#include "engine/params.h"
#include "platform/vst2/vst2_abi.h"

namespace host_traffic {

// Rows a host automates: settable, not momentary, not hidden.
inline std::vector<int> automatable_rows() {
  std::vector<int> rows;
  for (int r = 0; r < PARAM_COUNT; ++r)
    if (param_settable(r) && !host_params[r].momentary && host_params[r].hidden < 0) rows.push_back(r);
  return rows;
}

// A host value for row: an exact step for list rows (so the result does not
// depend on the direction of earlier moves), any value otherwise.
inline float step_value(int row, std::mt19937 &rng) {
  int steps = host_params[row].steps;
  if (steps > 1) return (float)(rng() % (unsigned)steps) / (float)(steps - 1);
  return (float)(rng() % 10001) / 10000.0f;
}

inline std::string vst2_get_chunk(vst2_effect *e) {
  char *data = nullptr;
  intptr_t n = e->dispatcher(e, VST2_EFF_GET_CHUNK, 0, 0, &data, 0.0f);
  return n > 0 && data ? std::string(data, (size_t)n - 1) : std::string();
}

inline bool vst2_set_chunk(vst2_effect *e, const std::string &s) {
  return e->dispatcher(e, VST2_EFF_SET_CHUNK, 0, (intptr_t)s.size() + 1, (void *)s.c_str(), 0.0f) == 1;
}

}  // namespace host_traffic
