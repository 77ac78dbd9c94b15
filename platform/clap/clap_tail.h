// CLAP tail extension. get [main-thread, audio-thread]: frames of output after
// silent input; UINT32_MAX for endless.
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
struct clap_plugin_tail {
  uint32_t(CLAP_CALL *get)(const clap_plugin *);
};
struct clap_host_tail {
  void(CLAP_CALL *changed)(const clap_host *);
};
} // extern "C"
