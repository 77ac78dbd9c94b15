// CLAP state extension. save/load [main-thread]; mark_dirty [main-thread].
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
struct clap_plugin_state {
  bool(CLAP_CALL *save)(const clap_plugin *, const clap_ostream *);
  bool(CLAP_CALL *load)(const clap_plugin *, const clap_istream *);
};
struct clap_host_state {
  void(CLAP_CALL *mark_dirty)(const clap_host *);
};
} // extern "C"
