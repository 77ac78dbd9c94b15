// tandor-skin-gen: draws the shipped editor skin into SKIN_DIR: the PNG
// pictures (tab backgrounds, knob, meter, digit and filter-response film
// strips, buttons) and "desktop.skin", which places them. Every picture is
// drawn twice: "<name>.png" at one pixel per skin pixel and "<name>@2x.png"
// at two, which the editor draws at scales above 1.25. Text in pictures is
// drawn with the skin's own faces, which must already be in SKIN_DIR (the
// toy "sans-serif" face stands in when they are not).
//
//   tandor-skin-gen SKIN_DIR
//
// This file lays out the tabs; the drawing kit is in skin_draw.h and the
// pictures other than the tab backgrounds in skin_pictures.h. Rows are named
// by key and looked up in the parameter table.
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/params.h"
#include "tools/skin/skin_draw.h"
#include "tools/skin/skin_pictures.h"

namespace {

// --- skin file and tab backgrounds -------------------------------------------------

std::string skin;
cairo_t *bg;  // background of the tab being laid out
std::string bg_name;

struct cond {
  int param, step;
};
typedef std::vector<cond> conds;

std::string if_attr(const conds &c) {
  if (c.empty()) return "";
  std::string s = "\tif=";
  for (size_t i = 0; i < c.size(); ++i) s += format("%s%d:%d", i ? "," : "", c[i].param, c[i].step);
  return s;
}

void begin_tab(const char *name) {
  skin += format("\ntab\tname=%s\n", name);
  bg_name = format("bg_%s.png", name);
  for (char &ch : bg_name) ch = (char)std::tolower((unsigned char)ch);
  cairo_surface_t *s = picture(CAIRO_FORMAT_RGB24, BODY_W, BODY_H);
  bg = picture_context(s);
  cairo_surface_destroy(s);  // the context holds it
  source(bg, BODY);
  cairo_paint(bg);
  skin += format("img\tx=0\ty=0\tw=%d\th=%d\tsrc=%s\n", BODY_W, BODY_H, bg_name.c_str());
}

// Backgrounds are written in bands: a paint decodes the bands it draws.
void end_tab() {
  cairo_surface_t *s = cairo_surface_reference(cairo_get_target(bg));
  cairo_destroy(bg);
  save_png(s, bg_name);
  std::string error;
  if (!banded_png(picture_path(bg_name), BG_BAND_ROWS * pic_scale, &error)) die(error);
}

void label_fixed(int x, int y, int w, int h, const std::string &t, double size, const char *style, const char *colour,
                 char just, const conds &c = {}) {
  skin += format("label\tx=%d\ty=%d\tw=%d\th=%d\tkind=name\ttext=%s\tsize=%g\tstyle=%s\tcolour=%s\tjust=%c%s\n", x, y,
                 w, h, t.c_str(), size, style, colour, just, if_attr(c).c_str());
}

void label_value(int x, int y, int w, int h, int param, double size, const char *style, const char *colour, char just,
                 const conds &c = {}) {
  skin += format("label\tx=%d\ty=%d\tw=%d\th=%d\tparam=%d\tsize=%g\tstyle=%s\tcolour=%s\tjust=%c%s\n", x, y, w, h,
                 param, size, style, colour, just, if_attr(c).c_str());
}

void film(int x, int y, int w, int h, const std::string &src, int frames, int param, const conds &c = {}) {
  skin += format("film\tx=%d\ty=%d\tw=%d\th=%d\tsrc=%s\tframes=%d\tparam=%d%s\n", x, y, w, h, src.c_str(), frames,
                 param, if_attr(c).c_str());
}

void hit(int x, int y, int w, int h, int param, const char *mode, int id = 0, int n = 0, const conds &c = {}) {
  skin += format("hit\tx=%d\ty=%d\tw=%d\th=%d\tparam=%d\tmode=%s\tid=%d\tn=%d%s\n", x, y, w, h, param, mode, id, n,
                 if_attr(c).c_str());
}

void button(int x, int y, int w, int h, const std::string &pics, int param, int id, int n) {
  skin += format("btn\tx=%d\ty=%d\tw=%d\th=%d\ton=%s_on.png\toff=%s_off.png\tparam=%d\tid=%d\tn=%d\n", x, y, w, h,
                 pics.c_str(), pics.c_str(), param, id, n);
}

// Panel with a header band and its title.
void panel(int x, int y, int w, int h, const std::string &title) {
  rounded(bg, x + 0.5, y + 0.5, w - 1, h - 1, 6);
  source(bg, PANEL);
  cairo_fill_preserve(bg);
  source(bg, PANEL_EDGE);
  cairo_set_line_width(bg, 1);
  cairo_stroke(bg);
  cairo_save(bg);
  rounded(bg, x + 0.5, y + 0.5, w - 1, h - 1, 6);
  cairo_clip(bg);
  source(bg, HEADER);
  cairo_rectangle(bg, x, y, w, 38);
  cairo_fill(bg);
  source(bg, PANEL_EDGE);
  cairo_rectangle(bg, x, y + 38, w, 1);
  cairo_fill(bg);
  cairo_restore(bg);
  label_fixed(x + 14, y, w - 28, 38, title, 22, "Bold", TITLE_COLOUR, 'l');
}

// Stage switch in a panel header: "ON" lit green, "OFF" dark.
void power(int x, int y, int w, const char *key) {
  int r = row(key);
  button(x + w - 64, y + 8, 52, 22, "power", r, 0, 0);
  hit(x + w - 64, y + 8, 52, 22, r, "click");
}

void toggle(int x, int y, int w, int h, const char *key, const std::string &pics) {
  int r = row(key);
  button(x, y, w, h, pics, r, 0, 0);
  hit(x, y, w, h, r, "click");
}

// Knob cell centred on cx: caption, knob, value text; drag area over knob and value.
void knob(int cx, int y, const char *key, const std::string &caption, const char *strip, const conds &c = {},
          const std::string &caption_alt = "", const conds &c_alt = {}) {
  int r = row(key);
  label_fixed(cx - 70, y, 140, 20, caption, 21, "SemiBold", CAPTION_COLOUR, 'c', c);
  if (!caption_alt.empty()) label_fixed(cx - 70, y, 140, 20, caption_alt, 21, "SemiBold", CAPTION_COLOUR, 'c', c_alt);
  film(cx - KNOB / 2, y + 22, KNOB, KNOB, strip, KNOB_FRAMES - 1, r);
  label_value(cx - 70, y + 88, 140, 26, r, 22, "SemiBold", VALUE_COLOUR, 'c');
  hit(cx - 44, y + 18, 88, 96, r, "drag");
}

struct knob_spec {
  const char *key, *caption, *strip;
};
// Knobs left to right, the first centred on cx, `step` apart.
void knob_row(int cx, int step, int y, std::initializer_list<knob_spec> knobs) {
  for (const knob_spec &k : knobs) {
    knob(cx, y, k.key, k.caption, k.strip);
    cx += step;
  }
}

// Radio buttons for every step of a list row, left to right.
void radio(int x, int y, int w, int h, int gap, const char *key, const std::vector<std::string> &pics) {
  int r = row(key), n = (int)pics.size();
  for (int i = 0; i < n; ++i) {
    button(x + i * (w + gap), y, w, h, pics[(size_t)i], r, i, n);
    hit(x + i * (w + gap), y, w, h, r, "radio", i, n);
  }
}

// Level scale beside a bar of height METER_H at top y: marks and dB numbers.
void level_scale(int x, int y) {
  set_font(bg, 0, 14);
  for (int db : {0, -3, -6, -9, -12, -18, -24, -30, -40, -50, -60}) {
    double yy = y + METER_H * (double)(-db) / 60.0;
    source(bg, SCALE_TEXT);
    text(bg, format("%d", db), x, yy, 0);
  }
}

// Two-part dB read-out: whole and tenth digit strips and "dB".
void readout(int x, int y, const char *key_i, const char *key_t) {
  film(x, y, WHOLE_W, DIGIT_H, "digits_whole.png", WHOLE_FRAMES, row(key_i));
  film(x + WHOLE_W, y, TENTH_W, DIGIT_H, "digits_tenth.png", TENTH_FRAMES, row(key_t));
  label_fixed(x + WHOLE_W + TENTH_W + 5, y, 30, DIGIT_H, "dB", 21, "SemiBold", CAPTION_COLOUR, 'l');
}

// Stereo level meter panel: L and R bars with a scale between, peak-hold read-out below.
void meter_panel(int x, int y, int w, int h, const std::string &title, const char *key_l, const char *key_r,
                 const char *key_i, const char *key_t) {
  panel(x, y, w, h, title);
  int cx = x + w / 2, top = y + 78;
  label_fixed(cx - 56, y + 48, 24, 20, "L", 17, "SemiBold", CAPTION_COLOUR, 'c');
  label_fixed(cx + 32, y + 48, 24, 20, "R", 17, "SemiBold", CAPTION_COLOUR, 'c');
  film(cx - 53, top, METER_W, METER_H, "meter_level.png", LEVEL_FRAMES, row(key_l));
  film(cx + 35, top, METER_W, METER_H, "meter_level.png", LEVEL_FRAMES, row(key_r));
  level_scale(cx, top);
  label_fixed(x, top + METER_H + 12, w, 20, "PEAK HOLD", 16, "SemiBold", NOTE_COLOUR, 'c');
  readout(cx - 58, top + METER_H + 36, key_i, key_t);
}

// Gain-reduction bar with scale and read-out.
void gr_meter(int x, int y, const char *title, const char *key, const char *key_i, const char *key_t) {
  label_fixed(x - 51, y, 120, 20, title, 21, "SemiBold", CAPTION_COLOUR, 'c');
  int top = y + 30;
  film(x, top, METER_W, GR_H, "meter_gr.png", GR_FRAMES, row(key));
  set_font(bg, 0, 14);
  source(bg, SCALE_TEXT);
  for (int db : {0, 3, 6, 9, 12, 15, 18}) text(bg, format("%d", db), x + METER_W + 6, top + GR_H * (db + 2) / 20.0, -1);
  readout(x - 40, top + GR_H + 12, key_i, key_t);
}

// Caption over a large value text; the value row is read-only.
void diag_value(int x, int y, int w, const std::string &caption, const char *key) {
  label_fixed(x, y, w, 20, caption, 21, "SemiBold", CAPTION_COLOUR, 'l');
  label_value(x, y + 24, w, 40, row(key), 38, "SemiBold", VALUE_COLOUR, 'l');
}

// --- the tabs ------------------------------------------------------------------------

const int GAP = 12, LEFT = 16, TOP = 16, METER_X = 1052, METER_PANEL_W = 212;
const int CONTENT_W = METER_X - GAP - LEFT;

void input_tab() {
  begin_tab("INPUT");
  int w = (CONTENT_W - 4 * GAP) / 5, h = 240;
  const char *titles[] = {"GAIN", "PHASE", "WIDTH", "BASS MONO", "BALANCE"};
  const char *switches[] = {"in_on", "ph_on", "wd_on", "bm_on", "bal_on"};
  for (int i = 0; i < 5; ++i) {
    int x = LEFT + i * (w + GAP);
    panel(x, TOP, w, h, titles[i]);
    power(x, TOP, w, switches[i]);
  }
  int cx0 = LEFT + w / 2;
  knob(cx0, TOP + 66, "in_gain", "INPUT GAIN", "knob_amber.png");
  int px = LEFT + (w + GAP);
  label_fixed(px, TOP + 66, w, 20, "POLARITY", 21, "SemiBold", CAPTION_COLOUR, 'c');
  toggle(px + (w - 110) / 2, TOP + 104, 110, 40, "ph_inv", "invert");
  label_value(px, TOP + 154, w, 26, row("ph_inv"), 18, "SemiBold", VALUE_COLOUR, 'c');
  knob(LEFT + 2 * (w + GAP) + w / 2, TOP + 66, "width", "STEREO WIDTH", "knob_amber.png");
  knob(LEFT + 3 * (w + GAP) + w / 2, TOP + 66, "bm_freq", "MONO BELOW", "knob_amber.png");
  knob(LEFT + 4 * (w + GAP) + w / 2, TOP + 66, "balance", "L / R", "knob_cyan.png");
  for (int i = 0; i < 5; ++i) {
    const char *notes[] = {"-inf to +24 dB", "left and right", "0 % mono to 100 %", "40 Hz to 400 Hz",
                           "left to right"};
    label_fixed(LEFT + i * (w + GAP), TOP + h - 40, w, 20, notes[i], 19, "Regular", NOTE_COLOUR, 'c');
  }

  int ty = TOP + h + GAP, th = BODY_H - TOP - ty;
  panel(LEFT, ty, CONTENT_W, th, "TRANSIENT SHAPER");
  power(LEFT, ty, CONTENT_W, "ts_on");
  knob_row(LEFT + 110, 150, ty + 90,
           {{"ts_att", "ATTACK", "knob_cyan.png"}, {"ts_sus", "SUSTAIN", "knob_cyan.png"},
            {"ts_pump", "PUMP", "knob_amber.png"}, {"ts_speed", "SPEED", "knob_amber.png"}});
  int sx = LEFT + CONTENT_W - 300;
  label_fixed(sx, ty + 90, 260, 20, "OUTPUT", 21, "SemiBold", CAPTION_COLOUR, 'c');
  toggle(sx, ty + 126, 80, 34, "ts_clip", "clip");
  toggle(sx + 90, ty + 126, 80, 34, "ts_m3", "minus3");
  toggle(sx + 180, ty + 126, 80, 34, "ts_m6", "minus6");
  label_fixed(LEFT + 30, ty + th - 50, CONTENT_W - 60, 20,
              "Attack and sustain boost or cut from the centre; pump and speed shape the envelope follower.", 19,
              "Regular", NOTE_COLOUR, 'l');
  meter_panel(METER_X, TOP, METER_PANEL_W, BODY_H - 2 * TOP, "INPUT", "m_in_l", "m_in_r", "in_db_i", "in_db_t");
  end_tab();
}

void filter_panel(int x, int y, int w, int h, const char *title, const char *prefix, const char *strip) {
  std::string k = prefix;
  panel(x, y, w, h, title);
  power(x, y, w, (k + "_on").c_str());
  int crv = row((k + "_crv").c_str());
  label_value(x + w - 170, y, 96, 38, crv, 20, "SemiBold", AMBER_COLOUR, 'r');
  hit(x + w - 170, y + 4, 96, 30, crv, "drag");
  film(x + 16, y + 52, FILTER_W, FILTER_H, strip, FILTER_FRAMES, row((k + "_view").c_str()));
  label_fixed(x + 16, y + 52 + FILTER_H + 8, 200, 18, "Curve drawn at 12 dB/oct", 16, "Regular", NOTE_COLOUR, 'l');
  label_fixed(x + 16, y + 204, 120, 20, "SLOPE  dB/OCT", 21, "SemiBold", CAPTION_COLOUR, 'l');
  radio(x + 16, y + 230, 40, 30, 4, (k + "_curve").c_str(), {"s12", "s24", "s36", "s48", "s96", "brick"});
  int kx = x + 16 + FILTER_W + (w - 16 - FILTER_W) / 2;
  knob(kx, y + 52, (k + "_cut").c_str(), "CUTOFF", "knob_amber.png");
  knob(kx, y + 176, (k + "_res").c_str(), "RESONANCE", "knob_amber.png");
}

void tone_tab() {
  begin_tab("TONE");
  int eq = row("eq_mode");
  int h = 230;
  panel(LEFT, TOP, CONTENT_W, h, "EQUALISER");
  power(LEFT, TOP, CONTENT_W, "eq_on");
  label_fixed(LEFT + 30, TOP + 56, 240, 20, "MODE", 21, "SemiBold", CAPTION_COLOUR, 'l');
  radio(LEFT + 30, TOP + 82, 110, 34, 10, "eq_mode", {"mode_eq", "mode_iso"});
  label_fixed(LEFT + 30, TOP + 140, 300, 20, "Shelves at 250 Hz and 2.5 kHz,", 19, "Regular", NOTE_COLOUR, 'l',
              {{eq, 0}});
  label_fixed(LEFT + 30, TOP + 164, 300, 20, "bell at 1 kHz; -26 to +6 dB", 19, "Regular", NOTE_COLOUR, 'l', {{eq, 0}});
  label_fixed(LEFT + 30, TOP + 140, 300, 20, "Crossovers at 250 Hz and 2.5 kHz;", 19, "Regular", NOTE_COLOUR, 'l',
              {{eq, 1}});
  label_fixed(LEFT + 30, TOP + 164, 300, 20, "each band from KILL to +6 dB", 19, "Regular", NOTE_COLOUR, 'l',
              {{eq, 1}});
  int kx = LEFT + 460, step = 190;
  knob(kx, TOP + 64, "eq_low", "LOW SHELF", "knob_cyan.png", {{eq, 0}}, "LOW BAND", {{eq, 1}});
  knob(kx + step, TOP + 64, "eq_mid", "MID BELL", "knob_cyan.png", {{eq, 0}}, "MID BAND", {{eq, 1}});
  knob(kx + 2 * step, TOP + 64, "eq_high", "HIGH SHELF", "knob_cyan.png", {{eq, 0}}, "HIGH BAND", {{eq, 1}});

  int fy = TOP + h + GAP, fh = BODY_H - TOP - fy, fw = (CONTENT_W - GAP) / 2;
  filter_panel(LEFT, fy, fw, fh, "HIGH-PASS", "hp", "filter_hp.png");
  filter_panel(LEFT + fw + GAP, fy, fw, fh, "LOW-PASS", "lp", "filter_lp.png");
  meter_panel(METER_X, TOP, METER_PANEL_W, BODY_H - 2 * TOP, "EQ INPUT", "m_fin_l", "m_fin_r", "fin_db_i",
              "fin_db_t");
  end_tab();
}

void dynamics_tab() {
  begin_tab("DYNAMICS");
  int gw = 380, h = BODY_H - 2 * TOP;
  panel(LEFT, TOP, gw, h, "GATE");
  power(LEFT, TOP, gw, "gt_on");
  int c1 = LEFT + gw / 4 + 10, c2 = LEFT + 3 * gw / 4 - 10;
  knob(c1, TOP + 64, "gt_thr", "THRESHOLD", "knob_amber.png");
  knob(c2, TOP + 64, "gt_att", "ATTACK", "knob_amber.png");
  knob(c1, TOP + 210, "gt_hold", "HOLD", "knob_amber.png");
  knob(c2, TOP + 210, "gt_rel", "RELEASE", "knob_amber.png");
  label_fixed(LEFT, TOP + 370, gw, 20, "MODE", 21, "SemiBold", CAPTION_COLOUR, 'c');
  toggle(LEFT + (gw - 120) / 2, TOP + 398, 120, 34, "gt_flip", "flip");
  label_value(LEFT, TOP + 440, gw, 24, row("gt_flip"), 18, "SemiBold", VALUE_COLOUR, 'c');
  label_fixed(LEFT + 20, TOP + h - 50, gw - 40, 20, "Flip passes the quiet parts and removes the loud ones.", 19, "Regular",
              NOTE_COLOUR, 'c');

  int cx = LEFT + gw + GAP, cw = CONTENT_W - gw - GAP;
  panel(cx, TOP, cw, h, "COMPRESSOR");
  power(cx, TOP, cw, "cp_on");
  int k1 = cx + 100, k2 = cx + 260;
  knob(k1, TOP + 64, "cp_thr", "THRESHOLD", "knob_amber.png");
  knob(k2, TOP + 64, "cp_ratio", "RATIO", "knob_amber.png");
  knob(k1, TOP + 210, "cp_att", "ATTACK", "knob_amber.png");
  knob(k2, TOP + 210, "cp_rel", "RELEASE", "knob_amber.png");
  label_fixed(cx + 40, TOP + 370, 300, 20, "DETECTOR AND OUTPUT", 21, "SemiBold", CAPTION_COLOUR, 'l');
  toggle(cx + 40, TOP + 398, 80, 34, "cp_peak", "peak");
  toggle(cx + 130, TOP + 398, 80, 34, "cp_rms", "rms");
  toggle(cx + 240, TOP + 398, 80, 34, "cp_clip", "clip");
  gr_meter(cx + cw - 120, TOP + 64, "REDUCTION", "cp_gr", "cgr_db_i", "cgr_db_t");
  meter_panel(METER_X, TOP, METER_PANEL_W, BODY_H - 2 * TOP, "COMP INPUT", "mx_in_l", "mx_in_r", "mxi_db_i",
              "mxi_db_t");
  end_tab();
}

void output_tab() {
  begin_tab("OUTPUT");
  int h = BODY_H - 2 * TOP, mw = CONTENT_W - METER_PANEL_W - GAP;
  panel(LEFT, TOP, mw, h, "MAXIMIZER");
  power(LEFT, TOP, mw, "mx_on");
  knob_row(LEFT + 100, 160, TOP + 150,
           {{"mx_thr", "THRESHOLD", "knob_amber.png"}, {"mx_att", "ATTACK", "knob_amber.png"},
            {"mx_rel", "RELEASE", "knob_amber.png"}, {"mx_out", "CEILING", "knob_amber.png"}});
  gr_meter(LEFT + mw - 110, TOP + 110, "REDUCTION", "mx_gr", "gr_db_i", "gr_db_t");
  label_fixed(LEFT + 40, TOP + 330, mw - 240, 20, "Threshold drives the signal into the limiter; ceiling sets", 19,
              "Regular", NOTE_COLOUR, 'l');
  label_fixed(LEFT + 40, TOP + 354, mw - 240, 20, "the output level. With the maximizer off the ceiling still applies.",
              19, "Regular", NOTE_COLOUR, 'l');
  meter_panel(LEFT + mw + GAP, TOP, METER_PANEL_W, h, "MAX INPUT", "mx_in_l", "mx_in_r", "mxi_db_i", "mxi_db_t");
  meter_panel(METER_X, TOP, METER_PANEL_W, h, "OUTPUT", "m_out_l", "m_out_r", "out_db_i", "out_db_t");
  end_tab();
}

void diagnostics_tab() {
  begin_tab("DIAGNOSTICS");
  int w = (BODY_W - 2 * LEFT - 2 * GAP) / 3, h = 330;
  panel(LEFT, TOP, w, h, "PROCESSING");
  diag_value(LEFT + 24, TOP + 60, w - 48, "DSP LOAD", "dsp_load");
  diag_value(LEFT + 24, TOP + 140, w - 48, "DSP PEAK", "dsp_peak");
  diag_value(LEFT + 24, TOP + 220, w - 48, "OVERLOADS", "overloads");
  toggle(LEFT + w - 184, TOP + 280, 160, 34, "diag_rst", "reset_load");

  int sx = LEFT + w + GAP;
  panel(sx, TOP, w, h, "SIGNAL");
  diag_value(sx + 24, TOP + 60, w / 2 - 24, "INPUT PEAK", "in_peak");
  diag_value(sx + w / 2, TOP + 60, w / 2 - 24, "OUTPUT PEAK", "out_peak");
  diag_value(sx + 24, TOP + 140, w / 2 - 24, "CLIPPED FRAMES", "clips");
  diag_value(sx + w / 2, TOP + 140, w / 2 - 24, "LARGEST REDUCTION", "max_gr");
  toggle(sx + w - 184, TOP + 280, 160, 34, "sig_rst", "reset_signal");

  int bx = sx + w + GAP;
  panel(bx, TOP, w, h, "BUILD");
  diag_value(bx + 24, TOP + 60, w - 48, "VERSION", "build");
  label_fixed(bx + 24, TOP + 140, w - 48, 20, "Load is the processing time per block", 19, "Regular", NOTE_COLOUR, 'l');
  label_fixed(bx + 24, TOP + 164, w - 48, 20, "in percent of real time; an overload is a", 19, "Regular", NOTE_COLOUR,
              'l');
  label_fixed(bx + 24, TOP + 188, w - 48, 20, "block that took longer than its audio.", 19, "Regular", NOTE_COLOUR,
              'l');

  int my = TOP + h + GAP, mh = BODY_H - TOP - my;
  panel(LEFT, my, BODY_W - 2 * LEFT, mh, "PEAK HOLD READ-OUTS");
  const char *names[] = {"INPUT", "EQ INPUT", "COMP INPUT", "OUTPUT", "COMP REDUCTION", "MAX REDUCTION"};
  const char *keys[][2] = {{"in_db_i", "in_db_t"},   {"fin_db_i", "fin_db_t"}, {"mxi_db_i", "mxi_db_t"},
                           {"out_db_i", "out_db_t"}, {"cgr_db_i", "cgr_db_t"}, {"gr_db_i", "gr_db_t"}};
  int cw = (BODY_W - 2 * LEFT) / 6;
  for (int i = 0; i < 6; ++i) {
    int x = LEFT + i * cw;
    label_fixed(x, my + 84, cw, 20, names[i], 21, "SemiBold", CAPTION_COLOUR, 'c');
    readout(x + cw / 2 - 58, my + 118, keys[i][0], keys[i][1]);
  }
  end_tab();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) die("usage: tandor-skin-gen SKIN_DIR");
  out_dir = argv[1];
  load_faces();
  // Both sets from the same drawing code; the layout text is the same each time.
  for (pic_scale = 1; pic_scale <= 2; ++pic_scale) {
    knob_strip("knob_amber.png", AMBER, false);
    knob_strip("knob_cyan.png", CYAN, true);
    level_meter_strip();
    gr_meter_strip();
    digit_strips();
    filter_strip("filter_lp.png", 0, AMBER);
    filter_strip("filter_hp.png", 1, AMBER);
    button_pictures("power", "ON", 52, 22, GREEN);
    power_off_picture();
    button_pictures("invert", "INVERT", 110, 40, AMBER);
    button_pictures("clip", "CLIP", 80, 34, AMBER);
    button_pictures("minus3", "-3 dB", 80, 34, AMBER);
    button_pictures("minus6", "-6 dB", 80, 34, AMBER);
    button_pictures("flip", "FLIP", 120, 34, AMBER);
    button_pictures("peak", "PEAK", 80, 34, AMBER);
    button_pictures("rms", "RMS", 80, 34, AMBER);
    button_pictures("mode_eq", "EQ", 110, 34, CYAN);
    button_pictures("mode_iso", "ISOLATOR", 110, 34, CYAN);
    const char *slopes[] = {"s12", "s24", "s36", "s48", "s96", "brick"};
    const char *slope_text[] = {"12", "24", "36", "48", "96", "BRICK"};
    for (int i = 0; i < 6; ++i) button_pictures(slopes[i], slope_text[i], 40, 30, AMBER);
    button_pictures("reset_load", "RESET PEAK", 160, 34, RED);
    button_pictures("reset_signal", "RESET SIGNAL", 160, 34, RED);

    skin = "# NOLK Tandor desktop skin, written by tandor-skin-gen. Fields are separated by tabs.\n";
    skin += format("size\tw=%d\th=%d\n", BODY_W, BODY_H);
    input_tab();
    tone_tab();
    dynamics_tab();
    output_tab();
    diagnostics_tab();
  }

  std::string path = out_dir + "/desktop.skin";
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f || std::fwrite(skin.data(), 1, skin.size(), f) != skin.size() || std::fclose(f) != 0)
    die("cannot write " + path);
  free_faces();
  return 0;
}
