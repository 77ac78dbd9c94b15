// Pictures of the shipped skin (see skin_pictures.h); the filter pictures come
// from the Engine's own filter stage and SVF sections.
#include "tools/skin/skin_pictures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <utility>
#include <vector>

#include "dsp/filter_stage.h"
#include "engine/engine.h"

const double KNOB_START = 0.75 * PI, KNOB_SWEEP = 1.5 * PI;

void knob_strip(const std::string &name, rgb accent, bool bipolar) {
  film_strip(name, KNOB, KNOB, KNOB_FRAMES, [&](cairo_t *cr, int i) {
    // v runs from 0 on the first frame to exactly 1 on the last, so the last frame shows the full
    // sweep.
    double v = (double)i / (KNOB_FRAMES - 1), c = KNOB / 2.0;
    double angle = KNOB_START + KNOB_SWEEP * v;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 4);
    source(cr, GRID);
    cairo_arc(cr, c, c, 28, KNOB_START, KNOB_START + KNOB_SWEEP);
    cairo_stroke(cr);
    double from = bipolar ? KNOB_START + KNOB_SWEEP / 2 : KNOB_START;
    source(cr, accent);
    // Skips a zero-length arc, which occurs on the first frame of a unipolar knob and wherever the
    // value lands on the bipolar centre.
    if (std::fabs(angle - from) > 1e-3) {
      // cairo_arc only draws with increasing angle, so the left half of a bipolar knob, below the
      // centre, needs the negative arc.
      if (angle > from)
        cairo_arc(cr, c, c, 28, from, angle);
      else
        cairo_arc_negative(cr, c, c, 28, from, angle);
      cairo_stroke(cr);
    }
    // The gradient's inner circle sits up and left of the centre, so the highlight falls on that
    // side of the body.
    cairo_pattern_t *body = cairo_pattern_create_radial(c - 6, c - 8, 2, c, c, 22);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.30, 0.31, 0.35);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.15, 0.155, 0.18);
    cairo_set_source(cr, body);
    cairo_arc(cr, c, c, 21, 0, 2 * PI);
    // Keeps the body circle as the current path so the dark outline below strokes the same circle.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.98);
    // The pointer runs from radius 7 to 18 along the value angle, staying inside the radius-21
    // body.
    cairo_move_to(cr, c + 7 * std::cos(angle), c + 7 * std::sin(angle));
    cairo_line_to(cr, c + 18 * std::cos(angle), c + 18 * std::sin(angle));
    cairo_stroke(cr);
  });
}

