// The edit controller, host parameter changes, output parameter changes, MIDI
// proxies, controllers 20-35, NRPN, momentary rows, Program and the
// zvk_engine_changed hook.
#include <string>

#include "engine/engine.h"
#include "tests/vst3/vst3_fixture.h"

// The hook a hosting process may define; the module binds to it weakly.
static std::vector<std::string> hook_keys;  // keys to name, one per call
static const char *hook_width_text;         // set on the engine before naming keys
static bool hook_forever;                   // name an unknown key on every call
static int hook_calls;
// Counts every call and writes one pending key name into buf, returning 1 while keys remain and 0
// once the list is empty; in forever mode it names an unknown key every time, which lets a test
// count how often the module asks per process call.
extern "C" int zvk_engine_changed(engine *e, char *buf, int size) {
  ++hook_calls;
  if (hook_forever) return std::snprintf(buf, (size_t)size, "not_a_key") > 0 ? 1 : 0;
  if (hook_keys.empty()) return 0;
  if (hook_width_text) {
    // Width is changed directly on the engine before its key is named, so the module must re-read
    // a value that never came through a host parameter change.
    engine_get_ops()->set(e, "width", hook_width_text);
    hook_width_text = nullptr;
  }
  std::snprintf(buf, (size_t)size, "%s", hook_keys.front().c_str());
  // Keys are consumed from the front, one per hook call, so the list drains across successive
  // calls.
  hook_keys.erase(hook_keys.begin());
  return 1;
}

