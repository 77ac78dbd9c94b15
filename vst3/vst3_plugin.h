// The VST3 plug-in object: one allocation that is at once the component, the
// audio processor, the edit controller, the MIDI mapping and the process
// context requirements provider, plus the module-wide data of the shell.
//
// Scenarios
// - Host edit: the controller's setParamNormalized only records the value;
//   the host sends the change again in process, where processor_apply_changes
//   turns it into the row's Engine text (processor_set_param).
// - Editor edit: through the editor face (vst3_editor_face.cpp) to the host's
//   component handler, or queued as (row, value) in edit_queue when the view
//   may not call the host; the next process applies a queued edit and marks
//   the row for the change report. While the plug-in is inactive, an edit on
//   the host's thread (where setActive runs) is applied there at once, the
//   queue first, as process would.
// - Engine-side change (list snap, mirror, meter, state load): the Engine adds
//   to display_rev; process reads it every call, moves the editor face's
//   revision with it, and every tenth of a second reports every exposed row
//   whose read-back value moved as an output parameter change.
// - MIDI: controllers 20-35 and NRPNs become parameter changes; MIDI proxy
//   parameters and note events become messages queued by sample offset and
//   handed to the Engine before the block they fall in.
// - Program change: the "Init" program's pairs go to the Engine in process.
// - State: getState/setState run on the main thread with engine_lock held
//   per Engine call; setState marks the rows dirty, so the next process
//   reports the loaded values.
//
// Contract
// - The five interface pointers are the first five words of the record; the
//   host holds pointers to those words. One atomic ref_count serves them all.
// - Every call into `engine` is made with `engine_lock` held (recursive, taken
//   per call, never across a block).
// - param_value, param_reported, param_dirty, bypass and program are shared
//   between threads without the lock; they are read and written whole through
//   the relaxed accessors below.
// - The audio path (process) allocates nothing; buffers are made by
//   processor_reallocate_buffers on setActive/setupProcessing. [main-thread]
#pragma once
#include <cstddef>
#include <cstdint>

#include "editor/plugin_face.h"
#include "engine/engine.h"
#include "host/host_controls.h"
#include "engine/params.h"
#include "host/rate_chain.h"
#include "host/relaxed_access.h"
#include "platform/vst3/vst3_interfaces.h"

enum {
  PARAM_ID_PROGRAM = 0x7FFF0000,
  PARAM_ID_BYPASS = 0x7FFF0001,
  PARAM_ID_MIDI_BASE = 0x40000000,
  MIDI_PROXY_PRESSURE = MIDI_CC_COUNT,          // proxy number of channel pressure
  MIDI_PROXY_PITCH_BEND = MIDI_CC_COUNT + 1,    // proxy number of pitch bend
  MIDI_PROXY_PER_CHANNEL = MIDI_CC_COUNT + 2,   // controllers, pressure, pitch bend
  MIDI_PROXY_COUNT = 16 * MIDI_PROXY_PER_CHANNEL,
  VST3_EXTRA_PARAMS = 2 + MIDI_PROXY_COUNT,  // Bypass, Program and the proxies
  MIDI_QUEUE_SIZE = 512,
  EDIT_QUEUE_SIZE = 256,
  STATE_BUFFER_SIZE = 65536,
};


struct midi_message {
  int32_t sample_offset;
  uint8_t bytes[3];
};

struct edit_entry {
  int32_t row;
  double value;
};

