// The CLAP editor: the gui extension over the editor view (editor/view.h),
// embedded into the host's window (X11 on Linux, Win32 on Windows; no
// floating windows), and the timer-support and posix-fd-support extensions
// through which a Linux host's main loop drives it.
//
// Contract
// - The view plays the part of the VST3 view: its frame's resizeView becomes
//   the host's request_resize, and on Linux its run loop is the host's
//   timer (at the editor period) and the X connection's fd, so the editor
//   runs on the host's main thread. A host offering neither keeps the view's
//   own thread; a host with the timer only drives everything from the timer
//   (the pump reads pending X events); a host with the fd only has the
//   picture follow X events alone.
// - create / destroy, set_parent, show / hide in any order and repeated;
//   everything but get_extension [main-thread].
// - Sizes are window pixels; set_scale is the view's content scale.
#pragma once

struct tandor_clap;

// The gui, timer-support and posix-fd-support extensions; null for other
// ids. [any]
const void *clap_gui_get_extension(const char *id);

// Frees the instance's editor and its registrations with the host; the core
// calls it from destroy while the gui exists. [main-thread]
void clap_gui_destroy(tandor_clap *plugin);