namespace vst3_test {
namespace {

// Narrows the 16-bit title to char, stopping at its terminator or after 128 units.
std::string title(const vst3_parameter_info &info) {
  std::string s;
  for (int i = 0; i < 128 && info.title[i]; ++i) s += (char)info.title[i];
  return s;
}

// An instance that is already set up at the given rate with a 4096-frame maximum block and is
// activated, ready for process calls.
struct active_instance : instance {
  explicit active_instance(double rate = 44100) : instance(the_module()) {
    setup(rate, 4096);
    activate(true);
  }
  // One call of n frames of silence; returns the output changes.
  param_changes *call(block &b, int n = 128) {
    // The 8192-frame buffers are static and shared by every call, so n must not exceed 8192;
    // output goes to out, so silence stays zero.
    static stereo silence(8192), out(8192);
    // n = 0 passes null buffers, taking the zero-frame path that applies input changes without
    // reporting.
    EXPECT_EQ(n > 0 ? b.run(*this, silence.l.data(), silence.r.data(), out.l.data(), out.r.data(), n)
                    : b.run(*this, nullptr, nullptr, nullptr, nullptr, 0),
              VST3_RESULT_OK);
    return &b.out_changes;
  }
  // Runs one call that reports everything pending, so later calls start clean.
  void settle() {
    block b;
    call(b);
  }
};

TEST(Vst3Params, ParameterList) {
  instance inst(the_module());
  vst3_edit_controller *c = inst.ctrl;
  // 2168 = 88 fixed rows (indices 0..87) plus 16 channels of 130 MIDI proxies each (128
  // controllers, pressure, pitch bend): 88 + 16*130.
  ASSERT_EQ(c->vtbl->get_parameter_count(c), 2168);
  // Indices 0..85 use their index as ID, 86 and 87 are Bypass and Program, and from 88 on the
  // proxy IDs run ID_MIDI + 130*channel + controller, e.g. 88+130+21 gives ID_MIDI+151; the gain
  // default is the float 0.7 widened, so the compare is exact.
  struct expect {
    int index;
    uint32_t id;
    const char *title;
    int steps;
    double def;
    int32_t flags;
  } table[] = {
      {0, 0, "In Gain", 0, (double)0.7f, 1},
      {10, 10, "EQ Mode", 1, 1.0, 9},
      {17, 17, "LP Slope", 5, 0.0, 9},
      {31, 31, "In L", 0, 0.0, 1},
      {58, 58, "Reset Peak", 1, 0.0, 1},
      {85, 85, "Max On", 0, 1.0, 1},
      {86, ID_BYPASS, "Bypass", 1, 0.0, 0x10001},
      {87, ID_PROGRAM, "Program", 1, 0.0, 0x8009},
      {88, ID_MIDI, "Ch 1 CC 0", 127, 0.0, 0x12},
      {88 + 128, ID_MIDI + 128, "Ch 1 Pressure", 127, 0.0, 0x12},
      {88 + 130 + 21, ID_MIDI + 151, "Ch 2 CC 21", 127, 0.0, 0x12},
      {2167, 0x4000081F, "Ch 16 Pitch Bend", 0, 0.5, 0x12},
  };
  for (const expect &e : table) {
    vst3_parameter_info info;
    // The 0x6B fill makes sure titles, units and ids were written by the call.
    std::memset(&info, 0x6B, sizeof info);
    ASSERT_EQ(c->vtbl->get_parameter_info(c, e.index, &info), VST3_RESULT_OK) << e.index;
    EXPECT_EQ(info.id, e.id) << e.index;
    EXPECT_EQ(title(info), e.title) << e.index;
    // The short title is only required to start like the title.
    EXPECT_EQ(info.short_title[0], info.title[0]);
    EXPECT_EQ(info.units[0], 0);
    EXPECT_EQ(info.step_count, e.steps) << e.index;
    EXPECT_EQ(info.default_normalized_value, e.def) << e.index;
    EXPECT_EQ(info.unit_id, 0);
    EXPECT_EQ(info.flags, e.flags) << e.index;
  }
  vst3_parameter_info info;
  // -1 and 2168 sit just outside the valid index range 0..2167.
  EXPECT_EQ(c->vtbl->get_parameter_info(c, -1, &info), VST3_INVALID_ARGUMENT);
  EXPECT_EQ(c->vtbl->get_parameter_info(c, 2168, &info), VST3_INVALID_ARGUMENT);
}

TEST(Vst3Params, ValueTexts) {
  instance inst(the_module());
  // The host's own engine gives the display text the module must show.
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  char display[128] = {0};
  // The default gain's display text from a fresh engine is what the module must show for
  // ROW_IN_GAIN at 0.7.
  ops->get(e, "in_gain_display", display, sizeof display);
  ops->destroy(e);

  // Bypass turns On only above 0.5; controller proxies scale 0..1 to 0..127 (1.0 gives 127,
  // pressure 0.5 gives 64); pitch bend spans -8192..8191, centre 0.5 gives 0; LP curve 0.6 is step
  // 3 of 5, shown as "48".
  struct {
    uint32_t id;
    double value;
    std::string text;
  } cases[] = {
      {ID_BYPASS, 0.5, "Off"},       {ID_BYPASS, 0.51, "On"},
      {ID_PROGRAM, 0.7, "Init"},     {ID_MIDI + 7, 1.0, "127"},
      {ID_MIDI + 128, 0.5, "64"},    {ID_MIDI + 129, 0.5, "0"},
      {ID_MIDI + 129, 0.0, "-8192"}, {ID_MIDI + 130 * 15 + 129, 1.0, "8191"},
      {ROW_IN_GAIN, (double)0.7, display},
      {ROW_IN_GAIN, 0.25, "0.25"},   {ROW_LP_CURVE, 0.6, "48"},
      {ROW_LP_CURVE, 1.0, "BRICK"},  {ROW_EQ_MODE, 0.0, "EQ"},
      {ROW_DIAG_RST, 1.0, "On"},     {ROW_DIAG_RST, 0.0, "Off"},
  };
  for (auto &c : cases) EXPECT_EQ(inst.text(c.id, c.value), c.text) << std::hex << c.id << " " << c.value;
  EXPECT_NE(std::string(display), "");
  // 86 is not an ID, 0x7FFF0002 is unknown, and 0x40000820 lies one past the last proxy
  // 0x4000081F, so each yields "<error>".
  EXPECT_EQ(inst.text(86, 0.5), "<error>");
  EXPECT_EQ(inst.text(0x7FFF0002, 0.5), "<error>");
  EXPECT_EQ(inst.text(0x40000820, 0.5), "<error>");
}

TEST(Vst3Params, ValuesFromTexts) {
  instance inst(the_module());
  vst3_edit_controller *c = inst.ctrl;
  // The text is copied into a local u16string so the call gets a zero-terminated UTF-16 buffer.
  auto parse = [&](uint32_t id, const std::u16string &text, double *v) {
    std::u16string s = text;
    return c->vtbl->get_param_value_by_string(c, id, (vst3_char16 *)s.c_str(), v);
  };
  // Numbers clamp to the row's range (gain "1.7" gives 1.0, "-3" gives 0.0, bend "9999" gives
  // 1.0); a controller "63.5" is 63.5/127 = 0.5, bend "0" is 8192/16383, and a trailing non-ASCII
  // character after "0.5" is ignored.
  struct {
    uint32_t id;
    std::u16string text;
    double value;
  } cases[] = {
      {ROW_LP_CURVE, u"brick", 1.0},  {ROW_LP_CURVE, u"48", 0.6},   {ROW_LP_CURVE, u"3", 0.6},
      {ROW_LP_CURVE, u"steep", 0.0},  {ROW_LP_CURVE, u"9", 0.0},    {ROW_EQ_MODE, u"isolator", 1.0},
      {ROW_IN_GAIN, u"0.25", 0.25},   {ROW_IN_GAIN, u"1.7", 1.0},   {ROW_IN_GAIN, u"-3", 0.0},
      {ID_BYPASS, u"on", 1.0},        {ID_BYPASS, u"2", 1.0},       {ID_BYPASS, u"0", 0.0},
      {ID_BYPASS, u"Off", 0.0},       {ID_PROGRAM, u"init", 0.0},   {ID_MIDI + 3, u"63.5", 0.5},
      {ID_MIDI + 129, u"0", 8192.0 / 16383}, {ID_MIDI + 129, u"9999", 1.0},
      {ROW_IN_GAIN, u"0.5\u00e9", 0.5},
  };
  for (auto &k : cases) {
    double v = -7;
    ASSERT_EQ(parse(k.id, k.text, &v), VST3_RESULT_OK) << std::hex << k.id;
    EXPECT_NEAR(v, k.value, 1e-12) << std::hex << k.id;
  }
  double v = -7;
  // An unknown program name answers false and leaves v untouched; an unknown ID is an invalid
  // argument.
  EXPECT_EQ(parse(ID_PROGRAM, u"Other", &v), VST3_RESULT_FALSE);
  EXPECT_EQ(v, -7);
  EXPECT_EQ(parse(0x7FFF0005, u"1", &v), VST3_INVALID_ARGUMENT);
}

TEST(Vst3Params, PlainAndNormalised) {
  instance inst(the_module());
  vst3_edit_controller *c = inst.ctrl;
  // For the LP curve the plain value is the step index: 0.6*5 = 3, and 2.0 clamps to 5; width and
  // Bypass map one to one, and a MIDI proxy's plain 5 passes back unclamped.
  EXPECT_EQ(c->vtbl->normalized_param_to_plain(c, ROW_LP_CURVE, 0.6), 3.0);
  EXPECT_EQ(c->vtbl->normalized_param_to_plain(c, ROW_LP_CURVE, 2.0), 5.0);
  EXPECT_DOUBLE_EQ(c->vtbl->normalized_param_to_plain(c, ROW_WIDTH, 0.3), 0.3);
  EXPECT_EQ(c->vtbl->normalized_param_to_plain(c, ID_BYPASS, 0.7), 0.7);
  EXPECT_DOUBLE_EQ(c->vtbl->plain_param_to_normalized(c, ROW_LP_CURVE, 3), 0.6);
  EXPECT_EQ(c->vtbl->plain_param_to_normalized(c, ROW_LP_CURVE, 9), 1.0);
  EXPECT_EQ(c->vtbl->plain_param_to_normalized(c, ROW_WIDTH, -2), 0.0);
  EXPECT_EQ(c->vtbl->plain_param_to_normalized(c, ID_MIDI, 5), 5.0);
}

TEST(Vst3Params, NormalisedValuesAndCache) {
  instance inst(the_module());
  vst3_edit_controller *c = inst.ctrl;
  // Defaults read back as gain 0.7, EQ mode 1, pitch bend at centre 0.5, and 0 for controllers and
  // Program; an unknown ID reads 0.
  EXPECT_DOUBLE_EQ(inst.get(ROW_IN_GAIN), 0.7);
  EXPECT_EQ(inst.get(ROW_EQ_MODE), 1.0);
  EXPECT_EQ(inst.get(ID_MIDI + 129), 0.5);
  EXPECT_EQ(inst.get(ID_MIDI + 5), 0.0);
  EXPECT_EQ(inst.get(ID_PROGRAM), 0.0);
  EXPECT_EQ(inst.get(0x12345), 0.0);
  // setParamNormalized only touches the cache; values come from the engine.
  EXPECT_EQ(c->vtbl->set_param_normalized(c, ROW_M_IN_L, 0.5), VST3_RESULT_OK);
  // The meter row still reads the engine's 0, not the 0.5 just set.
  EXPECT_EQ(inst.get(ROW_M_IN_L), 0.0);
  EXPECT_EQ(c->vtbl->set_param_normalized(c, ROW_WIDTH, 0.2), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ROW_WIDTH), 1.0);
  EXPECT_EQ(c->vtbl->set_param_normalized(c, ROW_DIAG_RST, 1.0), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ROW_DIAG_RST), 0.0);
  EXPECT_EQ(c->vtbl->set_param_normalized(c, ID_BYPASS, 0.9), VST3_RESULT_OK);
  // Bypass reads back the set value as on: 0.9 gives 1.0.
  EXPECT_EQ(inst.get(ID_BYPASS), 1.0);
  // An unknown ID is accepted without error.
  EXPECT_EQ(c->vtbl->set_param_normalized(c, 0x12345, 0.9), VST3_RESULT_OK);
  // The controller's own state calls do nothing with the stream.
  stream s("abc");
  EXPECT_EQ(c->vtbl->set_component_state(c, (vst3_bstream *)&s), VST3_RESULT_OK);
  EXPECT_EQ(c->vtbl->set_state(c, (vst3_bstream *)&s), VST3_RESULT_OK);
  EXPECT_EQ(c->vtbl->get_state(c, (vst3_bstream *)&s), VST3_RESULT_OK);
  // A read position of 0 and unchanged data show that none of the three calls read from or wrote
  // to the stream.
  EXPECT_EQ(s.read_pos, 0u);
  EXPECT_EQ(s.data, "abc");
}