struct zvk_vst3_plugin {
  const vst3_component_vtbl *component_vtbl;
  const vst3_audio_processor_vtbl *processor_vtbl;
  const vst3_edit_controller_vtbl *controller_vtbl;
  const vst3_midi_mapping_vtbl *midi_mapping_vtbl;
  const vst3_process_context_requirements_vtbl *context_req_vtbl;
  uint32_t ref_count;
  struct engine *engine;
  host_lock engine_lock;
  vst3_component_handler *component_handler;
  double sample_rate;
  int32_t active;
  host_rate_chain chain;  // converters, FIFO, Bypass delay, latency_samples
  // Nonzero when the Engine's "mx_out" may have moved since process last set
  // chain.ceiling from it: set (release order) after every Engine text set,
  // an "mx_out" row marked for the change report and a new chain [any thread];
  // process takes and clears it in one exchange before reading the value
  // [audio-thread].
  int32_t ceiling_stale;
  int32_t program;
  int32_t bypass;
  double param_value[PARAM_COUNT];
  double param_reported[PARAM_COUNT];
  int32_t param_pulse[PARAM_COUNT];
  uint8_t param_dirty[PARAM_COUNT];
  char display_rev_text[16];  // display_rev as the host's reports last followed it
  char view_rev_text[16];     // and as view_revision last followed it
  int32_t display_rev_countdown;
  midi_message midi_queue[MIDI_QUEUE_SIZE];
  int32_t midi_queue_count;
  nrpn_state nrpn;
  char state_buffer[STATE_BUFFER_SIZE];
  edit_entry edit_queue[EDIT_QUEUE_SIZE];
  int32_t edit_write_count;
  int32_t edit_read_count;
  // Moves (release order) with every Engine text set, every param_value
  // store and every move of the Engine's display_rev a process call sees:
  // the editor face's revision. [any thread]
  uint32_t view_revision;
};

// Module-wide data (vst3_entry.cpp). vst3_module_setup fills the exposed rows
// once [main-thread]; afterwards they are read-only [any thread].
extern const engine_ops *vst3_engine_ops;
extern uint8_t vst3_class_id[16];
extern int32_t exposed_params[PARAM_COUNT];
extern int32_t exposed_count;
void vst3_module_setup(void);
bool param_is_exposed(int row);

// Interface pointer -> object: each pointer is the address of its table field.
template <size_t Offset>
inline zvk_vst3_plugin *plugin_from(void *self) {
  return (zvk_vst3_plugin *)((char *)self - Offset);
}
#define PLUGIN_FROM(field) plugin_from<offsetof(zvk_vst3_plugin, field)>
#define plugin_from_component PLUGIN_FROM(component_vtbl)
#define plugin_from_processor PLUGIN_FROM(processor_vtbl)
#define plugin_from_controller PLUGIN_FROM(controller_vtbl)
#define plugin_from_midi_mapping PLUGIN_FROM(midi_mapping_vtbl)
#define plugin_from_context_req PLUGIN_FROM(context_req_vtbl)

// FUnknown of the object, shared by its five interfaces. [any thread]
vst3_result plugin_query_interface(zvk_vst3_plugin *p, const char *iid, void **obj);
uint32_t plugin_add_ref(zvk_vst3_plugin *p);
uint32_t plugin_release(zvk_vst3_plugin *p);

// The three FUnknown slots of the interface whose table is at `field`.
template <size_t Offset>
vst3_result VST3_CALL iface_query_interface(void *self, const char *iid, void **obj) {
  return plugin_query_interface(plugin_from<Offset>(self), iid, obj);
}
template <size_t Offset>
uint32_t VST3_CALL iface_add_ref(void *self) {
  return plugin_add_ref(plugin_from<Offset>(self));
}
template <size_t Offset>
uint32_t VST3_CALL iface_release(void *self) {
  return plugin_release(plugin_from<Offset>(self));
}
#define PLUGIN_FUNKNOWN_SLOTS(field)                                   \
  iface_query_interface<offsetof(zvk_vst3_plugin, field)>,             \
      iface_add_ref<offsetof(zvk_vst3_plugin, field)>,                 \
      iface_release<offsetof(zvk_vst3_plugin, field)>

// Engine text calls with engine_lock held; a set marks the ceiling stale.
// [any thread]
void plugin_engine_set(zvk_vst3_plugin *p, const char *key, const char *value);
int plugin_engine_get(zvk_vst3_plugin *p, const char *key, char *buf, int size);

