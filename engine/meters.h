// Meter records: bar meters with a falling peak, a gain-reduction bar with a
// hold, numeric read-outs with a hold, and the digit codes of a dB value.
#pragma once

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
// Falls by 24 dB/s over n frames, then takes the block peaks bl, br.
void level_meter_take(level_meter *m, float bl, float br, int n);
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
