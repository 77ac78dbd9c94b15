// Editor view: the IPlugView object a host receives from createView. Owns the
// skin, the off-screen picture and the mouse gesture; keeps the window up to
// date through the repaint check. Window-system code lives in the back-ends
// (editor/x11/, editor/win32/), which implement the view_backend_* functions
// below; each module links exactly one of them.
//
// Contract
// - One allocation (and, while attached, the back-end's record, the
//   widgets' shown states and the kept area pictures),
//   reference-counted with atomic operations; the three
//   interface pointers (IPlugView, IEventHandler, ITimerHandler) are its first
//   three words, IPlugViewContentScaleSupport the fourth. The view holds its
//   plug-in (editor_plugin retain) for life.
// - Content scale: setContentScaleFactor sizes the editor to the skin times
//   the factor (asking the frame with resizeView once attached); the drawing
//   scale always follows the window's size, and the hit test divides by it.
//   A scale the window system reports (Win32 DPI messages) applies the same
//   way until the host sets one, which then wins for good.
// - Attached into a parent whose size is not the view's (a host that made its
//   window before a content scale changed getSize), the view asks the frame
//   with resizeView for its own size. A host that asked getSize before made
//   the parent from that answer: the view first takes the parent's size (so
//   getSize tells the host what it has), and keeps drawing into it when the
//   frame refuses. A host that never asked sizes its parent after the view
//   (the LV2 UI and XEmbed containers follow the child's window), so the view
//   keeps its own size.
// - `lock` (recursive) guards every field from `width` on; the view takes it
//   before any lock of the plug-in's, never after.
// - Nothing is reported on failure: no skin gives no view, a failed attach
//   gives result 1.
#pragma once
#include <cairo.h>

#include <cstdint>

#include "editor/plugin_face.h"
#include "editor/skin.h"
#include "host/host_controls.h"
#include "platform/vst3/vst3_interfaces.h"

// The back-end's own part of an attached view (its window, connection,
// thread): defined, made and freed by the back-end.
struct view_backend_state;

enum { EDITOR_PERIOD_MS = 33, PAINT_BAND_ROWS = 64 };
// Areas whose pictures a view keeps, and the bytes they may take together.
enum { EDITOR_KEPT_AREAS = 8, EDITOR_KEPT_BYTES = 2 * 1024 * 1024 };

// A window area as last copied to the window (`shown`), and a picture of
// its size for the next repaint of it (`spare`); either may be null.
struct editor_kept_area {
  int x, y, w, h;
  cairo_surface_t *shown, *spare;
  uint32_t used;  // the view's area_clock when last repainted
};
// Content scale factors a host may set.
constexpr double EDITOR_MIN_CONTENT_SCALE = 0.5, EDITOR_MAX_CONTENT_SCALE = 4.0;

struct EditorView {
  const vst3_plug_view_vtbl *view_vtbl;
  const vst3_event_handler_vtbl *event_vtbl;
  const vst3_timer_handler_vtbl *timer_vtbl;
  const vst3_plug_view_content_scale_vtbl *content_scale_vtbl;
  uint32_t ref_count;
  editor_plugin instance;
  Skin *skin;                    // loaded by the first attach; null before
  int skin_width, skin_height;   // the skin's body size, read at creation
  vst3_plug_frame *frame;  // not referenced
  host_lock lock;

  int width, height;  // window pixels
  double scale;       // skin pixels -> window pixels, set by each repaint
  double content_scale;  // the host's (or the window's) content scale factor; 1 until set
  bool host_scaled;      // the host set content_scale: window-system scales do nothing
  bool size_asked;       // getSize was called (hosts that ask make their window from it)
  cairo_surface_t *back_buffer;
  int current_tab;
  bool dirty;    // the next check repaints the whole window (attach, expose, resize, tab)
  bool stale;    // the next check reads every widget, whatever the revision says (edits)
  bool painted;  // `shown` holds what the window shows of current_tab
  uint64_t last_revision;  // the face's revision when the widgets were last read

  // Mouse gesture.
  int drag_param, drag_steps;
  double drag_start_value, drag_start_y, drag_value;
  double drag_last_y;  // y of the last motion: where a change of rate rebases
  bool drag_fine;      // Shift held: the drag moves at 1 / FINE_DIVISOR
  int pressed_param;