TEST(Vst3Params, ComponentHandlerReferences) {
  component_handler a, b;
  {
    instance inst(the_module());
    vst3_edit_controller *c = inst.ctrl;
    // Setting the same handler twice leaves one extra reference; switching to b releases a and
    // takes b; terminate drops b; null then a takes a again, which is released when the instance
    // is destroyed.
    c->vtbl->set_component_handler(c, (vst3_component_handler *)&a);
    c->vtbl->set_component_handler(c, (vst3_component_handler *)&a);
    EXPECT_EQ(a.refs, 2);
    c->vtbl->set_component_handler(c, (vst3_component_handler *)&b);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 2);
    c->vtbl->terminate(c);
    EXPECT_EQ(b.refs, 1);
    c->vtbl->set_component_handler(c, nullptr);
    c->vtbl->set_component_handler(c, (vst3_component_handler *)&a);
  }
  EXPECT_EQ(a.refs, 1) << "released when the instance dies";
  EXPECT_EQ(b.refs, 1);
}

TEST(Vst3Params, MidiMapping) {
  instance inst(the_module());
  vst3_midi_mapping *m = inst.midi;
  vst3_param_id id = 0;
  // Channel 15, controller 129 (pitch bend) is the last proxy ID; channel 2, controller 7 is
  // ID_MIDI + 2*130 + 7 = ID_MIDI + 267.
  EXPECT_EQ(m->vtbl->get_midi_controller_assignment(m, 0, 15, 129, &id), VST3_RESULT_OK);
  EXPECT_EQ(id, 0x4000081Fu);
  EXPECT_EQ(m->vtbl->get_midi_controller_assignment(m, 0, 2, 7, &id), VST3_RESULT_OK);
  EXPECT_EQ(id, ID_MIDI + 267);
  // Channel 16 or -1, controller 130 or -1, and bus index 1 each answer false.
  for (auto bad : {std::array<int, 3>{0, 16, 0}, {0, -1, 0}, {0, 0, 130}, {0, 0, -1}, {1, 0, 0}})
    EXPECT_EQ(m->vtbl->get_midi_controller_assignment(m, bad[0], (int16_t)bad[1], (int16_t)bad[2], &id),
              VST3_RESULT_FALSE);
}

