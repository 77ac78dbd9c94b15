// Opening editors of the built module like a host: for each tab and window
// scale, the time from createView to the first finished paint of the first
// view in a fresh process and of a second view while the first is open, the
// resident memory each view adds, what stays after all views closed, and
// the snapshot export's time for that tab. Each sample runs in a process of
// its own (this program re-runs itself); the table gives medians.
//
// Times are wall clock and this process's CPU time (steadier on a loaded
// machine; the X server's share is not in it). Like a real host, the sample
// has shown a window of its own before it opens an editor: the first window
// of a fresh X client costs the server 12 to 30 ms here, a cost of the host's
// start that no editor pays (printed as "host 1st", not counted in "1st ms").
//
//   xvfb-run -a tandor_editor_open_bench [samples [module]]
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/editor/silent_frame.h"
#include "editor/view.h"
#include "platform/vst3/vst3_host.h"

namespace {

using namespace vst3_host;

enum { TABS = 5, FURTHER_VIEWS = 4 };
const int SCALES[] = {1, 2};

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

const char *module_path = TANDOR_VST3_MODULE;

double resident_mb() {
  FILE *f = std::fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return (double)resident * (double)sysconf(_SC_PAGESIZE) / 1048576.0;
}

struct open_view {
  vst3_plug_view *view = nullptr;
  Window top = 0;
};

// createView, size for `scale`, attach into a new top-level window and run
// the timer once: the view draws its first picture and flushes it.
open_view open(instance &inst, Display *d, int tab, int scale) {
  open_view o;
  o.view = inst.ctrl->vtbl->create_view(inst.ctrl, "editor");
  if (!o.view) return o;
  ((EditorView *)o.view)->current_tab = tab;
  vst3_view_rect r{};
  o.view->vtbl->get_size(o.view, &r);
  r.right *= scale;
  r.bottom *= scale;
  o.view->vtbl->set_frame(o.view, &silent_frame::frame);
  o.view->vtbl->on_size(o.view, &r);
  o.top = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)r.right, (unsigned)r.bottom, 0, 0, 0);
  XMapWindow(d, o.top);
  XSync(d, False);
  o.view->vtbl->attached(o.view, (void *)(uintptr_t)o.top, "X11EmbedWindowID");
  vst3_timer_handler *timer = (vst3_timer_handler *)&((EditorView *)o.view)->timer_vtbl;
  timer->vtbl->on_timer(timer);
  XSync(d, False);
  return o;
}

// The host's own first window: made, shown and destroyed. Returns its ms.
double host_first_window(Display *d) {
  double t = now_ms();
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);
  XDestroyWindow(d, w);
  XSync(d, False);
  return now_ms() - t;
}

void close(open_view &o, Display *d) {
  if (o.view) {
    o.view->vtbl->removed(o.view);
    o.view->vtbl->release(o.view);
  }
  if (o.top) XDestroyWindow(d, o.top);
  XSync(d, False);
}

enum { FIRST_MS, FIRST_CPU, SECOND_MS, SECOND_CPU, FIRST_MB, SECOND_MB, FURTHER_MB, LEFT_MB, SNAP_MS, SNAP_CPU,
       SNAP_AGAIN_CPU, HOST_FIRST_MS, FIGURES };
// Goals for the first view of a tab at content scale 2.
enum { GOAL_FIRST_MS = 120, GOAL_FIRST_MB = 20 };

const char *const FIGURE_NAMES[FIGURES] = {"1st ms", "1st cpu", "2nd ms", "2nd cpu", "1st MB", "2nd MB",
                                           "more MB", "left MB", "snap ms", "snap cpu", "snap2 cpu", "host 1st"};

