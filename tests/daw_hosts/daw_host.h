// What the DAW host tests share: a private home for a host (HOME and the XDG
// folders in a temporary folder), host processes in process groups of their
// own with their output in a file, glibc's malloc checking for the hosts, an
// Xvfb server with openbox, the test signal, renders through the in-project
// tools and the comparison of two renders.
#pragma once
#include <X11/Xatom.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/editor_x11/x11_test_host.h"
#include "tests/sound_files.h"

namespace daw {

using x11_test::now_ms;
using x11_test::sleep_ms;

inline std::string read_text(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool write_text(const std::string &path, const std::string &text) {
  std::ofstream f(path);
  f << text;
  return (bool)f;
}

inline bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline int run(const std::string &cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A temporary folder that goes with the object.
struct temp_dir {
  std::string path;
  explicit temp_dir(const char *name) {
    std::string t = std::string("/tmp/") + name + "-XXXXXX";
    if (mkdtemp(&t[0])) path = t;
  }
  ~temp_dir() {
    if (!path.empty()) run("rm -rf '" + path + "'");
  }
};

// The environment of a host with a private home under `home`: no first-run
// state of the user's own reaches it, nothing it writes leaves the folder.
inline std::vector<std::string> private_home_env(const std::string &home) {
  run("mkdir -p '" + home + "/.config' '" + home + "/.cache' '" + home + "/.local/share' '" + home + "/runtime'");
  chmod((home + "/runtime").c_str(), 0700);
  return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache",
          "XDG_DATA_HOME=" + home + "/.local/share", "XDG_RUNTIME_DIR=" + home + "/runtime"};
}

// glibc's malloc checking in a host: its checks abort the host with a message
// on the host's output.
inline std::vector<std::string> malloc_check_env() {
  return {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0", "MALLOC_CHECK_=3"};
}

inline bool malloc_debug_available() { return file_exists("/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0"); }

// The messages glibc prints when its malloc checks find a fault; empty when
// the output holds none.
inline std::string malloc_errors(const std::string &output) {
  static const char *const marks[] = {"malloc(): ",       "free(): ",           "realloc(): ",
                                      "double free",      "munmap_chunk(): ",   "malloc_consolidate(): ",
                                      "corrupted size vs", "corrupted double-linked"};
  std::string found;
  for (const char *m : marks) {
    size_t at = output.find(m);
    if (at != std::string::npos) {
      size_t begin = output.rfind('\n', at);
      begin = begin == std::string::npos ? 0 : begin + 1;
      found += output.substr(begin, output.find('\n', at) - begin) + "\n";
    }
  }
  return found;
}

inline bool on_path(const char *program) {
  return run(std::string("command -v '") + program + "' > /dev/null 2>&1") == 0;
}

// A host process in a process group of its own (its helpers go with it), its
// output (stdout and stderr) in a file. Ended with SIGKILL after a grace
// period of `term_ms` after SIGTERM, whatever state it is in; its group goes
// too.
struct process {
  pid_t pid = -1;
  std::string log;
  int status = -1;  // wait status once it ended
  int term_ms = 2000;

  process() = default;
  // Runs in `cwd` (hosts search relative folders: Audacity's LV2 path holds
  // "lv2", which in the build folder is ours, half-built bundles and all).
  process(std::vector<std::string> argv, const std::vector<std::string> &env, const std::string &log_path,
          const std::string &cwd)
      : log(log_path) {
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(cwd.c_str()) != 0) _exit(125);
      int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null_fd = open("/dev/null", O_RDONLY);
      if (fd < 0 || null_fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || dup2(null_fd, 0) < 0) _exit(126);
      for (const std::string &e : env) putenv(strdup(e.c_str()));
      std::vector<char *> a;
      for (std::string &s : argv) a.push_back(&s[0]);
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
  }
  process(const process &) = delete;
  process &operator=(const process &) = delete;
  ~process() { stop(); }

  // Still running (not ended, not a zombie).
  bool running() {
    if (pid <= 0 || status != -1) return false;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = st;
      return false;
    }
    return true;
  }
  void stop() {
    if (pid <= 0) return;
    if (running()) {
      kill(-pid, SIGTERM);
      for (int waited = 0; waited < term_ms && running(); waited += 50) sleep_ms(50);
    }
    kill(-pid, SIGKILL);  // the group: helpers the host started
    if (status == -1) waitpid(pid, &status, 0);
    pid = -1;
  }
  std::string output() const { return read_text(log); }
  // How it ended, for messages.
  std::string ended_how() const {
    if (status == -1) return "running";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  }
};

// Xvfb on a display number of its own choosing (-displayfd: the server takes
// the first number no other server holds) with openbox managing its windows.
struct desktop {
  x11_test::xvfb server;
  std::unique_ptr<process> wm;
  explicit desktop(const std::string &log_dir) {
    if (!server.ok()) return;
    wm.reset(new process({"openbox", "--sm-disable"}, {}, log_dir + "/openbox.log", log_dir));
    // openbox is up once it names itself on the root window.
    Display *d = XOpenDisplay(nullptr);
    if (!d) return;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; i < 100 && !wm_ready_; ++i) {
      Atom type;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                             &data) == Success &&
          n == 1)
        wm_ready_ = true;
      if (data) XFree(data);
      if (!wm_ready_) sleep_ms(50);
    }
    XCloseDisplay(d);
  }
  bool ok() const { return server.ok() && wm_ready_; }

 private:
  bool wm_ready_ = false;
};

