// Compiled once per deliverable with its own TANDOR_PLATFORM_LABEL.
#include "engine/engine_internal.h"

#ifndef TANDOR_PLATFORM_LABEL
#define TANDOR_PLATFORM_LABEL "DESKTOP"
#endif

const char engine_platform_label[] = TANDOR_PLATFORM_LABEL;