TEST(Vst3Params, FirstCallReportsEveryValue) {
  active_instance inst;
  block b;
  param_changes *out = inst.call(b);
  // After activation the first call reports every value it can; a second call with nothing changed
  // reports none.
  EXPECT_EQ(out->count(), 84) << "every exposed row but the two momentary ones";
  EXPECT_DOUBLE_EQ(out->last(ROW_IN_GAIN), 0.7);
  EXPECT_EQ(out->last(ROW_WIDTH), 1.0);
  EXPECT_FALSE(out->has(ROW_DIAG_RST));
  block again;
  EXPECT_EQ(inst.call(again)->count(), 0);
}

TEST(Vst3Params, HostChangesAreAppliedNotEchoed) {
  active_instance inst;
  inst.settle();
  block b;
  b.in_changes.add(ROW_WIDTH, 0.3);
  b.in_changes.add(ROW_LP_CURVE, 0.6);
  // A host-sent value is applied to the engine but is not sent back in the output list.
  EXPECT_FALSE(inst.call(b)->has(ROW_WIDTH));
  EXPECT_DOUBLE_EQ(inst.get(ROW_WIDTH), 0.3);
  EXPECT_DOUBLE_EQ(inst.get(ROW_LP_CURVE), 0.6);
  // Across the next revision poll nothing comes back either.
  for (int i = 0; i < 40; ++i) {
    block n;
    param_changes *out = inst.call(n);
    EXPECT_FALSE(out->has(ROW_WIDTH));
    EXPECT_FALSE(out->has(ROW_LP_CURVE));
  }
  // Re-read on request (the host hook names the row), the value the engine
  // holds equals the host's: still nothing to report.
  hook_keys = {"width"};
  block h;
  EXPECT_FALSE(inst.call(h)->has(ROW_WIDTH));
  // A value the engine stores differently is reported as stored once the row
  // is re-read; the last point of a queue wins; out-of-range values clamp.
  block c;
  c.in_changes.add(ROW_WIDTH, 0.9);
  c.in_changes.add(ROW_WIDTH, 0.123456789, 60);
  c.in_changes.add(ROW_IN_GAIN, 7.0);
  EXPECT_FALSE(inst.call(c)->has(ROW_WIDTH));
  EXPECT_EQ(inst.get(ROW_IN_GAIN), 1.0);
  hook_keys = {"width", "in_gain"};
  block r;
  param_changes *out = inst.call(r);
  // The engine keeps width in millionths (0.25 is stored as 250000), so 0.123456789 becomes
  // 0.123457 and differs from the host's value; gain's clamped 1.0 equals what is stored, so it is
  // not reported.
  EXPECT_DOUBLE_EQ(out->last(ROW_WIDTH), 0.123457);
  EXPECT_FALSE(out->has(ROW_IN_GAIN));
  // Unreadable points and unknown IDs are skipped.
  block d;
  d.in_changes.add(ROW_WIDTH, 0.5);
  // fail_reads makes every read of the width point fail, so width keeps 0.123457; 0x7FFF0009 and
  // 86 are unknown IDs.
  d.in_changes.queue_for(ROW_WIDTH)->fail_reads = true;
  d.in_changes.add(0x7FFF0009, 1.0);
  d.in_changes.add(86, 1.0);
  inst.call(d);
  EXPECT_DOUBLE_EQ(inst.get(ROW_WIDTH), 0.123457);
}

