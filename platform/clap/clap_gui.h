// CLAP gui extension: the plug-in's editor in a window of the host's
// (embedded) or of its own (floating). Sizes are physical pixels on X11 and
// Win32; the host's set_scale gives the factor on both.
//
// Contract (plug-in side, every call [main-thread]):
// - is_api_supported / get_preferred_api: which window systems can embed.
// - create(api, floating) before anything but the two above; destroy frees
//   all of it. Nothing is visible until set_parent and show.
// - set_scale, get_size, can_resize, get_resize_hints, adjust_size, set_size,
//   set_parent: the embedded window; adjust_size only computes.
// - set_transient, suggest_title: floating windows only.
// - show / hide: hide keeps every resource.
// Host side: request_resize [any] (true: the host has taken the size, and
// need not call set_size), resize_hints_changed, request_show, request_hide,
// closed [any].
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {

static constexpr char CLAP_WINDOW_API_X11[] = "x11";
static constexpr char CLAP_WINDOW_API_WIN32[] = "win32";

// A window of the host's: X11 window id (unsigned long) or HWND.
struct clap_window {
  const char *api;
  union {
    void *cocoa;
    unsigned long x11;
    void *win32;
    void *ptr;
  };
};

struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;  // with both directions: keep width : height
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};

struct clap_plugin_gui {
  bool(CLAP_CALL *is_api_supported)(const clap_plugin *, const char *api, bool is_floating);
  bool(CLAP_CALL *get_preferred_api)(const clap_plugin *, const char **api, bool *is_floating);
  bool(CLAP_CALL *create)(const clap_plugin *, const char *api, bool is_floating);
  void(CLAP_CALL *destroy)(const clap_plugin *);
  bool(CLAP_CALL *set_scale)(const clap_plugin *, double scale);
  bool(CLAP_CALL *get_size)(const clap_plugin *, uint32_t *width, uint32_t *height);
  bool(CLAP_CALL *can_resize)(const clap_plugin *);
  bool(CLAP_CALL *get_resize_hints)(const clap_plugin *, clap_gui_resize_hints *hints);
  bool(CLAP_CALL *adjust_size)(const clap_plugin *, uint32_t *width, uint32_t *height);
  bool(CLAP_CALL *set_size)(const clap_plugin *, uint32_t width, uint32_t height);
  bool(CLAP_CALL *set_parent)(const clap_plugin *, const clap_window *window);
  bool(CLAP_CALL *set_transient)(const clap_plugin *, const clap_window *window);
  void(CLAP_CALL *suggest_title)(const clap_plugin *, const char *title);
  bool(CLAP_CALL *show)(const clap_plugin *);
  bool(CLAP_CALL *hide)(const clap_plugin *);
};

struct clap_host_gui {
  void(CLAP_CALL *resize_hints_changed)(const clap_host *);
  bool(CLAP_CALL *request_resize)(const clap_host *, uint32_t width, uint32_t height);
  bool(CLAP_CALL *request_show)(const clap_host *);
  bool(CLAP_CALL *request_hide)(const clap_host *);
  void(CLAP_CALL *closed)(const clap_host *, bool was_destroyed);
};

}  // extern "C"

static_assert(sizeof(clap_window) == 16, "clap_window");
static_assert(sizeof(clap_gui_resize_hints) == 12, "clap_gui_resize_hints");
static_assert(sizeof(clap_plugin_gui) == 15 * sizeof(void *), "clap_plugin_gui");
static_assert(sizeof(clap_host_gui) == 5 * sizeof(void *), "clap_host_gui");