void button_pictures(const std::string &name, const std::string &caption, int w, int h, rgb accent) {
  // Pass 0 writes the "_off" face and pass 1 the "_on" face; both passes share the same geometry.
  for (int on = 0; on < 2; ++on) {
    cairo_surface_t *s = picture(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = picture_context(s);
    // The half-pixel offset puts the 1-px border stroke on pixel centres, so it stays sharp.
    rounded(cr, 0.5, 0.5, w - 1, h - 1, 4);
    if (on)
      source(cr, accent);
    else
      cairo_set_source_rgb(cr, 0.17, 0.18, 0.21);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    if (on)
      cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    else
      cairo_set_source_rgb(cr, 0.27, 0.285, 0.33);
    cairo_stroke(cr);
    double size = h * 0.56;
    set_font(cr, 2, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, caption.c_str(), &e);
    // Scales the font down in proportion so the caption fits with 4 px spare on each side; for
    // example, with w = 60 and an advance of 70, the size becomes size * 52 / 70.
    if (e.x_advance > w - 8) set_font(cr, 2, size * (w - 8) / e.x_advance);
    if (on)
      cairo_set_source_rgb(cr, 0.07, 0.07, 0.09);
    else
      cairo_set_source_rgb(cr, 0.62, 0.65, 0.71);
    text(cr, caption, w / 2.0, h / 2.0, 0);
    cairo_destroy(cr);
    save_png(s, name + (on ? "_on.png" : "_off.png"));
  }
}

// Above -3 dB the colour is red, above -12 dB amber, and anything lower green.
static rgb level_colour(double db) { return db > -3 ? RED : db > -12 ? AMBER : GREEN; }

// A segmented bar of `count` segments in a METER_W x h well, segment 0 at the
// bottom (or the top with from_top); colour(k) gives a segment's colour and
// alpha(k) its opacity.
template <class Colour, class Alpha>
static void segment_bar(cairo_t *cr, int h, int count, bool from_top, Colour colour, Alpha alpha) {
  source(cr, WELL);
  cairo_paint(cr);
  // Segments split h evenly; seg is fractional, so the rounding spreads over the whole bar instead
  // of piling up at one end.
  double seg = (double)h / count;
  for (int k = 0; k < count; ++k) {
    // Bottom-up bars place segment 0 in the lowest slot, from h - seg to h.
    double y = from_top ? k * seg : h - (k + 1) * seg;
    source(cr, colour(k), alpha(k));
    // A 2 px side margin and a 1.2 px gap between segments (0.6 at each edge) keep the segments
    // apart.
    cairo_rectangle(cr, 2, y + 0.6, METER_W - 4, seg - 1.2);
    cairo_fill(cr);
  }
}

// Level bar: frame i lights (i - 60) dB and below, 1 dB per frame, in 1 dB
// segments from -60 dB at the bottom to 0 dB at the top.
void level_meter_strip() {
  film_strip("meter_level.png", METER_W, METER_H, LEVEL_FRAMES, [](cairo_t *cr, int i) {
    segment_bar(
        cr, METER_H, 60, false, [](int k) { return level_colour(k - 59.5); },
        [i](int k) { return k < i ? 1.0 : 0.10; });
  });
}

// Gain-reduction bar growing down from the top: frame i is (i - 2) dB, 1 dB
// per frame; the -2..0 dB part (detector below threshold) is dimmer.
void gr_meter_strip() {
  film_strip("meter_gr.png", METER_W, GR_H, GR_FRAMES, [](cairo_t *cr, int i) {
    segment_bar(
        cr, GR_H, 20, true, [](int) { return ORANGE; }, [i](int k) { return k < i ? (k < 2 ? 0.45 : 1.0) : 0.10; });
  });
}

// Digit strips of the two-part dB read-outs: whole 0 blank-dash (below range),
// 1..61 = -60..-0, 62..86 = 0..24; tenth 0..9 = ".0".. ".9", 10 blank.
void digit_strips() {
  film_strip("digits_whole.png", WHOLE_W, DIGIT_H, WHOLE_FRAMES, [](cairo_t *cr, int i) {
    source(cr, WELL);
    cairo_paint(cr);
    // Traced: i = 1 gives "-60", i = 61 gives "-0", i = 62 gives "0" and i = 86 gives "24".
    std::string s = i == 0 ? "--" : i <= 61 ? format("-%d", 61 - i) : format("%d", i - 62);
    set_font(cr, 1, 26);
    cairo_set_source_rgb(cr, 0.95, 0.96, 0.97);
    // The whole part is anchored at its right edge and the tenth below at its left edge, so the
    // two strips read as one number when placed side by side.
    text(cr, s, WHOLE_W - 1, DIGIT_H / 2.0, 1);
  });
  film_strip("digits_tenth.png", TENTH_W, DIGIT_H, TENTH_FRAMES, [](cairo_t *cr, int i) {
    source(cr, WELL);
    cairo_paint(cr);
    // Frame 10, and any higher frame, is just the empty well.
    if (i > 9) return;
    set_font(cr, 1, 26);
    cairo_set_source_rgb(cr, 0.95, 0.96, 0.97);
    text(cr, format(".%d", i), 1, DIGIT_H / 2.0, -1);
  });
}

// --- filter response from the Engine's own stage ---------------------------------

typedef std::complex<double> cplx;

// Frequency response of one SVF section at angle w, from the linear map that
// svf_tick performs: state' = A state + B x, output = C state + D x.
static cplx section_response(const svf_coeffs &c, bool high, double w) {
  // Three probes of svf_tick recover the linear map: the zero state with input 1 yields B (the new
  // state) and D (the output), and each unit state with input 0 yields one column of A and one
  // entry of C. This relies on svf_tick writing the new state back into the state it is given.
  svf_state s0 = {0, 0}, s1 = {1, 0}, s2 = {0, 1};
  svf_out o0 = svf_tick(c, s0, 1.0), o1 = svf_tick(c, s1, 0.0), o2 = svf_tick(c, s2, 0.0);
  double b0 = s0.ic1eq, b1 = s0.ic2eq;
  double a00 = s1.ic1eq, a10 = s1.ic2eq, a01 = s2.ic1eq, a11 = s2.ic2eq;
  double d = high ? o0.high : o0.low;
  double c0 = high ? o1.high : o1.low, c1 = high ? o2.high : o2.low;
  // With z = e^{jw}, the response is C (zI - A)^-1 B + D; the 2x2 system (zI - A) x = B is solved
  // by Cramer's rule.
  cplx z = std::polar(1.0, w);
  cplx m00 = z - a00, m01 = -a01, m10 = -a10, m11 = z - a11;
  cplx det = m00 * m11 - m01 * m10;
  cplx x0 = (m11 * b0 - m01 * b1) / det, x1 = (-m10 * b0 + m00 * b1) / det;
  return c0 * x0 + c1 * x1 + d;
}

const double PLOT_TOP_DB = 24, PLOT_BOTTOM_DB = -36, PLOT_F_LO = 20, PLOT_F_HI = 20000;

// The frequency axis is logarithmic with 8 px margins: 20 Hz maps to x = 8 and 20 kHz to FILTER_W
// - 8.
static double plot_x(double f) { return 8 + (FILTER_W - 16) * std::log(f / PLOT_F_LO) / std::log(PLOT_F_HI / PLOT_F_LO); }
// The dB axis is linear from +24 dB at y = 6 down to -36 dB at FILTER_H - 16, which leaves the
// bottom 16 px for the frequency labels.
static double plot_y(double db) { return 6 + (FILTER_H - 22) * (PLOT_TOP_DB - db) / (PLOT_TOP_DB - PLOT_BOTTOM_DB); }

static void filter_grid(cairo_t *cr) {
  source(cr, WELL);
  cairo_paint(cr);
  cairo_set_line_width(cr, 1);
  for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
    // Decade lines (100, 1k, 10k) are drawn at full strength and the other lines at half.
    source(cr, GRID, f == 100.0 || f == 1000.0 || f == 10000.0 ? 1.0 : 0.5);
    // floor + 0.5 centres each 1-px line on a pixel column.
    cairo_move_to(cr, std::floor(plot_x(f)) + 0.5, 4);
    cairo_line_to(cr, std::floor(plot_x(f)) + 0.5, FILTER_H - 16);
    cairo_stroke(cr);
  }
  // Lines fall at +12, 0, -12 and -24 dB; the loop stops before -36, the bottom edge.
  for (double db = PLOT_TOP_DB - 12; db > PLOT_BOTTOM_DB; db -= 12) {
    source(cr, GRID, db == 0 ? 1.0 : 0.5);
    cairo_move_to(cr, 6, std::floor(plot_y(db)) + 0.5);
    cairo_line_to(cr, FILTER_W - 6, std::floor(plot_y(db)) + 0.5);
    cairo_stroke(cr);
  }
  set_font(cr, 0, 12);
  source(cr, SCALE_TEXT);
  const char *names[] = {"100", "1k", "10k"};
  double freqs[] = {100, 1000, 10000};
  for (int k = 0; k < 3; ++k) text(cr, names[k], plot_x(freqs[k]), FILTER_H - 8, 0);
  text(cr, "0 dB", FILTER_W - 8, plot_y(0) - 7, 1);
}

