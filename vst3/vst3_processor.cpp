// The audio processor face of the plug-in object: set-up and process, which
// runs the host audio through the conversion chain and the Engine in blocks,
// with the queued MIDI due before each block and Bypass.
#include <cstring>

#include "host/engine_block.h"
#include "vst3/vst3_plugin.h"

// --- IAudioProcessor: set-up --------------------------------------------------

static vst3_result VST3_CALL processor_set_bus_arrangements(void *, vst3_speaker_arrangement *in, int32_t n_in,
                                                            vst3_speaker_arrangement *out, int32_t n_out) {
  if (n_in == 1 && n_out == 1 && in && out && in[0] == VST3_SPEAKER_STEREO && out[0] == VST3_SPEAKER_STEREO)
    return VST3_RESULT_TRUE;
  return VST3_RESULT_FALSE;
}

static vst3_result VST3_CALL processor_get_bus_arrangement(void *, int32_t, int32_t index,
                                                           vst3_speaker_arrangement *arr) {
  if (index != 0 || !arr) return VST3_INVALID_ARGUMENT;
  *arr = VST3_SPEAKER_STEREO;
  return VST3_RESULT_OK;
}

static vst3_result VST3_CALL processor_can_process_sample_size(void *, int32_t size) {
  return size == VST3_SAMPLE_32 ? (vst3_result)VST3_RESULT_TRUE : (vst3_result)VST3_RESULT_FALSE;
}

static uint32_t VST3_CALL processor_get_latency_samples(void *self) {
  return (uint32_t)plugin_from_processor(self)->chain.latency_samples;
}

static vst3_result VST3_CALL processor_setup_processing(void *self, vst3_process_setup *setup) {
  zvk_vst3_plugin *p = plugin_from_processor(self);
  if (!setup) return VST3_INVALID_ARGUMENT;
  if (setup->symbolic_sample_size != VST3_SAMPLE_32) return VST3_RESULT_FALSE;
  p->sample_rate = setup->sample_rate > 0 ? setup->sample_rate : 44100.0;
  return processor_reallocate_buffers(p) ? VST3_RESULT_OK : VST3_RESULT_FALSE;
}

bool processor_reallocate_buffers(zvk_vst3_plugin *p) {
  plugin_mark_ceiling_stale(p);  // a new chain starts at ceiling 1
  return rate_chain_reallocate(&p->chain, p->sample_rate);
}

static vst3_result VST3_CALL processor_set_processing(void *, vst3_bool) { return VST3_RESULT_OK; }

static uint32_t VST3_CALL processor_get_tail_samples(void *) { return VST3_INFINITE_TAIL; }


// --- process --------------------------------------------------------------------

static void dispatch_due_midi(engine_block_runner *r, int pos) {
  zvk_vst3_plugin *p = (zvk_vst3_plugin *)r->shell;
  while (r->midi_next < p->midi_queue_count && p->midi_queue[r->midi_next].sample_offset < pos)
    midi_dispatch(p, p->midi_queue[r->midi_next++]);
}

static void after_engine_block(void *p) { processor_momentary_countdown((zvk_vst3_plugin *)p); }

static void clear_silence_flags(vst3_process_data *data) {
  if (data->num_outputs > 0 && data->outputs) data->outputs[0].silence_flags = 0;
}

static vst3_result VST3_CALL processor_process(void *self, vst3_process_data *data) {
  zvk_vst3_plugin *p = plugin_from_processor(self);
  if (!rate_chain_ready(&p->chain)) return VST3_RESULT_FALSE;
  if (!data || data->symbolic_sample_size == VST3_SAMPLE_64) return VST3_RESULT_FALSE;

  p->midi_queue_count = 0;
  processor_apply_changes(p, data->input_parameter_changes);
  processor_apply_edit_queue(p);
  midi_queue_events(p, data->input_events);
  // Cleared in one step with the read of the flag: a set after it marks it again.
  if (p->chain.guard.lookahead > 0 && __atomic_load_n(&p->ceiling_stale, __ATOMIC_RELAXED) &&
      __atomic_exchange_n(&p->ceiling_stale, 0, __ATOMIC_ACQ_REL))
    p->chain.ceiling =
        rate_chain_output_ceiling(controller_read_param(p, P_MX_OUT), controller_read_param(p, P_MX_ON) >= 0.5);

  const float *in_l = nullptr, *in_r = nullptr;
  if (data->num_inputs > 0 && data->inputs && data->inputs[0].num_channels > 0 &&
      data->inputs[0].channel_buffers32) {
    float **ch = data->inputs[0].channel_buffers32;
    in_l = ch[0];
    in_r = data->inputs[0].num_channels >= 2 ? ch[1] : ch[0];
  }
  float *out_l = nullptr, *out_r = nullptr;
  bool has_output = data->num_outputs > 0 && data->outputs && data->outputs[0].num_channels >= 2 &&
                    data->outputs[0].channel_buffers32;
  if (has_output) {
    out_l = data->outputs[0].channel_buffers32[0];
    out_r = data->outputs[0].channel_buffers32[1];
  }

  int frames = data->num_samples;
  engine_block_runner runner = {&p->chain,        vst3_engine_ops,    p->engine, &p->engine_lock,
                                dispatch_due_midi, after_engine_block, p,         0};
  if (frames <= 0) {
    while (runner.midi_next < p->midi_queue_count) midi_dispatch(p, p->midi_queue[runner.midi_next++]);
    if (has_output) clear_silence_flags(data);
    return VST3_RESULT_OK;
  }

  bool bypass = relaxed_load(&p->bypass) != 0;
  for (int start = 0; start < frames; start += HOST_CHUNK) {
    int end = frames - start < HOST_CHUNK ? frames : start + HOST_CHUNK;
    int n = end - start;
    rate_chain_run_chunk(&p->chain, in_l, in_r, out_l, out_r, start, end, engine_block_run, &runner);
    if (bypass && has_output) {
      if (out_l) std::memcpy(out_l + start, p->chain.bypass_out_l, (size_t)n * sizeof(float));
      if (out_r) std::memcpy(out_r + start, p->chain.bypass_out_r, (size_t)n * sizeof(float));
    }
  }
  while (runner.midi_next < p->midi_queue_count) midi_dispatch(p, p->midi_queue[runner.midi_next++]);
  if (has_output) clear_silence_flags(data);
  processor_report_changes(p, frames, data->output_parameter_changes);
  return VST3_RESULT_OK;
}

const vst3_audio_processor_vtbl plugin_processor_vtbl = {
    PLUGIN_FUNKNOWN_SLOTS(processor_vtbl),
    processor_set_bus_arrangements,
    processor_get_bus_arrangement,
    processor_can_process_sample_size,
    processor_get_latency_samples,
    processor_setup_processing,
    processor_set_processing,
    processor_process,
    processor_get_tail_samples,
};