  view_backend_state *backend;  // made by attach, freed by remove; null while not attached
  // What each widget of current_tab showed when last painted
  // (editor_widget_state), one per skin widget: made by the first repaint,
  // freed with the back buffer (editor_view_forget_shown); null before.
  uint64_t *shown;
  // Pictures of the areas the partial repaints drew last, each as the window
  // shows it (areas another paint overlapped since are dropped): the next
  // repaint of the same area copies only the rows that differ. Emptied by
  // every whole repaint and by editor_view_forget_shown.
  editor_kept_area kept[EDITOR_KEPT_AREAS];
  long kept_bytes;
  uint32_t area_clock;
};

// createView of the edit controller: a view of `plugin` for type null or
// "editor", else null; null too when the module has no usable skin. Reads
// only the skin's size; the skin itself is loaded on the first attach.
// [main-thread]
vst3_plug_view *editor_view_create(const editor_plugin *plugin, const char *type);

// Repaint check, when the window can be drawn on: with `dirty` or nothing
// painted yet, the whole window; else, unless the face's revision stands
// still and no edit was made, each widget whose shown state moved since the
// last paint has its rectangle redrawn and copied to the window. Takes
// `lock`. [any, locked]
void editor_view_check(EditorView *v);
// Draws the current tab (scaled uniformly, black bands), copies it to the
// window and records what every widget shows. [any, locked]
// Into back_buffer; or, at a whole-number scale on a back-end that keeps no
// picture of the window, as bands of PAINT_BAND_ROWS window rows drawn as
// editor_view_repaint_area draws them, through one band-sized picture.
void editor_view_repaint(EditorView *v);
// Redraws window pixels x, y .. x + w, y + h of the current tab as
// editor_view_repaint would draw them, into a picture of that size of which
// view_backend_present_area copies to the window the rows that differ from
// what the window shows there (all of them unless that is known). [any, locked]
void editor_view_repaint_area(EditorView *v, int x, int y, int w, int h);
// Frees `shown` and the kept areas (the back-ends' remove): the next attach
// paints afresh. [any, locked]
void editor_view_forget_shown(EditorView *v);
// Takes a back buffer a back-end is done with, as the spare the next repaint
// of any view of the module reuses when its size fits (the spare goes with
// the module's last view). [any]
void editor_view_give_buffer(cairo_surface_t *buffer);
// Applies checkSizeConstraint to rect for a skin of the given body size.
void editor_view_constrain(int skin_width, int skin_height, vst3_view_rect *rect);
// A content scale the window system reports for the view's window (DPI / 96):
// as setContentScaleFactor, unless the host has set one. [main-thread]
void editor_view_window_scale(EditorView *v, double factor);

// --- implemented by the back-end ---------------------------------------------
// attach and remove are [main-thread]; the rest [any, locked].
// The window type this back-end embeds into ("X11EmbedWindowID", "HWND").
extern const char *const view_backend_platform_type;
// The back-end keeps back_buffer after present (to answer the system's own
// paint requests from it); one that does not gets banded whole repaints.
extern const bool view_backend_keeps_picture;
// attached: creates the window and starts updates; 0, or 1 when not attached.
vst3_result view_backend_attach(EditorView *v, void *parent);
// removed: stops updates, destroys the window; harmless when not attached.
void view_backend_remove(EditorView *v);
// onSize with the window existing: resize it and its drawing surface. `lock`.
void view_backend_resize(EditorView *v);
// Size of the parent the view's window was attached into; false when unknown.
// `lock` held.
bool view_backend_parent_size(EditorView *v, int *width, int *height);
// The window can be drawn on (the check repaints only then). `lock` held.
bool view_backend_drawable(EditorView *v);
// Copies the flushed back_buffer to the window. `lock` held.
void view_backend_present(EditorView *v);
// Copies the flushed `area` (its size) to window pixels from x, y. `lock` held.
void view_backend_present_area(EditorView *v, cairo_surface_t *area, int x, int y);
// Edits may go straight to the host's component handler from this view.
bool view_backend_hosted(EditorView *v);
// onFDIsSet and onTimer of the host's run loop.
void view_backend_on_event(EditorView *v);
// The view's own window as the system names it (X11 window id, HWND); null
// while not attached.
void *view_backend_window(EditorView *v);
// Maps (shows) or unmaps (hides) the attached window, for shells whose host
// shows and hides the editor apart from attaching it; harmless when not
// attached. Takes `lock`. [main-thread]
void view_backend_set_visible(EditorView *v, bool visible);