// Frame c * 5 + r: cutoff position c / 39, resonance r / 4 (the Engine's
// picture index); frame 200 is the inactive filter. Drawn at the first slope.
void filter_strip(const std::string &name, int type, rgb accent) {
  film_strip(name, FILTER_W, FILTER_H, FILTER_FRAMES, [&](cairo_t *cr, int i) {
    filter_grid(cr);
    cairo_set_line_width(cr, 2);
    // The last frame is the inactive picture: a flat 0 dB line labelled OFF.
    if (i == FILTER_FRAMES - 1) {
      source(cr, SCALE_TEXT, 0.8);
      cairo_move_to(cr, plot_x(PLOT_F_LO), plot_y(0));
      cairo_line_to(cr, plot_x(PLOT_F_HI), plot_y(0));
      cairo_stroke(cr);
      set_font(cr, 2, 16);
      text(cr, "OFF", FILTER_W / 2.0, plot_y(-24), 0);
      return;
    }
    // The integer quotient is the cutoff step and the remainder the resonance step; with five
    // resonance steps, frame 7 is cutoff step 1 at resonance 2/4 = 0.5.
    float cut = (float)(i / VIEW_RESOS) / (VIEW_CUTS - 1), res = (float)(i % VIEW_RESOS) / (VIEW_RESOS - 1);
    filter_stage st;
    filter_init(&st, type, (float)ENGINE_RATE);
    filter_set(&st, 0, cut, res);
    // One zero-input sample after the reset fills active_coeffs, which the response loop then
    // reads back.
    filter_reset(&st);
    float l = 0, r = 0;
    filter_process_scalar(&st, &l, &r, 1);  // computes the coefficients
    std::vector<std::pair<double, double>> pts;
    for (int px = 0; px <= FILTER_W - 16; ++px) {
      double f = PLOT_F_LO * std::pow(PLOT_F_HI / PLOT_F_LO, (double)px / (FILTER_W - 16));
      cplx h = 1.0;
      // Cascaded sections multiply their responses; type 1 takes each section's high output, and
      // every other type takes the low output.
      for (int j = 0; j < st.active_sections; ++j)
        h *= section_response(st.active_coeffs[j], type == 1, 2 * PI * f / ENGINE_RATE);
      // The magnitude is floored at 1e-9 (-180 dB) so log10 never sees zero, then limited to 6 dB
      // beyond the plot so deep notches run just off the edge.
      double db = 20 * std::log10(std::max(std::abs(h), 1e-9));
      db = std::min(std::max(db, PLOT_BOTTOM_DB - 6), PLOT_TOP_DB + 6);
      pts.emplace_back(plot_x(f), plot_y(db));
    }
    // The fill polygon drops to the bottom edge at both ends; the curve itself is stroked
    // afterwards as a separate path.
    cairo_move_to(cr, pts.front().first, FILTER_H);
    for (auto &p : pts) cairo_line_to(cr, p.first, p.second);
    cairo_line_to(cr, pts.back().first, FILTER_H);
    cairo_close_path(cr);
    source(cr, accent, 0.16);
    cairo_fill(cr);
    cairo_move_to(cr, pts.front().first, pts.front().second);
    for (auto &p : pts) cairo_line_to(cr, p.first, p.second);
    source(cr, accent);
    cairo_stroke(cr);
    // A dashed marker is drawn at the nominal cutoff frequency for this cutoff position.
    double fc = filter_cutoff_hz(cut);
    cairo_set_line_width(cr, 1);
    double dash[] = {3, 3};
    cairo_set_dash(cr, dash, 2, 0);
    source(cr, accent, 0.6);
    cairo_move_to(cr, std::floor(plot_x(fc)) + 0.5, 4);
    cairo_line_to(cr, std::floor(plot_x(fc)) + 0.5, FILTER_H - 16);
    cairo_stroke(cr);
  });
}

// The "off" face of the power switch, which says so.
void power_off_picture() {
  // A fixed 52 x 22 face; the text is centred at (26, 11), the middle of the face.
  cairo_surface_t *s = picture(CAIRO_FORMAT_ARGB32, 52, 22);
  cairo_t *cr = picture_context(s);
  rounded(cr, 0.5, 0.5, 51, 21, 4);
  cairo_set_source_rgb(cr, 0.17, 0.18, 0.21);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.27, 0.285, 0.33);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  set_font(cr, 2, 12.5);
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.64);
  text(cr, "OFF", 26, 11, 0);
  cairo_destroy(cr);
  save_png(s, "power_off.png");
}
