// The module as a host sees it: entry, factory, descriptor, extensions, the
// thread rules and the life cycle, every rate and block size.
#include <set>

#include "tests/clap_host/clap_test_host.h"

using namespace clap_test;

namespace {

// Reports each rule break that the test host recorded as a separate failure, so every one of them
// is listed instead of only the first.
void expect_no_violations(instance &inst) {
  for (const std::string &v : inst.h.violations) ADD_FAILURE() << v;
}

TEST(ClapModule, EntryFactoryAndDescriptor) {
  loaded_module &m = the_module();
  ASSERT_NE(m.handle, nullptr) << module_loader::last_error();
  ASSERT_NE(m.entry, nullptr);
  EXPECT_EQ(m.entry->clap_version.major, 1u);
  ASSERT_NE(m.factory, nullptr);
  // A factory id that the module does not offer must give null.
  EXPECT_EQ(m.entry->get_factory("clap.preset-discovery-factory/2"), nullptr);
  ASSERT_EQ(m.factory->get_plugin_count(m.factory), 1u);
  // Index 1 equals the count, so it is out of range and must give null.
  EXPECT_EQ(m.factory->get_plugin_descriptor(m.factory, 1), nullptr);
  const clap_plugin_descriptor *d = m.factory->get_plugin_descriptor(m.factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, "audio.nolk.tandor");
  EXPECT_STREQ(d->name, "NOLK Tandor");
  EXPECT_STREQ(d->vendor, "NOLK");
  EXPECT_STREQ(d->version, "2.2.0");
  EXPECT_EQ(std::strncmp(d->url, "https://nolk.audio/", 19), 0) << d->url;
  std::set<std::string> features;
  // The features array ends at a null pointer. Collecting it into a set makes the check ignore
  // order, but a duplicated entry would go unnoticed.
  for (const char *const *f = d->features; *f; ++f) features.insert(*f);
  EXPECT_EQ(features, (std::set<std::string>{"audio-effect", "stereo", "mixing", "mastering", "compressor",
                                             "equalizer", "limiter"}));
  test_host h;
  // An id that matches no descriptor must make create_plugin return null.
  EXPECT_EQ(m.factory->create_plugin(m.factory, &h.host, "audio.nolk.other"), nullptr);
  // A second init/deinit pair leaves the module usable.
  EXPECT_TRUE(m.entry->init(TANDOR_CLAP_MODULE));
  m.entry->deinit();
  // The factory is still handed out after the extra deinit, so later tests that share the_module()
  // can keep using it.
  EXPECT_NE(m.entry->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
}

TEST(ClapModule, ExtensionsAndPorts) {
  instance inst;
  ASSERT_NE(inst.p, nullptr);
  // The id is streamed into the failure message so that a missing extension is named.
  for (const char *id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE,
                         CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_RENDER})
    EXPECT_NE(inst.p->get_extension(inst.p, id), nullptr) << id;
  EXPECT_EQ(inst.p->get_extension(inst.p, "clap.unknown"), nullptr);

  auto *ap = (const clap_plugin_audio_ports *)inst.p->get_extension(inst.p, CLAP_EXT_AUDIO_PORTS);
  // Runs the same checks for the input side and then the output side: one stereo main port each,
  // and nothing at index 1.
  for (bool input : {true, false}) {
    ASSERT_EQ(ap->count(inst.p, input), 1u);
    clap_audio_port_info info;
    ASSERT_TRUE(ap->get(inst.p, 0, input, &info));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
    // Each port's in_place_pair is its own id, so the input and output ports pair up under one
    // shared id.
    EXPECT_EQ(info.in_place_pair, info.id);
    EXPECT_FALSE(ap->get(inst.p, 1, input, &info));
  }
  auto *np = (const clap_plugin_note_ports *)inst.p->get_extension(inst.p, CLAP_EXT_NOTE_PORTS);
  // There is one note input and no note output, and MIDI is both the only dialect and the
  // preferred one.
  EXPECT_EQ(np->count(inst.p, true), 1u);
  EXPECT_EQ(np->count(inst.p, false), 0u);
  clap_note_port_info ni;
  ASSERT_TRUE(np->get(inst.p, 0, true, &ni));
  EXPECT_EQ(ni.supported_dialects, (uint32_t)CLAP_NOTE_DIALECT_MIDI);
  EXPECT_EQ(ni.preferred_dialect, (uint32_t)CLAP_NOTE_DIALECT_MIDI);

  auto *render = (const clap_plugin_render *)inst.p->get_extension(inst.p, CLAP_EXT_RENDER);
  // Without a hard realtime requirement, both the offline and the realtime render modes must be
  // accepted.
  EXPECT_FALSE(render->has_hard_realtime_requirement(inst.p));
  EXPECT_TRUE(render->set(inst.p, CLAP_RENDER_OFFLINE));
  EXPECT_TRUE(render->set(inst.p, CLAP_RENDER_REALTIME));
  expect_no_violations(inst);
}

// Calls on the wrong thread or in the wrong state are refused or do nothing.
TEST(ClapModule, ThreadAndStateRules) {
  // Here the test runs init itself, so it can probe the calls made before init and the init calls
  // that must be refused.
  instance inst(false);
  ASSERT_NE(inst.p, nullptr);
  auto *early = (const clap_plugin_params *)inst.p->get_extension(inst.p, CLAP_EXT_PARAMS);
  double v;
  char text[64];
  EXPECT_FALSE(early->get_value(inst.p, 0, &v)) << "before init";
  EXPECT_FALSE(early->value_to_text(inst.p, 0, 0.5, text, sizeof text)) << "before init";
  bool ok = true;
  // ok starts true, so the check fails unless init run on the other thread really returns false.
  on_other([&] { ok = inst.p->init(inst.p); });
  EXPECT_FALSE(ok) << "init off the main thread";
  ASSERT_TRUE(inst.p->init(inst.p));
  EXPECT_FALSE(inst.p->init(inst.p)) << "second init";
  // The instance's params and state pointers are filled in only after init; the later steps use
  // inst.state and inst.process.
  inst.params = (const clap_plugin_params *)inst.p->get_extension(inst.p, CLAP_EXT_PARAMS);
  inst.state = (const clap_plugin_state *)inst.p->get_extension(inst.p, CLAP_EXT_STATE);

  // One zeroed 64-sample buffer serves as both input channels and both output channels.
  float buf[64] = {};
  on_audio([&] {
    EXPECT_FALSE(inst.p->start_processing(inst.p)) << "start_processing before activate";
    EXPECT_EQ(inst.process(buf, buf, buf, buf, 64), CLAP_PROCESS_ERROR) << "process before activate";
    EXPECT_FALSE(inst.p->activate(inst.p, 48000, 1, 4096)) << "activate on the audio thread";
    out_stream o;
    EXPECT_FALSE(inst.state->save(inst.p, &o.s)) << "state save on the audio thread";
    inst.p->on_main_thread(inst.p);  // harmless
  });
  // A rate of zero or below must be refused, and the plug-in stays inactive so that the next
  // activate can succeed.
  EXPECT_FALSE(inst.activate(0.0)) << "rate 0";
  EXPECT_FALSE(inst.activate(-44100.0));
  ASSERT_TRUE(inst.activate(48000));
  EXPECT_FALSE(inst.activate(48000)) << "activate twice";
  on_audio([&] {
    // An active plug-in that has not started processing still returns an error. The second
    // start_processing is refused because processing has already started.
    EXPECT_EQ(inst.process(buf, buf, buf, buf, 64), CLAP_PROCESS_ERROR) << "process before start_processing";
    ASSERT_TRUE(inst.p->start_processing(inst.p));
    EXPECT_FALSE(inst.p->start_processing(inst.p));
  });
  inst.p->deactivate(inst.p);  // refused while processing
  on_audio([&] {
    // These process calls succeed, which shows the deactivate on the main thread was ignored.
    // reset between the calls leaves processing running.
    EXPECT_EQ(inst.process(buf, buf, buf, buf, 64), CLAP_PROCESS_CONTINUE);
    inst.p->reset(inst.p);
    EXPECT_EQ(inst.process(buf, buf, buf, buf, 64), CLAP_PROCESS_CONTINUE);
    inst.p->stop_processing(inst.p);
  });
  on_audio([&] { inst.p->deactivate(inst.p); });  // refused: not the main thread
  on_audio([&] {
    // start_processing succeeding here proves the plug-in is still active after the refused
    // deactivate on the audio thread.
    ASSERT_TRUE(inst.p->start_processing(inst.p));
    EXPECT_EQ(inst.process(buf, buf, buf, buf, 64), CLAP_PROCESS_CONTINUE) << "still active";
    inst.p->stop_processing(inst.p);
  });
  inst.p->deactivate(inst.p);
  // After a real deactivate, starting to process must fail.
  on_audio([&] { EXPECT_FALSE(inst.p->start_processing(inst.p)); });
  // Reactivation at another rate.
  ASSERT_TRUE(inst.activate(96000));
  inst.p->deactivate(inst.p);
  expect_no_violations(inst);
}

// Without the host's thread check the rules rest on the life cycle alone.
TEST(ClapModule, WorksWithoutThreadCheck) {
  instance inst(true, false);
  ASSERT_NE(inst.params, nullptr);
  ASSERT_TRUE(inst.activate(44100));
  stereo in = test_sines(4096, 44100);
  stereo out = inst.render(in, fixed_blocks(in.size(), 256));
  double peak = 0;
  // A peak above 0.1 on the left output shows that the sines really pass through.
  for (float v : out.l) peak = std::max(peak, (double)std::fabs(v));
  EXPECT_GT(peak, 0.1);
}

// Every rate: the latency is said before processing, the output is the
// input's shape one latency later, and the block sizes (1..4096, 0 between)
// change nothing.
TEST(ClapModule, RatesAndBlockSizes) {
  for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    // a renders in fixed 4096-sample blocks and b in random ones. Both are activated with the same
    // limits, so their outputs can be compared bit for bit.
    instance a, b;
    ASSERT_TRUE(a.activate(rate, 1, 4096));
    ASSERT_TRUE(b.activate(rate, 1, 4096));
    uint32_t latency = a.latency->get(a.p);
    EXPECT_GT(latency, 0u);
    EXPECT_EQ(latency, b.latency->get(b.p));
    // The length is 0.15 s plus the latency. At 48000 Hz that is 7200 samples plus the latency,
    // which leaves real output after the delay.
    size_t n = (size_t)(rate * 0.15) + latency;
    stereo in = test_sines(n, rate);
    stereo ref = a.render(in, fixed_blocks(n, 4096));
    // Blocks are at most 700 samples, or 4096 above 96 kHz. The seed comes from the rate: at 44100
    // it is 7 + 44100 = 44107, so each rate has its own split that can be reproduced.
    stereo got = b.render(in, random_blocks(n, rate > 96000 ? 4096 : 700, 7u + (uint32_t)rate, true), nullptr,
                          nullptr, true);
    EXPECT_EQ(std::memcmp(ref.l.data(), got.l.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(ref.r.data(), got.r.data(), n * sizeof(float)), 0);
    double early = 0, late = 0;
    for (size_t i = 0; i < n; ++i) {
      double v = std::fabs(ref.l[i]);
      (i < latency ? early : late) = std::max(i < latency ? early : late, v);
    }
    // The output must stay near silent, below 0.02, until the latency has passed, and then reach
    // above 0.05.
    EXPECT_LT(early, 0.02) << "output before the latency";
    EXPECT_GT(late, 0.05);
    for (float v : ref.r) ASSERT_TRUE(std::isfinite(v));
    expect_no_violations(a);
    expect_no_violations(b);
  }
}

// One sample per call through a whole engine block and more.
TEST(ClapModule, SingleFrameBlocks) {
  instance a, b;
  ASSERT_TRUE(a.activate(48000));
  ASSERT_TRUE(b.activate(48000));
  stereo in = test_sines(3000, 48000);
  stereo ref = a.render(in, fixed_blocks(in.size(), 512));
  stereo got = b.render(in, fixed_blocks(in.size(), 1));
  // Rendering one frame per call must give the same bits as rendering 512-frame blocks over all
  // 3000 samples.
  EXPECT_EQ(std::memcmp(ref.l.data(), got.l.data(), in.size() * sizeof(float)), 0);
}

// The latency may change only inside activate, where the host hears of it.
TEST(ClapModule, LatencyFollowsTheRateInActivate) {
  instance inst;
  ASSERT_TRUE(inst.activate(44100));
  uint32_t at_44 = inst.latency->get(inst.p);
  inst.p->deactivate(inst.p);
  ASSERT_TRUE(inst.activate(96000));
  uint32_t at_96 = inst.latency->get(inst.p);
  // The latency must differ between 44.1 kHz and 96 kHz.
  EXPECT_NE(at_44, at_96);
  // After two activations the count is one, so the first activation at 44100 is not counted; only
  // the move to 96000 is.
  EXPECT_EQ(inst.h.latency_changes.load(), 1);
  inst.p->deactivate(inst.p);
  ASSERT_TRUE(inst.activate(96000));
  EXPECT_EQ(inst.h.latency_changes.load(), 1) << "same rate, same latency";
  expect_no_violations(inst);
}

}  // namespace
