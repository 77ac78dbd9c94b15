// CLAP render extension. [main-thread]
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
// The modes that set receives, given as int32_t to match its mode parameter.
enum : int32_t { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };
struct clap_plugin_render {
  bool(CLAP_CALL *has_hard_realtime_requirement)(const clap_plugin *);
  bool(CLAP_CALL *set)(const clap_plugin *, int32_t mode);
};
} // extern "C"
