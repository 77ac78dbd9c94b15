// Module entry and dispatcher: creates the plug-in object with its Engine and
// control thread, answers the host's opcodes, and carries the state chunk.
#include <cstdlib>
#include <cstring>

#include "vst2/vst2_plugin.h"

// Stays null until the first VSTPluginMain fetches it. A failed fetch leaves it null, so the next
// call tries again; after that every instance of the module shares the table.
const engine_ops *vst2_engine_ops = nullptr;

// Copies at most max_chars characters of src, zero-fills the rest and always
// terminates at byte max_chars (the host buffer holds max_chars + 1 bytes).
static void copy_text(void *dst, const char *src, size_t max_chars) {
  char *d = (char *)dst;
  // strncpy pads with zeros up to max_chars but writes no terminator when src has max_chars or
  // more characters, hence the explicit zero. For example, "Init" with 23 fills bytes 4-22 with
  // zeros and byte 23 gets the terminator.
  strncpy(d, src, max_chars);
  d[max_chars] = 0;
}

// Fills the record the host reads through the returned pointer: both process and processReplacing
// lead to run_audio, two inputs and two outputs, one program, PARAM_COUNT parameters, and the
// chunk flag so the host saves state through effGetChunk/effSetChunk.
static void fill_effect(zvk_vst2_plugin *p) {
  vst2_effect &e = p->effect;
  e.magic = VST2_MAGIC;
  e.dispatcher = vst2_dispatcher;
  e.process = vst2_process;
  e.set_parameter = vst2_set_parameter;
  e.get_parameter = vst2_get_parameter;
  e.num_programs = 1;
  e.num_params = PARAM_COUNT;
  e.num_inputs = 2;
  e.num_outputs = 2;
  e.flags = VST2_FLAG_CAN_REPLACING | VST2_FLAG_PROGRAM_CHUNKS;
  e.initial_delay = 0;
  e.object = p;
  e.unique_id = VST2_UNIQUE_ID;
  e.version = VST2_VERSION;
  e.process_replacing = vst2_process_replacing;
}

// Each failure undoes only what was done so far and returns null, which the host takes as a failed
// load.
extern "C" __attribute__((visibility("default"))) vst2_effect *VSTPluginMain(vst2_host_callback audio_master) {
  if (!vst2_engine_ops) vst2_engine_ops = engine_get_ops();
  if (!vst2_engine_ops || !vst2_engine_ops->process) return nullptr;
  // calloc zeroes every field, so in_fill, pulses, flags, countdowns, the running links and
  // program all start at 0.
  zvk_vst2_plugin *p = (zvk_vst2_plugin *)calloc(1, sizeof(zvk_vst2_plugin));
  if (!p) return nullptr;
  if (!host_lock_init(&p->engine_lock, true)) {
    free(p);
    return nullptr;
  }
  p->engine = vst2_engine_ops->create(0);
  if (!p->engine) {
    host_lock_destroy(&p->engine_lock);
    free(p);
    return nullptr;
  }
  p->audio_master = audio_master;
  // out_pos at ENGINE_BLOCK means no output is buffered yet. The frame path writes silence until
  // in_block fills once, and the fast path is open at once because in_fill is 0.
  p->out_pos = ENGINE_BLOCK;
  // -1 lies outside the normalised 0..1 range, so the control thread's first scan reports every
  // reportable row, and the first list snap has no previous raw position.
  for (int r = 0; r < PARAM_COUNT; ++r) {
    p->last_raw[r] = -1.0f;
    p->thread_reported[r] = -1.0f;
  }
  p->nrpn = {-1, 0};
  // The record is complete before the control thread can see the object.
  fill_effect(p);
  // The instance works without a thread; thread_started keeps close_plugin from stopping a thread
  // that never ran.
  p->thread_started = vst2_thread_start(p) ? 1 : 0;
  return &p->effect;
}

static intptr_t close_plugin(zvk_vst2_plugin *p) {
  // The thread is joined first because it reads the Engine and calls the host; destroying the
  // Engine or freeing p before the join would leave it using freed memory.
  if (p->thread_started) vst2_thread_stop(p);
  vst2_engine_ops->destroy(p->engine);
  host_lock_destroy(&p->engine_lock);
  free(p);
  return 1;
}

// Flushes a pending in_gain so the saved state holds it. The chunk stays in state_buffer, owned by
// the instance, until the next get or set. The size counts the terminator: a 10-character state
// returns 11.
static intptr_t get_chunk(zvk_vst2_plugin *p, void *ptr) {
  if (!ptr) return 0;
  vst2_flush_pending_gain(p);
  if (vst2_engine_get(p, "state", p->state_buffer, VST2_STATE_SIZE) <= 0) return 0;
  *(void **)ptr = p->state_buffer;
  return (intptr_t)strlen(p->state_buffer) + 1;
}