TEST(Vst3Params, ZeroFrameCallsApplyButDoNotReport) {
  active_instance inst;
  inst.settle();
  block b;
  b.in_changes.add(ROW_WIDTH, 0.5);
  b.in_changes.add(proxy_id(0, 20), 1.0);  // CC 20 drives in_gain
  inst.call(b, 0);
  // A zero-frame call writes nothing to the output list, yet width takes 0.5 and CC 20 at full
  // scale sets gain to 1.0.
  EXPECT_EQ(b.out_changes.count(), 0);
  EXPECT_EQ(inst.get(ROW_WIDTH), 0.5);
  EXPECT_EQ(inst.get(ROW_IN_GAIN), 1.0);
  block next;
  param_changes *out = inst.call(next);
  EXPECT_EQ(out->last(ROW_IN_GAIN), 1.0) << "the CC change is reported by the next call with frames";
  EXPECT_FALSE(out->has(ROW_WIDTH));
}

TEST(Vst3Params, ReportsWaitForAnOutputList) {
  active_instance inst;
  inst.settle();
  block b;
  // With no output list supplied, the width change stays pending, and the next call reports it.
  b.with_out_changes = false;
  b.in_changes.add(proxy_id(3, 21), 0.0);  // CC 21 on channel 4: width
  inst.call(b);
  block next;
  EXPECT_EQ(inst.call(next)->last(ROW_WIDTH), 0.0);
}