// --- windows -------------------------------------------------------------------

inline std::string window_name(Display *d, Window w) {
  std::string name;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False), net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data)
    name.assign((const char *)data, n);
  if (data) XFree(data);
  if (name.empty()) {
    char *legacy = nullptr;
    if (XFetchName(d, w, &legacy) && legacy) {
      name = legacy;
      XFree(legacy);
    }
  }
  return name;
}

// Mapped windows (at any depth) whose name satisfies `match`.
template <class F>
void find_named(Display *d, Window w, F match, std::vector<Window> *found) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && match(window_name(d, w))) found->push_back(w);
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n; ++i) find_named(d, kids[i], match, found);
    if (kids) XFree(kids);
  }
}

// The host's windows come and go during a search: errors about windows that
// went are expected, not fatal.
inline int ignore_x_error(Display *, XErrorEvent *) { return 0; }

inline std::vector<Window> windows_named(Display *d, const std::string &exact) {
  std::vector<Window> found;
  XErrorHandler old = XSetErrorHandler(ignore_x_error);
  find_named(d, DefaultRootWindow(d), [&](const std::string &n) { return n == exact; }, &found);
  XSync(d, False);
  XSetErrorHandler(old);
  return found;
}

inline std::vector<Window> windows_containing(Display *d, const std::string &part) {
  std::vector<Window> found;
  XErrorHandler old = XSetErrorHandler(ignore_x_error);
  find_named(d, DefaultRootWindow(d), [&](const std::string &n) { return n.find(part) != std::string::npos; },
             &found);
  XSync(d, False);
  XSetErrorHandler(old);
  return found;
}

// --- signal and renders ------------------------------------------------------------

// How a host's render compares with a reference render: the host's output is
// taken from `offset` frames on (the lag at which the two agree best, within
// +-max_lag frames), over the frames both hold.
struct comparison {
  long offset = 0;
  long frames = 0;
  long differing = 0;      // samples not bit-equal
  double max_abs = 0.0;    // largest difference
  double ref_peak = 0.0;   // largest reference sample
  std::string describe() const {
    char b[200];
    std::snprintf(b, sizeof b,
                  "offset %ld, %ld frames, %ld samples differ, max difference %.3g (%.1f dB below the peak)",
                  offset, frames, differing, max_abs,
                  max_abs > 0 ? 20 * std::log10(ref_peak / max_abs) : INFINITY);
    return b;
  }
};

inline comparison compare_at(const audio &host, const audio &ref, long offset) {
  comparison c;
  c.offset = offset;
  const long start_host = offset > 0 ? offset : 0, start_ref = offset < 0 ? -offset : 0;
  c.frames = std::min(host.frames() - start_host, ref.frames() - start_ref);
  for (long f = 0; f < c.frames; ++f)
    for (int ch = 0; ch < 2; ++ch) {
      float a = host.at(f + start_host, ch), b = ref.at(f + start_ref, ch);
      c.differing += a != b;
      c.max_abs = std::max(c.max_abs, (double)std::fabs(a - b));
      c.ref_peak = std::max(c.ref_peak, (double)std::fabs(b));
    }
  return c;
}

inline comparison best_alignment(const audio &host, const audio &ref, long max_lag) {
  comparison best = compare_at(host, ref, 0);
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    if (lag == 0) continue;
    comparison c = compare_at(host, ref, lag);
    if (c.frames > 0 && c.max_abs < best.max_abs) best = c;
  }
  return best;
}

}  // namespace daw
