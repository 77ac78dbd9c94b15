// VST2 plug-in binary interface: the effect record a host reads, the call
// signatures on both sides, the opcodes this module answers or sends (and the
// few more our own test and timing hosts exchange), and the event records of
// the MIDI input. Only what the VST2 shell and those hosts use is defined.
//
// Contract
// - Layouts follow the published 2.4 interface for LP64 targets (x86-64,
//   AArch64): pointer-sized fields are 8 bytes, int32 fields 4 bytes, natural
//   alignment. The static assertions at the end pin every offset used.
// - The host calls vst2_dispatcher_fn and the parameter/audio callbacks through
//   the record; the plug-in calls the host through vst2_host_callback.
#pragma once
#include <cstddef>
#include <cstdint>

struct vst2_effect;

typedef intptr_t (*vst2_host_callback)(vst2_effect *effect, int32_t opcode, int32_t index, intptr_t value,
                                       void *ptr, float opt);
typedef intptr_t (*vst2_dispatcher_fn)(vst2_effect *effect, int32_t opcode, int32_t index, intptr_t value,
                                       void *ptr, float opt);
typedef void (*vst2_process_fn)(vst2_effect *effect, float **inputs, float **outputs, int32_t frames);
typedef void (*vst2_process_double_fn)(vst2_effect *effect, double **inputs, double **outputs, int32_t frames);
typedef void (*vst2_set_parameter_fn)(vst2_effect *effect, int32_t index, float value);
typedef float (*vst2_get_parameter_fn)(vst2_effect *effect, int32_t index);

// The effect record ("AEffect"): the first thing in the plug-in object.
struct vst2_effect {
  int32_t magic;                       // VST2_MAGIC
  vst2_dispatcher_fn dispatcher;
  vst2_process_fn process;             // accumulating audio callback
  vst2_set_parameter_fn set_parameter;
  vst2_get_parameter_fn get_parameter;
  int32_t num_programs;
  int32_t num_params;
  int32_t num_inputs;
  int32_t num_outputs;
  int32_t flags;                       // VST2_FLAG_*
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initial_delay;               // latency in frames
  int32_t real_qualities;              // unused
  int32_t off_qualities;               // unused
  float io_ratio;                      // unused
  void *object;                        // the plug-in's own pointer
  void *user;                          // the host's pointer
  int32_t unique_id;
  int32_t version;
  vst2_process_fn process_replacing;
  vst2_process_double_fn process_double_replacing;
  char future[56];
};

enum : int32_t {
  VST2_MAGIC = 0x56737450,  // 'VstP'
  VST2_FLAG_HAS_EDITOR = 1 << 0,
  VST2_FLAG_CAN_REPLACING = 1 << 4,
  VST2_FLAG_PROGRAM_CHUNKS = 1 << 5,
};

// Dispatcher opcodes (host to plug-in).
enum vst2_opcode : int32_t {
  VST2_EFF_OPEN = 0,
  VST2_EFF_CLOSE = 1,
  VST2_EFF_SET_PROGRAM = 2,
  VST2_EFF_GET_PROGRAM = 3,
  VST2_EFF_GET_PROGRAM_NAME = 5,
  VST2_EFF_GET_PARAM_LABEL = 6,
  VST2_EFF_GET_PARAM_DISPLAY = 7,
  VST2_EFF_GET_PARAM_NAME = 8,
  VST2_EFF_SET_SAMPLE_RATE = 10,
  VST2_EFF_SET_BLOCK_SIZE = 11,
  VST2_EFF_MAINS_CHANGED = 12,
  VST2_EFF_GET_CHUNK = 23,
  VST2_EFF_SET_CHUNK = 24,
  VST2_EFF_PROCESS_EVENTS = 25,
  VST2_EFF_CAN_BE_AUTOMATED = 26,
  VST2_EFF_GET_PROGRAM_NAME_INDEXED = 29,
  VST2_EFF_GET_PLUG_CATEGORY = 35,
  VST2_EFF_GET_EFFECT_NAME = 45,
  VST2_EFF_GET_VENDOR_STRING = 47,
  VST2_EFF_GET_PRODUCT_STRING = 48,
  VST2_EFF_GET_VENDOR_VERSION = 49,
  VST2_EFF_CAN_DO = 51,
  VST2_EFF_GET_VST_VERSION = 58,
  VST2_EFF_START_PROCESS = 71,  // sent by hosts; the shell has nothing to do
  VST2_EFF_STOP_PROCESS = 72,
};

