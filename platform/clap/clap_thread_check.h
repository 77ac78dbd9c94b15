// CLAP thread-check extension, offered by the host. [any]
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
struct clap_host_thread_check {
  bool(CLAP_CALL *is_main_thread)(const clap_host *);
  bool(CLAP_CALL *is_audio_thread)(const clap_host *);
};
} // extern "C"
