// VST3 ABI: scalar types, result codes, constants and the structs that cross
// the plug-in boundary, written from the published interface reference.
//
// Contract
// - Layouts are the published ones for 64-bit targets with default alignment;
//   every size and the offsets hosts rely on are checked below.
// - Result codes and identifier byte order differ between Windows (COM
//   layout) and other platforms; VST3_COM_LAYOUT selects them.
// - Plain data only; no behaviour. [any thread]
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On Windows, result codes take their COM values and identifiers use the mixed byte order of
// vst3_make_iid. Every table operation uses __stdcall there; elsewhere VST3_CALL is empty, so the
// default convention applies.
#define VST3_COM_LAYOUT 1
#define VST3_CALL __stdcall
#else
#define VST3_COM_LAYOUT 0
#define VST3_CALL
#endif

// Fixed-width typedefs keep each field the size the ABI expects; vst3_bool is a single byte.
typedef int32_t vst3_result;
typedef uint32_t vst3_param_id;
typedef double vst3_param_value;
typedef uint64_t vst3_speaker_arrangement;
typedef char16_t vst3_char16;
typedef uint8_t vst3_bool;
// A vst3_string128 is 256 bytes. Three of them follow the 4-byte id in vst3_parameter_info, which
// puts step_count at 4 + 768 = 772.
typedef vst3_char16 vst3_string128[128];

#if VST3_COM_LAYOUT
// COM failure codes become negative once cast to int32_t.
enum : int32_t {
  VST3_RESULT_OK = 0,
  VST3_RESULT_FALSE = 1,
  VST3_INVALID_ARGUMENT = (int32_t)0x80070057,
  VST3_NOT_IMPLEMENTED = (int32_t)0x80004001,
  VST3_NO_INTERFACE = (int32_t)0x80004002,
  VST3_INTERNAL_ERROR = (int32_t)0x80004005,
};
#else
// Here VST3_NO_INTERFACE is negative while the other failures are positive. Testing result < 0
// therefore does not detect failure on every platform; compare with VST3_RESULT_OK instead.
enum : int32_t {
  VST3_NO_INTERFACE = -1,
  VST3_RESULT_OK = 0,
  VST3_RESULT_FALSE = 1,
  VST3_INVALID_ARGUMENT = 2,
  VST3_NOT_IMPLEMENTED = 3,
  VST3_INTERNAL_ERROR = 4,
};
#endif
// TRUE and OK share the value 0, while VST3_RESULT_FALSE (1) means "no" without being an error.
enum : int32_t { VST3_RESULT_TRUE = VST3_RESULT_OK };

// Media types, bus directions, bus types and flags.
enum : int32_t { VST3_MEDIA_AUDIO = 0, VST3_MEDIA_EVENT = 1 };
enum : int32_t { VST3_DIR_INPUT = 0, VST3_DIR_OUTPUT = 1 };
enum : int32_t { VST3_BUS_MAIN = 0, VST3_BUS_AUX = 1 };
// Bit set in vst3_bus_info.flags for a bus that starts out active.
enum : uint32_t { VST3_BUS_DEFAULT_ACTIVE = 1 };

// Symbolic sample sizes and process modes.
enum : int32_t { VST3_SAMPLE_32 = 0, VST3_SAMPLE_64 = 1 };
enum : int32_t { VST3_MODE_REALTIME = 0, VST3_MODE_PREFETCH = 1, VST3_MODE_OFFLINE = 2 };

// Speaker arrangements used here.
enum : uint64_t { VST3_SPEAKER_MONO = 1ull << 19, VST3_SPEAKER_STEREO = 3 };

// ParameterInfo flags.
enum : int32_t {
  // Bits OR-ed into vst3_parameter_info.flags.
  VST3_PARAM_CAN_AUTOMATE = 1 << 0,
  VST3_PARAM_READ_ONLY = 1 << 1,
  VST3_PARAM_WRAP_AROUND = 1 << 2,
  VST3_PARAM_IS_LIST = 1 << 3,
  VST3_PARAM_IS_HIDDEN = 1 << 4,
  VST3_PARAM_PROGRAM_CHANGE = 1 << 15,
  VST3_PARAM_IS_BYPASS = 1 << 16,
};