// The output ceiling is read from the Engine again at the next process. [any thread]
inline void plugin_mark_ceiling_stale(zvk_vst3_plugin *p) { __atomic_store_n(&p->ceiling_stale, 1, __ATOMIC_RELEASE); }

// Tables of the five interfaces (vst3_processor.cpp, vst3_controller.cpp).
extern const vst3_component_vtbl plugin_component_vtbl;
extern const vst3_audio_processor_vtbl plugin_processor_vtbl;
extern const vst3_edit_controller_vtbl plugin_controller_vtbl;
extern const vst3_midi_mapping_vtbl plugin_midi_mapping_vtbl;
extern const vst3_process_context_requirements_vtbl plugin_context_req_vtbl;

// IComponent operations implemented outside the processor (vst3_state.cpp).
vst3_result VST3_CALL component_set_state(void *self, vst3_bstream *stream);
vst3_result VST3_CALL component_get_state(void *self, vst3_bstream *stream);

inline bool vst3_is_midi_proxy(uint32_t id) {
  return id >= (uint32_t)PARAM_ID_MIDI_BASE && id < (uint32_t)PARAM_ID_MIDI_BASE + MIDI_PROXY_COUNT;
}

// Parameter flow (vst3_param_flow.cpp). [audio-thread]
// Sends row's Engine text for normalised x; a momentary row starts its press.
void processor_set_param(zvk_vst3_plugin *p, int row, double x);
// Marks row for the next change report.
void processor_mark_dirty(zvk_vst3_plugin *p, int row);
// Applies the host's input parameter changes (rows, Bypass, Program, proxies).
void processor_apply_changes(zvk_vst3_plugin *p, vst3_parameter_changes *changes);
// Applies the edits the controller queued since the last call.
void processor_apply_edit_queue(zvk_vst3_plugin *p);
// Counts momentary presses down by one engine block and releases them.
void processor_momentary_countdown(zvk_vst3_plugin *p);
// After a call of `frames` host frames: polls the display revision (the
// editor face's revision follows it) and the host hook and reports every
// moved row into out (null: nothing reported).
void processor_report_changes(zvk_vst3_plugin *p, int frames, vst3_parameter_changes *out);

// MIDI (vst3_midi.cpp). [audio-thread]
// Queues a message by sample offset; dropped when the queue is full.
void midi_queue_insert(zvk_vst3_plugin *p, int32_t offset, uint8_t b0, uint8_t b1, uint8_t b2);
// Queues the message a MIDI proxy parameter change stands for.
void midi_queue_proxy(zvk_vst3_plugin *p, uint32_t id, int32_t offset, double value);
// Queues the host's note and pressure events.
void midi_queue_events(zvk_vst3_plugin *p, vst3_event_list *events);
// A controller that drives a parameter is applied; any other message goes to the Engine.
void midi_dispatch(zvk_vst3_plugin *p, const midi_message &m);

// Conversion chain for the present sample_rate, made anew; on failure nothing
// is held and process keeps refusing. [main-thread]
bool processor_reallocate_buffers(zvk_vst3_plugin *p);

// Controller (vst3_controller.cpp). [any thread]
double controller_read_param(zvk_vst3_plugin *p, int row);
int controller_param_display(zvk_vst3_plugin *p, uint32_t id, double x, char *buf, int size);
// The controller as the editor sees it (vst3_editor_face.cpp). [any thread]
editor_plugin vst3_editor_face(zvk_vst3_plugin *p);
// Something the editor reads may have moved: adds 1 to view_revision. [any thread]
inline void plugin_view_changed(zvk_vst3_plugin *p) { __atomic_add_fetch(&p->view_revision, 1, __ATOMIC_RELEASE); }

// UTF-16 <-> ASCII texts: at most 127 characters, characters of 128 and up
// become '?'. [any thread]
void vst3_text_to_utf16(vst3_char16 *dst, const char *src);
void vst3_text_from_utf16(char *dst, int size, const vst3_char16 *src);
