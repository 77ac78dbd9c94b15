// Mouse interaction: tab changes, drag, radio, toggle and momentary areas,
// wheel notches, and the edit path to the host or the audio thread.
#include "editor/interaction.h"

#include <cmath>

#include "editor/render.h"
#include "engine/params.h"

void controller_edit_param(EditorView *v, int row, int gesture, double value) {
  if (editor_param_valid(row)) v->instance.ops->edit(v->instance.plugin, row, gesture, value, view_backend_hosted(v));
  v->stale = true;
}

static bool contains(const SkinWidget &w, double x, double y) {
  return x >= w.x && y >= w.y && x < w.x + w.w && y < w.y + w.h;
}

const SkinWidget *editor_hit_test(EditorView *v, double x, double y) {
  const Skin *s = v->skin;
  for (int i = s->widget_count - 1; i >= 0; --i) {
    const SkinWidget &w = s->widgets[i];
    if (w.tab == v->current_tab && w.kind == WIDGET_HIT && contains(w, x, y) &&
        editor_conditions_hold(&v->instance, &w))
      return &w;
  }
  return nullptr;
}

// The bound hit area under (x, y) of the whole picture; null in the header,
// over no area, or over an unbound one.
static const SkinWidget *bound_area(EditorView *v, double x, double y) {
  if (y < HEADER_HEIGHT) return nullptr;
  const SkinWidget *w = editor_hit_test(v, x, y - HEADER_HEIGHT);
  return w && editor_param_valid(w->param) ? w : nullptr;
}

static double row_default(int row) { return clamp01(host_params[row].default_value); }

static void reset_to_default(EditorView *v, int row) { controller_edit_param(v, row, EDIT_ONCE, row_default(row)); }

void editor_press(EditorView *v, double x, double y, int mods, bool second) {
  if (y < HEADER_HEIGHT) {
    const Skin *s = v->skin;
    if (s->tab_count <= 0) return;
    double index = std::trunc(x / ((double)s->width / s->tab_count));
    if (!(index >= 0) || index >= s->tab_count || (int)index == v->current_tab) return;
    v->current_tab = (int)index;
    v->dirty = true;
    return;
  }
  const SkinWidget *w = bound_area(v, x, y);
  if (!w) return;
  int row = w->param;
  double current = editor_param_value(&v->instance, row);
  if (w->mode == MODE_DRAG && (second || (mods & EDITOR_MOD_CTRL))) {
    reset_to_default(v, row);
  } else if (w->mode == MODE_DRAG) {
    v->drag_param = row;
    v->drag_start_value = current;
    v->drag_start_y = y;
    v->drag_last_y = y;
    v->drag_fine = (mods & EDITOR_MOD_SHIFT) != 0;
    v->drag_steps = param_step_count(row);
    v->drag_value = current;
    controller_edit_param(v, row, EDIT_BEGIN, current);
  } else if (w->mode == MODE_RADIO) {
    controller_edit_param(v, row, EDIT_ONCE, w->n > 1 ? (double)w->id / (w->n - 1) : 0.0);
  } else if (host_params[row].momentary) {
    v->pressed_param = row;
    controller_edit_param(v, row, EDIT_BEGIN, 1.0);
  } else {
    controller_edit_param(v, row, EDIT_ONCE, current <= 0.5 ? 1.0 : 0.0);
  }
}

void editor_double_click(EditorView *v, double x, double y) {
  const SkinWidget *w = bound_area(v, x, y);
  if (w && w->mode == MODE_DRAG && v->drag_param < 0) reset_to_default(v, w->param);
}

// Unrounded value of the drag at y with the current rate.
static double drag_raw(const EditorView *v, double y) {
  double rate = v->drag_fine ? 1.0 / FINE_DIVISOR : 1.0;
  return v->drag_start_value + (v->drag_start_y - y) / DRAG_RANGE_PIXELS * rate;
}

void editor_drag(EditorView *v, double y, int mods) {
  if (v->drag_param < 0) return;
  bool fine = (mods & EDITOR_MOD_SHIFT) != 0;
  if (fine != v->drag_fine) {
    // Rebase where the pointer was: the value reached stays, the rate changes.
    v->drag_start_value = clamp01(drag_raw(v, v->drag_last_y));
    v->drag_start_y = v->drag_last_y;
    v->drag_fine = fine;
  }
  v->drag_last_y = y;
  double value = clamp01(drag_raw(v, y));
  if (v->drag_steps > 0) value = (double)std::lround(value * v->drag_steps) / v->drag_steps;
  if (value == v->drag_value) return;
  v->drag_value = value;
  controller_edit_param(v, v->drag_param, EDIT_PERFORM, value);
}

void editor_release(EditorView *v) {
  if (v->drag_param >= 0) {
    int row = v->drag_param;
    v->drag_param = -1;
    controller_edit_param(v, row, EDIT_END, v->drag_value);
  }
  if (v->pressed_param >= 0) {
    int row = v->pressed_param;
    v->pressed_param = -1;
    controller_edit_param(v, row, EDIT_END, 0.0);
  }
}

void editor_wheel(EditorView *v, double x, double y, bool up, int mods) {
  const SkinWidget *w = bound_area(v, x, y);
  if (!w) return;
  int steps = param_step_count(w->param);
  if (w->mode != MODE_DRAG && steps == 0) return;
  double notch = (mods & EDITOR_MOD_SHIFT) ? 0.01 / FINE_DIVISOR : 0.01;
  double delta = steps > 0 ? 1.0 / steps : notch;
  double value = editor_param_value(&v->instance, w->param) + (up ? delta : -delta);
  controller_edit_param(v, w->param, EDIT_ONCE, clamp01(value));
}

void editor_context_menu(EditorView *v, int x, int y) {
  if (v->drag_param >= 0 || v->pressed_param >= 0 || !v->instance.ops->context_menu) return;
  double s = v->scale > 0 ? v->scale : 1.0;
  const SkinWidget *w = bound_area(v, x / s, y / s);
  if (w) v->instance.ops->context_menu(v->instance.plugin, v, w->param, x, y, view_backend_hosted(v));
}
