// Coverage-guided fuzzing of the VST2 chunk and dispatcher: arbitrary bytes as
// a saved chunk, then a chunk round trip and a processed block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vst2/vst2_abi.h"

extern "C" vst2_effect *VSTPluginMain(vst2_host_callback audio_master);

namespace {

intptr_t host(vst2_effect *, int32_t opcode, int32_t, intptr_t, void *, float) {
  return opcode == 1 ? 2400 : 0;  // audioMasterVersion
}

vst2_effect *effect() {
  static vst2_effect *e = VSTPluginMain(host);
  if (!e) std::abort();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vst2_effect *e = effect();
  std::string chunk((const char *)data, size);
  // Claimed sizes never beyond the bytes at hand; negative and zero included.
  intptr_t claimed = size > 0 ? (intptr_t)size - (intptr_t)data[0] : 0;
  e->dispatcher(e, VST2_EFF_SET_CHUNK, 0, (intptr_t)size, chunk.data(), 0.0f);
  e->dispatcher(e, VST2_EFF_SET_CHUNK, 0, claimed, chunk.data(), 0.0f);
  void *out = nullptr;
  intptr_t n = e->dispatcher(e, VST2_EFF_GET_CHUNK, 0, 0, &out, 0.0f);
  if (n < 0 || (n > 0 && !out)) std::abort();
  if (n > 0) {
    std::string copy((const char *)out, (size_t)n);
    if (e->dispatcher(e, VST2_EFF_SET_CHUNK, 0, n, copy.data(), 0.0f) == 0 && copy.size() <= 8192) std::abort();
    void *again = nullptr;
    intptr_t m = e->dispatcher(e, VST2_EFF_GET_CHUNK, 0, 0, &again, 0.0f);
    if (m != n || std::memcmp(again, copy.data(), (size_t)n) != 0) std::abort();
  }
  float l[100], r[100];
  for (int i = 0; i < 100; ++i) l[i] = r[i] = 0.25f;
  float *io[2] = {l, r};
  e->process_replacing(e, io, io, 100);
  return 0;
}