// Meters move only through the revision poll, every sample_rate / 10 frames.
TEST(Vst3Params, ReadOutsReportedAtThePoll) {
  active_instance inst;
  inst.settle();
  // The first 100 calls carry 0.9-amplitude sines and the rest silence, so the meter has something
  // to fall from.
  stereo loud = sines(128, 44100, 1000, 1000, 0.9), quiet(128), out(128);
  std::vector<int> report_calls;
  std::vector<double> values;
  for (int call = 1; call <= 400; ++call) {
    block b;
    stereo &in = call <= 100 ? loud : quiet;
    b.run(inst, in.l.data(), in.r.data(), out.l.data(), out.r.data(), 128);
    if (b.out_changes.has(ROW_M_IN_L)) {
      report_calls.push_back(call);
      values.push_back(b.out_changes.last(ROW_M_IN_L));
    }
  }
  ASSERT_GE(report_calls.size(), 2u);
  // At 44100 Hz a poll comes every 4410 frames; with 128-frame calls 4410/128 is about 34.45, so
  // the first poll lands in call 35 (4480 frames), and the test expects later polls at multiples
  // of 35 as well.
  EXPECT_EQ(report_calls[0], 35) << "first poll after 4410 frames";
  for (int c : report_calls) EXPECT_EQ(c % 35, 0) << "reported outside a poll: call " << c;
  EXPECT_GT(values.front(), 0.0);
  EXPECT_LT(values.back(), values.front()) << "the meter falls in silence";
}

TEST(Vst3Params, MidiControllersAndNrpn) {
  active_instance inst;
  inst.settle();
  // Sends one controller as its proxy parameter, normalised as value/127, at the given sample
  // offset.
  auto cc = [&](block &b, int channel, int number, int value, int offset = 0) {
    b.in_changes.add(proxy_id(channel, number), value / 127.0, offset);
  };
  block b1;
  cc(b1, 4, 21, 0);
  EXPECT_EQ(inst.call(b1)->last(ROW_WIDTH), 0.0) << "CC 21 sets width and reports it";
  EXPECT_EQ(inst.get(ROW_WIDTH), 0.0);

  block b2;  // NRPN 4 = 64
  // CC 99 and 98 select NRPN 0*128 + 4 = 4, so data entry 64 on CC 6 sets width to 64/127.
  cc(b2, 0, 99, 0);
  cc(b2, 0, 98, 4);
  cc(b2, 0, 6, 64);
  EXPECT_NEAR(inst.call(b2)->last(ROW_WIDTH), 64.0 / 127, 1e-6);

  block b3;  // an RPN cancels the selection
  cc(b3, 0, 99, 0);
  cc(b3, 0, 98, 4);
  // CC 101 selects an RPN and clears the NRPN choice, so data entry 10 is dropped and width stays
  // at 64/127.
  cc(b3, 0, 101, 0);
  cc(b3, 0, 6, 10);
  inst.call(b3);
  EXPECT_NEAR(inst.get(ROW_WIDTH), 64.0 / 127, 1e-6);

  block b4;  // NRPN 128 is no row; unmapped CC 32, pressure, bend and notes go to the engine
  // CC 99 = 1 and CC 98 = 0 select NRPN 1*128 + 0 = 128, past the last row, so data entry 100 is
  // ignored.
  cc(b4, 0, 99, 1);
  cc(b4, 0, 98, 0);
  cc(b4, 0, 6, 100);
  cc(b4, 0, 32, 100);
  b4.in_changes.add(proxy_id(2, 128), 0.5);
  b4.in_changes.add(proxy_id(2, 129), 0.25);
  // 600 note-ons over 128 offsets and 16 channels, plus a note-off, poly pressure and a data
  // event, must pass through without touching width.
  for (int i = 0; i < 600; ++i) b4.events.note_on(i % 128, i % 16, 60, 0.8f);
  vst3_event off{};
  off.type = VST3_EVENT_NOTE_OFF;
  b4.events.add(off);
  off.type = VST3_EVENT_POLY_PRESSURE;
  b4.events.add(off);
  off.type = VST3_EVENT_DATA;
  b4.events.add(off);
  param_changes *out = inst.call(b4);
  EXPECT_FALSE(out->has(ROW_WIDTH));
  EXPECT_NEAR(inst.get(ROW_WIDTH), 64.0 / 127, 1e-6);

  block b5;  // NRPN messages sorted by offset: 99 (offset 5) comes before 98 (offset 9)
  // The points are queued out of order; sorted by offset, CC 99 at 5 precedes CC 98 at 9, and data
  // entry at 20 sets NRPN 8 to 127/127 = 1.0.
  cc(b5, 0, 98, 8, 9);
  cc(b5, 0, 99, 0, 5);
  cc(b5, 0, 6, 127, 20);
  inst.call(b5);
  EXPECT_EQ(inst.get(8), 1.0) << "row 8 (balance) = 127/127";
}

