// Open editors left alone: CPU of this process and of the X server while 1, 5
// and 20 views of the built bundle's skin sit on a real plug-in object, idle
// and with meters moving as audio would move them, at content scale 1 and 2.
// Each view runs its own update thread (the frame offers no run loop), on an
// Xvfb this program starts on a free display. Figures are % of one core over
// a window of wall time (CPU time from getrusage and /proc/<pid>/stat; the
// machine may be loaded by others, so the X server's figure is coarse).
//
//   tandor_editor_idle_bench [seconds per row]
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "editor/render.h"
#include "editor/view.h"
#include "editor/x11/x11_view.h"
#include "engine/params.h"
#include "vst3/vst3_plugin.h"

extern "C" vst3_plugin_factory *GetPluginFactory(void);

namespace {

// Meter rows and read-outs that move with audio.
const int MOVING_ROWS[] = {P_M_IN_L, P_M_IN_R, P_M_OUT_L, P_M_OUT_R, P_MX_GR,  P_IN_DB_I,
                           P_IN_DB_T, P_OUT_DB_I, P_OUT_DB_T, P_GR_DB_I, P_GR_DB_T};
enum { MOVE_PERIOD_MS = 30, GRID_COLUMNS = 5 };

// The face the views see: the VST3 controller's own (Engine reads and
// texts), with the moving rows' values set by the mover thread instead.
struct moving_face {
  editor_plugin inner;
  std::atomic<bool> moving{false};
  std::atomic<uint64_t> ticks{0};
  std::atomic<double> value[PARAM_COUNT];  // moving rows only; written by the mover
};

bool is_moving(int row) {
  for (int r : MOVING_ROWS)
    if (r == row) return true;
  return false;
}

double mf_read(void *plugin, int row) {
  moving_face *f = (moving_face *)plugin;
  if (f->moving.load(std::memory_order_relaxed) && is_moving(row))
    return f->value[row].load(std::memory_order_relaxed);
  return f->inner.ops->read_param(f->inner.plugin, row);
}
void mf_display(void *plugin, int row, double x, char *buf, int size) {
  moving_face *f = (moving_face *)plugin;
  f->inner.ops->param_display(f->inner.plugin, row, x, buf, size);
}
void mf_edit(void *plugin, int row, int gesture, double value, bool direct) {
  moving_face *f = (moving_face *)plugin;
  f->inner.ops->edit(f->inner.plugin, row, gesture, value, direct);
}
void mf_hold(void *) {}
uint64_t mf_revision(void *plugin) {
  moving_face *f = (moving_face *)plugin;
  return f->inner.ops->revision(f->inner.plugin) + f->ticks.load(std::memory_order_relaxed);
}

const editor_plugin_ops mf_ops = {mf_read, mf_display, mf_edit, nullptr, mf_hold, mf_hold, mf_revision};

// Values as a level meter would show a signal: each row on its own curve.
void move_meters(moving_face *f) {
  uint64_t t = f->ticks.load() + 1;
  for (int i = 0; i < (int)(sizeof MOVING_ROWS / sizeof MOVING_ROWS[0]); ++i) {
    double x = 0.5 + 0.45 * std::sin(0.21 * (double)t + 0.7 * i);
    f->value[MOVING_ROWS[i]].store(x, std::memory_order_relaxed);
  }
  f->ticks.store(t);  // after the values: a view that sees it reads them
}

double cpu_self_s() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double cpu_of_s(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE *f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char *p = std::strrchr(buf, ')');
  unsigned long ut = 0, st = 0;
  // Fields after the command: state (3) ... utime (14), stime (15).
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st);
  return (double)(ut + st) / (double)sysconf(_SC_CLK_TCK);
}

