// output-dump: prints what a host sees of both built modules for a fixed
// session, in hex and text, so two builds can be compared byte for byte:
// VST3 component and controller state, output parameter changes per block,
// value texts of every row and float output at 44.1 and 48 kHz; VST2 chunk,
// parameter displays and output. Only the modules' exported tables are used.
//
//   output-dump VST3_MODULE VST2_MODULE
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst2/vst2_abi.h"
#include "platform/vst3/vst3_host.h"

namespace {

void hex_line(const char *tag, const void *p, size_t n) {
  std::printf("%s %zu ", tag, n);
  for (size_t i = 0; i < n; ++i) std::printf("%02x", ((const uint8_t *)p)[i]);
  std::printf("\n");
}

using vst3_host::param_changes;
using vst3_host::stream;

// Deterministic test signal: two tones, a decaying burst every 4096 frames and noise.
void signal(double rate, long frame, float *l, float *r) {
  static uint32_t seed = 0;
  if (frame == 0) seed = 0x9e3779b9u;
  seed = seed * 1664525u + 1013904223u;
  double noise = (seed >> 8) / 8388608.0 - 1.0;
  double t = frame / rate;
  double burst = std::exp(-(frame % 4096) / 300.0);
  *l = (float)(0.3 * std::sin(2 * M_PI * 110 * t) + 0.4 * burst * noise + 0.05 * noise);
  *r = (float)(0.3 * std::sin(2 * M_PI * 163 * t) + 0.3 * burst * noise - 0.05 * noise);
}

// The load and overload read-outs follow the clock, not the input.
bool timed_row(uint32_t row) { return row == 54 || row == 55 || row == 56; }

// Rows written by the session: (row, normalised value, block it arrives in).
struct edit {
  int row;
  double value;
  int at_block;
};
const edit EDITS[] = {
    {0, 0.85, 0},  {2, 1.0, 0},   {10, 0.0, 0},  {17, 0.6, 0},  {15, 0.7, 0},  {16, 0.3, 0},
    {19, 0.2, 0},  {21, 1.0, 0},  {23, 0.4, 0},  {27, 0.6, 0},  {71, 1.0, 0},  {64, 0.8, 0},
    {79, 1.0, 0},  {72, 0.5, 0},  {75, 0.5, 0},  {7, 1.0, 0},   {6, 0.55, 0},  {8, 0.3, 0},
    {4, 0.7, 20},  {11, 0.8, 20}, {12, 0.2, 20}, {13, 0.65, 20}, {29, 0.1, 40}, {58, 1.0, 60},
    {63, 1.0, 60}, {48, 0.5, 70}, {65, 0.4, 70}, {84, 1.0, 80},  {85, 0.0, 90},
};

void dump_vst3(const char *path, double rate) {
  vst3_host::module m(path);
  if (!m.factory) {
    std::printf("vst3 load failed\n");
    return;
  }
  vst3_host::instance inst(m);
  vst3_component *comp = inst.comp;
  vst3_audio_processor *proc = inst.proc;
  vst3_edit_controller *ctrl = inst.ctrl;
  const int block = 512;
  inst.setup(rate, block);
  inst.activate(true);
  inst.processing(true);
  std::printf("vst3 rate %g latency %u\n", rate, proc->vtbl->get_latency_samples(proc));

  std::vector<float> il(block), ir(block), ol(block), orr(block);
  float *in_ch[2] = {il.data(), ir.data()}, *out_ch[2] = {ol.data(), orr.data()};
  long frame = 0;
  for (int b = 0; b < 120; ++b) {
    for (int i = 0; i < block; ++i) signal(rate, frame++, &il[(size_t)i], &ir[(size_t)i]);
    param_changes in, out;
    for (const edit &e : EDITS)
      if (e.at_block == b) {
        ctrl->vtbl->set_param_normalized(ctrl, (vst3_param_id)e.row, e.value);
        in.add((vst3_param_id)e.row, e.value);
      }
    vst3_audio_bus_buffers ib{}, ob{};
    ib.num_channels = ob.num_channels = 2;
    ib.channel_buffers32 = in_ch;
    ob.channel_buffers32 = out_ch;
    vst3_process_data d{};
    d.process_mode = VST3_MODE_REALTIME;
    d.symbolic_sample_size = VST3_SAMPLE_32;
    d.num_samples = block;
    d.num_inputs = d.num_outputs = 1;
    d.inputs = &ib;
    d.outputs = &ob;
    d.input_parameter_changes = (vst3_parameter_changes *)&in;
    d.output_parameter_changes = (vst3_parameter_changes *)&out;
    proc->vtbl->process(proc, &d);
    hex_line("out_l", ol.data(), ol.size() * 4);
    hex_line("out_r", orr.data(), orr.size() * 4);
    for (const vst3_host::param_queue *q : out.queues)
      for (const auto &pt : q->points)
        if (!timed_row(q->id)) std::printf("change %d row %u at %d value %a\n", b, q->id, pt.first, pt.second);
  }
  int32_t count = ctrl->vtbl->get_parameter_count(ctrl);
  for (int32_t i = 0; i < count; ++i) {
    vst3_parameter_info pi{};
    ctrl->vtbl->get_parameter_info(ctrl, i, &pi);
    hex_line("info", &pi, sizeof pi);
    if (timed_row(pi.id)) continue;
    double v = ctrl->vtbl->get_param_normalized(ctrl, pi.id);
    vst3_char16 s[128] = {};
    ctrl->vtbl->get_param_string_by_value(ctrl, pi.id, v, s);
    std::printf("param %u %a ", pi.id, v);
    hex_line("text", s, sizeof s);
    for (double x : {0.0, 0.013, 0.25, 0.5, 0.77, 1.0}) {
      std::memset(s, 0, sizeof s);
      ctrl->vtbl->get_param_string_by_value(ctrl, pi.id, x, s);
      double back = -1;
      ctrl->vtbl->get_param_value_by_string(ctrl, pi.id, s, &back);
      std::printf("  at %a: %a ", x, back);
      hex_line("text", s, sizeof s);
    }
  }
  stream cs, ks;
  comp->vtbl->get_state(comp, (vst3_bstream *)&cs);
  ctrl->vtbl->get_state(ctrl, (vst3_bstream *)&ks);
  hex_line("component_state", cs.data.data(), cs.data.size());
  hex_line("controller_state", ks.data.data(), ks.data.size());
  inst.processing(false);
  inst.activate(false);
}

intptr_t host_cb(vst2_effect *, int32_t opcode, int32_t, intptr_t, void *, float) {
  return opcode == 1 ? 2400 : 0;  // version
}

void dump_vst2(const char *path) {
  void *dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    std::printf("vst2 load failed\n");
    return;
  }
  auto entry = (vst2_effect * (*)(vst2_host_callback)) dlsym(dl, "VSTPluginMain");
  vst2_effect *e = entry(host_cb);
  e->dispatcher(e, VST2_EFF_OPEN, 0, 0, nullptr, 0);
  e->dispatcher(e, VST2_EFF_SET_SAMPLE_RATE, 0, 0, nullptr, 44100.0f);
  e->dispatcher(e, VST2_EFF_SET_BLOCK_SIZE, 0, 256, nullptr, 0);
  e->dispatcher(e, VST2_EFF_MAINS_CHANGED, 0, 1, nullptr, 0);
  const int block = 256;
  std::vector<float> il(block), ir(block), ol(block), orr(block);
  float *in_ch[2] = {il.data(), ir.data()}, *out_ch[2] = {ol.data(), orr.data()};
  long frame = 0;
  for (int b = 0; b < 120; ++b) {
    for (const edit &ed : EDITS)
      if (ed.at_block == b && ed.row < e->num_params) e->set_parameter(e, ed.row, (float)ed.value);
    for (int i = 0; i < block; ++i) signal(44100.0, frame++, &il[(size_t)i], &ir[(size_t)i]);
    e->process_replacing(e, in_ch, out_ch, block);
    hex_line("vst2_l", ol.data(), ol.size() * 4);
    hex_line("vst2_r", orr.data(), orr.size() * 4);
  }
  for (int i = 0; i < e->num_params; ++i) {
    if (timed_row((uint32_t)i)) continue;
    char name[256] = {}, disp[256] = {}, label[256] = {};
    e->dispatcher(e, VST2_EFF_GET_PARAM_NAME, i, 0, name, 0);
    e->dispatcher(e, VST2_EFF_GET_PARAM_DISPLAY, i, 0, disp, 0);
    e->dispatcher(e, VST2_EFF_GET_PARAM_LABEL, i, 0, label, 0);
    std::printf("vst2 param %d %a [%s] [%s] [%s] auto %ld\n", i, e->get_parameter(e, i), name, disp, label,
                (long)e->dispatcher(e, VST2_EFF_CAN_BE_AUTOMATED, i, 0, nullptr, 0));
  }
  void *chunk = nullptr;
  intptr_t n = e->dispatcher(e, VST2_EFF_GET_CHUNK, 0, 0, &chunk, 0);
  hex_line("vst2_chunk", chunk, n > 0 ? (size_t)n : 0);
  e->dispatcher(e, VST2_EFF_MAINS_CHANGED, 0, 0, nullptr, 0);
  e->dispatcher(e, VST2_EFF_CLOSE, 0, 0, nullptr, 0);
  dlclose(dl);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: output-dump VST3_MODULE VST2_MODULE\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
  dump_vst3(argv[1], 44100.0);
  dump_vst3(argv[1], 48000.0);
  dump_vst2(argv[2]);
  return 0;
}
