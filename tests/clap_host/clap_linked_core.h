// The CLAP core linked into a test program rather than loaded: the GUI
// extension left out, the factory from the linked entry. Include it in one
// source file of a program (it defines the two GUI functions the core calls).
#pragma once
#include "clap/clap_gui.h"
#include "clap/clap_plugin.h"
#include "tests/clap_host/clap_test_host.h"

extern "C" const clap_plugin_entry clap_entry;

const void *clap_gui_get_extension(const char *) { return nullptr; }
void clap_gui_destroy(tandor_clap *) {}

inline const clap_plugin_factory *linked_factory() {
  static bool ready = clap_entry.init("");
  return ready ? (const clap_plugin_factory *)clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID) : nullptr;
}
