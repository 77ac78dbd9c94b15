// The pictures of the shipped skin that are not tab backgrounds: knob, meter,
// digit and filter-response film strips and button faces, each written as
// "<name>" in the set being drawn (see skin_draw.h).
#pragma once
#include <string>

#include "tools/skin/skin_draw.h"

// 128 square frames of a knob; bipolar knobs light their arc from the top.
void knob_strip(const std::string &name, rgb accent, bool bipolar);
// Button pair: "<name>_on.png" lit with the accent, "<name>_off.png" dark.
void button_pictures(const std::string &name, const std::string &caption, int w, int h, rgb accent);
// The "off" face of the power switch, which says so ("power_off.png").
void power_off_picture();
// Level bar ("meter_level.png") and gain-reduction bar ("meter_gr.png").
void level_meter_strip();
void gr_meter_strip();
// Digit strips of the two-part dB read-outs.
void digit_strips();
// Responses of the Engine's low-pass (type 0) or high-pass (type 1) filter
// over the cutoff and resonance grid the editor shows.
void filter_strip(const std::string &name, int type, rgb accent);
