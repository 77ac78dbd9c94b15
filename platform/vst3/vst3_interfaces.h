// VST3 interfaces as plain tables of operations, in the published slot order,
// and their identifiers.
//
// Contract
// - An interface pointer points to a record whose first word is its table
//   (struct X { const X_vtbl *vtbl; }). Every operation receives that
//   interface pointer as `self`; out-references of the published API are
//   pointers here.
// - Every table starts with the three FUnknown slots.
// - Identifiers are built from the published words with vst3_make_iid, in the
//   byte order of the platform (see vst3_types.h).
#pragma once
#include <cstring>

#include "platform/vst3/vst3_types.h"

// Expands to the three FUnknown slots with no trailing semicolon, so each table writes it as a
// statement. Because every table begins with it, any interface pointer can be called through
// vst3_funknown for query_interface, add_ref and release at the same offsets. On success
// query_interface writes the found interface pointer through obj.
#define VST3_FUNKNOWN_SLOTS                                                       \
  vst3_result(VST3_CALL *query_interface)(void *self, const char *iid, void **obj); \
  uint32_t(VST3_CALL *add_ref)(void *self);                                       \
  uint32_t(VST3_CALL *release)(void *self)

// Identifiers.
constexpr vst3_iid VST3_IID_FUNKNOWN = vst3_make_iid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// Each identifier is a constexpr value, so its 16 bytes are fixed at compile time for the layout
// that VST3_COM_LAYOUT selects. Bytes received from another module match these values only when
// both sides use the same layout.
constexpr vst3_iid VST3_IID_PLUGIN_FACTORY = vst3_make_iid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr vst3_iid VST3_IID_PLUGIN_FACTORY2 = vst3_make_iid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr vst3_iid VST3_IID_PLUGIN_FACTORY3 = vst3_make_iid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr vst3_iid VST3_IID_PLUGIN_BASE = vst3_make_iid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr vst3_iid VST3_IID_COMPONENT = vst3_make_iid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr vst3_iid VST3_IID_AUDIO_PROCESSOR = vst3_make_iid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr vst3_iid VST3_IID_EDIT_CONTROLLER = vst3_make_iid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr vst3_iid VST3_IID_MIDI_MAPPING = vst3_make_iid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
constexpr vst3_iid VST3_IID_PROCESS_CONTEXT_REQUIREMENTS =
    vst3_make_iid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
constexpr vst3_iid VST3_IID_CONNECTION_POINT = vst3_make_iid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr vst3_iid VST3_IID_UNIT_INFO = vst3_make_iid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr vst3_iid VST3_IID_COMPONENT_HANDLER = vst3_make_iid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
constexpr vst3_iid VST3_IID_COMPONENT_HANDLER3 = vst3_make_iid(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);
constexpr vst3_iid VST3_IID_CONTEXT_MENU = vst3_make_iid(0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D);
constexpr vst3_iid VST3_IID_CONTEXT_MENU_TARGET = vst3_make_iid(0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D);
constexpr vst3_iid VST3_IID_BSTREAM = vst3_make_iid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr vst3_iid VST3_IID_PARAMETER_CHANGES = vst3_make_iid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
constexpr vst3_iid VST3_IID_PARAM_VALUE_QUEUE = vst3_make_iid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
constexpr vst3_iid VST3_IID_EVENT_LIST = vst3_make_iid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
constexpr vst3_iid VST3_IID_PLUG_VIEW = vst3_make_iid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
constexpr vst3_iid VST3_IID_PLUG_FRAME = vst3_make_iid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
constexpr vst3_iid VST3_IID_RUN_LOOP = vst3_make_iid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
constexpr vst3_iid VST3_IID_EVENT_HANDLER = vst3_make_iid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
constexpr vst3_iid VST3_IID_TIMER_HANDLER = vst3_make_iid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
constexpr vst3_iid VST3_IID_PLUG_VIEW_CONTENT_SCALE = vst3_make_iid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

// Returns false for a null iid instead of reading through it. Otherwise it compares exactly 16
// bytes, so a non-null iid must point to at least 16 readable bytes, and any single differing byte
// gives false.
inline bool vst3_iid_equal(const char *iid, const vst3_iid &want) {
  return iid && std::memcmp(iid, want.b, 16) == 0;
}
// Exposes the identifier's bytes in the const char * form that query_interface and create_instance
// take. The pointer lives as long as iid does: for the constexpr globals above that is the whole
// program, but for a temporary it dangles after the full expression.
inline const char *vst3_iid_ptr(const vst3_iid &iid) { return (const char *)iid.b; }

