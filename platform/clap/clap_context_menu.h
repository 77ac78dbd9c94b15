// CLAP context-menu extension: the host's menu for a parameter, filled and
// shown by the host. [main-thread]
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
// GLOBAL targets the whole plug-in; with PARAM, the target's id names a parameter.
enum : uint32_t {
  CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
  CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,
};
struct clap_context_menu_target {
  uint32_t kind;
  clap_id id;
};
// The kind passed to add_item says what its item points to; clap_context_menu_entry is the record
// for ENTRY.
enum : uint32_t {
  CLAP_CONTEXT_MENU_ITEM_ENTRY = 0,
  CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY = 1,
  CLAP_CONTEXT_MENU_ITEM_SEPARATOR = 2,
  CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU = 3,
  CLAP_CONTEXT_MENU_ITEM_END_SUBMENU = 4,
  CLAP_CONTEXT_MENU_ITEM_TITLE = 5,
};
struct clap_context_menu_entry {
  const char *label;
  bool is_enabled;
  clap_id action_id;
};
// add_item appends one item of a kind, and supports says whether the builder takes that kind; ctx
// belongs to whoever made the builder.
struct clap_context_menu_builder {
  void *ctx;
  bool(CLAP_CALL *add_item)(const clap_context_menu_builder *, uint32_t kind, const void *item);
  bool(CLAP_CALL *supports)(const clap_context_menu_builder *, uint32_t kind);
};
// The plug-in's side: populate adds its items for a target, and perform runs the action_id of a
// chosen entry.
struct clap_plugin_context_menu {
  bool(CLAP_CALL *populate)(const clap_plugin *, const clap_context_menu_target *,
                            const clap_context_menu_builder *);
  bool(CLAP_CALL *perform)(const clap_plugin *, const clap_context_menu_target *, clap_id action);
};
// The host's side: can_popup says whether popup may be called, and popup shows the menu for a
// target at x, y on the given screen.
struct clap_host_context_menu {
  bool(CLAP_CALL *populate)(const clap_host *, const clap_context_menu_target *,
                            const clap_context_menu_builder *);
  bool(CLAP_CALL *perform)(const clap_host *, const clap_context_menu_target *, clap_id action);
  bool(CLAP_CALL *can_popup)(const clap_host *);
  bool(CLAP_CALL *popup)(const clap_host *, const clap_context_menu_target *, int32_t screen,
                         int32_t x, int32_t y);
};
} // extern "C"
