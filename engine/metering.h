// The engine's meters, display codes and diagnostics: what the processing
// frame and the text interface call. Runs inside process and set/get, under
// the shell's engine lock.
#pragma once
#include <cstdint>

struct engine;

// Engine-side hooks called by the processing frame.
void metering_init(engine *e);
void metering_comp_readout(engine *e, int n);
void metering_max_readout(engine *e, int n);
// The meter of a tap (stage_tap) reading the signal after its stage.
void metering_after_stage(engine *e, int tap, const float *left, const float *right, int n);
void metering_publish_codes(engine *e);
void metering_account_load(engine *e, double elapsed_us, int frames);
void metering_reset_diag(engine *e);
void metering_reset_signal(engine *e);

// Diagnostic read-outs are wrapped: (n mod READOUT_WRAP) / READOUT_WRAP, the
// peaks' tenths of a dB (-9999 for none) offset by PEAK_READOUT_OFFSET first.
enum { READOUT_WRAP = 1000, PEAK_READOUT_OFFSET = 10000 };

// Read-out value of a meter or diagnostic row ("%.4f" of it is the row's
// text); 0 for every other row. Reads only. [any, locked]
double metering_readout(const engine *e, int index);
// Display text of a diagnostic row; length, or 0 when the row has none.
int metering_display(const engine *e, int index, char *buf, int size);
