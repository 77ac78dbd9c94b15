// CLAP audio-ports extension. count/get [main-thread].
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
enum : uint32_t {
  CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};
struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char *port_type; // CLAP_PORT_STEREO or null
  clap_id in_place_pair; // the output (input) this input (output) may share buffers with
};
struct clap_plugin_audio_ports {
  uint32_t(CLAP_CALL *count)(const clap_plugin *, bool is_input);
  bool(CLAP_CALL *get)(const clap_plugin *, uint32_t index, bool is_input, clap_audio_port_info *);
};
} // extern "C"

static_assert(sizeof(clap_audio_port_info) == 288, "clap_audio_port_info");
