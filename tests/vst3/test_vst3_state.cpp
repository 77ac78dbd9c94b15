// The state chunk through IComponent::getState/setState: form A and form B,
// the program and Bypass trailer, truncated, oversized and foreign chunks, and
// failing streams.
#include "engine/engine.h"
#include "tests/vst3/vst3_fixture.h"

namespace vst3_test {
namespace {

// Form A heads an engine state body; form B heads key=value lines.
const std::string MAGIC_A = "zvk-vst3 state\n";
const std::string MAGIC_B = "zvk-vst3 params\n";

// The trailer opens with a newline and byte 1 as separator, then the program and bypass lines;
// trailer(-1, 0) is what a fresh instance writes.
std::string trailer(int program, int bypass) {
  return "\n\001program=" + std::to_string(program) + "\nbypass=" + std::to_string(bypass) + "\n";
}

// Reads the state string of a freshly created engine into a 65536-byte buffer; a non-positive
// return gives an empty string.
std::string default_engine_state() {
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  std::vector<char> buf(65536);
  int n = ops->get(e, "state", buf.data(), (int)buf.size());
  ops->destroy(e);
  return std::string(buf.data(), (size_t)(n > 0 ? n : 0));
}

// Applies the values through a zero-frame process call after setup at 44100 Hz, so no audio
// buffers are needed.
void change(instance &inst, std::initializer_list<std::pair<uint32_t, double>> values) {
  block b;
  for (auto &v : values) b.in_changes.add(v.first, v.second);
  inst.setup(44100);
  b.run(inst, nullptr, nullptr, nullptr, nullptr, 0);
}

TEST(Vst3State, FreshChunkIsFormA) {
  instance inst(the_module());
  std::string chunk = inst.state();
  std::string body = default_engine_state();
  ASSERT_FALSE(body.empty());
  // A fresh chunk is the form A header, the default engine state and the trailer with program -1
  // and Bypass off.
  EXPECT_EQ(chunk, MAGIC_A + body + trailer(-1, 0));
}

TEST(Vst3State, FormARoundTrip) {
  instance a(the_module());
  change(a, {{ID_PROGRAM, 0.0}});
  change(a, {{ROW_WIDTH, 0.25}, {ROW_LP_CURVE, 0.6}, {ROW_PH_INV, 1.0}, {ID_BYPASS, 1.0}});
  std::string chunk = a.state();
  // Width 0.25 is serialised as 250000 in the engine body.
  EXPECT_NE(chunk.find("width=250000;"), std::string::npos);
  EXPECT_EQ(chunk.substr(chunk.size() - trailer(0, 1).size()), trailer(0, 1));

  instance b(the_module());
  ASSERT_EQ(b.load(chunk), VST3_RESULT_OK);
  EXPECT_EQ(b.state(), chunk);
  EXPECT_EQ(b.get(ROW_WIDTH), 0.25);
  EXPECT_EQ(b.get(ROW_LP_CURVE), 0.6);
  EXPECT_EQ(b.get(ID_BYPASS), 1.0);
  // A restored program number only blocks the next Program change.
  change(b, {{ROW_WIDTH, 0.5}});
  // The restored program is already 0, so this Program change is blocked and width keeps 0.5.
  change(b, {{ID_PROGRAM, 0.0}});
  EXPECT_EQ(b.get(ROW_WIDTH), 0.5);
}

TEST(Vst3State, RestoredValuesAreAllReported) {
  instance a(the_module());
  change(a, {{ROW_WIDTH, 0.25}});
  instance b(the_module());
  ASSERT_EQ(b.setup(44100), VST3_RESULT_OK);
  block first;
  first.run(b, nullptr, nullptr, nullptr, nullptr, 0);
  stereo s(128), o(128);
  block settle;
  settle.run(b, s.l.data(), s.r.data(), o.l.data(), o.r.data(), 128);
  ASSERT_EQ(b.load(a.state()), VST3_RESULT_OK);
  block zero;
  zero.run(b, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(zero.out_changes.count(), 0);
  block next;
  next.run(b, s.l.data(), s.r.data(), o.l.data(), o.r.data(), 128);
  // After a load, the zero-frame call reports nothing, and the next call with frames reports all
  // 86 exposed rows.
  EXPECT_EQ(next.out_changes.count(), 86) << "every exposed row, changed or not";
  EXPECT_EQ(next.out_changes.last(ROW_WIDTH), 0.25);
  EXPECT_DOUBLE_EQ(next.out_changes.last(ROW_IN_GAIN), 0.7);
}

TEST(Vst3State, FormBAppliesOnlyItsLines) {
  instance inst(the_module());
  change(inst, {{ROW_IN_GAIN, 0.3}});
  // Known keys apply; "bogus", the line without '=' and the empty line are skipped; "brick" sets
  // the LP curve to 1.0.
  std::string chunk = MAGIC_B + "width=0.25\nph_inv=1\nm_in_l=0.5\nbogus=1\nno equals sign\n\nlp_curve=brick\n" +
                      trailer(0, 1);
  ASSERT_EQ(inst.load(chunk), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ROW_WIDTH), 0.25);
  EXPECT_EQ(inst.get(ROW_PH_INV), 1.0);
  EXPECT_EQ(inst.get(ROW_LP_CURVE), 1.0);
  EXPECT_DOUBLE_EQ(inst.get(ROW_IN_GAIN), 0.3) << "rows without a line keep their values";
  EXPECT_EQ(inst.get(ID_BYPASS), 1.0);
  change(inst, {{ID_PROGRAM, 0.0}});
  EXPECT_DOUBLE_EQ(inst.get(ROW_IN_GAIN), 0.3) << "program 0 restored from the trailer";
  // A final line without newline or '=' ends the walk.
  ASSERT_EQ(inst.load(MAGIC_B + "width=0.5\ntail"), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ROW_WIDTH), 0.5);
  ASSERT_EQ(inst.load(MAGIC_B + "width=0.75"), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ROW_WIDTH), 0.75);
}

