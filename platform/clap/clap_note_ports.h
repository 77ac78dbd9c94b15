// CLAP note-ports extension. count/get [main-thread].
#pragma once
#include "platform/clap/clap_core.h"

extern "C" {
// Each dialect is its own bit, so several dialects can be ORed together into a supported_dialects
// mask.
enum : uint32_t {
  CLAP_NOTE_DIALECT_CLAP = 1u << 0,
  CLAP_NOTE_DIALECT_MIDI = 1u << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};
struct clap_note_port_info {
  clap_id id;
  uint32_t supported_dialects;
  uint32_t preferred_dialect;
  char name[CLAP_NAME_SIZE];
};
struct clap_plugin_note_ports {
  uint32_t(CLAP_CALL *count)(const clap_plugin *, bool is_input);
  bool(CLAP_CALL *get)(const clap_plugin *, uint32_t index, bool is_input, clap_note_port_info *);
};
} // extern "C"

// Pins the record size the host reads, so any change to the field types or the name buffer fails
// the build.
static_assert(sizeof(clap_note_port_info) == 268, "clap_note_port_info");
