// Qtractor (Debian 12's package) with the LV2 bundle, the VST2 module and the
// CLAP module: its plug-in scan helper lists the VST2 and the CLAP module; on
// Xvfb with a private home and a JACK dummy server of the test's own, a
// session holding all three plug-ins on a track loads and Qtractor's plug-in
// dialog, opened from the mixer with real input, scans and lists them (the
// CLAP module found by searching its CLAP path down into the folder).
//
// Without the ALSA sequencer (/dev/snd/seq) Qtractor's engine does not start
// (its session start needs JACK and the sequencer both): it shows an error,
// loads the session and finds both plug-ins, but instantiates neither (a
// plug-in gets instances from its track's bus channels, which come with the
// engine). So no editor can open (Qtractor gives an LV2 UI the plug-in
// instance, and asks a CLAP plug-in's gui extension of the instance; there
// is none) and saving is not tested: Qtractor 0.9.31
// crashes in its own code saving an LV2 plug-in without an instance, and
// writes a VST2 plug-in's type defaults instead of the session's values.
#include <gtest/gtest.h>

#include "lv2/lv2_ports.h"
#include "tests/daw_hosts/daw_host.h"

namespace {

using namespace daw;

const char *const SCAN_HELPER = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1)
    out.push_back(s.substr(from, at - from));
  out.push_back(s.substr(from));
  return out;
}

bool tools_present() {
  return on_path("qtractor") && on_path("jackd") && on_path("Xvfb") && on_path("openbox") && on_path("xdotool") &&
         file_exists(SCAN_HELPER) && malloc_debug_available();
}

// Qtractor scans VST2 modules in this helper: a "VST2:<file>" line in, one
// line per plug-in out (type|name|audio in:out|MIDI in:out|controls
// in:out|flags|file|index|id), which Qtractor caches and lists.
TEST(Qtractor, PluginScanHelperListsTheVst2Module) {
  if (!tools_present()) GTEST_SKIP() << "qtractor, its scan helper, jackd, Xvfb, openbox or xdotool missing";
  temp_dir dir("tandor-qtractor-scan");
  ASSERT_FALSE(dir.path.empty());
  const std::string module = dir.path + "/tandor_vst2.so";
  ASSERT_EQ(symlink(TANDOR_VST2_MODULE, module.c_str()), 0);
  ASSERT_TRUE(write_text(dir.path + "/request", "VST2:" + module + "\n"));
  std::vector<std::string> env = private_home_env(dir.path + "/home");
  for (const std::string &e : malloc_check_env()) env.push_back(e);
  process helper({"sh", "-c", std::string("exec '") + SCAN_HELPER + "' < request"}, env, dir.path + "/scan.log",
                 dir.path);
  for (double end = now_ms() + 20000; helper.running() && now_ms() < end;) sleep_ms(50);
  EXPECT_FALSE(helper.running()) << "the helper ends at the end of its input";
  helper.stop();
  // After listing index 0 the helper probes index 1 (for shell plug-ins)
  // with a second instance it never closes, then unloads the module. The
  // VST2 starts its control thread with each instance, so that thread runs
  // on into the unmapped module and the helper crashes in about every second
  // run, often before its buffered listing reaches Qtractor.
  std::printf("[ figures  ] qtractor_plugin_scan %s\n", helper.ended_how().c_str());
  EXPECT_EQ(helper.ended_how(), "exited with status 0") << "the helper crashed after the scan";
  const std::string out = helper.output();
  EXPECT_EQ(malloc_errors(out), "");
  std::vector<std::string> f = split(out.substr(0, out.find('\n')), '|');
  ASSERT_GE(f.size(), 9u) << "helper " << helper.ended_how() << ": " << out;
  EXPECT_EQ(f[0], "VST");
  EXPECT_EQ(f[1], "NOLK Tandor");
  EXPECT_EQ(f[2], "2:2") << "audio ins:outs";
  EXPECT_EQ(f[3], "1:0") << "MIDI in";
  EXPECT_GT(std::atoi(f[4].c_str()), 0) << "parameters";
  EXPECT_NE(f[5].find("RT"), std::string::npos) << "flags " << f[5];
  EXPECT_EQ(f[6], module);
  EXPECT_EQ(f[7], "0") << "index";
}

