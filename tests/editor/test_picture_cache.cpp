// Shared pictures: one decoded copy per file and resolution for every skin,
// decoded when first drawn and gone with the last skin; film strips of the
// shipped skin decoded frame by frame give the pixels of the whole strip; a
// damaged frame index draws nothing rather than something wrong; the
// high-resolution file is read only by drawings that ask for it.
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/editor/editor_test_util.h"

namespace editor_test {
namespace {

struct skin_ptr {
  Skin *skin;
  explicit skin_ptr(const std::string &folder) : skin(skin_load_folder(folder.c_str())) {}
  ~skin_ptr() { skin_free(skin); }
  skin_ptr(const skin_ptr &) = delete;
  skin_ptr &operator=(const skin_ptr &) = delete;
};

// The pixels of tab `tab` drawn at `scale`, row by row.
std::vector<uint32_t> drawn(const Skin *skin, zvk_vst3_plugin *p, int tab, double scale = 1.0) {
  int w = (int)(skin->width * scale), h = (int)((skin->height + HEADER_HEIGHT) * scale);
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t *cr = cairo_create(s);
  cairo_scale(cr, scale, scale);
  editor_plugin face = vst3_editor_face(p);
  editor_render_tab(skin, &face, cr, tab);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::vector<uint32_t> px((size_t)w * (size_t)h);
  for (int y = 0; y < h; ++y)
    std::memcpy(&px[(size_t)y * (size_t)w], cairo_image_surface_get_data(s) + (size_t)y * cairo_image_surface_get_stride(s),
                (size_t)w * 4);
  cairo_surface_destroy(s);
  return px;
}

TEST(PictureCache, SharedByEverySkinDecodedWhenDrawnFreedWithTheLast) {
  temp_dir dir;
  write_film(dir.file("film.png"), 8, 6, 4);
  write_plain(dir.file("bg.png"), 40, 30, 0x336699);
  dir.write("desktop.skin",
            "size\tw=40\th=30\ntab\tname=A\nimg\tw=40\th=30\tsrc=bg.png\n"
            "film\tx=4\ty=4\tw=8\th=6\tsrc=film.png\tframes=4\tparam=0\ntab\tname=B\n");
  const int before = picture_live_count();
  const long bytes_before = picture_decoded_bytes();
  plugin p;
  {
    skin_ptr a(dir.path), b(dir.path);
    ASSERT_NE(a.skin, nullptr);
    ASSERT_NE(b.skin, nullptr);
    EXPECT_EQ(a.skin->images[0], b.skin->images[0]);
    EXPECT_EQ(a.skin->images[1], b.skin->images[1]);
    EXPECT_NE(a.skin->images[0], a.skin->images_high[0]) << "each resolution is an entry of its own";
    EXPECT_EQ(picture_live_count(), before + 4);
    EXPECT_EQ(picture_decoded_bytes(), bytes_before) << "loading decodes nothing";
    drawn(a.skin, p.get(), 1);
    EXPECT_EQ(picture_decoded_bytes(), bytes_before) << "a tab without pictures decodes nothing";
    std::vector<uint32_t> first = drawn(a.skin, p.get(), 0);
    long decoded = picture_decoded_bytes() - bytes_before;
    EXPECT_EQ(decoded, 40 * 30 * 4 + 8 * 24 * 4) << "each picture once";
    EXPECT_EQ(drawn(b.skin, p.get(), 0), first);
    EXPECT_EQ(picture_decoded_bytes() - bytes_before, decoded) << "the second skin decodes nothing";
  }
  EXPECT_EQ(picture_live_count(), before);
  EXPECT_EQ(picture_decoded_bytes(), bytes_before);
}

// Skins on four threads at once, sharing their pictures, draw what one skin
// alone draws.
TEST(PictureCache, SkinsOnSeveralThreads) {
  plugin p;
  std::vector<uint32_t> want;
  {
    skin_ptr alone(TANDOR_SKIN_DIR);
    ASSERT_NE(alone.skin, nullptr);
    want = drawn(alone.skin, p.get(), 1);
  }
  std::vector<std::vector<uint32_t>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        skin_ptr s(TANDOR_SKIN_DIR);
        if (s.skin) got[t] = drawn(s.skin, p.get(), 1);
      }
    });
  for (std::thread &t : threads) t.join();
  for (auto &g : got) EXPECT_TRUE(g == want);
}