TEST(Vst3Params, MomentaryRowFallsBack) {
  active_instance inst;
  inst.settle();
  block press;
  // A momentary row pressed in a zero-frame call stays at 1.0 until an engine block runs, and then
  // its fall back to 0 is reported.
  press.in_changes.add(ROW_SIG_RST, 1.0);
  inst.call(press, 0);
  EXPECT_EQ(inst.get(ROW_SIG_RST), 1.0) << "held until the next engine block";
  block run;
  param_changes *out = inst.call(run);
  EXPECT_TRUE(out->has(ROW_SIG_RST));
  EXPECT_EQ(out->last(ROW_SIG_RST), 0.0);
  EXPECT_EQ(inst.get(ROW_SIG_RST), 0.0);
  // Pressed and processed in the same call.
  block both;
  both.in_changes.add(ROW_DIAG_RST, 1.0);
  EXPECT_EQ(inst.call(both)->last(ROW_DIAG_RST), 0.0);
}

TEST(Vst3Params, ProgramChangeAppliesInitOnce) {
  active_instance inst;
  inst.settle();
  block b;
  b.in_changes.add(ROW_WIDTH, 0.2);
  b.in_changes.add(ROW_LP_CURVE, 1.0);
  inst.call(b);
  block p;
  // Program 0 resets the rows to init values (width 1.0, LP curve 0.0) and reports each one it
  // changes.
  p.in_changes.add(ID_PROGRAM, 0.0);
  param_changes *out = inst.call(p);
  EXPECT_EQ(out->last(ROW_WIDTH), 1.0);
  EXPECT_EQ(out->last(ROW_LP_CURVE), 0.0);
  EXPECT_EQ(inst.get(ROW_WIDTH), 1.0);
  block b2;
  b2.in_changes.add(ROW_WIDTH, 0.2);
  inst.call(b2);
  block p2;
  p2.in_changes.add(ID_PROGRAM, 1.0);
  // A Program change while program is already 0 does nothing, so width keeps 0.2, and the state
  // records program=0.
  inst.call(p2);
  EXPECT_DOUBLE_EQ(inst.get(ROW_WIDTH), 0.2) << "program is already 0";
  EXPECT_NE(inst.state().find("program=0\n"), std::string::npos);
}

TEST(Vst3Params, HostHookNamesChangedKeys) {
  active_instance inst;
  inst.settle();
  // The hook sets width to "0.25" on the engine and then names an unknown key before width; only
  // width is reported.
  hook_width_text = "0.25";
  hook_keys = {"not_a_key", "width"};
  block b;
  param_changes *out = inst.call(b);
  EXPECT_DOUBLE_EQ(out->last(ROW_WIDTH), 0.25);
  EXPECT_EQ(out->count(), 1);
  // In forever mode the hook never runs dry, so the count shows the module's own cap on hook calls
  // per process call.
  hook_forever = true;
  hook_calls = 0;
  block c;
  inst.call(c);
  hook_forever = false;
  EXPECT_EQ(hook_calls, 86) << "at most 86 calls per process call";
}

}  // namespace
}  // namespace vst3_test
