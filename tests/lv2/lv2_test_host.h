// A small LV2 host on lilv for the plug-in's tests: loads the built bundle,
// maps URIDs, instantiates at any rate, connects every port to buffers of its
// own, runs blocks, queues MIDI into the atom input and calls the state
// interface with stores of its own (so the tests see the status codes). The
// UI as a host loads it: its binary found through lilv, embedded in a parent
// window the test gives, idle calls and its options and resize interfaces.
#pragma once
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lv2/lv2_ports.h"

namespace lv2_test {

struct urid_map {
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> names;
  LV2_URID_Map map{this, &urid_map::do_map};
  static LV2_URID do_map(LV2_URID_Map_Handle h, const char *uri) {
    urid_map *m = (urid_map *)h;
    auto it = m->ids.find(uri);
    if (it != m->ids.end()) return it->second;
    m->names.push_back(uri);
    return m->ids[uri] = (LV2_URID)m->names.size();
  }
  LV2_URID id(const char *uri) { return do_map(this, uri); }
};

// The world with the built bundle loaded, shared by every test.
struct world {
  LilvWorld *w = nullptr;
  const LilvPlugin *plugin = nullptr;
  world() {
    w = lilv_world_new();
    LilvNode *bundle = lilv_new_file_uri(w, nullptr, TANDOR_LV2_BUNDLE "/");
    lilv_world_load_bundle(w, bundle);
    lilv_node_free(bundle);
    LilvNode *uri = lilv_new_uri(w, TANDOR_LV2_URI);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), uri);
    lilv_node_free(uri);
  }
  ~world() { lilv_world_free(w); }
  static world &get() {
    static world the_world;
    return the_world;
  }
};

// One saved property of the state interface.
struct saved_property {
  std::vector<char> value;
  uint32_t type = 0, flags = 0;
};
using property_store = std::map<uint32_t, saved_property>;

struct instance {
  urid_map urids;
  LV2_Feature map_feature{LV2_URID__map, &urids.map};
  const LV2_Feature *features[2] = {&map_feature, nullptr};
  LilvInstance *inst = nullptr;
  double rate;
  std::vector<float> control;  // one value per port (control ports use theirs)
  std::vector<float> in_l, in_r, out_l, out_r;
  std::vector<uint8_t> midi_buffer;
  bool activated = false;

  explicit instance(double sample_rate, bool activate = true, const LV2_Feature *const *feats = nullptr)
      : rate(sample_rate), control(LV2_PORT_COUNT, 0.0f), midi_buffer(8192) {
    const LilvPlugin *p = world::get().plugin;
    if (!p) return;
    inst = lilv_plugin_instantiate(p, sample_rate, feats ? feats : features);
    if (!inst) return;
    // Defaults as the Turtle gives them.
    std::vector<float> defaults(LV2_PORT_COUNT, 0.0f);
    lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
    for (int i = 0; i < LV2_PORT_COUNT; ++i) {
      if (i == LV2_PORT_MIDI_IN || i <= LV2_PORT_OUT_R) continue;
      control[i] = defaults[i];
      lilv_instance_connect_port(inst, (uint32_t)i, &control[i]);
    }
    clear_midi();
    lilv_instance_connect_port(inst, LV2_PORT_MIDI_IN, midi_buffer.data());
    if (activate) {
      lilv_instance_activate(inst);
      activated = true;
    }
  }
  ~instance() {
    if (!inst) return;
    if (activated) lilv_instance_deactivate(inst);
    lilv_instance_free(inst);
  }
  instance(const instance &) = delete;
  instance &operator=(const instance &) = delete;

  float &port(const char *key) { return control[lv2_row_port(param_find(key))]; }
  // Sets a row's port to the port value of normalised x.
  void set(const char *key, double x) { port(key) = lv2_port_from_normalised(param_find(key), x); }
  int latency() const { return (int)control[LV2_PORT_LATENCY]; }

