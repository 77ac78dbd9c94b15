// Module entry, factory, class information, object model and buses, driven
// through the VST3 tables of the loaded bundle.
#include "tests/vst3/vst3_fixture.h"

namespace vst3_test {
namespace {

// Builds the 16-byte class ID the module must report: an 8-byte fixed prefix followed by the
// 64-bit hash of the plugin name, written most significant byte first.
std::vector<uint8_t> expected_class_id() {
  uint64_t h = 0x14650FB0739D0383ull;
  // Each byte of the name is xor-ed into the hash, which is then multiplied by the constant;
  // unsigned 64-bit arithmetic wraps modulo 2^64.
  for (const char *c = "NOLKNOLK Tandor"; *c; ++c) h = (h ^ (uint8_t)*c) * 0x100000001B3ull;
  std::vector<uint8_t> id = {'Z', 'V', 'K', '3', 'D', 'j', 'U', 'S'};
  // The shift 56 - 8*i takes byte i from the top, so i = 0 appends bits 63..56 and i = 7 appends
  // bits 7..0, giving big-endian order.
  for (int i = 0; i < 8; ++i) id.push_back((uint8_t)(h >> (56 - 8 * i)));
  return id;
}

// Only the factory and exit entries may be visible; lookups for the engine table and the setup
// routine must return null, so neither is exported from the loaded bundle.
TEST(Vst3Module, ExportsOnlyTheEntryPoints) {
  module &m = the_module();
  ASSERT_NE(m.handle, nullptr) << module_loader::last_error();
  ASSERT_NE(m.factory, nullptr);
  EXPECT_NE(m.exit, nullptr);
  EXPECT_EQ(module_loader::symbol(m.handle, "engine_get_ops"), nullptr);
  EXPECT_EQ(module_loader::symbol(m.handle, "vst3_module_setup"), nullptr);
}

TEST(Vst3Module, FactoryAndClassInfo) {
  module &m = the_module();
  vst3_plugin_factory *f = m.factory;
  EXPECT_EQ(m.get_factory(), f) << "same factory on every call";
  EXPECT_EQ(m.class_id(), expected_class_id());
  EXPECT_EQ(m.class_id(), m.class_id());

  vst3_factory_info fi;
  // With the record prefilled with 0x5A, the empty url and email checks pass only if
  // get_factory_info wrote the terminators itself.
  std::memset(&fi, 0x5A, sizeof fi);
  ASSERT_EQ(f->vtbl->get_factory_info(f, &fi), VST3_RESULT_OK);
  EXPECT_STREQ(fi.vendor, "NOLK");
  EXPECT_STREQ(fi.url, "");
  EXPECT_STREQ(fi.email, "");
  EXPECT_EQ(fi.flags, 0);
  // One class is expected, so 0 is the only valid index for the class-info calls below.
  EXPECT_EQ(f->vtbl->count_classes(f), 1);

  vst3_class_info ci;
  ASSERT_EQ(f->vtbl->get_class_info(f, 0, &ci), VST3_RESULT_OK);
  // The largest positive int32 value is required as the cardinality.
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(ci.category, "Audio Module Class");
  EXPECT_STREQ(ci.name, "NOLK Tandor");

  vst3_class_info2 c2;
  ASSERT_EQ(f->vtbl->get_class_info2(f, 0, &c2), VST3_RESULT_OK);
  // The cid from the second class-info call must match the computed ID byte for byte, just as
  // m.class_id() does.
  EXPECT_EQ(std::vector<uint8_t>(c2.cid, c2.cid + 16), expected_class_id());
  EXPECT_STREQ(c2.name, "NOLK Tandor");
  EXPECT_STREQ(c2.sub_categories, "Fx");
  EXPECT_STREQ(c2.vendor, "NOLK");
  EXPECT_STREQ(c2.version, "2.2.0.0");
  EXPECT_STREQ(c2.sdk_version, "VST 3.7.0");
  EXPECT_EQ(c2.class_flags, 0u);

  // Index 1 is refused and the record left untouched.
  std::memset(&ci, 0x33, sizeof ci);
  std::memset(&c2, 0x44, sizeof c2);
  EXPECT_EQ(f->vtbl->get_class_info(f, 1, &ci), VST3_INVALID_ARGUMENT);
  EXPECT_EQ(f->vtbl->get_class_info2(f, 1, &c2), VST3_INVALID_ARGUMENT);
  EXPECT_EQ(((uint8_t *)&ci)[50], 0x33);
  EXPECT_EQ(((uint8_t *)&c2)[300], 0x44);
}

TEST(Vst3Module, FactoryInterfaces) {
  vst3_plugin_factory *f = the_module().factory;
  // For its base interface and both factory versions the factory hands back itself, so obj must
  // equal f each time.
  for (const vst3_iid *iid : {&VST3_IID_FUNKNOWN, &VST3_IID_PLUGIN_FACTORY, &VST3_IID_PLUGIN_FACTORY2}) {
    void *obj = nullptr;
    EXPECT_EQ(f->vtbl->query_interface(f, vst3_iid_ptr(*iid), &obj), VST3_RESULT_OK);
    EXPECT_EQ(obj, f);
  }
  // obj starts non-null, so the check proves a refused query clears the out pointer.
  void *obj = f;
  EXPECT_EQ(f->vtbl->query_interface(f, vst3_iid_ptr(VST3_IID_PLUGIN_FACTORY3), &obj), VST3_NO_INTERFACE);
  EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Module, CreateInstanceWithEachInterface) {
  module &m = the_module();
  std::vector<uint8_t> cid = m.class_id();
  const vst3_iid *known[] = {&VST3_IID_FUNKNOWN,        &VST3_IID_PLUGIN_BASE,     &VST3_IID_COMPONENT,
                             &VST3_IID_AUDIO_PROCESSOR, &VST3_IID_EDIT_CONTROLLER, &VST3_IID_MIDI_MAPPING,
                             &VST3_IID_PROCESS_CONTEXT_REQUIREMENTS};
  for (const vst3_iid *iid : known) {
    void *obj = nullptr;
    ASSERT_EQ(m.factory->vtbl->create_instance(m.factory, (const char *)cid.data(), vst3_iid_ptr(*iid), &obj),
              VST3_RESULT_OK);
    ASSERT_NE(obj, nullptr);
    vst3_funknown *u = (vst3_funknown *)obj;
    // A release that returns 0 shows the new object held exactly one reference, so this loop also
    // destroys each instance it creates.
    EXPECT_EQ(u->vtbl->release(u), 0u) << "created with exactly one reference";
  }
  // vst3_make_iid(1, 2, 3, 4) matches no interface; the first three are real interfaces that this
  // object does not implement.
  const vst3_iid unknown[] = {VST3_IID_CONNECTION_POINT, VST3_IID_UNIT_INFO, VST3_IID_PLUGIN_FACTORY3,
                              vst3_make_iid(1, 2, 3, 4)};
  for (const vst3_iid &iid : unknown) {
    // The out pointer is preset to a non-null address so each refusal must be seen writing null.
    void *obj = (void *)&m;
    EXPECT_EQ(m.factory->vtbl->create_instance(m.factory, (const char *)cid.data(), vst3_iid_ptr(iid), &obj),
              VST3_NO_INTERFACE);
    EXPECT_EQ(obj, nullptr);
  }
  // A wrong class ID allocates nothing.
  std::vector<uint8_t> wrong = cid;
  // Flipping one bit of the last byte is enough for the factory to reject the ID.
  wrong[15] ^= 1;
  void *obj = (void *)&m;
  EXPECT_EQ(m.factory->vtbl->create_instance(m.factory, (const char *)wrong.data(), vst3_iid_ptr(VST3_IID_COMPONENT),
                                             &obj),
            VST3_NO_INTERFACE);
  EXPECT_EQ(obj, nullptr);
}

// Counts on one object: create_instance gives 1, and each successful query (ctrl, req, comp) adds
// one, giving 4 before add_ref makes 5.
TEST(Vst3Module, ReferenceCountingDestroysOnce) {
  module &m = the_module();
  std::vector<uint8_t> cid = m.class_id();
  void *obj = nullptr;
  ASSERT_EQ(m.factory->vtbl->create_instance(m.factory, (const char *)cid.data(),
                                             vst3_iid_ptr(VST3_IID_AUDIO_PROCESSOR), &obj),
            VST3_RESULT_OK);
  vst3_audio_processor *proc = (vst3_audio_processor *)obj;
  vst3_edit_controller *ctrl = nullptr;
  ASSERT_EQ(proc->vtbl->query_interface(proc, vst3_iid_ptr(VST3_IID_EDIT_CONTROLLER), (void **)&ctrl),
            VST3_RESULT_OK);
  vst3_process_context_requirements *req = nullptr;
  ASSERT_EQ(ctrl->vtbl->query_interface(ctrl, vst3_iid_ptr(VST3_IID_PROCESS_CONTEXT_REQUIREMENTS), (void **)&req),
            VST3_RESULT_OK);
  // The exact requirements mask is compared as a whole.
  EXPECT_EQ(req->vtbl->get_process_context_requirements(req), 0x444u);
  // The same object answers through every interface.
  vst3_component *comp = nullptr;
  ASSERT_EQ(req->vtbl->query_interface(req, vst3_iid_ptr(VST3_IID_COMPONENT), (void **)&comp), VST3_RESULT_OK);
  // none starts at a bogus non-null value, so the refused query must overwrite it with null.
  void *none = (void *)1;
  EXPECT_EQ(comp->vtbl->query_interface(comp, vst3_iid_ptr(VST3_IID_CONNECTION_POINT), &none), VST3_NO_INTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(comp->vtbl->add_ref(comp), 5u);
  EXPECT_EQ(comp->vtbl->release(comp), 4u);

  // The handler's reference is dropped exactly once, when the object dies.
  component_handler h;
  // The handler starts with its own single reference; the controller takes one more, holding it
  // until the object's last release.
  ctrl->vtbl->set_component_handler(ctrl, (vst3_component_handler *)&h);
  EXPECT_EQ(h.refs, 2);
  EXPECT_EQ(comp->vtbl->release(comp), 3u);
  EXPECT_EQ(req->vtbl->release(req), 2u);
  // ctrl falls to 1, but proc's reference still keeps the object alive, so the handler has not
  // been released yet.
  EXPECT_EQ(ctrl->vtbl->release(ctrl), 1u);
  EXPECT_EQ(h.releases, 0);
  EXPECT_EQ(proc->vtbl->release(proc), 0u);
  EXPECT_EQ(h.releases, 1);
  EXPECT_EQ(h.refs, 1);
}

TEST(Vst3Module, ComponentBasics) {
  instance inst(the_module());
  ASSERT_NE(inst.comp, nullptr);
  vst3_component *c = inst.comp;
  char cid[16];
  std::memset(cid, 0x7F, sizeof cid);
  // No separate controller class is reported: the call answers false and zeroes all 16 bytes that
  // were preset to 0x7F.
  EXPECT_EQ(c->vtbl->get_controller_class_id(c, cid), VST3_RESULT_FALSE);
  for (char b : cid) EXPECT_EQ(b, 0);
  EXPECT_EQ(c->vtbl->set_io_mode(c, 0), VST3_NOT_IMPLEMENTED);
  vst3_routing_info ri{}, ro{};
  EXPECT_EQ(c->vtbl->get_routing_info(c, &ri, &ro), VST3_NOT_IMPLEMENTED);
  EXPECT_EQ(c->vtbl->activate_bus(c, VST3_MEDIA_AUDIO, VST3_DIR_INPUT, 0, 1), VST3_RESULT_OK);
  // Only the "editor" name yields a view; the caller receives it with a single reference, so
  // releasing it returns 0.
  vst3_plug_view *view = inst.ctrl->vtbl->create_view(inst.ctrl, "editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->vtbl->release(view), 0u);
  EXPECT_EQ(inst.ctrl->vtbl->create_view(inst.ctrl, "other"), nullptr);
  vst3_audio_processor *p = inst.proc;
  EXPECT_EQ(p->vtbl->can_process_sample_size(p, VST3_SAMPLE_32), VST3_RESULT_TRUE);
  EXPECT_EQ(p->vtbl->can_process_sample_size(p, VST3_SAMPLE_64), VST3_RESULT_FALSE);
  // The maximum uint32 value is required as the tail length.
  EXPECT_EQ(p->vtbl->get_tail_samples(p), 0xFFFFFFFFu);
  EXPECT_EQ(p->vtbl->set_processing(p, 1), VST3_RESULT_OK);
}

// Bus names are 16-bit units; each is narrowed to char, stopping at the first zero or after 128
// units, which is enough for the ASCII names compared here.
std::string bus_name(const vst3_bus_info &b) {
  std::string s;
  for (int i = 0; i < 128 && b.name[i]; ++i) s += (char)b.name[i];
  return s;
}

TEST(Vst3Module, BusesAndArrangements) {
  instance inst(the_module());
  vst3_component *c = inst.comp;
  // The layout is one audio input, one audio output, one event input and no event output.
  EXPECT_EQ(c->vtbl->get_bus_count(c, VST3_MEDIA_AUDIO, VST3_DIR_INPUT), 1);
  EXPECT_EQ(c->vtbl->get_bus_count(c, VST3_MEDIA_AUDIO, VST3_DIR_OUTPUT), 1);
  EXPECT_EQ(c->vtbl->get_bus_count(c, VST3_MEDIA_EVENT, VST3_DIR_INPUT), 1);
  EXPECT_EQ(c->vtbl->get_bus_count(c, VST3_MEDIA_EVENT, VST3_DIR_OUTPUT), 0);

  struct bus_case {
    int32_t type, dir;
    const char *name;
    int channels;
  } cases[] = {{VST3_MEDIA_AUDIO, VST3_DIR_INPUT, "Input", 2},
               {VST3_MEDIA_AUDIO, VST3_DIR_OUTPUT, "Output", 2},
               {VST3_MEDIA_EVENT, VST3_DIR_INPUT, "MIDI In", 16}};
  for (const bus_case &bc : cases) {
    vst3_bus_info b;
    // The 0x55 fill makes sure every checked field was written by get_bus_info.
    std::memset(&b, 0x55, sizeof b);
    ASSERT_EQ(c->vtbl->get_bus_info(c, bc.type, bc.dir, 0, &b), VST3_RESULT_OK);
    EXPECT_EQ(b.media_type, bc.type);
    EXPECT_EQ(b.direction, bc.dir);
    EXPECT_EQ(b.channel_count, bc.channels);
    EXPECT_EQ(bus_name(b), bc.name);
    EXPECT_EQ(b.bus_type, VST3_BUS_MAIN);
    EXPECT_EQ(b.flags, (uint32_t)VST3_BUS_DEFAULT_ACTIVE);
    // Each type and direction has exactly one bus, so index 1 is refused.
    EXPECT_EQ(c->vtbl->get_bus_info(c, bc.type, bc.dir, 1, &b), VST3_INVALID_ARGUMENT);
  }
  vst3_bus_info b;
  EXPECT_EQ(c->vtbl->get_bus_info(c, VST3_MEDIA_EVENT, VST3_DIR_OUTPUT, 0, &b), VST3_INVALID_ARGUMENT);
  // 7 is not a media type, so the call is refused.
  EXPECT_EQ(c->vtbl->get_bus_info(c, 7, VST3_DIR_INPUT, 0, &b), VST3_INVALID_ARGUMENT);

  vst3_audio_processor *p = inst.proc;
  vst3_speaker_arrangement stereo_ = VST3_SPEAKER_STEREO, mono = VST3_SPEAKER_MONO, surround = 0x3F;
  vst3_speaker_arrangement two[2] = {VST3_SPEAKER_STEREO, VST3_SPEAKER_STEREO};
  // Only one stereo input with one stereo output is accepted; mono, mixed mono/stereo, the 0x3F
  // mask, two input buses and an empty input list all answer false.
  EXPECT_EQ(p->vtbl->set_bus_arrangements(p, &stereo_, 1, &stereo_, 1), VST3_RESULT_TRUE);
  EXPECT_EQ(p->vtbl->set_bus_arrangements(p, &mono, 1, &mono, 1), VST3_RESULT_FALSE);
  EXPECT_EQ(p->vtbl->set_bus_arrangements(p, &mono, 1, &stereo_, 1), VST3_RESULT_FALSE);
  EXPECT_EQ(p->vtbl->set_bus_arrangements(p, &surround, 1, &surround, 1), VST3_RESULT_FALSE);
  EXPECT_EQ(p->vtbl->set_bus_arrangements(p, two, 2, two, 1), VST3_RESULT_FALSE);
  EXPECT_EQ(p->vtbl->set_bus_arrangements(p, nullptr, 0, &stereo_, 1), VST3_RESULT_FALSE);
  // Refusals leave the stereo arrangement in place.
  for (int32_t dir : {VST3_DIR_INPUT, VST3_DIR_OUTPUT}) {
    // arr starts at 0, so reading stereo proves get_bus_arrangement wrote it.
    vst3_speaker_arrangement arr = 0;
    EXPECT_EQ(p->vtbl->get_bus_arrangement(p, dir, 0, &arr), VST3_RESULT_OK);
    EXPECT_EQ(arr, (vst3_speaker_arrangement)VST3_SPEAKER_STEREO);
    EXPECT_EQ(p->vtbl->get_bus_arrangement(p, dir, 1, &arr), VST3_INVALID_ARGUMENT);
  }
}

}  // namespace
}  // namespace vst3_test
