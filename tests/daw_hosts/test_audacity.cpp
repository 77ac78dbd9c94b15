// Audacity (Debian 12's package) on Xvfb with a private home, started twice
// for all the tests of this file: the first start's scan finds the LV2 bundle
// and the VST2 module and records both as valid and enabled in its plug-in
// registry; in the second, through mod-script-pipe, it imports a file,
// applies each plug-in as an effect and exports the result, which equals the
// in-project render of the same file (the LV2 at the file's rate against
// tandor-vst3-render, the VST2 at the Engine's rate against tandor-render).
//
// The registry is seeded with the system's other LV2 plug-ins as stubs (the
// entries Audacity itself writes for plug-ins that did not load), so that the
// start-up scan validates only ours and stays quick.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <poll.h>

#include <map>

#include "host/rate_chain.h"
#include "lv2/lv2_ports.h"
#include "tests/daw_hosts/daw_host.h"

namespace {

using namespace daw;

const char *const LV2_PROVIDER = "Module__The Audacity Team_LV2 Effects_";
// Audacity's own search path after LV2_PATH (its LV2 module appends these).
const char *const AUDACITY_LV2_DIRS[] = {"/.lv2", "/usr/local/lib64/lv2", "/usr/lib64/lv2", "/usr/local/lib/lv2",
                                         "/usr/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2"};

std::string base64(const std::string &in) {
  static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += abc[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += std::string() + abc[v >> 18] + abc[(v >> 12) & 63] + "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += std::string() + abc[v >> 18] + abc[(v >> 12) & 63] + abc[(v >> 6) & 63] + "=";
  }
  return out;
}

// URIs of the LV2 plug-ins on `path` (a search path), ours left out.
std::vector<std::string> lv2_plugins_on(const std::string &path) {
  std::vector<std::string> uris;
  const char *old = getenv("LV2_PATH");
  std::string saved = old ? old : "";
  setenv("LV2_PATH", path.c_str(), 1);
  LilvWorld *world = lilv_world_new();
  lilv_world_load_all(world);
  const LilvPlugins *all = lilv_world_get_all_plugins(world);
  LILV_FOREACH(plugins, i, all) {
    std::string uri = lilv_node_as_uri(lilv_plugin_get_uri(lilv_plugins_get(all, i)));
    if (uri != TANDOR_LV2_URI) uris.push_back(uri);
  }
  lilv_world_free(world);
  if (old)
    setenv("LV2_PATH", saved.c_str(), 1);
  else
    unsetenv("LV2_PATH");
  return uris;
}

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// Sections of an Audacity configuration file: group path -> key -> value
// (the file's escapes of '\', ':' and '=' in group names undone).
using config = std::map<std::string, std::map<std::string, std::string>>;
config parse_config(const std::string &text) {
  config c;
  std::string group;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1 && line[0] == '[' && line.back() == ']') {
      group.clear();
      for (size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size()) ++i;
        group += line[i];
      }
      c[group];
    } else if (line.find('=') != std::string::npos) {
      c[group][line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return c;
}

// The client end of mod-script-pipe: one connection for the host's whole
// run (the server ends when its client closes).
struct script_pipe {
  int to = -1, from = -1;
  std::string buffered;
  ~script_pipe() {
    if (to >= 0) close(to);
    if (from >= 0) close(from);
  }
  // Connects once the server reads its pipe (it creates both at start-up).
  bool connect(process &host, int timeout_ms) {
    const std::string uid = std::to_string(getuid());
    const std::string to_path = "/tmp/audacity_script_pipe.to." + uid,
                      from_path = "/tmp/audacity_script_pipe.from." + uid;
    for (double end = now_ms() + timeout_ms; now_ms() < end && host.running(); sleep_ms(100)) {
      to = open(to_path.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO while no reader
      if (to >= 0) break;
    }
    if (to < 0) return false;
    fcntl(to, F_SETFL, fcntl(to, F_GETFL) & ~O_NONBLOCK);
    from = open(from_path.c_str(), O_RDONLY | O_NONBLOCK);
    return from >= 0;
  }
  // Sends one command and returns the reply, up to and including the
  // "BatchCommand finished" line; empty after `timeout_ms`.
  std::string command(const std::string &cmd, int timeout_ms) {
    std::string line = cmd + "\n";
    if (write(to, line.data(), line.size()) != (ssize_t)line.size()) return "";
    for (double end = now_ms() + timeout_ms; now_ms() < end;) {
      size_t done = buffered.find("BatchCommand finished:");
      if (done != std::string::npos && buffered.find("\n\n", done) != std::string::npos) {
        size_t cut = buffered.find("\n\n", done) + 2;
        std::string reply = buffered.substr(0, cut);
        buffered.erase(0, cut);
        return reply;
      }
      pollfd p = {from, POLLIN, 0};
      char buf[4096];
      ssize_t n = poll(&p, 1, 100) > 0 ? read(from, buf, sizeof buf) : 0;
      if (n > 0)
        buffered.append(buf, (size_t)n);
      else
        sleep_ms(10);  // no writer yet
    }
    return "";
  }
};

bool finished_ok(const std::string &reply) { return reply.find("BatchCommand finished: OK") != std::string::npos; }

struct audacity_host {
  std::unique_ptr<temp_dir> dir;
  std::unique_ptr<desktop> screen;
  std::unique_ptr<process> host;
  script_pipe pipe;
  std::string home, vst_dir;
  double start_ms = 0, scanned_ms = 0, restart_ms = 0, ready_ms = 0;
  std::string registry;         // pluginregistry.cfg after the scan
  std::string scan_run_output;  // the first run's output and how it ended
  std::string failure;  // why it did not come up

  void start() {
    dir.reset(new temp_dir("tandor-audacity"));
    home = dir->path + "/home";
    vst_dir = dir->path + "/vst";
    std::vector<std::string> env = private_home_env(home);
    run("mkdir -p '" + home + "/.config/audacity' '" + home + "/tmp' '" + vst_dir + "'");
    if (symlink(TANDOR_VST2_MODULE, (vst_dir + "/tandor_vst2.so").c_str()) != 0) {
      failure = "no link to the VST2 module";
      return;
    }
    if (!seed_config()) {
      failure = "could not write the configuration";
      return;
    }
    screen.reset(new desktop(dir->path));
    if (!screen->ok()) {
      failure = "Xvfb or openbox did not start";
      return;
    }
    for (const std::string &e : malloc_check_env()) env.push_back(e);
    env.push_back("LV2_PATH=" TANDOR_LV2_BUNDLE "/..");
    env.push_back("VST_PATH=" + vst_dir);
    env.push_back("DISPLAY=" + screen->server.display);
    // First run: the start-up scan (its validating helper is Audacity again,
    // which loads mod-script-pipe too and takes the pipes over: no commands
    // in this run), then quit from the keyboard as a user would.
    start_ms = now_ms();
    host.reset(new process({"audacity"}, env, dir->path + "/audacity_scan.log", dir->path));
    if (!wait_for_window()) return;
    scanned_ms = now_ms();
    registry = read_text(home + "/.config/audacity/pluginregistry.cfg");
    // Keys reach the project window once it is active and its menus are
    // built: Ctrl+Q again every two seconds until it goes.
    for (double end = now_ms() + 20000; host->running() && now_ms() < end;) {
      run("xdotool windowactivate --sync " + std::to_string(project_window()) + " key ctrl+q > /dev/null 2>&1");
      for (int i = 0; i < 20 && host->running(); ++i) sleep_ms(100);
    }
    if (host->running()) {
      failure = "Audacity did not quit on Ctrl+Q";
      return;
    }
    scan_run_output = host->output() + "\n" + host->ended_how();
    // Second run: nothing new to scan, the pipe is the main process's.
    restart_ms = now_ms();
    host.reset(new process({"audacity"}, env, dir->path + "/audacity.log", dir->path));
    if (!wait_for_window()) return;
    if (!pipe.connect(*host, 30000)) {
      failure = "mod-script-pipe did not open (" + host->ended_how() + ")\n" + host->output();
      return;
    }
    if (!finished_ok(pipe.command("GetInfo: Type=Tracks", 30000))) {
      failure = "no reply through the pipe\n" + host->output();
      return;
    }
    ready_ms = now_ms();
  }

  // The project window: the largest of the windows named "Audacity".
  Window project_window() {
    Display *d = XOpenDisplay(screen->server.display.c_str());
    Window best = 0;
    long best_area = 0;
    if (!d) return 0;
    XErrorHandler old = XSetErrorHandler(ignore_x_error);
    for (Window w : windows_named(d, "Audacity")) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && (long)a.width * a.height > best_area) {
        best_area = (long)a.width * a.height;
        best = w;
      }
    }
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return best;
  }

  // The project window is up: the start-up (and its scan) is over; a
  // command sent earlier meets a half-built application.
  bool wait_for_window() {
    Display *d = XOpenDisplay(screen->server.display.c_str());
    bool up = false;
    for (double end = now_ms() + 120000; d && !up && now_ms() < end && host->running(); sleep_ms(200))
      up = !windows_named(d, "Audacity").empty();
    if (d) XCloseDisplay(d);
    if (!up) failure = "no Audacity window (" + host->ended_how() + ")\n" + host->output();
    return up;
  }

  // The preferences a fresh user would set in dialogs, and the registry with
  // the system's other LV2 plug-ins as stubs.
  bool seed_config() {
    struct stat st;
    const char *module = "/usr/lib/audacity/modules/mod-script-pipe.so";
    if (stat(module, &st) != 0) return false;
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", std::localtime(&st.st_mtime));
    const std::string cfg =
        // Version: no upgrade steps (one of them drops ShowSplashScreen).
        "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
        "[GUI]\nShowSplashScreen=0\n"
        "[Locale]\nLanguage=en\n"
        "[Directories]\nTempDir=" + home + "/tmp\n"
        // WAV exports in 32-bit float: no dither, no rounding.
        "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n"
        // The module enabled for this very file (path and time must match).
        "[Module]\nmod-script-pipe=1\n"
        "[ModulePath]\nmod-script-pipe=" + std::string(module) + "\n"
        "[ModuleDateTime]\nmod-script-pipe=" + when + "\n";
    std::string search = std::string(TANDOR_LV2_BUNDLE) + "/..";
    for (const char *d : AUDACITY_LV2_DIRS) search += ":" + (d[1] == '.' ? home + d : std::string(d));
    std::string reg = "pluginregistryversion=1.2\n[pluginregistry]\n[pluginregistry/Stub]\n";
    for (const std::string &uri : lv2_plugins_on(search)) {
      std::string id = base64(std::string(LV2_PROVIDER) + "_" + uri), escaped;
      for (char c : id) escaped += c == '=' ? std::string("\\=") : std::string(1, c);
      reg += "[pluginregistry/Stub/base64\\:" + escaped + "]\nPath=" + uri +
             "\nSymbol=\nName=\nVersion=\nVendor=\nDescription=\nProviderID=" + LV2_PROVIDER +
             "\nEnabled=0\nValid=0\n";
    }
    return write_text(home + "/.config/audacity/audacity.cfg", cfg) &&
           write_text(home + "/.config/audacity/pluginregistry.cfg", reg);
  }

  // Imports `in`, applies `effect` (a scripting command with its
  // parameters) to all of it and exports the result to `out`.
  std::string apply(const std::string &in, const std::string &effect, const std::string &out) {
    const std::string cmds[] = {"Import2: Filename=" + quoted(in), "SelectAll:", effect,
                                "Export2: Filename=" + quoted(out) + " NumChannels=2", "SelectAll:",
                                "RemoveTracks:"};
    for (const std::string &c : cmds) {
      std::string reply = pipe.command(c, 60000);
      if (!finished_ok(reply)) return c.substr(0, 80) + " -> " + (reply.empty() ? "no reply" : reply);
    }
    return "";
  }
};

