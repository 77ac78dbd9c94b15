// Renderer: draws one tab of a Skin (header and body) into any cairo context
// whose user space is in skin pixels, reading every value afresh from the
// plug-in through its editor face (plugin_face.h). No state of its own and no
// window: the live view (which scales first), the snapshot export and the
// tests share it.
//
// All functions are [any]: called by the view with its lock held or by the
// snapshot caller; parameter reads may take the plug-in's own lock inside.
#pragma once
#include <cairo.h>

#include "editor/plugin_face.h"
#include "editor/skin.h"

// The widget's parameter is a row 0..85.
bool editor_param_valid(int param);
// Current normalised value of `param`, 0 for an invalid row.
double editor_param_value(const editor_plugin *p, int param);
// Step index of valid row `param` at its current value:
// lround(max(steps - 1, 1) * v).
long editor_param_step(const editor_plugin *p, int param);
// True when every condition of `w` holds (a widget without any always holds).
bool editor_conditions_hold(const editor_plugin *p, const SkinWidget *w);
// The text label `w` shows: its fixed text, else the display text of its row
// at the current value, else ""; upper-cased when `upper` is set.
void editor_label_text(const editor_plugin *p, const SkinWidget *w, char text[SKIN_TEXT_MAX]);

// One horizontal band (src_y, frame_h) of `picture` stretched into the
// rectangle; nothing for a null picture or an empty rectangle.
void editor_draw_picture(cairo_t *cr, cairo_surface_t *picture, double x, double y, double w, double h,
                         double src_y, double frame_h);
// `text` in the label's face, size and colour, justified and vertically
// centred in its rectangle and clipped to it.
void editor_draw_label(const Skin *skin, cairo_t *cr, const SkinWidget *label, const char *text);
// The whole picture of tab `tab`: header (HEADER_HEIGHT) and body, in
// 0, 0 .. skin->width, skin->height + HEADER_HEIGHT.
void editor_render_tab(const Skin *skin, const editor_plugin *p, cairo_t *cr, int tab);
// The same picture within x0, y0 .. x1, y1 of it (the caller clips to that
// area): only the widgets that reach into it are drawn, each as the whole
// picture draws it.
void editor_render_area(const Skin *skin, const editor_plugin *p, cairo_t *cr, int tab, double x0, double y0,
                        double x1, double y1);
// What `w` shows, as a number that moves whenever its picture would: its
// visibility, value (for a film strip, the band it shows) or text. Constant
// for hit areas.
uint64_t editor_widget_state(const editor_plugin *p, const SkinWidget *w);
// For film strip `w` shown in states `from` and `to` (editor_widget_state),
// drawn at `device_scale` device pixels per skin pixel: skin rows top ..
// bottom from the widget's top outside which its two pictures are equal
// (top == bottom: equal throughout). False when not known.
bool editor_film_change(const Skin *skin, const SkinWidget *w, uint64_t from, uint64_t to, double device_scale,
                        double *top, double *bottom);