// Interfaces are declared first so that tables can name each other.
struct vst3_funknown;
// Forward declarations let a table take or return pointers to interfaces declared later in this
// file. For example, vst3_component_vtbl takes a vst3_bstream * and vst3_edit_controller_vtbl
// returns a vst3_plug_view *.
struct vst3_plugin_factory;
struct vst3_component;
struct vst3_audio_processor;
struct vst3_edit_controller;
struct vst3_midi_mapping;
struct vst3_process_context_requirements;
struct vst3_component_handler;
struct vst3_bstream;
struct vst3_parameter_changes;
struct vst3_param_value_queue;
struct vst3_event_list;
struct vst3_plug_view;
struct vst3_plug_frame;

struct vst3_funknown_vtbl {
  VST3_FUNKNOWN_SLOTS;
};
// Generic view of any interface record, valid because every table starts with VST3_FUNKNOWN_SLOTS.
struct vst3_funknown {
  const vst3_funknown_vtbl *vtbl;
};

// IPluginFactory and IPluginFactory2 (one table: the second extends the first).
struct vst3_plugin_factory_vtbl {
  VST3_FUNKNOWN_SLOTS;
  vst3_result(VST3_CALL *get_factory_info)(void *self, vst3_factory_info *info);
  int32_t(VST3_CALL *count_classes)(void *self);
  vst3_result(VST3_CALL *get_class_info)(void *self, int32_t index, vst3_class_info *info);
  // cid and iid each point to 16 identifier bytes. On success *obj receives an interface pointer
  // of the kind that iid names.
  vst3_result(VST3_CALL *create_instance)(void *self, const char *cid, const char *iid, void **obj);
  // Appended after the four IPluginFactory operations, so a plain factory's table ends before this
  // slot. Read it only after query_interface succeeds with VST3_IID_PLUGIN_FACTORY2.
  vst3_result(VST3_CALL *get_class_info2)(void *self, int32_t index, vst3_class_info2 *info);
};
struct vst3_plugin_factory {
  const vst3_plugin_factory_vtbl *vtbl;
};

// IComponent (IPluginBase slots first).
struct vst3_component_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // initialize and terminate sit directly after the FUnknown slots, in IPluginBase order. Moving
  // or inserting any slot shifts every later offset, and the other module would then call the
  // wrong function.
  vst3_result(VST3_CALL *initialize)(void *self, vst3_funknown *context);
  vst3_result(VST3_CALL *terminate)(void *self);
  // Writes a 16-byte class identifier into class_id, so the caller's buffer must hold at least 16
  // bytes.
  vst3_result(VST3_CALL *get_controller_class_id)(void *self, char *class_id);
  vst3_result(VST3_CALL *set_io_mode)(void *self, int32_t mode);
  // type takes VST3_MEDIA_* and dir takes VST3_DIR_* from vst3_types.h. The same pair selects the
  // bus list in get_bus_info and activate_bus.
  int32_t(VST3_CALL *get_bus_count)(void *self, int32_t type, int32_t dir);
  vst3_result(VST3_CALL *get_bus_info)(void *self, int32_t type, int32_t dir, int32_t index, vst3_bus_info *bus);
  vst3_result(VST3_CALL *get_routing_info)(void *self, vst3_routing_info *in, vst3_routing_info *out);
  vst3_result(VST3_CALL *activate_bus)(void *self, int32_t type, int32_t dir, int32_t index, vst3_bool state);
  vst3_result(VST3_CALL *set_active)(void *self, vst3_bool state);
  vst3_result(VST3_CALL *set_state)(void *self, vst3_bstream *state);
  vst3_result(VST3_CALL *get_state)(void *self, vst3_bstream *state);
};
struct vst3_component {
  const vst3_component_vtbl *vtbl;
};

