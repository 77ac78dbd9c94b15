// The host side of VST3 for the in-project hosts (tests, fuzzers, benchmarks
// and tools): host objects (parameter changes, event list, stream, component
// handler) made with the same hand-made tables the module uses, and a loader
// that opens a module like a host (platform/module_loader.h) and drives it
// only through the VST3 tables.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst3/vst3_interfaces.h"
#include "platform/module_loader.h"

namespace vst3_host {

// --- FUnknown for host objects that are not reference counted ------------------
inline vst3_result VST3_CALL no_query(void *, const char *, void **obj) {
  // Clears the out pointer and reports no interface for every identifier, so a caller never keeps
  // a stale pointer from a failed query.
  if (obj) *obj = nullptr;
  return VST3_NO_INTERFACE;
}
// Serves as both add_ref and release: the count always reads 1, and nothing is ever freed through
// it, because these objects live in ordinary C++ scope.
inline uint32_t VST3_CALL fixed_ref(void *) { return 1; }

// --- IParamValueQueue / IParameterChanges ----------------------------------------
struct param_queue {
  // The table pointer must stay the first member: the plug-in receives this object cast to
  // vst3_param_value_queue and reads the table at offset 0.
  const vst3_param_value_queue_vtbl *vtbl;
  vst3_param_id id;
  // Pairs of (sample offset, value) in the order they were added; queue_add appends without
  // sorting or merging.
  std::vector<std::pair<int32_t, double>> points;
  // When set, queue_get fails for every index, so a test can see how the plug-in copes with
  // unreadable points.
  bool fail_reads = false;
};

inline vst3_param_id VST3_CALL queue_id(void *self) { return ((param_queue *)self)->id; }
inline int32_t VST3_CALL queue_count(void *self) { return (int32_t)((param_queue *)self)->points.size(); }
inline vst3_result VST3_CALL queue_get(void *self, int32_t i, int32_t *offset, double *value) {
  param_queue *q = (param_queue *)self;
  // On failure the out values are left untouched.
  if (q->fail_reads || i < 0 || i >= (int32_t)q->points.size()) return VST3_RESULT_FALSE;
  *offset = q->points[(size_t)i].first;
  *value = q->points[(size_t)i].second;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL queue_add(void *self, int32_t offset, double value, int32_t *index) {
  param_queue *q = (param_queue *)self;
  q->points.emplace_back(offset, value);
  // The index is the new last slot: after two points, a third gets index 2.
  if (index) *index = (int32_t)q->points.size() - 1;
  return VST3_RESULT_OK;
}
inline const vst3_param_value_queue_vtbl queue_vtbl = {no_query, fixed_ref, fixed_ref, queue_id,
                                                       queue_count, queue_get, queue_add};

// Owns its queues through new and delete, so copying is deleted; two copies would delete the same
// queues twice.
struct param_changes {
  const vst3_parameter_changes_vtbl *vtbl;
  std::vector<param_queue *> queues;
  param_changes();
  ~param_changes() { clear(); }
  param_changes(const param_changes &) = delete;
  param_changes &operator=(const param_changes &) = delete;
  void clear() {
    for (param_queue *q : queues) delete q;
    queues.clear();
  }
  // Linear search, with a new empty queue created on first use, so each id has at most one queue.
  param_queue *queue_for(vst3_param_id id) {
    for (param_queue *q : queues)
      if (q->id == id) return q;
    queues.push_back(new param_queue{&queue_vtbl, id, {}, false});
    return queues.back();
  }
  void add(vst3_param_id id, double value, int32_t offset = 0) { queue_for(id)->points.emplace_back(offset, value); }
  // Last value reported for id, or -1 when absent.
  double last(vst3_param_id id) const {
    // Only queues holding points count, so an id with an empty queue also yields -1.
    for (param_queue *q : queues)
      if (q->id == id && !q->points.empty()) return q->points.back().second;
    return -1.0;
  }
  // True even for a queue with no points, such as one the plug-in opened through changes_add and
  // never filled.
  bool has(vst3_param_id id) const {
    for (param_queue *q : queues)
      if (q->id == id) return true;
    return false;
  }
  int count() const { return (int)queues.size(); }
};

inline int32_t VST3_CALL changes_count(void *self) { return (int32_t)((param_changes *)self)->queues.size(); }
inline vst3_param_value_queue *VST3_CALL changes_get(void *self, int32_t i) {
  param_changes *c = (param_changes *)self;
  if (i < 0 || i >= (int32_t)c->queues.size()) return nullptr;
  return (vst3_param_value_queue *)c->queues[(size_t)i];
}
// Reuses the existing queue for an id. With queues for ids 5 and 7, adding 7 returns the second
// queue, sets index 1, and creates nothing.
inline vst3_param_value_queue *VST3_CALL changes_add(void *self, const vst3_param_id *id, int32_t *index) {
  param_changes *c = (param_changes *)self;
  param_queue *q = c->queue_for(*id);
  for (size_t i = 0; i < c->queues.size(); ++i)
    if (c->queues[i] == q && index) *index = (int32_t)i;
  return (vst3_param_value_queue *)q;
}
// Entry order must match the table struct: the three FUnknown slots, then the interface's own
// methods.
inline const vst3_parameter_changes_vtbl changes_vtbl = {no_query, fixed_ref, fixed_ref, changes_count,
                                                         changes_get, changes_add};
// Defined after the table because the table refers to functions that are declared after the
// struct.
inline param_changes::param_changes() : vtbl(&changes_vtbl) {}

// --- IEventList -------------------------------------------------------------------
struct event_list {
  const vst3_event_list_vtbl *vtbl;
  std::vector<vst3_event> events;
  event_list();
  void note_on(int offset, int channel, int pitch, float velocity) {
    // Zero-initialised, so every field not set below, such as note id, length and tuning, stays 0.
    vst3_event e{};
    e.sample_offset = offset;
    e.type = VST3_EVENT_NOTE_ON;
    e.note_on.channel = (int16_t)channel;
    e.note_on.pitch = (int16_t)pitch;
    e.note_on.velocity = velocity;
    events.push_back(e);
  }
  void add(const vst3_event &e) { events.push_back(e); }
};
inline int32_t VST3_CALL events_count(void *self) { return (int32_t)((event_list *)self)->events.size(); }
inline vst3_result VST3_CALL events_get(void *self, int32_t i, vst3_event *e) {
  event_list *l = (event_list *)self;
  if (i < 0 || i >= (int32_t)l->events.size()) return VST3_INVALID_ARGUMENT;
  *e = l->events[(size_t)i];
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL events_add(void *self, vst3_event *e) {
  ((event_list *)self)->events.push_back(*e);
  return VST3_RESULT_OK;
}
inline const vst3_event_list_vtbl events_vtbl = {no_query, fixed_ref, fixed_ref, events_count, events_get,
                                                 events_add};
inline event_list::event_list() : vtbl(&events_vtbl) {}

// --- IBStream -----------------------------------------------------------------------
struct stream {
  const vst3_bstream_vtbl *vtbl;
  std::string data;
  size_t read_pos = 0;
  // Lowering this forces the plug-in to loop over partial reads. For example, with max_read 1 each
  // call yields at most one byte.
  int32_t max_read = 0x7FFFFFFF;     // bytes handed out per read call
  // The whole request is checked against this limit before anything is appended.
  size_t fail_write_after = SIZE_MAX;  // writes beyond this many bytes fail
  // When set, each write stores and reports one byte fewer than asked, so a zero-byte write still
  // stores nothing.
  bool short_writes = false;           // report one byte less than asked
  // A running total of bytes handed out; unlike read_pos, seeking does not change it.
  size_t bytes_read = 0;
  stream();
  explicit stream(std::string d) : stream() { data = std::move(d); }
};
// A negative n reads nothing. Otherwise the count is clamped to what is left and to max_read. With
// 10 bytes, read_pos 8, n 5 and max_read 1, one byte is taken. At the end of the data it still
// returns OK, with 0 in got.
inline vst3_result VST3_CALL stream_read(void *self, void *buffer, int32_t n, int32_t *got) {
  stream *s = (stream *)self;
  size_t left = s->data.size() - s->read_pos;
  size_t take = (size_t)(n < 0 ? 0 : n);
  if (take > left) take = left;
  if (take > (size_t)s->max_read) take = (size_t)s->max_read;
  std::memcpy(buffer, s->data.data() + s->read_pos, take);
  s->read_pos += take;
  s->bytes_read += take;
  if (got) *got = (int32_t)take;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL stream_write(void *self, void *buffer, int32_t n, int32_t *written) {
  stream *s = (stream *)self;
  // With 10 bytes stored and fail_write_after 12, a 4-byte write makes 14, which exceeds 12, so it
  // fails and nothing is appended.
  if (s->data.size() + (size_t)n > s->fail_write_after) return VST3_RESULT_FALSE;
  int32_t put = s->short_writes && n > 0 ? n - 1 : n;
  // Writes always append at the end of data, wherever the read position stands.
  s->data.append((const char *)buffer, (size_t)put);
  if (written) *written = put;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL stream_seek(void *self, int64_t pos, int32_t mode, int64_t *result) {
  stream *s = (stream *)self;
  // Any mode other than current or end counts from the start. Seeking moves only the read
  // position.
  int64_t base = mode == VST3_SEEK_CUR ? (int64_t)s->read_pos : mode == VST3_SEEK_END ? (int64_t)s->data.size() : 0;
  int64_t to = base + pos;
  // The target must lie in [0, size]; seeking exactly to the end is allowed.
  if (to < 0 || to > (int64_t)s->data.size()) return VST3_INVALID_ARGUMENT;
  s->read_pos = (size_t)to;
  if (result) *result = to;
  return VST3_RESULT_OK;
}
inline vst3_result VST3_CALL stream_tell(void *self, int64_t *pos) {
  // Reports the read position, not the length written.
  if (pos) *pos = (int64_t)((stream *)self)->read_pos;
  return VST3_RESULT_OK;
}
inline const vst3_bstream_vtbl stream_vtbl = {no_query, fixed_ref, fixed_ref, stream_read,
                                              stream_write, stream_seek, stream_tell};
inline stream::stream() : vtbl(&stream_vtbl) {}

// --- IComponentHandler with a counted reference ------------------------------------
struct component_handler {
  const vst3_component_handler_vtbl *vtbl;
  // Starts at 1 for the host's own reference. Separate add_ref and release tallies let a test
  // check that the plug-in balances them.
  int refs = 1;
  int add_refs = 0, releases = 0;
  component_handler();
};
inline uint32_t VST3_CALL handler_add_ref(void *self) {
  component_handler *h = (component_handler *)self;
  ++h->add_refs;
  return (uint32_t)++h->refs;
}
inline uint32_t VST3_CALL handler_release(void *self) {
  component_handler *h = (component_handler *)self;
  ++h->releases;
  // Never frees the handler; the count may drop to 0 or below, and the test sees that.
  return (uint32_t)--h->refs;
}
// Fills both the begin-edit and end-edit slots of the table, which both take only a parameter id.
inline vst3_result VST3_CALL handler_edit(void *, vst3_param_id) { return VST3_RESULT_OK; }
inline vst3_result VST3_CALL handler_perform(void *, vst3_param_id, double) { return VST3_RESULT_OK; }
inline vst3_result VST3_CALL handler_restart(void *, int32_t) { return VST3_RESULT_OK; }
inline const vst3_component_handler_vtbl handler_vtbl = {no_query,    handler_add_ref, handler_release,
                                                         handler_edit, handler_perform, handler_edit,
                                                         handler_restart};
inline component_handler::component_handler() : vtbl(&handler_vtbl) {}

// --- the module -----------------------------------------------------------------------
struct module {
  // Stays null when the module cannot be opened, and factory stays null whenever loading or entry
  // fails, so callers must check factory before using it.
  void *handle = nullptr;
  vst3_plugin_factory *factory = nullptr;
  vst3_plugin_factory *(*get_factory)(void) = nullptr;
  bool (*exit)(void) = nullptr;

  explicit module(const char *path, bool unloadable = false) {
    handle = module_loader::open(path, unloadable);
    if (!handle) return;
    get_factory = (vst3_plugin_factory * (*)(void)) module_loader::symbol(handle, "GetPluginFactory");
#if defined(_WIN32)
    bool (*entry)(void) = (bool (*)(void))module_loader::symbol(handle, "InitDll");
    exit = (bool (*)(void))module_loader::symbol(handle, "ExitDll");
    // The Windows entry takes no arguments; the other platforms pass the module handle to
    // ModuleEntry.
    bool entered = entry && entry();
#else
    bool (*entry)(void *) = (bool (*)(void *))module_loader::symbol(handle, "ModuleEntry");
    exit = (bool (*)(void))module_loader::symbol(handle, "ModuleExit");
    bool entered = entry && entry(handle);
#endif
    // The factory is fetched only after a successful entry call.
    if (entered && get_factory) factory = get_factory();
  }
  ~module() {
    // Runs exit before unloading, so the module's code is still mapped when it is called.
    if (exit) exit();
    if (handle) module_loader::close(handle);
  }
  module(const module &) = delete;
  module &operator=(const module &) = delete;

  // Takes the id of the factory's first class; it needs a non-null factory, and the result of
  // get_class_info is not checked.
  std::vector<uint8_t> class_id() const {
    vst3_class_info info{};
    factory->vtbl->get_class_info(factory, 0, &info);
    return std::vector<uint8_t>(info.cid, info.cid + 16);
  }
};

// One plug-in instance with all its interfaces, released on destruction.
struct instance {
  vst3_component *comp = nullptr;
  vst3_audio_processor *proc = nullptr;
  vst3_edit_controller *ctrl = nullptr;
  vst3_midi_mapping *midi = nullptr;

  // If creation fails, comp stays null and the destructor does nothing. The processor, controller
  // and MIDI-mapping interfaces are all queried from the one component object, and both parts are
  // initialised with a null context.
  explicit instance(module &m) {
    std::vector<uint8_t> cid = m.class_id();
    void *obj = nullptr;
    if (m.factory->vtbl->create_instance(m.factory, (const char *)cid.data(), vst3_iid_ptr(VST3_IID_COMPONENT),
                                         &obj) != VST3_RESULT_OK)
      return;
    comp = (vst3_component *)obj;
    comp->vtbl->query_interface(comp, vst3_iid_ptr(VST3_IID_AUDIO_PROCESSOR), (void **)&proc);
    comp->vtbl->query_interface(comp, vst3_iid_ptr(VST3_IID_EDIT_CONTROLLER), (void **)&ctrl);
    comp->vtbl->query_interface(comp, vst3_iid_ptr(VST3_IID_MIDI_MAPPING), (void **)&midi);
    comp->vtbl->initialize(comp, nullptr);
    ctrl->vtbl->initialize(ctrl, nullptr);
  }
  // Terminates the controller before the component, then releases every interface reference, with
  // the component last.
  ~instance() {
    if (!comp) return;
    ctrl->vtbl->terminate(ctrl);
    comp->vtbl->terminate(comp);
    midi->vtbl->release(midi);
    ctrl->vtbl->release(ctrl);
    proc->vtbl->release(proc);
    comp->vtbl->release(comp);
  }
  instance(const instance &) = delete;
  instance &operator=(const instance &) = delete;

  vst3_result setup(double rate, int max_block = 4096, int32_t sample_size = VST3_SAMPLE_32) {
    // Always sets up realtime mode; by default the block is 4096 frames of 32-bit samples.
    vst3_process_setup s{VST3_MODE_REALTIME, sample_size, max_block, rate};
    return proc->vtbl->setup_processing(proc, &s);
  }
  vst3_result activate(bool on) { return comp->vtbl->set_active(comp, on ? 1 : 0); }
  vst3_result processing(bool on) { return proc->vtbl->set_processing(proc, on ? 1 : 0); }
  int latency() { return (int)proc->vtbl->get_latency_samples(proc); }
  double get(vst3_param_id id) { return ctrl->vtbl->get_param_normalized(ctrl, id); }
  std::string text(vst3_param_id id, double value) {
    vst3_char16 s[128];
    // Zeroing guarantees a terminator even if the plug-in fills the whole buffer.
    std::memset(s, 0, sizeof s);
    if (ctrl->vtbl->get_param_string_by_value(ctrl, id, value, s) != VST3_RESULT_OK) return "<error>";
    std::string out;
    // Each UTF-16 unit is narrowed to a char, so only ASCII text comes back unchanged.
    for (int i = 0; i < 128 && s[i]; ++i) out += (char)s[i];
    return out;
  }
  std::string state() {
    stream s;
    // The result of get_state is not checked: whatever bytes were written are returned, possibly
    // none.
    comp->vtbl->get_state(comp, (vst3_bstream *)&s);
    return s.data;
  }
  vst3_result load(const std::string &chunk) {
    // A fresh stream starts reading at position 0 of the chunk.
    stream s(chunk);
    return comp->vtbl->set_state(comp, (vst3_bstream *)&s);
  }
};

// One process call. Buffers are given per channel; null vectors mean "no bus".
struct block {
  // Kept as members so the channel pointer arrays stay valid while process runs.
  std::vector<float *> in_ch, out_ch;
  vst3_audio_bus_buffers in_bus{}, out_bus{};
  vst3_process_data data{};
  param_changes in_changes, out_changes;
  event_list events;
  bool with_out_changes = true;

  // Stereo only: a null left pointer means that side has no bus at all, and the right pointer is
  // not checked separately.
  vst3_result run(instance &inst, float *in_l, float *in_r, float *out_l, float *out_r, int frames) {
    in_ch = {in_l, in_r};
    out_ch = {out_l, out_r};
    in_bus.num_channels = in_l ? 2 : 0;
    in_bus.channel_buffers32 = in_l ? in_ch.data() : nullptr;
    out_bus.num_channels = out_l ? 2 : 0;
    out_bus.channel_buffers32 = out_l ? out_ch.data() : nullptr;
    // Every silence bit is set before each call, so a test can see which ones the plug-in clears.
    out_bus.silence_flags = ~0ull;
    data.process_mode = VST3_MODE_REALTIME;
    data.symbolic_sample_size = VST3_SAMPLE_32;
    data.num_samples = frames;
    data.num_inputs = in_l ? 1 : 0;
    data.num_outputs = out_l ? 1 : 0;
    data.inputs = in_l ? &in_bus : nullptr;
    data.outputs = out_l ? &out_bus : nullptr;
    // Input changes and events persist from one run to the next until the caller clears them.
    data.input_parameter_changes = (vst3_parameter_changes *)&in_changes;
    // Turning this off passes null, to test a plug-in that gets no output-changes object.
    data.output_parameter_changes = with_out_changes ? (vst3_parameter_changes *)&out_changes : nullptr;
    data.input_events = (vst3_event_list *)&events;
    return inst.proc->vtbl->process(inst.proc, &data);
  }
};

}  // namespace vst3_host
