// VST2 plug-in object: one effect record, one Engine, the audio block buffers,
// the parameter bookkeeping and the control thread that reports changes.
//
// Scenarios (thread tags as in engine/engine.h)
// - Host edit: setParameter [any thread] turns the row's normalised value
//   into its Engine text and sets it [any, locked]. "in_gain" is
//   only recorded (pending_gain) and applied by the next call that flushes it:
//   e.g. the next audio callback, getParameter of that row, a chunk save
//   [any thread].
// - Momentary row pressed: the Engine gets the press [any, locked]; the audio
//   callback counts the pulse down and automates the release to 0
//   [audio-thread].
// - Audio: processReplacing (or the accumulating process) converts the host's
//   floats to 16-bit 128-frame blocks and back [audio-thread]; whole blocks go
//   straight through, other sizes through in_block/out_block one block late;
//   each Engine block runs under engine_lock [audio-thread, locked].
// - Engine-side change (list snap, mirror, state load): the Engine adds to
//   display_rev; the "vst-rev" control thread polls it every tenth of a second
//   [any, locked] and automates every reportable row whose value moved
//   [any thread].
// - MIDI (effProcessEvents): controllers 20-35 and NRPNs set parameters as a
//   host edit and are automated back by the audio callback within 1024 frames
//   [audio-thread]; other messages go to the Engine [any, locked].
// - Hook of the hosting process: changed keys are taken in the audio callback
//   [audio-thread, locked], reported as MIDI changes are, and updateDisplay
//   is sent at most every 2205 frames [audio-thread].
// - Chunk: effGetChunk/effSetChunk hand the Engine's "state" text out and in
//   [any, locked]; a load drops a pending "in_gain".
// - Open and close: VSTPluginMain creates the Engine and starts the control
//   thread; effClose stops the thread before freeing [main-thread].
//
// Contract
// - The host's effect pointer is the object (effect is the first field).
// - Every Engine call holds engine_lock (recursive, priority-inheriting), per
//   call, never across a block or a loop over rows.
// - The Engine runs on 128-frame 16-bit stereo blocks at the host's rate; the
//   host rate is assumed to be 44100 Hz.
// - Parameter indexes outside 0..85 (negative ones included) are refused.
// - pulse, last_press_ms, last_raw, update_display, midi_refresh and the
//   pending gain value are shared between threads without the lock; they are
//   read and written whole through relaxed_load/relaxed_store. A pulse is
//   stored before pulses_pending is raised, so the audio thread scans the
//   pulses only while one may be running.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "engine/engine.h"
#include "host/host_controls.h"
#include "engine/params.h"
#include "host/relaxed_access.h"
#include "platform/vst2/vst2_abi.h"

enum {
  VST2_STATE_SIZE = 8192,
  VST2_UNIQUE_ID = 0x446A5553,  // 'DjUS'
  VST2_VERSION = 2200,
  VST2_HOST_VERSION = 2400,
  OPCODE_IS_MOMENTARY = 0x7F01,
  VST2_REFRESH_FRAMES = 1024,
  VST2_DISPLAY_SPACING = 2205,
  VST2_HOOK_CALLS = 86,
};

// Deferred "in_gain": the last value set and a flag. A flush takes the flag
// and compares with the Engine's own value, both under engine_lock, so no
// interleaving of setters and flushes loses the last value set.
struct vst2_pending_gain {
  float value;
  int32_t flag;  // atomic: set with release, taken with an exchange
};

struct zvk_vst2_plugin {
  vst2_effect effect;
  vst2_host_callback audio_master;
  struct engine *engine;
  int16_t out_block[2 * ENGINE_BLOCK];
  int32_t out_pos;
  int16_t in_block[2 * ENGINE_BLOCK];
  int32_t in_fill;
  int32_t pulse[PARAM_COUNT];
  int32_t pulses_pending;  // atomic: raised with release after a pulse is stored
  int64_t last_press_ms[PARAM_COUNT];
  float last_raw[PARAM_COUNT];
  uint8_t update_display;
  vst2_pending_gain pending_gain;
  char display_rev_text[16];
  float thread_reported[PARAM_COUNT];
  pthread_t thread;
  int32_t stop;  // atomic
  int32_t thread_started;
  zvk_vst2_plugin *next_running, **prev_running;  // the module's running control threads
  char state_buffer[VST2_STATE_SIZE];
  host_lock engine_lock;
  nrpn_state nrpn;
  uint8_t midi_refresh[PARAM_COUNT];
  int32_t refresh_countdown;
  int32_t display_countdown;
  int32_t program;
};

// The Engine's operation table, fetched once per module.
extern const engine_ops *vst2_engine_ops;

inline zvk_vst2_plugin *vst2_plugin_of(vst2_effect *effect) { return (zvk_vst2_plugin *)effect; }
inline bool vst2_valid_row(int32_t row) { return row >= 0 && row < PARAM_COUNT; }

// Parameters (vst2_params.cpp).
float vst2_read_param(zvk_vst2_plugin *p, int32_t row);                       // [any thread]
void vst2_apply_param(zvk_vst2_plugin *p, int32_t row, float x);             // [any thread]
void vst2_flush_pending_gain(zvk_vst2_plugin *p);                            // [any thread]
void vst2_set_parameter(vst2_effect *effect, int32_t index, float value);    // [any thread]
float vst2_get_parameter(vst2_effect *effect, int32_t index);                // [any thread]
void vst2_midi_set_param(zvk_vst2_plugin *p, int32_t row, float x);          // [any thread]
// Display text of a row into buf (at most size - 1 characters). [any thread]
void vst2_param_display(zvk_vst2_plugin *p, int32_t row, char *buf, int size);

// Audio and MIDI (vst2_audio.cpp).
void vst2_process_replacing(vst2_effect *effect, float **inputs, float **outputs, int32_t frames);  // [audio-thread]
void vst2_process(vst2_effect *effect, float **inputs, float **outputs, int32_t frames);            // [audio-thread]
void vst2_process_events(zvk_vst2_plugin *p, const vst2_events *events);                          // [any thread]

// Control thread and housekeeping (vst2_control.cpp).
bool vst2_thread_start(zvk_vst2_plugin *p);     // [main-thread]
void vst2_thread_stop(zvk_vst2_plugin *p);      // [main-thread] returns after the thread ended
// A host may unload the module without closing every instance (a scanner
// probing a second instance does): the module's destructor then stops the
// control threads still running, before their code is unmapped; the
// instances themselves stay as the host left them.
void vst2_block_tick(zvk_vst2_plugin *p, int32_t frames);  // [audio-thread]
void vst2_automate(zvk_vst2_plugin *p, int32_t row, float value);  // [any thread]

// Entry and dispatcher (vst2_entry.cpp).
// [any thread]; open and close come from the main thread.
intptr_t vst2_dispatcher(vst2_effect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);

// Engine calls under engine_lock. [any thread]
void vst2_engine_set(zvk_vst2_plugin *p, const char *key, const char *value);
int vst2_engine_get(zvk_vst2_plugin *p, const char *key, char *buf, int size);
