// Mouse interaction of the editor view: tab header clicks and the skin's hit
// areas turned into parameter edits. Coordinates are skin pixels from the
// top-left corner of the editor picture (header included), already divided
// by the view's scale. All functions run with the view's lock held.
// [any, locked]
#pragma once
#include "editor/view.h"

// Drag sensitivity: skin pixels of vertical movement for the whole range.
enum { DRAG_RANGE_PIXELS = 300 };
// Fine adjustment (Shift): drags and wheel notches of continuous rows move
// this many times less.
enum { FINE_DIVISOR = 10 };
// Modifier keys held with a mouse event, as the back-ends pass them.
enum { EDITOR_MOD_SHIFT = 1, EDITOR_MOD_CTRL = 2 };

// The hit area of the current tab under body point (x, y): the last one in
// file order that contains it and whose conditions hold; null for none.
const SkinWidget *editor_hit_test(EditorView *v, double x, double y);
// Left button press. On a drag area Ctrl, or `second` (the press completes
// a double click), sets the row to its default as one edit instead of
// starting a drag; other areas ignore both.
void editor_press(EditorView *v, double x, double y, int mods, bool second);
// A double click the window system reports as its own message (Win32, in
// place of the second press): resets a drag area, nothing elsewhere.
void editor_double_click(EditorView *v, double x, double y);
// Pointer motion; Shift pressed or released mid-drag carries on from the
// value reached, at the new rate.
void editor_drag(EditorView *v, double y, int mods);
void editor_release(EditorView *v);
void editor_wheel(EditorView *v, double x, double y, bool up, int mods);
// Right button press at window pixel (x, y): the host's context menu for the
// row under it, popped up there; nothing over no bound area or mid-gesture.
void editor_context_menu(EditorView *v, int x, int y);

// One edit of row `row` (gesture EDIT_*) through the plug-in's face, told
// whether the view may call the host directly; sets the view's dirty flag.
void controller_edit_param(EditorView *v, int row, int gesture, double value);