  void clear_midi() {
    LV2_Atom_Sequence *seq = (LV2_Atom_Sequence *)midi_buffer.data();
    seq->atom.type = urids.id(LV2_ATOM__Sequence);
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
  }
  // Appends a 3-byte MIDI event at frame `offset` (events in time order).
  void midi(int64_t offset, uint8_t b0, uint8_t b1, uint8_t b2) {
    uint8_t *base = midi_buffer.data();
    LV2_Atom_Sequence *seq = (LV2_Atom_Sequence *)base;
    size_t at = sizeof(LV2_Atom) + seq->atom.size;
    LV2_Atom_Event ev;
    ev.time.frames = offset;
    ev.body.type = urids.id(LV2_MIDI__MidiEvent);
    ev.body.size = 3;
    const uint8_t bytes[3] = {b0, b1, b2};
    std::memcpy(base + at, &ev, sizeof ev);
    std::memcpy(base + at + sizeof ev, bytes, sizeof bytes);
    seq->atom.size += (uint32_t)lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3);
  }

  // Runs `in` (left, right) through in blocks of `block` frames (0: one
  // call with no frames between every block) and returns the output.
  void run(const std::vector<float> &l, const std::vector<float> &r, std::vector<float> *ol,
           std::vector<float> *or_, int block) {
    size_t n = l.size();
    ol->assign(n, 0.0f);
    or_->assign(n, 0.0f);
    in_l = l;
    in_r = r;
    for (size_t pos = 0; pos < n;) {
      int len = block > 0 ? (int)std::min<size_t>((size_t)block, n - pos) : (int)(n - pos);
      lilv_instance_connect_port(inst, LV2_PORT_IN_L, in_l.data() + pos);
      lilv_instance_connect_port(inst, LV2_PORT_IN_R, in_r.data() + pos);
      lilv_instance_connect_port(inst, LV2_PORT_OUT_L, ol->data() + pos);
      lilv_instance_connect_port(inst, LV2_PORT_OUT_R, or_->data() + pos);
      lilv_instance_run(inst, (uint32_t)len);
      clear_midi();
      pos += (size_t)len;
    }
  }
  // One run of n frames of silence (n may be 0).
  void run_silence(int n) {
    std::vector<float> z((size_t)n), a, b;
    run(z, z, &a, &b, n);
    if (n == 0) {
      lilv_instance_connect_port(inst, LV2_PORT_IN_L, z.data());
      lilv_instance_connect_port(inst, LV2_PORT_IN_R, z.data());
      lilv_instance_run(inst, 0);
      clear_midi();
    }
  }

  const LV2_State_Interface *state() const {
    return (const LV2_State_Interface *)lilv_instance_get_extension_data(inst, LV2_STATE__interface);
  }
  static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void *value, size_t size, uint32_t type,
                                uint32_t flags) {
    saved_property &p = (*(property_store *)h)[key];
    p.value.assign((const char *)value, (const char *)value + size);
    p.type = type;
    p.flags = flags;
    return LV2_STATE_SUCCESS;
  }
  static const void *retrieve(LV2_State_Handle h, uint32_t key, size_t *size, uint32_t *type, uint32_t *flags) {
    property_store &s = *(property_store *)h;
    auto it = s.find(key);
    if (it == s.end()) return nullptr;
    *size = it->second.value.size();
    *type = it->second.type;
    *flags = it->second.flags;
    return it->second.value.data();
  }
  LV2_State_Status save(property_store *out) {
    out->clear();
    return state()->save(lilv_instance_get_handle(inst), store, out, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                         nullptr);
  }
  LV2_State_Status restore(property_store *in) {
    return state()->restore(lilv_instance_get_handle(inst), retrieve, in, LV2_STATE_IS_POD, nullptr);
  }
  // The Engine state string the plug-in saves ("" when saving fails).
  std::string engine_state() {
    property_store s;
    if (save(&s) != LV2_STATE_SUCCESS) return "";
    auto it = s.find(urids.id(TANDOR_LV2_STATE_KEY));
    return it == s.end() ? "" : std::string(it->second.value.data());
  }
  LV2_State_Status restore_text(const char *text, bool terminated = true) {
    property_store s;
    saved_property &p = s[urids.id(TANDOR_LV2_STATE_KEY)];
    p.value.assign(text, text + std::strlen(text) + (terminated ? 1 : 0));
    p.type = urids.id(LV2_ATOM__String);
    return restore(&s);
  }
};

// An option value as a host passes it: the type's URI and the bytes.
struct option_value {
  const char *type;
  std::vector<uint8_t> bytes;
  template <class T>
  static option_value of(const char *type, T v) {
    option_value o{type, std::vector<uint8_t>(sizeof v)};
    std::memcpy(o.bytes.data(), &v, sizeof v);
    return o;
  }
};

