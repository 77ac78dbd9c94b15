// Coverage-guided fuzzing of the VST3 state chunk: arbitrary bytes as a
// project's saved chunk through IComponent::setState, then getState, a restore
// of that chunk into a second instance, and one processed block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vst3/vst3_host.h"

extern "C" vst3_plugin_factory *GetPluginFactory(void);

namespace {

using vst3_host::stream;

vst3_component *create_component() {
  vst3_plugin_factory *f = GetPluginFactory();
  vst3_class_info info;
  if (f->vtbl->get_class_info(f, 0, &info) != VST3_RESULT_OK) std::abort();
  void *obj = nullptr;
  if (f->vtbl->create_instance(f, (const char *)info.cid, (const char *)VST3_IID_COMPONENT.b, &obj) != VST3_RESULT_OK)
    std::abort();
  return (vst3_component *)obj;
}

void process_one_block(vst3_component *c) {
  void *obj = nullptr;
  if (c->vtbl->query_interface(c, (const char *)VST3_IID_AUDIO_PROCESSOR.b, &obj) != VST3_RESULT_OK) std::abort();
  vst3_audio_processor *ap = (vst3_audio_processor *)obj;
  vst3_process_setup setup = {0, 0, 256, 48000.0};
  if (ap->vtbl->setup_processing(ap, &setup) == VST3_RESULT_OK) {
    c->vtbl->set_active(c, 1);
    float l[256], r[256];
    for (int i = 0; i < 256; ++i) l[i] = r[i] = (float)(i % 37) / 40.0f - 0.4f;
    float *ch[2] = {l, r};
    vst3_audio_bus_buffers in = {}, out = {};
    in.num_channels = out.num_channels = 2;
    in.channel_buffers32 = out.channel_buffers32 = ch;
    vst3_process_data data = {};
    data.num_samples = 256;
    data.num_inputs = data.num_outputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    ap->vtbl->process(ap, &data);
    c->vtbl->set_active(c, 0);
  }
  ap->vtbl->release(ap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vst3_component *a = create_component();
  stream in(std::string((const char *)data, size));
  a->vtbl->set_state(a, (vst3_bstream *)&in);
  stream saved;
  if (a->vtbl->get_state(a, (vst3_bstream *)&saved) != VST3_RESULT_OK) std::abort();
  process_one_block(a);

  // What an instance wrote, a fresh instance restores to the same chunk.
  vst3_component *b = create_component();
  if (b->vtbl->set_state(b, (vst3_bstream *)&saved) != VST3_RESULT_OK) std::abort();
  stream again;
  if (b->vtbl->get_state(b, (vst3_bstream *)&again) != VST3_RESULT_OK) std::abort();
  if (again.data != saved.data) std::abort();
  a->vtbl->release(a);
  b->vtbl->release(b);
  return 0;
}
