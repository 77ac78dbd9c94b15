// CLAP ABI, core: version, entry, factory, descriptor, plug-in and host
// records, events, event lists, process data, streams and the extension ids
// we answer or ask for. Written from the format's published headers; only
// what the shell uses.
//
// Contract
// - Layouts are the published C layouts for 64-bit targets with default
//   alignment; the sizes hosts rely on are checked below.
// - Calls use the C calling convention (cdecl on Windows, which on x64 is the
//   one convention there is).
// - Plain data only; no behaviour. [any]
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define CLAP_CALL __cdecl
#define CLAP_EXPORT_SYMBOL __attribute__((dllexport))
#else
#define CLAP_CALL
#define CLAP_EXPORT_SYMBOL __attribute__((visibility("default")))
#endif

extern "C" {

typedef uint32_t clap_id;
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

enum : uint32_t { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

struct clap_version {
  uint32_t major, minor, revision;
};
// The version we were written against; hosts accept any 1.x plug-in.
static constexpr clap_version CLAP_VERSION_OURS = {1, 2, 0};
inline bool clap_version_compatible(clap_version v) { return v.major >= 1; }

// ---- host --------------------------------------------------------------
struct clap_host {
  clap_version clap_version;
  void *host_data;
  const char *name, *vendor, *url, *version;
  const void *(CLAP_CALL *get_extension)(const clap_host *, const char *id); // [any]
  void(CLAP_CALL *request_restart)(const clap_host *);                        // [any]
  void(CLAP_CALL *request_process)(const clap_host *);                        // [any]
  void(CLAP_CALL *request_callback)(const clap_host *); // [any]: on_main_thread follows
};

// ---- events ------------------------------------------------------------
struct clap_event_header {
  uint32_t size;     // whole event in bytes
  uint32_t time;     // sample offset in the block
  uint16_t space_id; // CLAP_CORE_EVENT_SPACE_ID for everything below
  uint16_t type;
  uint32_t flags;
};
static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
enum : uint32_t { CLAP_EVENT_IS_LIVE = 1u << 0, CLAP_EVENT_DONT_RECORD = 1u << 1 };
enum : uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
};

struct clap_event_param_value {
  clap_event_header header;
  clap_id param_id;
  void *cookie;
  int32_t note_id; // -1: any (we hold no per-note values)
  int16_t port_index, channel, key;
  double value;
};
struct clap_event_param_mod {
  clap_event_header header;
  clap_id param_id;
  void *cookie;
  int32_t note_id;
  int16_t port_index, channel, key;
  double amount;
};
struct clap_event_param_gesture {
  clap_event_header header;
  clap_id param_id;
};
struct clap_event_midi {
  clap_event_header header;
  uint16_t port_index;
  uint8_t data[3];
};
struct clap_event_transport; // passed through, never read

struct clap_input_events {
  void *ctx;
  uint32_t(CLAP_CALL *size)(const clap_input_events *);
  const clap_event_header *(CLAP_CALL *get)(const clap_input_events *, uint32_t index);
};
struct clap_output_events {
  void *ctx;
  bool(CLAP_CALL *try_push)(const clap_output_events *, const clap_event_header *);
};

// ---- audio and process -------------------------------------------------
struct clap_audio_buffer {
  float **data32;
  double **data64;
  uint32_t channel_count;
  uint32_t latency;
  uint64_t constant_mask; // bit c: channel c holds one value throughout
};

typedef int32_t clap_process_status;
enum : int32_t {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

struct clap_process {
  int64_t steady_time; // -1 when the host has none
  uint32_t frames_count;
  const clap_event_transport *transport;
  const clap_audio_buffer *audio_inputs;
  clap_audio_buffer *audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events *in_events;
  const clap_output_events *out_events;
};

// ---- streams -----------------------------------------------------------
// read/write return the bytes moved (may be fewer than asked), 0 at the end
// of an input, negative on error.
struct clap_istream {
  void *ctx;
  int64_t(CLAP_CALL *read)(const clap_istream *, void *buffer, uint64_t size);
};
struct clap_ostream {
  void *ctx;
  int64_t(CLAP_CALL *write)(const clap_ostream *, const void *buffer, uint64_t size);
};

// ---- plug-in -----------------------------------------------------------
struct clap_plugin_descriptor {
  clap_version clap_version;
  const char *id, *name, *vendor, *url, *manual_url, *support_url, *version, *description;
  const char *const *features; // null-terminated
};

// Thread rules: init, destroy, activate, deactivate, get_extension (any),
// on_main_thread [main-thread]; start_processing, stop_processing, reset,
// process [audio-thread] and only while active.
struct clap_plugin {
  const clap_plugin_descriptor *desc;
  void *plugin_data;
  bool(CLAP_CALL *init)(const clap_plugin *);
  void(CLAP_CALL *destroy)(const clap_plugin *);
  bool(CLAP_CALL *activate)(const clap_plugin *, double sample_rate, uint32_t min_frames,
                            uint32_t max_frames);
  void(CLAP_CALL *deactivate)(const clap_plugin *);
  bool(CLAP_CALL *start_processing)(const clap_plugin *);
  void(CLAP_CALL *stop_processing)(const clap_plugin *);
  void(CLAP_CALL *reset)(const clap_plugin *);
  clap_process_status(CLAP_CALL *process)(const clap_plugin *, const clap_process *);
  const void *(CLAP_CALL *get_extension)(const clap_plugin *, const char *id);
  void(CLAP_CALL *on_main_thread)(const clap_plugin *);
};

static constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
struct clap_plugin_factory {
  uint32_t(CLAP_CALL *get_plugin_count)(const clap_plugin_factory *);
  const clap_plugin_descriptor *(CLAP_CALL *get_plugin_descriptor)(const clap_plugin_factory *,
                                                                   uint32_t index);
  const clap_plugin *(CLAP_CALL *create_plugin)(const clap_plugin_factory *, const clap_host *,
                                                const char *plugin_id);
};

// The module's one export, `clap_entry`. init/deinit [main-thread], once each
// per load; get_factory [any] after init.
struct clap_plugin_entry {
  clap_version clap_version;
  bool(CLAP_CALL *init)(const char *plugin_path);
  void(CLAP_CALL *deinit)(void);
  const void *(CLAP_CALL *get_factory)(const char *factory_id);
};

// ---- extension ids -----------------------------------------------------
static constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
static constexpr char CLAP_EXT_PARAMS[] = "clap.params";
static constexpr char CLAP_EXT_STATE[] = "clap.state";
static constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
static constexpr char CLAP_EXT_TAIL[] = "clap.tail";
static constexpr char CLAP_EXT_RENDER[] = "clap.render";
static constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
static constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
static constexpr char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";
static constexpr char CLAP_EXT_GUI[] = "clap.gui";
static constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
static constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
static constexpr char CLAP_PORT_STEREO[] = "stereo";

} // extern "C"

static_assert(sizeof(clap_version) == 12, "clap_version");
static_assert(sizeof(clap_event_header) == 16, "clap_event_header");
static_assert(sizeof(clap_event_param_value) == 56, "clap_event_param_value");
static_assert(offsetof(clap_event_param_value, value) == 48, "param value offset");
static_assert(sizeof(clap_event_param_mod) == 56, "clap_event_param_mod");
static_assert(sizeof(clap_event_param_gesture) == 20, "clap_event_param_gesture");
static_assert(sizeof(clap_event_midi) == 24, "clap_event_midi");
static_assert(sizeof(clap_audio_buffer) == 32, "clap_audio_buffer");
static_assert(sizeof(clap_process) == 64, "clap_process");
static_assert(sizeof(clap_host) == 88, "clap_host");
static_assert(sizeof(clap_plugin) == 96, "clap_plugin");
static_assert(sizeof(clap_plugin_descriptor) == 88, "clap_plugin_descriptor");
static_assert(sizeof(clap_plugin_entry) == 40, "clap_plugin_entry");
