// CLAP posix-fd-support: the host's main-thread poll loop watches a file
// descriptor of the plug-in's and calls on_fd while the condition holds
// (level-triggered). Every call [main-thread].
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
typedef uint32_t clap_posix_fd_flags;
enum : uint32_t { CLAP_POSIX_FD_READ = 1u << 0, CLAP_POSIX_FD_WRITE = 1u << 1, CLAP_POSIX_FD_ERROR = 1u << 2 };

struct clap_plugin_posix_fd_support {
  void(CLAP_CALL *on_fd)(const clap_plugin *, int fd, clap_posix_fd_flags flags);
};
struct clap_host_posix_fd_support {
  bool(CLAP_CALL *register_fd)(const clap_host *, int fd, clap_posix_fd_flags flags);
  bool(CLAP_CALL *modify_fd)(const clap_host *, int fd, clap_posix_fd_flags flags);
  bool(CLAP_CALL *unregister_fd)(const clap_host *, int fd);
};
}  // extern "C"