// Event types.
enum : uint16_t {
  // Values of vst3_event.type, which select the valid member of the event union.
  VST3_EVENT_NOTE_ON = 0,
  VST3_EVENT_NOTE_OFF = 1,
  VST3_EVENT_DATA = 2,
  VST3_EVENT_POLY_PRESSURE = 3,
  VST3_EVENT_NOTE_EXPRESSION_VALUE = 4,
  VST3_EVENT_NOTE_EXPRESSION_TEXT = 5,
  VST3_EVENT_CHORD = 6,
  VST3_EVENT_SCALE = 7,
  // The largest value the uint16_t type field can hold.
  VST3_EVENT_LEGACY_MIDI_CC_OUT = 65535,
};

// IProcessContextRequirements flags.
enum : uint32_t {
  VST3_NEED_SYSTEM_TIME = 1 << 0,
  VST3_NEED_CONTINUOUS_TIME_SAMPLES = 1 << 1,
  VST3_NEED_PROJECT_TIME_MUSIC = 1 << 2,
  VST3_NEED_BAR_POSITION_MUSIC = 1 << 3,
  VST3_NEED_CYCLE_MUSIC = 1 << 4,
  VST3_NEED_SAMPLES_TO_NEXT_CLOCK = 1 << 5,
  VST3_NEED_TEMPO = 1 << 6,
  VST3_NEED_TIME_SIGNATURE = 1 << 7,
  VST3_NEED_CHORD = 1 << 8,
  VST3_NEED_FRAME_RATE = 1 << 9,
  VST3_NEED_TRANSPORT_STATE = 1 << 10,
};

// VST3_INFINITE_TAIL is the all-ones value that get_tail_samples may return. VST3_MANY_INSTANCES
// is the largest int32_t and is used as a class cardinality.
enum : uint32_t { VST3_INFINITE_TAIL = 0xFFFFFFFFu };
enum : int32_t { VST3_MANY_INSTANCES = 0x7FFFFFFF };

// Interface identifier: 16 bytes in the byte order of the platform.
struct vst3_iid {
  uint8_t b[16];
};

// Builds an identifier from its four published 32-bit words.
constexpr vst3_iid vst3_make_iid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
#if VST3_COM_LAYOUT
  // The first word is stored low byte first, and each 16-bit half of l2 is stored low byte first
  // with the high half leading. l3 and l4 are stored high byte first. Example: l1 = 0x11223344
  // gives 44 33 22 11, and l2 = 0xAABBCCDD gives BB AA DD CC.
  return {{(uint8_t)l1, (uint8_t)(l1 >> 8), (uint8_t)(l1 >> 16), (uint8_t)(l1 >> 24),
           (uint8_t)(l2 >> 16), (uint8_t)(l2 >> 24), (uint8_t)l2, (uint8_t)(l2 >> 8),
           (uint8_t)(l3 >> 24), (uint8_t)(l3 >> 16), (uint8_t)(l3 >> 8), (uint8_t)l3,
           (uint8_t)(l4 >> 24), (uint8_t)(l4 >> 16), (uint8_t)(l4 >> 8), (uint8_t)l4}};
#else
  // All four words are stored high byte first, so l1 = 0x11223344 gives 11 22 33 44.
  return {{(uint8_t)(l1 >> 24), (uint8_t)(l1 >> 16), (uint8_t)(l1 >> 8), (uint8_t)l1,
           (uint8_t)(l2 >> 24), (uint8_t)(l2 >> 16), (uint8_t)(l2 >> 8), (uint8_t)l2,
           (uint8_t)(l3 >> 24), (uint8_t)(l3 >> 16), (uint8_t)(l3 >> 8), (uint8_t)l3,
           (uint8_t)(l4 >> 24), (uint8_t)(l4 >> 16), (uint8_t)(l4 >> 8), (uint8_t)l4}};
#endif
}

// 64 + 256 + 128 bytes of text put flags at 448, and the total size is 452.
struct vst3_factory_info {  // PFactoryInfo
  char vendor[64];
  char url[256];
  char email[128];
  int32_t flags;
};

// 16 + 4 + 32 = 52 is the offset of name, and the total size is 116.
struct vst3_class_info {  // PClassInfo
  uint8_t cid[16];
  int32_t cardinality;
  char category[32];
  char name[64];
};