audacity_host *the_host = nullptr;

class Audacity : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!on_path("audacity") || !on_path("openbox") || !on_path("Xvfb") || !malloc_debug_available()) return;
    the_host = new audacity_host;
    the_host->start();
  }
  static void TearDownTestSuite() {
    if (!the_host) return;
    audacity_host &a = *the_host;
    if (a.host) {
      if (!a.host->running() && a.failure.empty())
        ADD_FAILURE() << "Audacity ended during the tests: " << a.host->ended_how();
      a.host->stop();
      const std::string errors = malloc_errors(a.scan_run_output + a.host->output());
      EXPECT_TRUE(errors.empty()) << "malloc checks in Audacity:\n" << errors;
    }
    delete the_host;
    the_host = nullptr;
  }
  void SetUp() override {
    if (!the_host) GTEST_SKIP() << "audacity, openbox, Xvfb or glibc's malloc debug library missing";
    ASSERT_TRUE(the_host->failure.empty()) << the_host->failure;
  }
};

TEST_F(Audacity, StartUpScanRegistersBothPluginsValidAndEnabled) {
  audacity_host &a = *the_host;
  std::printf("[ figures  ] Audacity up with its scan done after %.1f s, "
              "restarted and the pipe answering after %.1f s\n",
              (a.scanned_ms - a.start_ms) / 1000, (a.ready_ms - a.restart_ms) / 1000);
  EXPECT_NE(a.scan_run_output.find("exited with status 0"), std::string::npos) << a.scan_run_output;
  const config reg = parse_config(a.registry);
  struct expected {
    const char *family;
    std::string path;
  };
  const expected plugins[] = {{"LV2", TANDOR_LV2_URI}, {"VST", a.vst_dir + "/tandor_vst2.so;0"}};
  for (const expected &e : plugins) {
    SCOPED_TRACE(e.path);
    int found = 0;
    for (const auto &group : reg) {
      auto path = group.second.find("Path");
      if (path == group.second.end() || path->second != e.path) continue;
      ++found;
      EXPECT_EQ(group.first.rfind("pluginregistry/Effect/", 0), 0u) << group.first;
      auto value = [&](const char *k) {
        auto it = group.second.find(k);
        return it == group.second.end() ? std::string("(none)") : it->second;
      };
      EXPECT_EQ(value("EffectFamily"), e.family);
      EXPECT_EQ(value("Symbol"), "NOLK Tandor");
      EXPECT_EQ(value("Vendor"), "NOLK");
      EXPECT_EQ(value("Valid"), "1");
      EXPECT_EQ(value("Enabled"), "1");
      EXPECT_EQ(value("EffectType"), "Process");
    }
    EXPECT_EQ(found, 1) << "registry entries for the plug-in";
  }
}