// One sample in this process; prints the figures on one line.
int sample(int tab, int scale) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 1;
  module m(module_path);
  if (!m.factory) return 1;
  int (*snapshot)(void *, int, const char *) =
      (int (*)(void *, int, const char *))module_loader::symbol(m.handle, "zvk_vst3_snapshot");
  double f[FIGURES] = {};
  {
    instance inst(m);
    f[HOST_FIRST_MS] = host_first_window(d);
    std::vector<open_view> views;
    double base = resident_mb();
    double t = now_ms(), c = cpu_ms();
    views.push_back(open(inst, d, tab, scale));
    f[FIRST_MS] = now_ms() - t;
    f[FIRST_CPU] = cpu_ms() - c;
    double after_first = resident_mb();
    f[FIRST_MB] = after_first - base;
    t = now_ms();
    c = cpu_ms();
    views.push_back(open(inst, d, tab, scale));
    f[SECOND_MS] = now_ms() - t;
    f[SECOND_CPU] = cpu_ms() - c;
    double after_second = resident_mb();
    f[SECOND_MB] = after_second - after_first;
    for (int i = 0; i < FURTHER_VIEWS; ++i) views.push_back(open(inst, d, tab, scale));
    f[FURTHER_MB] = (resident_mb() - after_second) / FURTHER_VIEWS;
    for (open_view &o : views) {
      if (!o.view) return 1;
      close(o, d);
    }
    f[LEFT_MB] = resident_mb() - base;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/tandor_open_bench_%d.png", (int)getpid());
    t = now_ms();
    c = cpu_ms();
    if (!snapshot || snapshot(inst.comp, tab, path) != 1) return 1;
    f[SNAP_MS] = now_ms() - t;
    f[SNAP_CPU] = cpu_ms() - c;
    c = cpu_ms();
    snapshot(inst.comp, tab, path);
    f[SNAP_AGAIN_CPU] = cpu_ms() - c;
    unlink(path);
  }
  XCloseDisplay(d);
  for (double v : f) std::printf("%.3f ", v);
  std::printf("\n");
  return 0;
}

bool run_sample(const char *self, int tab, int scale, double f[FIGURES]) {
  std::string cmd = std::string("'") + self + "' --sample " + std::to_string(tab) + " " + std::to_string(scale) +
                    " '" + module_path + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return false;
  bool ok = true;
  for (int i = 0; i < FIGURES; ++i) ok = ok && std::fscanf(p, "%lf", &f[i]) == 1;
  return pclose(p) == 0 && ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--sample") == 0) {
    module_path = argv[4];
    return sample(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (argc > 2) module_path = argv[2];
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X server: run under xvfb-run\n");
    return 1;
  }
  int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = '\0';
  std::printf("median of %d processes per row; MB = resident memory added\n", samples);
  std::printf("%-5s %-3s", "scale", "tab");
  for (const char *name : FIGURE_NAMES) std::printf(" %9s", name);
  std::printf("\n");
  double worst_ms = 0.0, worst_mb = 0.0;  // first view at scale 2, over the tabs
  for (int scale : SCALES)
    for (int tab = 0; tab < TABS; ++tab) {
      std::vector<double> figures[FIGURES];
      for (int s = 0; s < samples; ++s) {
        double f[FIGURES];
        if (!run_sample(self, tab, scale, f)) {
          std::fprintf(stderr, "sample failed: tab %d scale %d\n", tab, scale);
          return 1;
        }
        for (int i = 0; i < FIGURES; ++i) figures[i].push_back(f[i]);
      }
      std::printf("%-5d %-3d", scale, tab);
      for (auto &v : figures) std::printf(" %9.1f", median(v));
      std::printf("\n");
      std::fflush(stdout);
      if (scale == 2) {
        worst_ms = std::max(worst_ms, median(figures[FIRST_MS]));
        worst_mb = std::max(worst_mb, median(figures[FIRST_MB]));
      }
    }
  std::printf("first view at scale 2, slowest tab: %.1f ms (goal at most %d: %s), %.1f MB (goal at most %d: %s)\n",
              worst_ms, GOAL_FIRST_MS, worst_ms <= GOAL_FIRST_MS ? "met" : "NOT met", worst_mb, GOAL_FIRST_MB,
              worst_mb <= GOAL_FIRST_MB ? "met" : "NOT met");
  return 0;
}
