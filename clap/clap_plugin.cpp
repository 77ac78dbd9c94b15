// The plug-in record's life cycle and process: the host audio through the
// conversion chain and the Engine in blocks, with the host's events due
// before each block and Bypass switched at its sample.
#include <cstdlib>
#include <cstring>
#include <new>

#include "clap/clap_gui.h"
#include "clap/clap_plugin.h"
#include "host/engine_block.h"
#include "host/relaxed_access.h"

void tandor_engine_set(tandor_clap *p, const char *key, const char *value) {
  locked_engine_set(p->ops, p->eng, &p->engine_lock, key, value);
  __atomic_store_n(&p->ceiling_stale, 1, __ATOMIC_RELEASE);
}

int tandor_engine_get(tandor_clap *p, const char *key, char *buf, int size) {
  return locked_engine_get(p->ops, p->eng, &p->engine_lock, key, buf, size);
}

bool clap_on_main_thread(const tandor_clap *p) {
  return !p->host_thread_check || p->host_thread_check->is_main_thread(p->host);
}

bool clap_on_audio_thread(const tandor_clap *p) {
  return !p->host_thread_check || p->host_thread_check->is_audio_thread(p->host);
}

// The audio-thread calls are checked only in builds with assertions: the
// check costs a host call per block.
#if defined(NDEBUG)
#define AUDIO_THREAD_RULE(p) ((void)(p), true)
#else
#define AUDIO_THREAD_RULE(p) clap_on_audio_thread(p)
#endif

// --- life cycle ---------------------------------------------------------------------

template <typename T>
static const T *host_extension(const clap_host *h, const char *id) {
  return h->get_extension ? (const T *)h->get_extension(h, id) : nullptr;
}

static bool CLAP_CALL plugin_init(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  if (p->initialised) return false;
  const clap_host *h = p->host;
  p->host_thread_check = host_extension<clap_host_thread_check>(h, CLAP_EXT_THREAD_CHECK);
  if (!clap_on_main_thread(p)) return false;
  p->host_params_ext = host_extension<clap_host_params>(h, CLAP_EXT_PARAMS);
  p->host_latency = host_extension<clap_host_latency>(h, CLAP_EXT_LATENCY);
  p->host_state = host_extension<clap_host_state>(h, CLAP_EXT_STATE);
  p->host_context_menu = host_extension<clap_host_context_menu>(h, CLAP_EXT_CONTEXT_MENU);
  if (!p->host_context_menu)
    p->host_context_menu = host_extension<clap_host_context_menu>(h, CLAP_EXT_CONTEXT_MENU_COMPAT);
  p->eng = p->ops->create(0);
  if (!p->eng) return false;
  for (int row = 0; row < PARAM_COUNT; ++row) {
    double x = host_params[row].momentary ? 0.0 : tandor_read_param(p, row);
    p->param_value[row] = x;
    p->param_reported[row] = x;
  }
  p->initialised = true;
  return true;
}

static void CLAP_CALL plugin_destroy(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  if (p->gui) clap_gui_destroy(p);
  rate_chain_free(&p->chain);
  if (p->eng) p->ops->destroy(p->eng);
  host_lock_destroy(&p->engine_lock);
  std::free(p);
}

static bool CLAP_CALL plugin_activate(const clap_plugin *plugin, double rate, uint32_t, uint32_t) {
  tandor_clap *p = tandor_from(plugin);
  if (!p->initialised || p->active || !clap_on_main_thread(p)) return false;
  if (!(rate > 0.0) || !rate_chain_reallocate(&p->chain, rate)) return false;
  p->sample_rate = rate;
  p->event_count = 0;
  p->display_rev_countdown = 0;
  __atomic_store_n(&p->ceiling_stale, 1, __ATOMIC_RELEASE);
  // The latency follows the rate; the host learns of a new one here, the one
  // place it may change.
  if (p->reported_latency != p->chain.latency_samples) {
    bool told_before = p->reported_latency >= 0;
    p->reported_latency = p->chain.latency_samples;
    if (told_before && p->host_latency) p->host_latency->changed(p->host);
  }
  p->active = true;
  return true;
}

static void CLAP_CALL plugin_deactivate(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  if (!p->active || relaxed_load(&p->processing) || !clap_on_main_thread(p)) return;
  rate_chain_free(&p->chain);
  p->active = false;
}

static bool CLAP_CALL plugin_start_processing(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  if (!p->active || relaxed_load(&p->processing) || !AUDIO_THREAD_RULE(p)) return false;
  relaxed_store(&p->processing, true);
  return true;
}

static void CLAP_CALL plugin_stop_processing(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  if (!relaxed_load(&p->processing) || !AUDIO_THREAD_RULE(p)) return;
  relaxed_store(&p->processing, false);
}

// Making a fresh chain allocates, which the audio thread may not: the
// converters keep their history until the next activate.
static void CLAP_CALL plugin_reset(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  if (!p->active || !AUDIO_THREAD_RULE(p)) return;
  __atomic_store_n(&p->ceiling_stale, 1, __ATOMIC_RELEASE);
}