// Host callback opcodes (plug-in to host).
enum vst2_host_opcode : int32_t {
  VST2_HOST_AUTOMATE = 0,         // index row, opt normalised value
  VST2_HOST_GET_VERSION = 1,      // the host's interface version, e.g. 2400
  VST2_HOST_GET_SAMPLE_RATE = 16,
  VST2_HOST_GET_BLOCK_SIZE = 17,
  VST2_HOST_UPDATE_DISPLAY = 42,  // parameter texts changed
};

enum : int32_t {
  VST2_CATEGORY_EFFECT = 1,
  VST2_EVENT_MIDI = 1,
};

// One event of a VstEvents list; MIDI events carry their bytes in midi_data.
struct vst2_event {
  int32_t type;
  int32_t byte_size;
  int32_t delta_frames;
  int32_t flags;
  char data[16];
};

struct vst2_midi_event {
  int32_t type;  // VST2_EVENT_MIDI
  int32_t byte_size;
  int32_t delta_frames;
  int32_t flags;
  int32_t note_length;
  int32_t note_offset;
  char midi_data[4];  // status, data 1, data 2, unused
  char detune;
  char note_off_velocity;
  char reserved1;
  char reserved2;
};

// The list passed with effProcessEvents; events has num_events entries.
struct vst2_events {
  int32_t num_events;
  intptr_t reserved;
  vst2_event *events[2];
};

static_assert(sizeof(void *) == 8, "LP64 target expected");
static_assert(offsetof(vst2_effect, magic) == 0, "");
static_assert(offsetof(vst2_effect, dispatcher) == 8, "");
static_assert(offsetof(vst2_effect, process) == 16, "");
static_assert(offsetof(vst2_effect, set_parameter) == 24, "");
static_assert(offsetof(vst2_effect, get_parameter) == 32, "");
static_assert(offsetof(vst2_effect, num_programs) == 40, "");
static_assert(offsetof(vst2_effect, num_params) == 44, "");
static_assert(offsetof(vst2_effect, num_inputs) == 48, "");
static_assert(offsetof(vst2_effect, num_outputs) == 52, "");
static_assert(offsetof(vst2_effect, flags) == 56, "");
static_assert(offsetof(vst2_effect, reserved1) == 64, "");
static_assert(offsetof(vst2_effect, reserved2) == 72, "");
static_assert(offsetof(vst2_effect, initial_delay) == 80, "");
static_assert(offsetof(vst2_effect, io_ratio) == 92, "");
static_assert(offsetof(vst2_effect, object) == 96, "");
static_assert(offsetof(vst2_effect, user) == 104, "");
static_assert(offsetof(vst2_effect, unique_id) == 112, "");
static_assert(offsetof(vst2_effect, version) == 116, "");
static_assert(offsetof(vst2_effect, process_replacing) == 120, "");
static_assert(offsetof(vst2_effect, process_double_replacing) == 128, "");
static_assert(offsetof(vst2_effect, future) == 136, "");
static_assert(sizeof(vst2_effect) == 192, "");
static_assert(sizeof(vst2_event) == 32, "");
static_assert(sizeof(vst2_midi_event) == 32, "");
static_assert(offsetof(vst2_midi_event, midi_data) == 24, "");
static_assert(offsetof(vst2_events, reserved) == 8, "");
static_assert(offsetof(vst2_events, events) == 16, "");
static_assert(sizeof(vst2_events) == 32, "");
