// Coverage-guided fuzzing of the CLAP state: arbitrary bytes as a project's
// saved state through state.load, then save, a load of that into a second
// instance (which must take it and save the same bytes), and one processed
// block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clap/clap_gui.h"
#include "platform/clap/clap_core.h"
#include "platform/clap/clap_state.h"

// No GUI here.
const void *clap_gui_get_extension(const char *) { return nullptr; }
void clap_gui_destroy(tandor_clap *) {}

extern "C" const clap_plugin_entry clap_entry;

namespace {

// A host with no extensions whose callbacks do nothing.
const clap_host host = {CLAP_VERSION_OURS, nullptr, "fuzz", "", "", "",
                        [](const clap_host *, const char *) -> const void * { return nullptr; },
                        [](const clap_host *) {}, [](const clap_host *) {}, [](const clap_host *) {}};

struct bytes_in {
  const uint8_t *data;
  size_t size, pos;
  clap_istream s;
};
// Copies at most what is left. Above three bytes it copies only about half (10 asked gives 6), so
// the loader must cope with short reads; 0 marks the end.
int64_t CLAP_CALL read_bytes(const clap_istream *s, void *buf, uint64_t n) {
  bytes_in *b = (bytes_in *)s->ctx;
  uint64_t k = n < b->size - b->pos ? n : b->size - b->pos;
  if (k > 3) k = k / 2 + 1;  // short reads as well
  if (k == 0) return 0;
  std::memcpy(buf, b->data + b->pos, k);
  b->pos += k;
  return (int64_t)k;
}
struct bytes_out {
  std::vector<uint8_t> data;
  clap_ostream s;
};
// Takes every byte, so a save never sees a short write.
int64_t CLAP_CALL write_bytes(const clap_ostream *s, const void *buf, uint64_t n) {
  auto &d = ((bytes_out *)s->ctx)->data;
  d.insert(d.end(), (const uint8_t *)buf, (const uint8_t *)buf + n);
  return (int64_t)n;
}

// The entry is initialised once, on the first call, for the whole run. A failure to init or create
// aborts so that the fuzzer reports it.
const clap_plugin *create() {
  static bool ready = clap_entry.init("");
  if (!ready) std::abort();
  auto *f = (const clap_plugin_factory *)clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID);
  const clap_plugin *p = f->create_plugin(f, &host, "audio.nolk.tandor");
  if (!p || !p->init(p)) std::abort();
  return p;
}

void process_one_block(const clap_plugin *p) {
  // One stereo block of 256 frames at 48 kHz, processed in place since input and output share the
  // buffers. The signal is a ramp from -0.4 to 0.5 repeating every 37 samples.
  if (!p->activate(p, 48000.0, 1, 256)) std::abort();
  if (!p->start_processing(p)) std::abort();
  float l[256], r[256];
  for (int i = 0; i < 256; ++i) l[i] = r[i] = (float)(i % 37) / 40.0f - 0.4f;
  float *ch[2] = {l, r};
  clap_audio_buffer in{ch, nullptr, 2, 0, 0}, out{ch, nullptr, 2, 0, 0};
  clap_process pr{-1, 256, nullptr, &in, &out, 1, 1, nullptr, nullptr};
  if (p->process(p, &pr) != CLAP_PROCESS_CONTINUE) std::abort();
  p->stop_processing(p);
  p->deactivate(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const clap_plugin *a = create();
  auto *state = (const clap_plugin_state *)a->get_extension(a, CLAP_EXT_STATE);
  bytes_in in{data, size, 0, {}};
  in.s = {&in, read_bytes};
  // Arbitrary bytes may be rejected, so this load's result is ignored, but the save after it must
  // succeed.
  state->load(a, &in.s);
  bytes_out saved;
  saved.s = {&saved, write_bytes};
  if (!state->save(a, &saved.s)) std::abort();
  process_one_block(a);

  // What an instance wrote, a fresh instance loads and saves unchanged.
  const clap_plugin *b = create();
  bytes_in again_in{saved.data.data(), saved.data.size(), 0, {}};
  again_in.s = {&again_in, read_bytes};
  // The second instance must accept what the first saved and write it back byte for byte.
  if (!state->load(b, &again_in.s)) std::abort();
  bytes_out again;
  again.s = {&again, write_bytes};
  if (!state->save(b, &again.s) || again.data != saved.data) std::abort();
  a->destroy(a);
  b->destroy(b);
  return 0;
}