// IAudioProcessor.
struct vst3_audio_processor_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // inputs holds num_ins arrangements and outputs holds num_outs, one per bus, with values such as
  // VST3_SPEAKER_STEREO.
  vst3_result(VST3_CALL *set_bus_arrangements)(void *self, vst3_speaker_arrangement *inputs, int32_t num_ins,
                                               vst3_speaker_arrangement *outputs, int32_t num_outs);
  vst3_result(VST3_CALL *get_bus_arrangement)(void *self, int32_t dir, int32_t index, vst3_speaker_arrangement *arr);
  // symbolic_sample_size is VST3_SAMPLE_32 or VST3_SAMPLE_64. A result of VST3_RESULT_OK means the
  // processor accepts that size.
  vst3_result(VST3_CALL *can_process_sample_size)(void *self, int32_t symbolic_sample_size);
  uint32_t(VST3_CALL *get_latency_samples)(void *self);
  vst3_result(VST3_CALL *setup_processing)(void *self, vst3_process_setup *setup);
  vst3_result(VST3_CALL *set_processing)(void *self, vst3_bool state);
  vst3_result(VST3_CALL *process)(void *self, vst3_process_data *data);
  // May return VST3_INFINITE_TAIL rather than a sample count.
  uint32_t(VST3_CALL *get_tail_samples)(void *self);
};
struct vst3_audio_processor {
  const vst3_audio_processor_vtbl *vtbl;
};

// IEditController (IPluginBase slots first).
struct vst3_edit_controller_vtbl {
  VST3_FUNKNOWN_SLOTS;
  vst3_result(VST3_CALL *initialize)(void *self, vst3_funknown *context);
  vst3_result(VST3_CALL *terminate)(void *self);
  // Takes a stream carrying the component's state, as produced by vst3_component's get_state, so
  // the controller can mirror it.
  vst3_result(VST3_CALL *set_component_state)(void *self, vst3_bstream *state);
  vst3_result(VST3_CALL *set_state)(void *self, vst3_bstream *state);
  vst3_result(VST3_CALL *get_state)(void *self, vst3_bstream *state);
  int32_t(VST3_CALL *get_parameter_count)(void *self);
  vst3_result(VST3_CALL *get_parameter_info)(void *self, int32_t index, vst3_parameter_info *info);
  // string is a vst3_string128 buffer of 128 UTF-16 units that the controller fills.
  vst3_result(VST3_CALL *get_param_string_by_value)(void *self, vst3_param_id id, vst3_param_value value,
                                                    vst3_char16 *string);
  vst3_result(VST3_CALL *get_param_value_by_string)(void *self, vst3_param_id id, vst3_char16 *string,
                                                    vst3_param_value *value);
  // Normalized values are in the range 0 to 1; plain values are in the parameter's own units.
  vst3_param_value(VST3_CALL *normalized_param_to_plain)(void *self, vst3_param_id id, vst3_param_value value);
  vst3_param_value(VST3_CALL *plain_param_to_normalized)(void *self, vst3_param_id id, vst3_param_value plain);
  vst3_param_value(VST3_CALL *get_param_normalized)(void *self, vst3_param_id id);
  vst3_result(VST3_CALL *set_param_normalized)(void *self, vst3_param_id id, vst3_param_value value);
  vst3_result(VST3_CALL *set_component_handler)(void *self, vst3_component_handler *handler);
  // name selects the kind of view. The returned pointer may be null when no view of that kind
  // exists.
  vst3_plug_view *(VST3_CALL *create_view)(void *self, const char *name);
};
struct vst3_edit_controller {
  const vst3_edit_controller_vtbl *vtbl;
};

// IMidiMapping.
struct vst3_midi_mapping_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // Writes the mapped parameter id through id when the controller assigns one to this bus, channel
  // and controller.
  vst3_result(VST3_CALL *get_midi_controller_assignment)(void *self, int32_t bus_index, int16_t channel,
                                                         int16_t controller, vst3_param_id *id);
};
struct vst3_midi_mapping {
  const vst3_midi_mapping_vtbl *vtbl;
};

// IProcessContextRequirements.
struct vst3_process_context_requirements_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // Returns a bitmask of the VST3_NEED_* flags.
  uint32_t(VST3_CALL *get_process_context_requirements)(void *self);
};
struct vst3_process_context_requirements {
  const vst3_process_context_requirements_vtbl *vtbl;
};

// Host side: IComponentHandler.
struct vst3_component_handler_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // An edit is bracketed: begin_edit, any number of perform_edit calls with normalized values,
  // then end_edit, all for the same id.
  vst3_result(VST3_CALL *begin_edit)(void *self, vst3_param_id id);
  vst3_result(VST3_CALL *perform_edit)(void *self, vst3_param_id id, vst3_param_value value);
  vst3_result(VST3_CALL *end_edit)(void *self, vst3_param_id id);
  vst3_result(VST3_CALL *restart_component)(void *self, int32_t flags);
};
struct vst3_component_handler {
  const vst3_component_handler_vtbl *vtbl;
};

