// Drives the built VST3 module the same way natively, under Wine and under
// qemu-aarch64 so that the builds can be compared file by file:
//   cross_probe run MODULE DIR [SCALE...]
//                                    settings, state chunk (DIR/chunk.bin),
//                                    44.1 and 48 kHz output of a fixed signal
//                                    (DIR/output_<rate>.f32) and a snapshot of
//                                    every tab of a fresh instance holding the
//                                    chunk (DIR/tab_<n>.png), also at each
//                                    SCALE (DIR/tab_<n>_x<SCALE>.png)
//   cross_probe reload MODULE IN OUT loads chunk IN into a fresh instance and
//                                    writes its chunk to OUT
//   cross_probe compare A.png B.png  prints how the two pictures differ
//   cross_probe compare-audio A B    prints how two outputs of run differ
// Exit status 0 when every step worked. Arguments are UTF-8 on both systems.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/params.h"
#include "platform/vst3/vst3_host.h"

#if defined(_WIN32)
#include <shellapi.h>
#endif

namespace {

using namespace vst3_host;

typedef int (*snapshot_fn)(void *plugin, int tab, const char *path);
typedef int (*snapshot_scaled_fn)(void *plugin, int tab, const char *path, double scale);

// Normalised values of a setting that engages most stages.
const struct {
  const char *key;
  double value;
} SETTINGS[] = {
    {"in_gain", 0.62}, {"width", 0.7},   {"wd_on", 1},      {"bm_freq", 0.4}, {"bm_on", 1},     {"eq_high", 0.7},
    {"eq_low", 0.35},  {"eq_mid", 0.55}, {"lp_cut", 0.85},  {"lp_res", 0.3},  {"lp_on", 1},     {"hp_cut", 0.12},
    {"hp_on", 1},      {"ts_att", 0.7},  {"ts_sus", 0.4},   {"ts_on", 1},     {"gt_thr", 0.2},  {"gt_on", 1},
    {"cp_thr", 0.6},   {"cp_ratio", 0.5}, {"cp_on", 1},     {"mx_thr", 0.4},  {"mx_on", 1},     {"balance", 0.45},
};

const int RATE = 44100, BLOCK = 512, FRAMES = BLOCK * 172;  // about 2 s
// The rates the output is compared at (the signal is the same samples).
const int OUTPUT_RATES[] = {44100, 48000};

bool write_file(const std::string &path, const void *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string &path, std::string &out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  out.clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

int fail(const char *what) {
  std::fprintf(stderr, "cross_probe: %s\n", what);
  return 1;
}

// The test signal, from integer arithmetic only so that both systems hand the
// module the same bits: a slow triangle on the left, a faster one on the
// right, a burst every half second and a little noise.
void signal(std::vector<float> &l, std::vector<float> &r) {
  uint32_t seed = 12345;
  l.resize(FRAMES);
  r.resize(FRAMES);
  for (int i = 0; i < FRAMES; ++i) {
    seed = seed * 1664525u + 1013904223u;
    int noise = (int)(seed >> 22) - 512;  // -512..511
    int tl = i % 200, tr = i % 74;
    int tri_l = (tl < 100 ? tl : 200 - tl) * 160 - 8000;
    int tri_r = (tr < 37 ? tr : 74 - tr) * 400 - 7400;
    int burst = (i % (RATE / 2)) < 4000 ? 2 : 1;
    l[(size_t)i] = (float)((tri_l * burst + noise) / 32768.0);
    r[(size_t)i] = (float)((tri_r * burst - noise) / 32768.0);
  }
}

int run(const char *module_path, const std::string &dir, const std::vector<std::string> &scales) {
  module m(module_path);
  if (!m.factory) return fail("module does not load");
  snapshot_fn snapshot = (snapshot_fn)module_loader::symbol(m.handle, "zvk_vst3_snapshot");
  snapshot_scaled_fn snapshot_scaled = (snapshot_scaled_fn)module_loader::symbol(m.handle, "zvk_vst3_snapshot_scaled");
  if (!snapshot || !snapshot_scaled) return fail("no zvk_vst3_snapshot or zvk_vst3_snapshot_scaled");
  std::string chunk;
  for (int rate : OUTPUT_RATES) {
    instance inst(m);
    if (!inst.comp || inst.setup(rate, BLOCK) != VST3_RESULT_OK || inst.activate(true) != VST3_RESULT_OK ||
        inst.processing(true) != VST3_RESULT_OK)
      return fail("instance does not start");
    block settings;
    for (const auto &s : SETTINGS) {
      int row = param_find(s.key);
      if (row < 0) return fail(s.key);
      settings.in_changes.add((vst3_param_id)row, s.value);
    }
    if (settings.run(inst, nullptr, nullptr, nullptr, nullptr, 0) != VST3_RESULT_OK) return fail("settings");
    if (chunk.empty()) {
      chunk = inst.state();
      if (chunk.empty() || !write_file(dir + "/chunk.bin", chunk.data(), chunk.size())) return fail("chunk");
    }

    std::vector<float> in_l, in_r, out((size_t)FRAMES * 2), out_l(BLOCK), out_r(BLOCK);
    signal(in_l, in_r);
    for (int pos = 0; pos < FRAMES; pos += BLOCK) {
      block b;
      if (b.run(inst, &in_l[(size_t)pos], &in_r[(size_t)pos], out_l.data(), out_r.data(), BLOCK) != VST3_RESULT_OK)
        return fail("process");
      for (int i = 0; i < BLOCK; ++i) {
        out[(size_t)(pos + i) * 2] = out_l[(size_t)i];
        out[(size_t)(pos + i) * 2 + 1] = out_r[(size_t)i];
      }
    }
    if (!write_file(dir + "/output_" + std::to_string(rate) + ".f32", out.data(), out.size() * sizeof(float)))
      return fail("output");
  }
  // Pictures of an instance that has not processed: no meter or load reading.
  instance fresh(m);
  if (!fresh.comp || fresh.load(chunk) != VST3_RESULT_OK) return fail("chunk does not load");
  int tabs = 0;
  while (tabs < 64 && snapshot(fresh.comp, tabs, (dir + "/tab_" + std::to_string(tabs) + ".png").c_str()) == 1)
    ++tabs;
  if (tabs == 0) return fail("no snapshot");
  for (const std::string &scale : scales) {
    double s = std::atof(scale.c_str());
    for (int t = 0; t < tabs; ++t)
      if (snapshot_scaled(fresh.comp, t, (dir + "/tab_" + std::to_string(t) + "_x" + scale + ".png").c_str(), s) != 1)
        return fail("no scaled snapshot");
  }
  std::printf("cross_probe: %zu chunk bytes, %d frames, %d tabs\n", chunk.size(), FRAMES, tabs);
  return 0;
}

int reload(const char *module_path, const std::string &in, const std::string &out) {
  module m(module_path);
  if (!m.factory) return fail("module does not load");
  std::string chunk;
  if (!read_file(in, chunk)) return fail("cannot read the chunk");
  instance inst(m);
  if (!inst.comp || inst.load(chunk) != VST3_RESULT_OK) return fail("chunk refused");
  std::string again = inst.state();
  if (again.empty() || !write_file(out, again.data(), again.size())) return fail("chunk not written");
  return 0;
}

// "<differing pixels> <largest channel difference> <pixels>" on one line.
int compare(const std::string &a_path, const std::string &b_path) {
  cairo_surface_t *a = cairo_image_surface_create_from_png(a_path.c_str());
  cairo_surface_t *b = cairo_image_surface_create_from_png(b_path.c_str());
  int status = 1;
  if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS && cairo_surface_status(b) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
      cairo_image_surface_get_height(a) == cairo_image_surface_get_height(b)) {
    int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    long differing = 0;
    int largest = 0;
    for (int y = 0; y < h; ++y) {
      const uint32_t *ra = (const uint32_t *)(cairo_image_surface_get_data(a) + (size_t)y * cairo_image_surface_get_stride(a));
      const uint32_t *rb = (const uint32_t *)(cairo_image_surface_get_data(b) + (size_t)y * cairo_image_surface_get_stride(b));
      for (int x = 0; x < w; ++x) {
        if (ra[x] == rb[x]) continue;
        ++differing;
        for (int shift = 0; shift < 32; shift += 8) {
          int d = (int)((ra[x] >> shift) & 0xFF) - (int)((rb[x] >> shift) & 0xFF);
          if (d < 0) d = -d;
          if (d > largest) largest = d;
        }
      }
    }
    std::printf("%ld %d %ld\n", differing, largest, (long)w * h);
    status = 0;
  } else {
    std::fprintf(stderr, "cross_probe: %s and %s are not two pictures of one size\n", a_path.c_str(), b_path.c_str());
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  return status;
}

// "<differing samples> <largest difference in 16-bit steps> <samples>".
int compare_audio(const std::string &a_path, const std::string &b_path) {
  std::string a, b;
  if (!read_file(a_path, a) || !read_file(b_path, b) || a.size() != b.size() || a.size() % sizeof(float))
    return fail("two outputs of one length expected");
  size_t n = a.size() / sizeof(float);
  long differing = 0;
  double largest = 0;
  for (size_t i = 0; i < n; ++i) {
    float x, y;
    std::memcpy(&x, a.data() + i * sizeof x, sizeof x);
    std::memcpy(&y, b.data() + i * sizeof y, sizeof y);
    if (std::memcmp(&x, &y, sizeof x) == 0) continue;
    ++differing;
    double d = std::fabs((double)x - (double)y) * 32768.0;
    if (!(d <= largest)) largest = d;  // NaN counts as the largest
  }
  std::printf("%ld %g %zu\n", differing, largest, n);
  return 0;
}

// The command line as UTF-8 (on Windows argv is in the ANSI code page).
std::vector<std::string> arguments(int argc, char **argv) {
  std::vector<std::string> args;
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int n = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 0; wide && i < n; ++i) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s((size_t)(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &s[0], bytes, nullptr, nullptr);
    s.resize(std::strlen(s.c_str()));
    args.push_back(s);
  }
  LocalFree(wide);
#else
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
#endif
  return args;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> a = arguments(argc, argv);
  if (a.size() >= 4 && a[1] == "run") return run(a[2].c_str(), a[3], std::vector<std::string>(a.begin() + 4, a.end()));
  if (a.size() == 5 && a[1] == "reload") return reload(a[2].c_str(), a[3], a[4]);
  if (a.size() == 4 && a[1] == "compare") return compare(a[2], a[3]);
  if (a.size() == 4 && a[1] == "compare-audio") return compare_audio(a[2], a[3]);
  std::fprintf(stderr, "usage: cross_probe run MODULE DIR [SCALE...] | reload MODULE IN OUT | compare A.png B.png | compare-audio A B\n");
  return 2;
}