static intptr_t set_chunk(zvk_vst2_plugin *p, intptr_t size, const void *ptr) {
  // Refuses an empty chunk and one larger than state_buffer, returning 0.
  if (size <= 0 || size > VST2_STATE_SIZE || !ptr) return 0;
  memmove(p->state_buffer, ptr, (size_t)size);  // ptr may be our own chunk from effGetChunk
  // Terminates at the last byte whether or not the host's data ended with a zero; a 5-byte chunk
  // keeps at most 4 characters.
  p->state_buffer[size - 1] = 0;
  // Otherwise a later flush would write the pending gain over the gain just loaded.
  __atomic_store_n(&p->pending_gain.flag, 0, __ATOMIC_RELEASE);
  vst2_engine_set(p, "state", p->state_buffer);
  return 1;
}

// Answers 1 for the listed capabilities and -1 (a definite no in VST2) for any other string or
// null.
static intptr_t can_do(const char *what) {
  static const char *const known[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo"};
  if (what)
    for (const char *k : known)
      if (strcmp(what, k) == 0) return 1;
  return -1;
}

// index is checked once as a row; opcodes that use it as a parameter touch host_params only when
// row_ok. Unlisted opcodes return 0.
intptr_t vst2_dispatcher(vst2_effect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float) {
  zvk_vst2_plugin *p = vst2_plugin_of(effect);
  bool row_ok = vst2_valid_row(index);
  switch (opcode) {
    case VST2_EFF_OPEN:
      return 1;
    case VST2_EFF_CLOSE:
      return close_plugin(p);
    case VST2_EFF_SET_PROGRAM:
      vst2_flush_pending_gain(p);
      return 1;
    case VST2_EFF_GET_PROGRAM:
      return p->program;
    case VST2_EFF_GET_PROGRAM_NAME:
      if (!ptr) return 0;
      // max_chars is one less than the host buffer, so 23 fills a 24-byte program-name buffer.
      copy_text(ptr, "Init", 23);
      return 1;
    case VST2_EFF_GET_PARAM_LABEL:
      if (row_ok && ptr) copy_text(ptr, host_params[index].units, 7);
      return 1;
    case VST2_EFF_GET_PARAM_DISPLAY:
      if (!row_ok || !ptr) return 0;
      // vst2_param_display writes at most 23 characters into the 24 bytes and flushes a pending
      // in_gain first.
      vst2_param_display(p, index, (char *)ptr, 24);
      return 1;
    case VST2_EFF_GET_PARAM_NAME:
      if (row_ok && ptr) copy_text(ptr, host_params[index].label, 31);
      return 1;
    case VST2_EFF_SET_SAMPLE_RATE:
    // Acknowledged but not kept: run_audio accepts any frame count, and the rate is assumed.
    case VST2_EFF_SET_BLOCK_SIZE:
    case VST2_EFF_MAINS_CHANGED:
      return 1;
    case VST2_EFF_GET_CHUNK:
      return get_chunk(p, ptr);
    case VST2_EFF_SET_CHUNK:
      return set_chunk(p, value, ptr);
    case VST2_EFF_PROCESS_EVENTS:
      vst2_process_events(p, (const vst2_events *)ptr);
      return 1;
    case VST2_EFF_CAN_BE_AUTOMATED:
      return row_ok ? 1 : 0;
    case VST2_EFF_GET_PROGRAM_NAME_INDEXED:
      if (!ptr) return 0;
      // Only program 0 exists; other indexes get an empty name and return 0.
      copy_text(ptr, index == 0 ? "Init" : "", 23);
      return index == 0 ? 1 : 0;
    case VST2_EFF_GET_PLUG_CATEGORY:
      return VST2_CATEGORY_EFFECT;
    case VST2_EFF_GET_EFFECT_NAME:
    case VST2_EFF_GET_PRODUCT_STRING:
      if (!ptr) return 0;
      copy_text(ptr, "NOLK Tandor", 31);
      return 1;
    case VST2_EFF_GET_VENDOR_STRING:
      if (!ptr) return 0;
      copy_text(ptr, "NOLK", 31);
      return 1;
    case VST2_EFF_GET_VENDOR_VERSION:
      return VST2_VERSION;
    case VST2_EFF_CAN_DO:
      return can_do((const char *)ptr);
    case VST2_EFF_GET_VST_VERSION:
      return VST2_HOST_VERSION;
    case OPCODE_IS_MOMENTARY:
      // 1 only for a valid row whose host_params entry is momentary.
      return row_ok && host_params[index].momentary ? 1 : 0;
    default:
      return 0;
  }
}