// Host side: IContextMenu (with its item and target) and IComponentHandler3,
// which makes one for a parameter (or, with id null, a generic one).
struct vst3_context_menu_item {
  // tag is returned to the target through execute_menu_item when this item is chosen. name is a
  // 128-unit UTF-16 buffer.
  vst3_string128 name;
  int32_t tag;
  int32_t flags;
};
struct vst3_context_menu_target_vtbl {
  VST3_FUNKNOWN_SLOTS;
  vst3_result(VST3_CALL *execute_menu_item)(void *self, int32_t tag);
};
struct vst3_context_menu_target {
  const vst3_context_menu_target_vtbl *vtbl;
};
struct vst3_context_menu_vtbl {
  VST3_FUNKNOWN_SLOTS;
  int32_t(VST3_CALL *get_item_count)(void *self);
  // Fills *item and writes the item's target through target.
  vst3_result(VST3_CALL *get_item)(void *self, int32_t index, vst3_context_menu_item *item,
                                   vst3_context_menu_target **target);
  // The target given here is the object whose execute_menu_item receives the item's tag.
  vst3_result(VST3_CALL *add_item)(void *self, const vst3_context_menu_item *item, vst3_context_menu_target *target);
  vst3_result(VST3_CALL *remove_item)(void *self, const vst3_context_menu_item *item,
                                      vst3_context_menu_target *target);
  // Shows the menu at (x, y) in the view's coordinates.
  vst3_result(VST3_CALL *popup)(void *self, int32_t x, int32_t y);
};
struct vst3_context_menu {
  const vst3_context_menu_vtbl *vtbl;
};
struct vst3_component_handler3_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // The returned menu is filled with add_item and then shown with popup.
  vst3_context_menu *(VST3_CALL *create_context_menu)(void *self, vst3_plug_view *view, const vst3_param_id *id);
};
struct vst3_component_handler3 {
  const vst3_component_handler3_vtbl *vtbl;
};

// Host side: IBStream.
enum : int32_t { VST3_SEEK_SET = 0, VST3_SEEK_CUR = 1, VST3_SEEK_END = 2 };
struct vst3_bstream_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // *num_read receives the number of bytes actually read, which can be fewer than num_bytes.
  vst3_result(VST3_CALL *read)(void *self, void *buffer, int32_t num_bytes, int32_t *num_read);
  vst3_result(VST3_CALL *write)(void *self, void *buffer, int32_t num_bytes, int32_t *num_written);
  // *result receives the new absolute position after the move.
  vst3_result(VST3_CALL *seek)(void *self, int64_t pos, int32_t mode, int64_t *result);
  vst3_result(VST3_CALL *tell)(void *self, int64_t *pos);
};
struct vst3_bstream {
  const vst3_bstream_vtbl *vtbl;
};

// Host side: IParamValueQueue and IParameterChanges.
struct vst3_param_value_queue_vtbl {
  VST3_FUNKNOWN_SLOTS;
  vst3_param_id(VST3_CALL *get_parameter_id)(void *self);
  // Points are read with indices from 0 to get_point_count() - 1. Each point carries a sample
  // offset within the block and a normalized value.
  int32_t(VST3_CALL *get_point_count)(void *self);
  vst3_result(VST3_CALL *get_point)(void *self, int32_t index, int32_t *sample_offset, vst3_param_value *value);
  // *index receives the position at which the point was stored.
  vst3_result(VST3_CALL *add_point)(void *self, int32_t sample_offset, vst3_param_value value, int32_t *index);
};
struct vst3_param_value_queue {
  const vst3_param_value_queue_vtbl *vtbl;
};

struct vst3_parameter_changes_vtbl {
  VST3_FUNKNOWN_SLOTS;
  int32_t(VST3_CALL *get_parameter_count)(void *self);
  vst3_param_value_queue *(VST3_CALL *get_parameter_data)(void *self, int32_t index);
  // id is passed by pointer, as the contract maps out-references and references to pointers.
  // *index receives the slot of the returned queue.
  vst3_param_value_queue *(VST3_CALL *add_parameter_data)(void *self, const vst3_param_id *id, int32_t *index);
};
struct vst3_parameter_changes {
  const vst3_parameter_changes_vtbl *vtbl;
};

