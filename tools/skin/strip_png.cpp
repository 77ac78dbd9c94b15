// Frame-indexed strip writer: reads the PNG back with libpng (rows exactly as
// written), filters each row (the first row of a frame without the row
// above), compresses with a full zlib flush after every frame and writes the
// index chunk before the image data. The banded rewrite is the same writer
// without filters.
#include "tools/skin/strip_png.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/png_strip.h"

namespace {

struct png_reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~png_reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void put32(std::vector<unsigned char> &out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back((unsigned char)(v >> s));
}

void chunk(std::vector<unsigned char> &out, const char *type, const std::vector<unsigned char> &data) {
  put32(out, (uint32_t)data.size());
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start)));
}

int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Row `row` filtered with `type` (0 None .. 4 Paeth) into out (without the
// type byte); prev is the row above or null.
void filter_row(int type, const unsigned char *row, const unsigned char *prev, size_t n, int bpp, unsigned char *out) {
  for (size_t i = 0; i < n; ++i) {
    int a = i >= (size_t)bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0,
        c = prev && i >= (size_t)bpp ? prev[i - bpp] : 0;
    int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
    out[i] = (unsigned char)(row[i] - pred);
  }
}

}  // namespace

// Rewrites `path` with frames of `frame_height` rows (0: one frame, the
// whole picture; with `short_last` the last frame may have fewer rows);
// `indexed` writes the frame index, `unfiltered` leaves every row unfiltered.
static bool rewrite_png(const std::string &path, int frame_height, bool indexed, bool unfiltered, bool short_last,
                        std::string *error) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return *error = "cannot open " + path, false;
  png_reader r;
  std::vector<std::vector<unsigned char>> rows;
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  r.info = r.png ? png_create_info_struct(r.png) : nullptr;
  if (!r.info || setjmp(png_jmpbuf(r.png))) {
    std::fclose(f);
    return *error = "cannot read " + path, false;
  }
  png_init_io(r.png, f);
  png_read_info(r.png, r.info);
  png_get_IHDR(r.png, r.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const int frame_rows = frame_height > 0 ? frame_height : (int)height;
  if (depth != 8 || (colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGBA) || interlace != 0 ||
      frame_rows < 1 || (!short_last && height % (png_uint_32)frame_rows != 0)) {
    std::fclose(f);
    return *error = path + ": not an 8-bit RGB(A) strip of whole frames", false;
  }
  size_t row_bytes = png_get_rowbytes(r.png, r.info);
  rows.assign(height, std::vector<unsigned char>(row_bytes));
  std::vector<png_bytep> pointers;
  for (auto &row : rows) pointers.push_back(row.data());
  png_read_image(r.png, pointers.data());
  std::fclose(f);

  const int bpp = colour == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  const uint32_t frames = (height + (uint32_t)frame_rows - 1) / (uint32_t)frame_rows;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) return *error = "zlib", false;
  std::vector<unsigned char> stream, filtered(1 + row_bytes), best(1 + row_bytes), chunk_data;
  unsigned char buffer[1 << 16];
  auto pump = [&](const unsigned char *data, size_t n, int flush) {
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)n;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      stream.insert(stream.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_in > 0 || z.avail_out == 0);
  };
  std::vector<uint32_t> index;
  for (uint32_t k = 0; k < frames; ++k) {
    size_t start = stream.size();
    uLong adler = adler32(0, nullptr, 0);
    for (int y = 0; y < frame_rows && (size_t)k * frame_rows + (size_t)y < height; ++y) {
      size_t at = (size_t)k * frame_rows + (size_t)y;
      const unsigned char *prev = y > 0 ? rows[at - 1].data() : nullptr;
      // The filter with the smallest sum of magnitudes; a frame's first row
      // may not look at the row above.
      long best_sum = -1;
      for (int type = 0; type <= (unfiltered ? 0 : prev ? 4 : 1); ++type) {
        filtered[0] = (unsigned char)type;
        filter_row(type, rows[at].data(), prev, row_bytes, bpp, filtered.data() + 1);
        long sum = 0;
        for (size_t i = 1; i <= row_bytes; ++i) sum += std::abs((int)(signed char)filtered[i]);
        if (best_sum < 0 || sum < best_sum) {
          best_sum = sum;
          best.swap(filtered);
        }
      }
      adler = adler32(adler, best.data(), (uInt)best.size());
      pump(best.data(), best.size(), Z_NO_FLUSH);
    }
    pump(nullptr, 0, Z_FULL_FLUSH);
    if (k == 0) start = 2;  // after the zlib header
    index.push_back((uint32_t)start);
    index.push_back((uint32_t)(stream.size() - start));
    index.push_back((uint32_t)adler);
  }
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&z);

  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, (unsigned char)colour, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (indexed) {
    put32(chunk_data, STRIP_VERSION);
    put32(chunk_data, frames);
    put32(chunk_data, (uint32_t)frame_rows);
    for (uint32_t v : index) put32(chunk_data, v);
    chunk(out, STRIP_CHUNK, chunk_data);
  }
  chunk(out, "IDAT", stream);
  chunk(out, "IEND", {});
  f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool index_strip_png(const std::string &path, int frame_height, std::string *error) {
  return frame_height > 0 && rewrite_png(path, frame_height, true, false, false, error);
}

bool banded_png(const std::string &path, int band_rows, std::string *error) {
  return band_rows > 0 && rewrite_png(path, band_rows, true, true, true, error);
}
