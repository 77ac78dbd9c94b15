// Meters, peak holds, display codes and diagnostics. Runs inside process and
// set/get, under the shell's engine lock.
#pragma once
#include <cstdint>

struct engine;

// Bar meter with a 24 dB/s falling peak.
struct level_meter {
  float rate;
  float peak_left, peak_right;
};
// Gain-reduction bar with a 0.3 s hold.
struct gr_meter {
  float rate;
  float level_db;
  float hold_s;
};
// Numeric dB display with a one-second hold.
struct peak_hold {
  float rate;
  float shown;
  float pending;
  float hold_s;
};

void level_meter_init(level_meter *m, float rate);
void level_meter_update(level_meter *m, const float *left, const float *right, int n);
float level_meter_reading(const level_meter *m, int channel);

void gr_meter_init(gr_meter *m, float rate);
void gr_meter_update(gr_meter *m, float x_db, int n);
float gr_meter_reading(const gr_meter *m);

void peak_hold_init(peak_hold *h, float rate, float shown);
void peak_hold_update(peak_hold *h, float x_db, int n);

struct digit_code {
  int whole;  // 0..86
  int tenth;  // 0..10
};
digit_code digit_code_of(float db);
int round_half_away(double x);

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

// Read-out value of a meter or diagnostic row ("%.4f" of it is the row's
// text); 0 for every other row. Reads only. [any, locked]
double metering_readout(const engine *e, int index);
// Display text of a diagnostic row; length, or 0 when the row has none.
int metering_display(const engine *e, int index, char *buf, int size);