// Host side: IEventList.
struct vst3_event_list_vtbl {
  VST3_FUNKNOWN_SLOTS;
  int32_t(VST3_CALL *get_event_count)(void *self);
  // Copies the event at index into *e. The type field of the event selects which union member is
  // valid.
  vst3_result(VST3_CALL *get_event)(void *self, int32_t index, vst3_event *e);
  vst3_result(VST3_CALL *add_event)(void *self, vst3_event *e);
};
struct vst3_event_list {
  const vst3_event_list_vtbl *vtbl;
};

// IPlugView (plug-in side) and IPlugFrame (host side).
struct vst3_plug_view_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // type names a native window type. attached takes the same kind of string to say what parent is.
  vst3_result(VST3_CALL *is_platform_type_supported)(void *self, const char *type);
  // parent is a native window handle of the kind that type names.
  vst3_result(VST3_CALL *attached)(void *self, void *parent, const char *type);
  vst3_result(VST3_CALL *removed)(void *self);
  vst3_result(VST3_CALL *on_wheel)(void *self, float distance);
  vst3_result(VST3_CALL *on_key_down)(void *self, vst3_char16 key, int16_t key_code, int16_t modifiers);
  vst3_result(VST3_CALL *on_key_up)(void *self, vst3_char16 key, int16_t key_code, int16_t modifiers);
  vst3_result(VST3_CALL *get_size)(void *self, vst3_view_rect *size);
  vst3_result(VST3_CALL *on_size)(void *self, vst3_view_rect *new_size);
  vst3_result(VST3_CALL *on_focus)(void *self, vst3_bool state);
  // Gives the view the host frame whose resize_view it calls to ask for a new size.
  vst3_result(VST3_CALL *set_frame)(void *self, vst3_plug_frame *frame);
  vst3_result(VST3_CALL *can_resize)(void *self);
  // Takes rect by pointer so the view can adjust it to the nearest size it accepts.
  vst3_result(VST3_CALL *check_size_constraint)(void *self, vst3_view_rect *rect);
};
struct vst3_plug_view {
  const vst3_plug_view_vtbl *vtbl;
};

struct vst3_plug_frame_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // Called by the view with its own pointer and the size it wants.
  vst3_result(VST3_CALL *resize_view)(void *self, vst3_plug_view *view, vst3_view_rect *new_size);
};
struct vst3_plug_frame {
  const vst3_plug_frame_vtbl *vtbl;
};

// Linux run loop of the host (IRunLoop) and the handlers a view registers.
struct vst3_event_handler;
struct vst3_timer_handler;
struct vst3_event_handler_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // Called by the run loop when the descriptor registered with register_event_handler is ready.
  void(VST3_CALL *on_fd_is_set)(void *self, int fd);
};
struct vst3_event_handler {
  const vst3_event_handler_vtbl *vtbl;
};
struct vst3_timer_handler_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // Called by the run loop at the interval given to register_timer.
  void(VST3_CALL *on_timer)(void *self);
};
struct vst3_timer_handler {
  const vst3_timer_handler_vtbl *vtbl;
};
// IPlugViewContentScaleSupport: the host's content scale factor for a view.
struct vst3_plug_view_content_scale_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // factor is a scale multiplier such as 1.0 or 2.0.
  vst3_result(VST3_CALL *set_content_scale_factor)(void *self, float factor);
};
struct vst3_plug_view_content_scale {
  const vst3_plug_view_content_scale_vtbl *vtbl;
};
struct vst3_run_loop_vtbl {
  VST3_FUNKNOWN_SLOTS;
  // The unregister calls take only the handler pointer, so the run loop identifies each
  // registration by that pointer. The same object must be passed to unregister what was
  // registered.
  vst3_result(VST3_CALL *register_event_handler)(void *self, vst3_event_handler *handler, int fd);
  vst3_result(VST3_CALL *unregister_event_handler)(void *self, vst3_event_handler *handler);
  // milliseconds is the interval between on_timer calls.
  vst3_result(VST3_CALL *register_timer)(void *self, vst3_timer_handler *handler, uint64_t milliseconds);
  vst3_result(VST3_CALL *unregister_timer)(void *self, vst3_timer_handler *handler);
};
struct vst3_run_loop {
  const vst3_run_loop_vtbl *vtbl;
};
