// CLAP latency extension. get [main-thread], while active or after activate;
// the host's changed() [main-thread], only inside activate; otherwise the
// plug-in asks request_restart.
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
struct clap_plugin_latency {
  uint32_t(CLAP_CALL *get)(const clap_plugin *);
};
struct clap_host_latency {
  void(CLAP_CALL *changed)(const clap_host *);
};
} // extern "C"
