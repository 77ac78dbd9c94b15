// CLAP params extension: parameter records and the host's rescan/flush calls.
//
// Contract
// - count, get_info, value_to_text, text_to_value [main-thread]; get_value
//   [main-thread]; flush [audio-thread] while processing is on, else
//   [main-thread], never concurrently with process.
// - Values are plain values within [min_value, max_value]. [any]
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {

enum : uint32_t {
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_PERIODIC = 1u << 1,
  CLAP_PARAM_IS_HIDDEN = 1u << 2,
  CLAP_PARAM_IS_READONLY = 1u << 3,
  CLAP_PARAM_IS_BYPASS = 1u << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_MODULATABLE = 1u << 10,
  CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
  CLAP_PARAM_IS_ENUM = 1u << 16,
};

struct clap_param_info {
  clap_id id;
  uint32_t flags;
  void *cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE]; // group path, "/"-separated
  double min_value, max_value, default_value;
};

struct clap_plugin_params {
  uint32_t(CLAP_CALL *count)(const clap_plugin *);
  bool(CLAP_CALL *get_info)(const clap_plugin *, uint32_t index, clap_param_info *);
  bool(CLAP_CALL *get_value)(const clap_plugin *, clap_id, double *out);
  bool(CLAP_CALL *value_to_text)(const clap_plugin *, clap_id, double value, char *out,
                                 uint32_t capacity);
  bool(CLAP_CALL *text_to_value)(const clap_plugin *, clap_id, const char *text, double *out);
  void(CLAP_CALL *flush)(const clap_plugin *, const clap_input_events *,
                         const clap_output_events *);
};

enum : uint32_t {
  CLAP_PARAM_RESCAN_VALUES = 1u << 0,
  CLAP_PARAM_RESCAN_TEXT = 1u << 1,
  CLAP_PARAM_RESCAN_INFO = 1u << 2,
  CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

// rescan, clear [main-thread]; request_flush [any], not from the audio thread
// while processing (the next process call carries the events then).
struct clap_host_params {
  void(CLAP_CALL *rescan)(const clap_host *, uint32_t flags);
  void(CLAP_CALL *clear)(const clap_host *, clap_id, uint32_t flags);
  void(CLAP_CALL *request_flush)(const clap_host *);
};

} // extern "C"

static_assert(sizeof(clap_param_info) == 1320, "clap_param_info");
static_assert(offsetof(clap_param_info, min_value) == 1296, "clap_param_info min");