TEST(Vst3State, TruncatedAndForeignChunks) {
  instance inst(the_module());
  change(inst, {{ID_BYPASS, 1.0}, {ROW_WIDTH, 0.25}});
  // Cut before the trailer: the body loads (form A resets unnamed rows),
  // program and bypass keep their values.
  ASSERT_EQ(inst.load(MAGIC_A + "zvkdj:2;ph_inv=1000000;"), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ROW_PH_INV), 1.0);
  // Width was not named in the body, so it returns to its engine default 1.0.
  EXPECT_EQ(inst.get(ROW_WIDTH), 1.0);
  EXPECT_EQ(inst.get(ID_BYPASS), 1.0);
  // Cut inside the header, a foreign header, an empty stream: refused.
  for (const std::string &bad : {MAGIC_A.substr(0, 10), std::string("VstW\0\0\0\x08", 8) + "junk", std::string(),
                                 std::string("\001program=3\nbypass=0\n")}) {
    EXPECT_EQ(inst.load(bad), VST3_RESULT_FALSE);
    EXPECT_EQ(inst.get(ID_BYPASS), 1.0);
    EXPECT_EQ(inst.get(ROW_PH_INV), 1.0);
  }
  // A separator as the very last byte is no trailer; a bad trailer value is
  // ignored, any non-zero bypass number means on.
  ASSERT_EQ(inst.load(MAGIC_A + "zvkdj:2;\n\001"), VST3_RESULT_OK);
  ASSERT_EQ(inst.load(MAGIC_A + "zvkdj:2;" + "\n\001program=x\nbypass=0\n"), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ID_BYPASS), 0.0);
  ASSERT_EQ(inst.load(MAGIC_A + "zvkdj:2;" + "\n\001bypass=7\n"), VST3_RESULT_OK);
  EXPECT_EQ(inst.get(ID_BYPASS), 1.0);
  // The bad program value leaves program at -1.
  EXPECT_NE(inst.state().find("program=-1\n"), std::string::npos);
}

TEST(Vst3State, OversizedChunkReadUpTo65535Bytes) {
  // The chunk is read in pieces of at most the maximum int, 1000 and 1 byte; each way reading must
  // stop at 65535 bytes.
  for (int32_t piece : {0x7FFFFFFF, 1000, 1}) {
    instance inst(the_module());
    // The body is 21 + 69960 bytes, so the chunk passes 65535 bytes; width lies near the start and
    // still applies.
    std::string body = "zvkdj:2;width=250000;" + std::string(70000 - 40, ';');
    stream s(MAGIC_A + body + trailer(0, 1));
    s.max_read = piece;
    ASSERT_EQ(inst.comp->vtbl->set_state(inst.comp, (vst3_bstream *)&s), VST3_RESULT_OK);
    EXPECT_EQ(s.bytes_read, 65535u) << piece;
    EXPECT_EQ(inst.get(ROW_WIDTH), 0.25);
    EXPECT_EQ(inst.get(ID_BYPASS), 0.0) << "the trailer lies beyond the limit";
  }
}

TEST(Vst3State, FailingStreams) {
  instance inst(the_module());
  EXPECT_EQ(inst.comp->vtbl->get_state(inst.comp, nullptr), VST3_INVALID_ARGUMENT);
  EXPECT_EQ(inst.comp->vtbl->set_state(inst.comp, nullptr), VST3_INVALID_ARGUMENT);
  // Writes failing after 0, 20 or 640 bytes each make get_state answer false.
  for (size_t limit : {(size_t)0, (size_t)20, (size_t)640}) {
    stream s;
    s.fail_write_after = limit;
    EXPECT_EQ(inst.comp->vtbl->get_state(inst.comp, (vst3_bstream *)&s), VST3_RESULT_FALSE) << limit;
  }
  stream short_writes;
  // Writes that take fewer bytes than requested also make get_state answer false.
  short_writes.short_writes = true;
  EXPECT_EQ(inst.comp->vtbl->get_state(inst.comp, (vst3_bstream *)&short_writes), VST3_RESULT_FALSE);
}

}  // namespace
}  // namespace vst3_test