// The plug-in's UI in a parent window of the test's: urid:map, ui:resize
// (which records what the UI asks for), ui:scaleFactor among the options
// when one is given, and a write function that counts.
struct ui_instance {
  urid_map urids;
  std::vector<std::pair<int, int>> resize_requests;
  int writes = 0;
  LV2UI_Resize host_resize{this, record_resize};
  std::vector<uint8_t> scale_bytes;
  std::vector<LV2_Options_Option> options;
  void *module = nullptr;
  const LV2UI_Descriptor *desc = nullptr;
  LV2UI_Handle handle = nullptr;
  LV2UI_Widget widget = nullptr;

  ui_instance(unsigned long parent, const option_value *scale) {
    const LilvPlugin *p = world::get().plugin;
    if (!p) return;
    LilvUIs *uis = lilv_plugin_get_uis(p);
    const LilvUI *ui = uis ? lilv_uis_get(uis, lilv_uis_begin(uis)) : nullptr;
    char *bundle = ui ? lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr) : nullptr;
    char *binary = ui ? lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr) : nullptr;
    module = binary ? dlopen(binary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto entry = module ? (const LV2UI_Descriptor *(*)(uint32_t))dlsym(module, "lv2ui_descriptor") : nullptr;
    desc = entry ? entry(0) : nullptr;
    if (scale) {
      scale_bytes = scale->bytes;
      options.push_back({LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_UI__scaleFactor), (uint32_t)scale_bytes.size(),
                         urids.id(scale->type), scale_bytes.data()});
    }
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    const LV2_Feature parent_feature = {LV2_UI__parent, (void *)parent};
    const LV2_Feature map_feature = {LV2_URID__map, &urids.map};
    const LV2_Feature options_feature = {LV2_OPTIONS__options, options.data()};
    const LV2_Feature resize_feature = {LV2_UI__resize, &host_resize};
    const LV2_Feature *features[] = {&parent_feature, &map_feature, &options_feature, &resize_feature, nullptr};
    if (desc) handle = desc->instantiate(desc, TANDOR_LV2_URI, bundle, write, this, &widget, features);
    lilv_free(binary);
    lilv_free(bundle);
    lilv_uis_free(uis);
  }
  ~ui_instance() {
    if (handle) desc->cleanup(handle);
    // The module stays loaded (it is linked -z nodelete).
    if (module) dlclose(module);
  }
  ui_instance(const ui_instance &) = delete;
  ui_instance &operator=(const ui_instance &) = delete;

  static int record_resize(LV2UI_Feature_Handle h, int w, int height) {
    ((ui_instance *)h)->resize_requests.push_back({w, height});
    return 0;
  }
  static void write(LV2UI_Controller c, uint32_t, uint32_t, uint32_t, const void *) { ++((ui_instance *)c)->writes; }

  template <class T>
  const T *extension(const char *uri) const {
    return desc && desc->extension_data ? (const T *)desc->extension_data(uri) : nullptr;
  }
  void idle() { extension<LV2UI_Idle_Interface>(LV2_UI__idleInterface)->idle(handle); }
  // Every control port's value of `plugin`, as a host passes them on.
  void port_values(const instance &plugin) {
    for (int port = LV2_PORT_FIRST_ROW; port < LV2_PORT_COUNT; ++port)
      desc->port_event(handle, (uint32_t)port, sizeof(float), 0, &plugin.control[(size_t)port]);
  }
  // The options interface's set of ui:scaleFactor (in `context`): its status.
  uint32_t set_scale(const option_value &v, LV2_Options_Context context = LV2_OPTIONS_INSTANCE) {
    const LV2_Options_Option o[2] = {
        {context, 0, urids.id(LV2_UI__scaleFactor), (uint32_t)v.bytes.size(), urids.id(v.type), v.bytes.data()},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    return extension<LV2_Options_Interface>(LV2_OPTIONS__interface)->set(handle, o);
  }
  // The options interface's get of `key`: its status and the option.
  uint32_t get(const char *key, LV2_Options_Option *out) {
    LV2_Options_Option o[2] = {{LV2_OPTIONS_INSTANCE, 0, urids.id(key), 0, 0, nullptr},
                               {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    uint32_t status = extension<LV2_Options_Interface>(LV2_OPTIONS__interface)->get(handle, o);
    *out = o[0];
    return status;
  }
  // The host resizes the UI through the UI's LV2UI_Resize.
  int resize(int w, int h) { return extension<LV2UI_Resize>(LV2_UI__resize)->ui_resize(handle, w, h); }
};

}  // namespace lv2_test
