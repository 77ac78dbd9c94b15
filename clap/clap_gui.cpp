// No editor yet: the host sees no GUI extension.
#include "clap/clap_gui.h"

const void *clap_gui_get_extension(const char *) { return nullptr; }
void clap_gui_destroy(tandor_clap *) {}