// The CLAP module through the same helper ("CLAP:<file>"): one line for its
// one plug-in, with the GUI flag of its gui extension.
TEST(Qtractor, PluginScanHelperListsTheClapModule) {
  if (!tools_present()) GTEST_SKIP() << "qtractor, its scan helper, jackd, Xvfb, openbox or xdotool missing";
  temp_dir dir("tandor-qtractor-clap-scan");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_TRUE(write_text(dir.path + "/request", std::string("CLAP:") + TANDOR_CLAP_MODULE + "\n"));
  std::vector<std::string> env = private_home_env(dir.path + "/home");
  for (const std::string &e : malloc_check_env()) env.push_back(e);
  process helper({"sh", "-c", std::string("exec '") + SCAN_HELPER + "' < request"}, env, dir.path + "/scan.log",
                 dir.path);
  for (double end = now_ms() + 20000; helper.running() && now_ms() < end;) sleep_ms(50);
  helper.stop();
  EXPECT_EQ(helper.ended_how(), "exited with status 0");
  const std::string out = helper.output();
  EXPECT_EQ(malloc_errors(out), "");
  std::vector<std::string> f = split(out.substr(0, out.find('\n')), '|');
  ASSERT_GE(f.size(), 9u) << "helper " << helper.ended_how() << ": " << out;
  EXPECT_EQ(f[0], "CLAP");
  EXPECT_EQ(f[1], "NOLK Tandor");
  EXPECT_EQ(f[2], "2:2") << "audio ins:outs";
  EXPECT_EQ(f[3], "1:0") << "MIDI in";
  EXPECT_GT(std::atoi(f[4].c_str()), 0) << "parameters";
  EXPECT_NE(f[5].find("GUI"), std::string::npos) << "flags " << f[5];
  EXPECT_NE(f[5].find("RT"), std::string::npos) << "flags " << f[5];
  EXPECT_EQ(f[6], TANDOR_CLAP_MODULE);
  EXPECT_EQ(f[7], "0") << "index";
  EXPECT_EQ(out.find('\n') + 1, out.size()) << "one plug-in: " << out;
}