// Xvfb on the first display number no server or lock file holds.
pid_t start_xvfb(int width, int height, int *number) {
  for (int n = 70; n < 200; ++n) {
    char sock[64], lock[64];
    std::snprintf(sock, sizeof sock, "/tmp/.X11-unix/X%d", n);
    std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
    struct stat st;
    if (stat(sock, &st) == 0 || stat(lock, &st) == 0) continue;
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // goes with this program, however it ends
      char disp[16], screen[64];
      std::snprintf(disp, sizeof disp, ":%d", n);
      std::snprintf(screen, sizeof screen, "%dx%dx24", width, height);
      execlp("Xvfb", "Xvfb", disp, "-screen", "0", screen, "-nolisten", "tcp", (char *)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
      if (stat(sock, &st) == 0) {
        *number = n;
        return pid;
      }
      usleep(50000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return -1;
}

// One view of `face` in its own top-level window at grid cell `i`.
struct open_view {
  EditorView *v = nullptr;
  Display *d = nullptr;
  Window top = 0;
};

open_view open_one(const Skin *skin, moving_face *face, double scale, int i) {
  open_view o;
  EditorView *v = (EditorView *)std::calloc(1, sizeof(EditorView));
  host_lock_init(&v->lock, false);
  v->instance = editor_plugin{&mf_ops, face};
  v->skin = (Skin *)skin;
  v->skin_width = skin->width;
  v->skin_height = skin->height;
  v->width = (int)std::lround(skin->width * scale);
  v->height = (int)std::lround((skin->height + HEADER_HEIGHT) * scale);
  v->scale = scale;
  v->content_scale = scale;
  v->drag_param = v->pressed_param = -1;
  o.v = v;
  // The server may refuse a connection for a moment while others close.
  for (int tries = 0; !o.d && tries < 50; ++tries) {
    o.d = XOpenDisplay(nullptr);
    if (!o.d) usleep(20000);
  }
  if (!o.d) {
    std::fprintf(stderr, "no connection to the X server\n");
    std::exit(1);
  }
  int x = (i % GRID_COLUMNS) * v->width, y = (i / GRID_COLUMNS) * v->height;
  o.top = XCreateSimpleWindow(o.d, DefaultRootWindow(o.d), x, y, (unsigned)v->width, (unsigned)v->height, 0, 0, 0);
  XMapWindow(o.d, o.top);
  XSync(o.d, False);
  if (view_backend_attach(v, (void *)(uintptr_t)o.top) != VST3_RESULT_OK) std::fprintf(stderr, "view %d not attached\n", i);
  return o;
}

void close_one(open_view &o) {
  view_backend_remove(o.v);
  host_lock_destroy(&o.v->lock);
  std::free(o.v);
  XDestroyWindow(o.d, o.top);
  XCloseDisplay(o.d);
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (!(seconds > 0)) seconds = 2.0;
  XInitThreads();  // before any other Xlib call: the views' threads share Xlib
  Skin *skin = skin_load_folder(TANDOR_SKIN_DIR);
  if (!skin) {
    std::fprintf(stderr, "no skin in %s\n", TANDOR_SKIN_DIR);
    return 1;
  }
  int rows = (20 + GRID_COLUMNS - 1) / GRID_COLUMNS;
  int number = 0;
  pid_t xvfb = start_xvfb(GRID_COLUMNS * skin->width * 2, rows * (skin->height + HEADER_HEIGHT) * 2, &number);
  if (xvfb < 0) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  char disp[16];
  std::snprintf(disp, sizeof disp, ":%d", number);
  setenv("DISPLAY", disp, 1);

  vst3_plugin_factory *factory = GetPluginFactory();
  vst3_class_info info;
  factory->vtbl->get_class_info(factory, 0, &info);
  void *obj = nullptr;
  factory->vtbl->create_instance(factory, (const char *)info.cid, vst3_iid_ptr(VST3_IID_COMPONENT), &obj);
  vst3_component *comp = (vst3_component *)obj;
  moving_face face;
  face.inner = vst3_editor_face((zvk_vst3_plugin *)obj);
  for (std::atomic<double> &x : face.value) x.store(0.0);

  std::printf("editor views left open (%% of one core over %.1f s; views on tab 0, %d meter rows moving every %d ms)\n",
              seconds, (int)(sizeof MOVING_ROWS / sizeof MOVING_ROWS[0]), (int)MOVE_PERIOD_MS);
  std::printf("%-6s %-6s %-7s %10s %10s\n", "scale", "views", "meters", "process", "X server");
  const double scales[] = {1.0, 2.0};
  const int counts[] = {1, 5, 20};
  for (double scale : scales)
    for (int count : counts) {
      std::vector<open_view> views;
      for (int i = 0; i < count; ++i) views.push_back(open_one(skin, &face, scale, i));
      for (int moving = 0; moving < 2; ++moving) {
        face.moving.store(moving != 0);
        // Let the first paints settle before the window opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(moving ? 200 : 300 + (int)(40 * count * scale * scale)));
        double self0 = cpu_self_s(), x0 = cpu_of_s(xvfb);
        auto t0 = std::chrono::steady_clock::now();
        auto end = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        // Idle: this thread sleeps through the window, so the figure is the views'.
        if (!moving) std::this_thread::sleep_until(end);
        while (std::chrono::steady_clock::now() < end) {
          move_meters(&face);
          std::this_thread::sleep_for(std::chrono::milliseconds(MOVE_PERIOD_MS));
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double self = cpu_self_s() - self0, x = cpu_of_s(xvfb) - x0;
        std::printf("%-6.0f %-6d %-7s %9.2f%% %9.2f%%\n", scale, count, moving ? "moving" : "idle",
                    100.0 * self / wall, 100.0 * x / wall);
        std::fflush(stdout);
      }
      for (open_view &o : views) close_one(o);
    }
  comp->vtbl->release(comp);
  skin_free(skin);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return 0;
}
