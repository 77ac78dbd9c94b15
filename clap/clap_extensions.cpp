// The small extensions: audio ports, note ports, latency, tail and render;
// and the table of every extension the core answers.
#include <cstdint>
#include <cstring>

#include "clap/clap_plugin.h"
#include "platform/clap/clap_audio_ports.h"
#include "platform/clap/clap_note_ports.h"
#include "platform/clap/clap_render.h"
#include "platform/clap/clap_tail.h"

static void copy_name(char *dst, const char *src) {
  std::strncpy(dst, src, CLAP_NAME_SIZE - 1);
  dst[CLAP_NAME_SIZE - 1] = '\0';
}

// One stereo input and one stereo output, a main in-place pair (id 0 each).
static uint32_t CLAP_CALL audio_ports_count(const clap_plugin *, bool) { return 1; }

static bool CLAP_CALL audio_ports_get(const clap_plugin *, uint32_t index, bool is_input, clap_audio_port_info *info) {
  if (index != 0 || !info) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  copy_name(info->name, is_input ? "Input" : "Output");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = 0;
  return true;
}

static const clap_plugin_audio_ports audio_ports = {audio_ports_count, audio_ports_get};

// One MIDI input: controllers 20-35 and NRPNs set rows, the rest goes to the Engine.
static uint32_t CLAP_CALL note_ports_count(const clap_plugin *, bool is_input) { return is_input ? 1 : 0; }

static bool CLAP_CALL note_ports_get(const clap_plugin *, uint32_t index, bool is_input, clap_note_port_info *info) {
  if (index != 0 || !is_input || !info) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
  info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
  copy_name(info->name, "MIDI In");
  return true;
}

static const clap_plugin_note_ports note_ports = {note_ports_count, note_ports_get};

// The chain's latency at the rate of the last activate; before any, that of
// 44.1 kHz's chain is unknown and 0 is said.
static uint32_t CLAP_CALL latency_get(const clap_plugin *plugin) {
  tandor_clap *p = tandor_from(plugin);
  return p->reported_latency > 0 ? (uint32_t)p->reported_latency : 0;
}

static const clap_plugin_latency latency = {latency_get};

// As the VST3 module: the strip's release stages and meters run on.
static uint32_t CLAP_CALL tail_get(const clap_plugin *) { return UINT32_MAX; }

static const clap_plugin_tail tail = {tail_get};

// Realtime and offline renders run alike.
static bool CLAP_CALL render_hard_realtime(const clap_plugin *) { return false; }
static bool CLAP_CALL render_set(const clap_plugin *, int32_t mode) {
  return mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE;
}

static const clap_plugin_render render = {render_hard_realtime, render_set};

const void *clap_core_extension(const char *id) {
  static const struct {
    const char *id;
    const void *ext;
  } table[] = {
      {CLAP_EXT_AUDIO_PORTS, &audio_ports}, {CLAP_EXT_NOTE_PORTS, &note_ports},
      {CLAP_EXT_PARAMS, &tandor_clap_params}, {CLAP_EXT_STATE, &tandor_clap_state},
      {CLAP_EXT_LATENCY, &latency},         {CLAP_EXT_TAIL, &tail},
      {CLAP_EXT_RENDER, &render},
  };
  for (const auto &e : table)
    if (std::strcmp(id, e.id) == 0) return e.ext;
  return nullptr;
}
