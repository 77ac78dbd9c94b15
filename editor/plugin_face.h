// The editor's narrow face to the plug-in it shows: read a row's value and
// display text, make an edit (begin, perform, end), and hold the plug-in for
// the view's life. Each shell implements it (the VST3 controller, the LV2 UI);
// the editor knows nothing else of them. The view learns of changes from the
// values themselves: its repaint check compares what each widget shows, and
// skips even that while the face's revision stands still.
#pragma once
#include <cstdint>

// Edit gestures: begin and send, send, send and end, all three at once.
enum { EDIT_BEGIN = 0, EDIT_PERFORM = 1, EDIT_END = 2, EDIT_ONCE = 3 };

struct editor_plugin_ops {
  // Current normalised value of row 0..85. [any, locked]
  double (*read_param)(void *plugin, int row);
  // Display text of row at normalised x into buf (size bytes, always
  // terminated). [any, locked]
  void (*param_display)(void *plugin, int row, double x, char *buf, int size);
  // One edit of row 0..85 with gesture EDIT_*. `direct` is set when the view
  // runs on the host's UI thread and may call the host itself. [any, locked]
  void (*edit)(void *plugin, int row, int gesture, double value, bool direct);
  // Right-click on row 0..85 at window pixel (x, y) of `view` (the
  // IPlugView): the host's context menu for it, where the host offers one
  // and `direct` is set; null or doing nothing where there is none.
  // [any, locked]
  void (*context_menu)(void *plugin, void *view, int row, int x, int y, bool direct);
  // The view takes one hold for its life and drops it when it dies. [any]
  void (*retain)(void *plugin);
  void (*release)(void *plugin);
  // A number that moves whenever anything read_param or param_display would
  // answer may have changed (edits, host values, meters, read-outs); the
  // view reads no value while it stands still. Null: the view reads every
  // tick. [any]
  uint64_t (*revision)(void *plugin) = nullptr;
};

struct editor_plugin {
  const editor_plugin_ops *ops;
  void *plugin;
};
