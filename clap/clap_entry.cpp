// The module's export: entry (init, deinit, factory) and the factory with its
// one descriptor.
#include <cstring>

#include "clap/clap_plugin.h"
#include "lv2/lv2_ports.h"

#ifndef TANDOR_VERSION
#error "TANDOR_VERSION comes from the project version"
#endif

// Null-terminated, as the CLAP descriptor's features list requires.
static const char *const features[] = {"audio-effect", "stereo",  "mixing", "mastering",
                                       "compressor",   "equalizer", "limiter", nullptr};

const clap_plugin_descriptor tandor_clap_descriptor = {
    CLAP_VERSION_OURS,
    "audio.nolk.tandor",
    "NOLK Tandor",
    "NOLK",
    TANDOR_LV2_URI,
    "",
    "",
    TANDOR_VERSION,
    "Stereo channel strip for a mix bus",
    features,
};

// Counts init calls not yet matched by a deinit; the factory and create both refuse while it is
// zero.
static int init_count;  // [main-thread]

static uint32_t CLAP_CALL factory_count(const clap_plugin_factory *) { return 1; }

static const clap_plugin_descriptor *CLAP_CALL factory_descriptor(const clap_plugin_factory *, uint32_t index) {
  // Index 0 is the only descriptor, matching factory_count's 1; any other index gets null.
  return index == 0 ? &tandor_clap_descriptor : nullptr;
}

static const clap_plugin *CLAP_CALL factory_create(const clap_plugin_factory *, const clap_host *host,
                                                   const char *id) {
  // Only this descriptor's id is created, and only while the module is initialised; a null host, a
  // null id or any other id yields null.
  if (init_count <= 0 || !host || !id || std::strcmp(id, tandor_clap_descriptor.id) != 0) return nullptr;
  if (!clap_version_compatible(host->clap_version)) return nullptr;
  return tandor_clap_create(host);
}

static const clap_plugin_factory factory = {factory_count, factory_descriptor, factory_create};

// Hosts may call init more than once; each init is paired with a deinit.
static bool CLAP_CALL entry_init(const char *) {
  ++init_count;
  return true;
}

static void CLAP_CALL entry_deinit(void) {
  // An unpaired deinit leaves the count at zero instead of driving it negative.
  if (init_count > 0) --init_count;
}

static const void *CLAP_CALL entry_get_factory(const char *id) {
  if (init_count <= 0 || !id) return nullptr;
  // Only the plugin factory is offered; every other factory id returns null.
  return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}

extern "C" CLAP_EXPORT_SYMBOL const clap_plugin_entry clap_entry = {CLAP_VERSION_OURS, entry_init, entry_deinit,
                                                                    entry_get_factory};
