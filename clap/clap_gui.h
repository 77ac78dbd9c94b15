// The CLAP editor (GUI extension), a part of its own. Until it is merged in,
// clap_gui.cpp offers no GUI.
#pragma once

struct tandor_clap;

// The GUI extension table for id, or null. [any]
const void *clap_gui_get_extension(const char *id);
// Frees the editor of p (p->gui non-null). [main-thread]
void clap_gui_destroy(tandor_clap *p);