// class_flags follows name at 116, so sub_categories starts at 120. vendor is at 248, version at
// 312 and sdk_version at 376, for a total of 440.
struct vst3_class_info2 {  // PClassInfo2
  uint8_t cid[16];
  int32_t cardinality;
  char category[32];
  char name[64];
  uint32_t class_flags;
  char sub_categories[128];
  char vendor[64];
  char version[64];
  char sdk_version[64];
};

// 4 + 3 × 256 puts step_count at 772. The double then falls at 776, already 8-aligned, so no
// padding is needed; unit_id is at 784, flags at 788, and the size is 792.
struct vst3_parameter_info {  // ParameterInfo
  vst3_param_id id;
  vst3_string128 title;
  vst3_string128 short_title;
  vst3_string128 units;
  int32_t step_count;
  vst3_param_value default_normalized_value;
  int32_t unit_id;
  int32_t flags;
};

// 12 bytes of ints plus the 256-byte name put bus_type at 268, and the size is 276.
struct vst3_bus_info {  // BusInfo
  int32_t media_type;
  int32_t direction;
  int32_t channel_count;
  vst3_string128 name;
  int32_t bus_type;
  uint32_t flags;
};

struct vst3_routing_info {  // RoutingInfo
  int32_t media_type;
  int32_t bus_index;
  int32_t channel;
};

// Three int32_t fields take 12 bytes. Four bytes of padding align sample_rate to 16, for a size of
// 24.
struct vst3_process_setup {  // ProcessSetup
  int32_t process_mode;
  int32_t symbolic_sample_size;
  int32_t max_samples_per_block;
  double sample_rate;
};

// Padding after num_channels puts silence_flags at 8. It holds one bit per channel. The union at
// 16 is read as 32-bit or 64-bit buffers according to symbolic_sample_size.
struct vst3_audio_bus_buffers {  // AudioBusBuffers
  int32_t num_channels;
  uint64_t silence_flags;
  union {
    float **channel_buffers32;
    double **channel_buffers64;
  };
};

struct vst3_parameter_changes;
struct vst3_event_list;
struct vst3_process_context;

// Five int32_t fields (20 bytes) plus 4 bytes of padding put inputs at 24. Seven pointers follow,
// ending at 80, with process_context at 72.
struct vst3_process_data {  // ProcessData
  int32_t process_mode;
  int32_t symbolic_sample_size;
  int32_t num_samples;
  int32_t num_inputs;
  int32_t num_outputs;
  vst3_audio_bus_buffers *inputs;
  vst3_audio_bus_buffers *outputs;
  vst3_parameter_changes *input_parameter_changes;
  vst3_parameter_changes *output_parameter_changes;
  vst3_event_list *input_events;
  vst3_event_list *output_events;
  vst3_process_context *process_context;
};

// 2 + 2 + 4 + 4 + 4 + 4 = 20 bytes, with no padding.
struct vst3_note_on_event {
  int16_t channel;
  int16_t pitch;
  float tuning;
  float velocity;
  int32_t length;
  int32_t note_id;
};
struct vst3_note_off_event {
  int16_t channel;
  int16_t pitch;
  float velocity;
  int32_t note_id;
  float tuning;
};
// bytes points to size bytes of payload.
struct vst3_data_event {
  uint32_t size;
  uint32_t type;
  const uint8_t *bytes;
};
struct vst3_poly_pressure_event {
  int16_t channel;
  int16_t pitch;
  float pressure;
  int32_t note_id;
};
struct vst3_note_expression_value_event {
  uint32_t type_id;
  int32_t note_id;
  double value;
};
// Padding after text_len aligns the pointer to 16, for a size of 24. text holds text_len UTF-16
// units.
struct vst3_note_expression_text_event {
  uint32_t type_id;
  int32_t note_id;
  uint32_t text_len;
  const vst3_char16 *text;
};
struct vst3_chord_event {
  int16_t root;
  int16_t bass_note;
  int16_t mask;
  uint16_t text_len;
  const vst3_char16 *text;
};
// Padding after text_len aligns text to 8, for a size of 16.
struct vst3_scale_event {
  int16_t root;
  int16_t mask;
  uint16_t text_len;
  const vst3_char16 *text;
};
struct vst3_legacy_midi_cc_out_event {
  uint8_t control_number;
  int8_t channel;
  int8_t value;
  int8_t value2;
};