// --- process ------------------------------------------------------------------------

// Events are applied between the pieces a call is cut into: nothing is due
// inside a piece.
static void no_events_due(engine_block_runner *, int) {}
static void after_engine_block(void *p) { clap_momentary_countdown((tandor_clap *)p); }

static void update_ceiling(tandor_clap *p) {
  if (p->chain.guard.lookahead > 0 && __atomic_load_n(&p->ceiling_stale, __ATOMIC_RELAXED) &&
      __atomic_exchange_n(&p->ceiling_stale, 0, __ATOMIC_ACQ_REL))
    p->chain.ceiling =
        rate_chain_output_ceiling(tandor_read_param(p, P_MX_OUT), tandor_read_param(p, P_MX_ON) >= 0.5);
}

static clap_process_status CLAP_CALL plugin_process(const clap_plugin *plugin, const clap_process *data) {
  tandor_clap *p = tandor_from(plugin);
  if (!p->active || !relaxed_load(&p->processing) || !data || !rate_chain_ready(&p->chain) || !AUDIO_THREAD_RULE(p))
    return CLAP_PROCESS_ERROR;

  clap_queue_input_events(p, data->in_events);
  // Settings changed in this call: the Engine's own changes are read back at once.
  bool had_events = clap_apply_edits(p, data->out_events) > 0 || p->event_count > 0;

  const float *in_l = nullptr, *in_r = nullptr;
  if (data->audio_inputs_count > 0 && data->audio_inputs && data->audio_inputs[0].data32 &&
      data->audio_inputs[0].channel_count > 0) {
    float **ch = data->audio_inputs[0].data32;
    in_l = ch[0];
    in_r = data->audio_inputs[0].channel_count >= 2 ? ch[1] : ch[0];
  }
  float *out_l = nullptr, *out_r = nullptr;
  clap_audio_buffer *out = data->audio_outputs_count > 0 ? data->audio_outputs : nullptr;
  if (out && out->data32 && out->channel_count >= 2) {
    out_l = out->data32[0];
    out_r = out->data32[1];
  }

  // The call is cut at every event's offset and into pieces of at most
  // HOST_CHUNK: an event at offset k acts as at the start of a call at k.
  int frames = data->frames_count > (uint32_t)INT32_MAX ? INT32_MAX : (int)data->frames_count;
  engine_block_runner runner = {&p->chain, p->ops, p->eng, &p->engine_lock, no_events_due, after_engine_block, p, 0};
  int next = 0;  // first queued event not yet applied
  int start = 0;
  do {
    next = clap_apply_due_events(p, next, start);
    update_ceiling(p);
    int end = frames - start < HOST_CHUNK ? frames : start + HOST_CHUNK;
    if (next < p->event_count && p->events[next].offset < end) end = p->events[next].offset;
    if (end <= start) break;
    rate_chain_run_chunk(&p->chain, in_l, in_r, out_l, out_r, start, end, engine_block_run, &runner);
    if (out_l && out_r && relaxed_load(&p->bypass)) {
      std::memcpy(out_l + start, p->chain.bypass_out_l, (size_t)(end - start) * sizeof(float));
      std::memcpy(out_r + start, p->chain.bypass_out_r, (size_t)(end - start) * sizeof(float));
    }
    start = end;
  } while (start < frames);
  clap_apply_due_events(p, next, INT32_MAX);
  p->event_count = 0;
  if (out) out->constant_mask = 0;
  clap_report_changes(p, frames, had_events, data->out_events);
  return CLAP_PROCESS_CONTINUE;
}

// --- main-thread callback -------------------------------------------------------------

static void CLAP_CALL plugin_on_main_thread(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  if (!clap_on_main_thread(p)) return;
  if (__atomic_exchange_n(&p->rescan_pending, 0, __ATOMIC_ACQ_REL) && p->host_params_ext)
    p->host_params_ext->rescan(p->host, CLAP_PARAM_RESCAN_VALUES);
}

static const void *CLAP_CALL plugin_get_extension(const clap_plugin *, const char *id) {
  if (!id) return nullptr;
  if (const void *ext = clap_core_extension(id)) return ext;
  return clap_gui_get_extension(id);
}

const clap_plugin *tandor_clap_create(const clap_host *host) {
  const engine_ops *ops = engine_get_ops();
  if (!ops || !ops->process) return nullptr;
  tandor_clap *p = (tandor_clap *)std::calloc(1, sizeof(tandor_clap));
  if (!p) return nullptr;
  if (!host_lock_init(&p->engine_lock, false)) {
    std::free(p);
    return nullptr;
  }
  p->host = host;
  p->ops = ops;
  p->reported_latency = -1;
  p->nrpn.param = -1;
  p->plugin = clap_plugin{&tandor_clap_descriptor, p,
                          plugin_init, plugin_destroy,
                          plugin_activate, plugin_deactivate,
                          plugin_start_processing, plugin_stop_processing,
                          plugin_reset, plugin_process,
                          plugin_get_extension, plugin_on_main_thread};
  return &p->plugin;
}
