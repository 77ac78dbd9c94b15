// CLAP timer-support: periodic calls on the host's main thread. The host may
// stretch a short period (30 Hz is always allowed). Every call [main-thread].
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
struct clap_plugin_timer_support {
  void(CLAP_CALL *on_timer)(const clap_plugin *, clap_id timer_id);
};
struct clap_host_timer_support {
  bool(CLAP_CALL *register_timer)(const clap_host *, uint32_t period_ms, clap_id *timer_id);
  bool(CLAP_CALL *unregister_timer)(const clap_host *, clap_id timer_id);
};
}  // extern "C"