// Every frame of every film strip of the shipped skin, decoded alone, equals
// its band of the whole strip.
TEST(PictureCache, ShippedStripsDecodeFrameByFrame) {
  skin_ptr s(TANDOR_SKIN_DIR);
  ASSERT_NE(s.skin, nullptr);
  int strips[2] = {0, 0};
  std::vector<int> seen((size_t)s.skin->image_count);
  for (int i = 0; i < s.skin->widget_count; ++i) {
    const SkinWidget &w = s.skin->widgets[i];
    if (w.kind != WIDGET_FILM || w.image < 0 || seen[(size_t)w.image]++) continue;
    for (int resolution = 1; resolution <= 2; ++resolution) {
      char file[1024];
      ASSERT_TRUE(picture_file(file, sizeof file, TANDOR_SKIN_DIR, s.skin->image_names[w.image], resolution));
      std::string path = file;
      cairo_surface_t *whole = cairo_image_surface_create_from_png(path.c_str());
      if (resolution > 1 && cairo_surface_status(whole) == CAIRO_STATUS_FILE_NOT_FOUND) {
        cairo_surface_destroy(whole);
        continue;  // a strip without a double-resolution set
      }
      ASSERT_EQ(cairo_surface_status(whole), CAIRO_STATUS_SUCCESS) << path;
      ++strips[resolution - 1];
      // The bands the renderer cuts: N, or N + 1 square frames.
      const int width = cairo_image_surface_get_width(whole), height = cairo_image_surface_get_height(whole);
      const int n = w.frames < 1 ? 127 : w.frames, bands = height == width * (n + 1) ? n + 1 : n;
      const int frame_h = height / bands;
      ASSERT_EQ(frame_h * bands, height) << path;
      Picture *pic = resolution > 1 ? s.skin->images_high[w.image] : s.skin->images[w.image];
      for (int k = 0; k < bands; ++k) {
        PictureBand b = picture_begin(pic, bands, k);
        ASSERT_NE(b.surface, nullptr) << path << " frame " << k;
        EXPECT_EQ(b.src_y, 0.0) << "decoded alone";
        EXPECT_EQ(cairo_image_surface_get_format(b.surface), cairo_image_surface_get_format(whole));
        ASSERT_EQ(cairo_image_surface_get_height(b.surface), frame_h);
        bool same = true;
        for (int y = 0; y < frame_h && same; ++y)
          same = std::memcmp(
                     cairo_image_surface_get_data(b.surface) + (size_t)y * cairo_image_surface_get_stride(b.surface),
                     cairo_image_surface_get_data(whole) +
                         (size_t)(k * frame_h + y) * cairo_image_surface_get_stride(whole),
                     (size_t)width * 4) == 0;
        picture_end(pic);
        EXPECT_TRUE(same) << path << " frame " << k;
      }
      cairo_surface_destroy(whole);
    }
  }
  EXPECT_GE(strips[0], 4);
  EXPECT_GE(strips[1], 4) << "double-resolution strips, each with its frame index";
}

// Rows where two bands of the shipped level meter differ, against the whole
// strip decoded at once: exactly the first to the last differing row; equal
// bands (also once limited to the strip) none; not known for a picture
// without a frame index or for another band count.
TEST(PictureCache, BandDifferenceOfAnIndexedStrip) {
  const std::string path = std::string(TANDOR_SKIN_DIR) + "/meter_level.png";
  cairo_surface_t *whole = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(whole), CAIRO_STATUS_SUCCESS);
  const int bands = 61, frame_h = cairo_image_surface_get_height(whole) / bands;
  const size_t row = (size_t)cairo_image_surface_get_width(whole) * 4;
  auto line = [&](int band, int y) {
    return cairo_image_surface_get_data(whole) + (size_t)(band * frame_h + y) * cairo_image_surface_get_stride(whole);
  };
  Picture *pic = picture_acquire(path.c_str(), 1);
  ASSERT_NE(pic, nullptr);
  const struct {
    int64_t a, b;
  } cases[] = {{0, 60}, {30, 31}, {31, 30}, {12, 47}, {5, 5}, {60, 99}, {-3, 0}};
  for (const auto &c : cases) {
    int first = -1, last = -1, h = 0;
    ASSERT_TRUE(picture_band_difference(pic, bands, c.a, c.b, &first, &last, &h)) << c.a << " " << c.b;
    EXPECT_EQ(h, frame_h);
    auto limit = [](int64_t i) { return (int)(i < 0 ? 0 : i > bands - 1 ? bands - 1 : i); };
    int want_first = frame_h, want_last = 0;
    for (int y = 0; y < frame_h; ++y)
      if (std::memcmp(line(limit(c.a), y), line(limit(c.b), y), row) != 0) {
        if (want_first == frame_h) want_first = y;
        want_last = y + 1;
      }
    if (want_last == 0) want_first = 0;
    EXPECT_EQ(first, want_first) << c.a << " " << c.b;
    EXPECT_EQ(last, want_last) << c.a << " " << c.b;
  }
  int first, last, h;
  EXPECT_FALSE(picture_band_difference(pic, bands + 1, 0, 9, &first, &last, &h)) << "another band count";
  picture_release(pic);
  Picture *plain = picture_acquire((std::string(TANDOR_SKIN_DIR) + "/bg_input.png").c_str(), 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(picture_band_difference(plain, 4, 0, 1, &first, &last, &h)) << "no frame index";
  picture_release(plain);
  cairo_surface_destroy(whole);
}