// A session with the LV2 plug-in (a port value set), the VST2 module and the
// CLAP plug-in on an audio track. Qtractor resolves the LV2 by its URI through lilv on its LV2
// path and the VST2 by file; a plug-in it cannot find is reported in its
// messages.
TEST(Qtractor, SessionWithThePluginsLoadsWithoutTheEngineAndItsScanListsThem) {
  if (!tools_present()) GTEST_SKIP() << "qtractor, its scan helper, jackd, Xvfb, openbox or xdotool missing";
  temp_dir dir("tandor-qtractor");
  ASSERT_FALSE(dir.path.empty());
  const std::string home = dir.path + "/home", session = dir.path + "/session", vst = dir.path + "/vst";
  std::vector<std::string> env = private_home_env(home);
  run("mkdir -p '" + home + "/.config/rncbc.org' '" + session + "' '" + vst + "'");
  ASSERT_EQ(symlink(TANDOR_VST2_MODULE, (vst + "/tandor_vst2.so").c_str()), 0);
  const std::string log = session + "/messages.log";
  // Its messages to a file; plug-in paths of its options dialog; its plug-in
  // dialog showing every type.
  ASSERT_TRUE(write_text(home + "/.config/rncbc.org/Qtractor.conf",
                         "[Options]\nLogging\\MessagesLog=true\nLogging\\MessagesLogPath=" + log +
                             "\n[Plugins]\nLv2Paths=" TANDOR_LV2_BUNDLE "/..\nVst2Paths=" + vst +
                             "\nClapPaths=" TANDOR_CLAP_FOLDER "/.." +
                             "\n[Default]\nPluginType=0\n"));
  const int lp_cut = param_find("lp_cut");
  ASSERT_GE(lp_cut, 0);
  char lv2_param[200];
  std::snprintf(lv2_param, sizeof lv2_param, "<param name=\"%s\" index=\"%d\">%g</param>", host_params[lp_cut].label,
                lv2_row_port(lp_cut), (double)lv2_port_from_normalised(lp_cut, 0.25));
  const std::string file = session + "/strip.qtr";
  ASSERT_TRUE(write_text(
      file, "<!DOCTYPE qtractorSession>\n<session version=\"qtractor 0.9.31\" name=\"strip\">\n"
            " <properties><directory>" + session + "</directory><sample-rate>48000</sample-rate><tempo>120</tempo>"
            "<ticks-per-beat>960</ticks-per-beat><beats-per-bar>4</beats-per-bar><beat-divisor>2</beat-divisor>"
            "</properties>\n <tracks><track name=\"Strip\" type=\"audio\">\n"
            "  <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>\n"
            // The strip's name is drawn in this colour: the test finds the strip by it.
            "  <view><background-color>#ff00ff</background-color><foreground-color>#000000</foreground-color></view>\n"
            "  <plugins>\n"
            "   <plugin type=\"LV2\"><filename>" TANDOR_LV2_URI "</filename><index>0</index>"
            "<label>NOLK Tandor</label><activated>1</activated><params>" + std::string(lv2_param) +
            "</params></plugin>\n"
            "   <plugin type=\"VST2\"><filename>" + vst + "/tandor_vst2.so</filename><index>0</index>"
            "<label>NOLK Tandor</label><activated>1</activated></plugin>\n"
            "   <plugin type=\"CLAP\"><filename>" TANDOR_CLAP_MODULE "</filename><index>0</index>"
            "<label>NOLK Tandor</label><activated>1</activated></plugin>\n"
            "  </plugins>\n </track></tracks>\n</session>\n"));

  desktop screen(dir.path);
  ASSERT_TRUE(screen.ok()) << "Xvfb or openbox did not start";
  const std::string jack_name = "tandor-qtractor-" + std::to_string(getpid());
  env.push_back("JACK_DEFAULT_SERVER=" + jack_name);
  env.push_back("DISPLAY=" + screen.server.display);
  process jack({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"}, env, dir.path + "/jack.log",
               dir.path);
  for (double end = now_ms() + 10000; now_ms() < end && jack.running() &&
                                      jack.output().find("self-connect-mode") == std::string::npos;)
    sleep_ms(100);
  ASSERT_TRUE(jack.running()) << jack.output();
  sleep_ms(500);

  for (const std::string &e : malloc_check_env()) env.push_back(e);
  const double t0 = now_ms();
  process qtractor({"qtractor", file}, env, dir.path + "/qtractor.log", dir.path);
  Display *d = XOpenDisplay(screen.server.display.c_str());
  ASSERT_NE(d, nullptr);
  // Each engine start shows the error (at start-up and again for the
  // session); Return dismisses it, as a user would.
  int errors_dismissed = 0;
  bool loaded = false;
  for (double end = now_ms() + 60000; !loaded && now_ms() < end && qtractor.running(); sleep_ms(200)) {
    for (Window w : windows_containing(d, "Error")) {
      run("xdotool windowactivate --sync " + std::to_string(w) + " key Return > /dev/null 2>&1");
      ++errors_dismissed;
    }
    loaded = !windows_containing(d, "strip.qtr").empty() &&
             read_text(log).find("Open session: \"" + file + "\"") != std::string::npos;
  }
  std::printf("[ figures  ] Qtractor: session open after %.1f s, %d engine errors dismissed\n", (now_ms() - t0) / 1000,
              errors_dismissed);
  const std::string messages = read_text(log);
  EXPECT_TRUE(loaded) << "session window or message missing\n" << messages << "\n" << qtractor.output();
  EXPECT_NE(messages.find("audio/MIDI engine could not be started"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("plugin not found"), std::string::npos) << "Qtractor misses a plug-in:\n" << messages;
  EXPECT_EQ(messages.find("Session could not be loaded"), std::string::npos) << messages;

  // Its plug-in scan, as a user starts it: the mixer (F9), a right click in
  // the strip's plug-in list, "Add Plugin..." ('a'). The dialog scans every
  // type (VST2 through the helper, LV2 in the process) and caches what it
  // lists, one file per type.
  if (loaded) {
    run("xdotool search --name 'strip.qtr' windowactivate --sync key F9 > /dev/null 2>&1");
    Window mixer = 0;
    // The largest window of that name (Qt keeps small helper windows too).
    for (double end = now_ms() + 10000; !mixer && now_ms() < end; sleep_ms(200)) {
      long area = 0;
      for (Window w : windows_containing(d, "Mixer")) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && (long)a.width * a.height > area) {
          area = (long)a.width * a.height;
          mixer = w;
        }
      }
    }
    ASSERT_NE(mixer, 0u) << "no mixer window";
    sleep_ms(1000);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(d, mixer, &wa));
    XImage *img = XGetImage(d, mixer, 0, 0, (unsigned)wa.width, (unsigned)wa.height, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    int x0 = wa.width, x1 = -1, y1 = -1;
    for (int y = 0; y < wa.height; ++y)
      for (int x = 0; x < wa.width; ++x) {
        unsigned long px = XGetPixel(img, x, y);
        const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        // Magenta, as the name is drawn (text shades of it, green half red).
        if (r >= 0x90 && b >= 0x90 && std::abs(r - b) < 24 && 2 * g <= r + 4) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
      }
    XDestroyImage(img);
    ASSERT_GE(x1, 0) << "no strip name in the track's colour in the mixer of " << wa.width << " x " << wa.height;
    int rx = 0, ry = 0;
    Window child;
    // Below the strip's name and its two plug-ins: the list's empty part.
    XTranslateCoordinates(d, mixer, DefaultRootWindow(d), (x0 + x1) / 2, y1 + 80, &rx, &ry, &child);
    run("xdotool mousemove " + std::to_string(rx) + " " + std::to_string(ry) + " click 3 sleep 0.5 key a");
    bool dialog = false;
    for (double end = now_ms() + 10000; !dialog && now_ms() < end; sleep_ms(200))
      dialog = !windows_containing(d, "Plugins").empty();
    EXPECT_TRUE(dialog) << "no plug-in dialog";
    const std::string cache = home + "/.cache/Qtractor/qtractor_";
    std::string lv2, vst2, clap;
    for (double end = now_ms() + 20000; now_ms() < end && (lv2.empty() || vst2.empty() || clap.empty());
         sleep_ms(200)) {
      lv2 = read_text(cache + "lv2_scan.cache");
      vst2 = read_text(cache + "vst2_scan.cache");
      clap = read_text(cache + "clap_scan.cache");
    }
    std::printf("[ figures  ] Qtractor's scan cached:\n%s%s%s", lv2.c_str(), vst2.c_str(), clap.c_str());
    EXPECT_EQ(clap.rfind("CLAP|NOLK Tandor|2:2|1:0|", 0), 0u) << "CLAP not listed: " << clap;
    EXPECT_NE(clap.find("|" TANDOR_CLAP_MODULE "|"), std::string::npos) << clap;
    EXPECT_EQ(lv2.rfind("LV2|NOLK Tandor|2:2|1:0|", 0), 0u) << lv2;
    EXPECT_NE(lv2.find("|" TANDOR_LV2_URI "|"), std::string::npos) << lv2;
    // Lost in about every second scan: the helper crashes before its listing
    // reaches Qtractor (see the helper's test).
    EXPECT_EQ(vst2.rfind("VST|NOLK Tandor|2:2|1:0|", 0), 0u) << "VST2 not listed: " << vst2;
  }
  sleep_ms(500);
  EXPECT_TRUE(qtractor.running()) << "Qtractor " << qtractor.ended_how();
  XCloseDisplay(d);
  qtractor.stop();
  EXPECT_EQ(malloc_errors(qtractor.output()), "") << "malloc checks in Qtractor";
}

}  // namespace