// flags at 16 and type at 18 are followed by 4 bytes of padding. The union then starts at the
// 8-aligned offset 24, and its largest member is 24 bytes, so the size is 48.
struct vst3_event {  // Event
  int32_t bus_index;
  int32_t sample_offset;
  double ppq_position;
  uint16_t flags;
  // Selects which union member below is valid, using the VST3_EVENT_* values.
  uint16_t type;
  union {
    vst3_note_on_event note_on;
    vst3_note_off_event note_off;
    vst3_data_event data;
    vst3_poly_pressure_event poly_pressure;
    vst3_note_expression_value_event note_expression_value;
    vst3_note_expression_text_event note_expression_text;
    vst3_chord_event chord;
    vst3_scale_event scale;
    vst3_legacy_midi_cc_out_event midi_cc_out;
  };
};

// Width is right - left and height is bottom - top.
struct vst3_view_rect {  // ViewRect
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

#if INTPTR_MAX == INT64_MAX
// These checks run only for 64-bit pointers, because structs that hold pointers have other sizes
// on 32-bit targets.
static_assert(sizeof(vst3_factory_info) == 452, "PFactoryInfo");
static_assert(offsetof(vst3_factory_info, flags) == 448, "PFactoryInfo.flags");
static_assert(sizeof(vst3_class_info) == 116, "PClassInfo");
static_assert(offsetof(vst3_class_info, name) == 52, "PClassInfo.name");
static_assert(sizeof(vst3_class_info2) == 440, "PClassInfo2");
static_assert(offsetof(vst3_class_info2, sub_categories) == 120, "PClassInfo2.subCategories");
static_assert(offsetof(vst3_class_info2, sdk_version) == 376, "PClassInfo2.sdkVersion");
static_assert(sizeof(vst3_parameter_info) == 792, "ParameterInfo");
static_assert(offsetof(vst3_parameter_info, step_count) == 772, "ParameterInfo.stepCount");
static_assert(offsetof(vst3_parameter_info, default_normalized_value) == 776, "ParameterInfo.default");
static_assert(offsetof(vst3_parameter_info, flags) == 788, "ParameterInfo.flags");
static_assert(sizeof(vst3_bus_info) == 276, "BusInfo");
static_assert(offsetof(vst3_bus_info, bus_type) == 268, "BusInfo.busType");
static_assert(sizeof(vst3_routing_info) == 12, "RoutingInfo");
static_assert(sizeof(vst3_process_setup) == 24, "ProcessSetup");
static_assert(offsetof(vst3_process_setup, sample_rate) == 16, "ProcessSetup.sampleRate");
static_assert(sizeof(vst3_audio_bus_buffers) == 24, "AudioBusBuffers");
static_assert(offsetof(vst3_audio_bus_buffers, silence_flags) == 8, "AudioBusBuffers.silenceFlags");
static_assert(offsetof(vst3_audio_bus_buffers, channel_buffers32) == 16, "AudioBusBuffers.buffers");
static_assert(sizeof(vst3_process_data) == 80, "ProcessData");
static_assert(offsetof(vst3_process_data, inputs) == 24, "ProcessData.inputs");
static_assert(offsetof(vst3_process_data, process_context) == 72, "ProcessData.processContext");
static_assert(sizeof(vst3_note_on_event) == 20, "NoteOnEvent");
static_assert(sizeof(vst3_note_off_event) == 16, "NoteOffEvent");
static_assert(sizeof(vst3_poly_pressure_event) == 12, "PolyPressureEvent");
static_assert(sizeof(vst3_note_expression_text_event) == 24, "NoteExpressionTextEvent");
static_assert(sizeof(vst3_event) == 48, "Event");
static_assert(offsetof(vst3_event, flags) == 16, "Event.flags");
static_assert(offsetof(vst3_event, type) == 18, "Event.type");
static_assert(offsetof(vst3_event, note_on) == 24, "Event union");
static_assert(sizeof(vst3_view_rect) == 16, "ViewRect");
#endif
// Always checked: vst3_string128 and every UTF-16 field rely on 2-byte units.
static_assert(sizeof(vst3_char16) == 2, "char16");