// The effect as Audacity 3.2.4 applies it from a script: at the plug-in's
// defaults. It takes parameters after the command name and reports success,
// but for LV2 and VST2 effects it applies the defaults whatever they say,
// even in the form of its own stored presets (every input port, names with
// '_' for spaces): the output equals the default render bit for bit. So none
// are given.
struct effect_case {
  const char *name;
  bool lv2_family_on;  // off: the command reaches the VST2 of the same name
  int rate;
  bool vst3_reference;  // reference by tandor-vst3-render; else tandor-render
  int latency;          // frames Audacity leaves at the start of the file
  bool whole_blocks;    // compared up to the last whole Engine block
};

int lv2_latency(int rate) {
  host_rate_chain c{};
  const bool ok = rate_chain_alloc(&c, rate);
  const int latency = c.latency_samples;
  rate_chain_free(&c);
  return ok ? latency : -1;
}

// Imports a file of the case's rate, applies the effect, exports, and holds
// the result to the reference render of the same file.
void apply_and_compare(const effect_case &e) {
  audacity_host &a = *the_host;
  const std::string d = a.dir->path, tag = std::string(e.name) + "_" + std::to_string(e.rate);
  const std::string in = d + "/in_" + tag + ".wav", out = d + "/out_" + tag + ".wav",
                    ref_path = d + "/ref_" + tag + ".wav";
  ASSERT_TRUE(write_wav(in, test_signal(e.rate, 2.0)));
  const std::string family = std::string("SetPreference: Name=\"/LV2/Enable\" Value=") + (e.lv2_family_on ? "1" : "0");
  ASSERT_TRUE(finished_ok(a.pipe.command(family, 10000)));
  const double t0 = now_ms();
  ASSERT_EQ(a.apply(in, "NolkTandor:", out), "");
  std::printf("[ figures  ] %s: import, effect and export of 2 s at %d Hz in %.2f s\n", e.name, e.rate,
              (now_ms() - t0) / 1000);
  const std::string render = e.vst3_reference
                                 ? "'" TANDOR_VST3_RENDER "' '" TANDOR_VST3_BUNDLE "' '" + in + "' '" + ref_path + "'"
                                 : "'" TANDOR_RENDER "' --float '" + in + "' '" + ref_path + "'";
  ASSERT_EQ(run(render + " > /dev/null"), 0) << render;
  audio host, ref;
  ASSERT_TRUE(read_wav(out, &host));
  ASSERT_TRUE(read_wav(ref_path, &ref));
  EXPECT_EQ(host.rate, e.rate);
  ASSERT_EQ(host.channels, 2);
  EXPECT_EQ(host.frames(), ref.frames()) << "same length";
  if (e.whole_blocks) {
    // Audacity ends with the file's last partial block (8 frames here); the
    // VST2 takes such blocks one block late without reporting a latency, so
    // they come out silent.
    const long whole = ref.frames() / ENGINE_BLOCK * ENGINE_BLOCK;
    double tail_peak = 0;
    for (long f = whole; f < host.frames(); ++f) tail_peak = std::max(tail_peak, (double)std::fabs(host.at(f, 0)));
    std::printf("[ figures  ] %s: last %ld frames (a partial block) peak %g in Audacity\n", e.name,
                host.frames() - whole, tail_peak);
    host.data.resize(std::min(host.data.size(), (size_t)whole * 2));
    ref.data.resize((size_t)whole * 2);
  }
  const comparison c = best_alignment(host, ref, 512);
  std::printf("[ figures  ] %s in Audacity vs %s at %d Hz: %s\n", e.name,
              e.vst3_reference ? "tandor-vst3-render" : "tandor-render", e.rate, c.describe().c_str());
  EXPECT_EQ(c.offset, e.latency) << "frames of latency at the start of the file";
  EXPECT_GT(c.ref_peak, 0.05) << "the signal comes through";
  EXPECT_GE(c.frames, ref.frames() - e.latency);
  EXPECT_EQ(c.differing, 0) << c.describe();
}

// The LV2 at 48 kHz, converted around the Engine inside the plug-in, against
// the VST3 module's render (latency compensated). Audacity 3.2.4 does not
// compensate the latency the LV2 reports: the file starts with it.
TEST_F(Audacity, Lv2EffectAt48kEqualsTheVst3RenderAfterItsLatency) {
  apply_and_compare({"LV2", true, 48000, true, lv2_latency(48000), false});
}

// The VST2 at the Engine's own rate: no conversion, the Engine's output, in
// the whole 128-frame blocks Audacity passes.
TEST_F(Audacity, Vst2EffectAt441kEqualsTheEngineRender) { apply_and_compare({"VST2", false, 44100, false, 0, true}); }

}  // namespace