// The shipped strip "meter_gr.png" with its index changed: offsets beyond
// the data and a wrong checksum draw nothing; an index that does not fit the
// picture is ignored and the strip is cut from the whole picture.
TEST(PictureCache, DamagedFrameIndex) {
  std::ifstream in(std::string(TANDOR_SKIN_DIR) + "/meter_gr.png", std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t chunk = original.find("stRP");
  ASSERT_NE(chunk, std::string::npos);
  auto word = [&](const std::string &png, size_t at) {
    return (uint32_t)(unsigned char)png[at] << 24 | (uint32_t)(unsigned char)png[at + 1] << 16 |
           (uint32_t)(unsigned char)png[at + 2] << 8 | (uint32_t)(unsigned char)png[at + 3];
  };
  auto put = [](std::string &png, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + (size_t)i] = (char)(v >> (24 - 8 * i));
  };
  const size_t data = chunk + 4;  // version, count, height, then offset, length, adler per frame
  const uint32_t frames = word(original, data + 4);
  ASSERT_GT(frames, 2u);
  struct {
    const char *what;
    size_t at;
    uint32_t value;
    bool drawn;
  } cases[] = {
      {"offset beyond the data", data + 12 + 12, 0x7FFFFFF0u, true},  // index dropped: whole picture
      {"wrong checksum", data + 12 + 12 + 8, 0x12345678u, false},
      {"frame count that does not fit", data + 4, frames - 1, true},
      {"unknown version", data, 9, true},
  };
  for (auto &c : cases) {
    temp_dir dir;
    std::string png = original;
    put(png, c.at, c.value);
    dir.write("strip.png", png);
    dir.write("desktop.skin", "tab\tname=T\n");
    skin_ptr s(dir.path);
    ASSERT_NE(s.skin, nullptr);
    int index = skin_image_index(s.skin, dir.path.c_str(), "strip.png");
    Picture *pic = s.skin->images[index];
    PictureBand b = picture_begin(pic, (int64_t)frames, 1);
    EXPECT_EQ(b.surface != nullptr, c.drawn) << c.what;
    picture_end(pic);
  }
}

// "a.png" is blue, "a@2x.png" red at twice the size: a drawing at scale 2
// shows the red one, at scale 1 the blue one without reading the other; with
// no high-resolution file scale 2 draws the plain one.
TEST(PictureCache, HighResolutionFileOnlyWhenAskedFor) {
  char path[64];
  ASSERT_TRUE(picture_file(path, sizeof path, "/r", "knob.png", 1));
  EXPECT_STREQ(path, "/r/knob.png");
  ASSERT_TRUE(picture_file(path, sizeof path, "/r", "knob.png", 2));
  EXPECT_STREQ(path, "/r/knob@2x.png");
  EXPECT_FALSE(picture_file(path, 8, "/r", "knob.png", 2));
  EXPECT_EQ(picture_resolution(1.0), 1);
  EXPECT_EQ(picture_resolution(1.25), 1);
  EXPECT_EQ(picture_resolution(1.5), 2);

  plugin p;
  const std::string skin = "size\tw=20\th=20\ntab\tname=\nimg\tw=20\th=20\tsrc=a.png\n";
  temp_dir both, plain;
  write_plain(both.file("a.png"), 20, 20, 0x0000FF);
  write_plain(both.file("a@2x.png"), 40, 40, 0xFF0000);
  write_plain(plain.file("a.png"), 20, 20, 0x0000FF);
  both.write("desktop.skin", skin);
  plain.write("desktop.skin", skin);
  const long bytes_before = picture_decoded_bytes();
  skin_ptr s(both.path), t(plain.path);
  ASSERT_NE(s.skin, nullptr);
  ASSERT_NE(t.skin, nullptr);
  const int body = (HEADER_HEIGHT + 10) * 20 + 10;  // a pixel of the body at scale 1
  EXPECT_EQ(drawn(s.skin, p.get(), 0)[(size_t)body] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(picture_decoded_bytes() - bytes_before, 20 * 20 * 4) << "the high-resolution file stays unread";
  const int body2 = (2 * HEADER_HEIGHT + 20) * 40 + 20;
  EXPECT_EQ(drawn(s.skin, p.get(), 0, 2.0)[(size_t)body2] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(drawn(t.skin, p.get(), 0, 2.0)[(size_t)body2] & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
}  // namespace editor_test
