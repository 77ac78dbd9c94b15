// Shared picture table: entries keyed by file and resolution, each with its
// own lock; PNG framing for strips that decode one frame at a time.
#include "editor/picture_cache.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "editor/png_strip.h"
#include "editor/os_files.h"

enum {
  FRAME_SLOTS = 128,                // decoded frames kept per strip, at most
  FRAME_BYTES = 2 * 1024 * 1024,    // and at most this many bytes of them
  IHDR_SIZE = 13,
  PNG_SIGNATURE_SIZE = 8,
};
static const double HIGH_RESOLUTION_ABOVE = 1.25;
static const unsigned char PNG_SIGNATURE[PNG_SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct FrameSlot {
  int index;  // -1: empty
  cairo_surface_t *surface;
  unsigned long used;
};

struct Picture {
  // Table fields, under table_lock.
  Picture *next;
  char *path;
  int resolution;
  int refs;

  // Everything below under `lock`.
  std::mutex lock;
  bool read;    // the file was read (once)
  bool usable;  // its header reads as a PNG picture
  int width, height;
  unsigned char ihdr[IHDR_SIZE];
  unsigned char *file;  // the file until decoded whole (pictures without a frame index)
  size_t file_size;
  unsigned char *stream;  // joined IDAT data of an indexed strip
  size_t stream_size;
  uint32_t *segments;  // per frame: offset, length, Adler-32
  int frame_count, frame_height;
  cairo_surface_t *whole;  // decoded whole, or null
  bool whole_tried;
  FrameSlot slots[FRAME_SLOTS];
  long slot_bytes;
  unsigned long tick;
  // The last answer of picture_band_difference (bands lo < hi): both meters
  // of a pair, and every view of one value, ask the same.
  int diff_lo, diff_hi, diff_first, diff_last;
  bool diff_known;
};

static std::mutex table_lock;
static Picture *table;
static int live_pictures;
static std::atomic<long> decoded_bytes{0};

int picture_live_count(void) {
  std::lock_guard<std::mutex> g(table_lock);
  return live_pictures;
}

long picture_decoded_bytes(void) { return decoded_bytes.load(); }

int picture_resolution(double device_scale) { return device_scale > HIGH_RESOLUTION_ABOVE ? 2 : 1; }

bool picture_file(char *out, int capacity, const char *folder, const char *name, int resolution) {
  int n;
  if (resolution <= 1) {
    n = std::snprintf(out, (size_t)capacity, "%s/%s", folder, name);
  } else {
    size_t len = std::strlen(name);
    int stem = len > 4 && std::strcmp(name + len - 4, ".png") == 0 ? (int)len - 4 : (int)len;
    n = std::snprintf(out, (size_t)capacity, "%s/%.*s@%dx.png", folder, stem, name, resolution);
  }
  return n >= 0 && n < capacity;
}

// --- table ---------------------------------------------------------------------------

Picture *picture_acquire(const char *path, int resolution) {
  std::lock_guard<std::mutex> g(table_lock);
  for (Picture *p = table; p; p = p->next)
    if (p->resolution == resolution && std::strcmp(p->path, path) == 0) {
      ++p->refs;
      return p;
    }
  Picture *p = new (std::nothrow) Picture();
  char *copy = p ? strdup(path) : nullptr;
  if (!copy) {
    delete p;
    return nullptr;
  }
  p->path = copy;
  p->resolution = resolution;
  p->refs = 1;
  for (FrameSlot &s : p->slots) s.index = -1;
  p->next = table;
  table = p;
  ++live_pictures;
  return p;
}

static long surface_bytes(cairo_surface_t *s) {
  return (long)cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s);
}

static void drop_surface(cairo_surface_t *s) {
  decoded_bytes.fetch_sub(surface_bytes(s));
  cairo_surface_destroy(s);
}

static void picture_free(Picture *p) {
  if (p->whole) drop_surface(p->whole);
  for (FrameSlot &s : p->slots)
    if (s.index >= 0) drop_surface(s.surface);
  std::free(p->file);
  std::free(p->stream);
  std::free(p->segments);
  std::free(p->path);
  delete p;
}

void picture_release(Picture *p) {
  if (!p) return;
  std::lock_guard<std::mutex> g(table_lock);
  if (--p->refs > 0) return;
  for (Picture **link = &table; *link; link = &(*link)->next)
    if (*link == p) {
      *link = p->next;
      break;
    }
  --live_pictures;
  picture_free(p);
}

// --- reading and decoding ---------------------------------------------------------------

static uint32_t be32(const unsigned char *b) {
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

static void put_be32(unsigned char *b, uint32_t v) {
  b[0] = (unsigned char)(v >> 24);
  b[1] = (unsigned char)(v >> 16);
  b[2] = (unsigned char)(v >> 8);
  b[3] = (unsigned char)v;
}

// Adopts a frame index when the chunk, the header and the stream agree;
// otherwise the strip is decoded whole like any picture.
static void adopt_index(Picture *p, const unsigned char *chunk, uint32_t size) {
  if (size < STRIP_HEAD_WORDS * 4 || be32(chunk) != STRIP_VERSION) return;
  uint32_t count = be32(chunk + 4), frame_h = be32(chunk + 8);
  const unsigned char *ihdr = p->ihdr;
  bool plain_rgb = ihdr[8] == 8 && (ihdr[9] == 2 || ihdr[9] == 6) && ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] == 0;
  if (!plain_rgb || count < 1 || count > STRIP_MAX_FRAMES || frame_h < 1 ||
      (uint64_t)count * frame_h != (uint64_t)p->height ||
      size != (uint64_t)(STRIP_HEAD_WORDS + STRIP_FRAME_WORDS * count) * 4)
    return;
  uint32_t *segments = (uint32_t *)std::malloc((size_t)count * STRIP_FRAME_WORDS * sizeof(uint32_t));
  if (!segments) return;
  for (uint32_t i = 0; i < count * STRIP_FRAME_WORDS; ++i) segments[i] = be32(chunk + 12 + 4 * i);
  for (uint32_t f = 0; f < count; ++f) {
    uint64_t offset = segments[3 * f], length = segments[3 * f + 1];
    if (offset < 2 || length < 1 || offset + length > p->stream_size) {
      std::free(segments);
      return;
    }
  }
  p->segments = segments;
  p->frame_count = (int)count;
  p->frame_height = (int)frame_h;
}

// Reads the file once: its header, and for an indexed strip the joined image
// data and the index (the file itself is then dropped).
static void read_picture(Picture *p) {
  if (p->read) return;
  p->read = true;
  unsigned char *bytes = nullptr;
  long size = 0;
  if (!os_read_file(p->path, &bytes, &size)) return;
  const unsigned char *strip = nullptr;
  uint32_t strip_size = 0;
  size_t stream_size = 0;
  bool header = false, ok = size >= PNG_SIGNATURE_SIZE && std::memcmp(bytes, PNG_SIGNATURE, PNG_SIGNATURE_SIZE) == 0;
  // First pass: chunk layout, header, index, size of the image data.
  for (size_t at = PNG_SIGNATURE_SIZE; ok && at + 12 <= (size_t)size;) {
    uint32_t n = be32(bytes + at);
    const unsigned char *type = bytes + at + 4, *data = bytes + at + 8;
    if (n > (size_t)size - at - 12) break;
    if (std::memcmp(type, "IHDR", 4) == 0 && n == IHDR_SIZE && !header) {
      std::memcpy(p->ihdr, data, IHDR_SIZE);
      header = true;
    } else if (std::memcmp(type, STRIP_CHUNK, 4) == 0 && stream_size == 0) {
      strip = data;
      strip_size = n;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      stream_size += n;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + (size_t)n;
  }
  uint32_t w = header ? be32(p->ihdr) : 0, h = header ? be32(p->ihdr + 4) : 0;
  if (!ok || !header || w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
    std::free(bytes);
    return;
  }
  p->usable = true;
  p->width = (int)w;
  p->height = (int)h;
  if (strip && stream_size > 0) {
    p->stream_size = stream_size;
    adopt_index(p, strip, strip_size);
  }
  if (p->segments) {
    // The image data joined at the front of the file's own buffer: each
    // chunk's data moves down, never onto bytes not yet read, and no second
    // strip-sized buffer is touched.
    size_t filled = 0;
    for (size_t at = PNG_SIGNATURE_SIZE; at + 12 <= (size_t)size;) {
      uint32_t n = be32(bytes + at);
      if (n > (size_t)size - at - 12 || std::memcmp(bytes + at + 4, "IEND", 4) == 0) break;
      if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) {
        std::memmove(bytes + filled, bytes + at + 8, n);
        filled += n;
      }
      at += 12 + (size_t)n;
    }
    unsigned char *shrunk = (unsigned char *)std::realloc(bytes, stream_size);
    p->stream = shrunk ? shrunk : bytes;
  } else {
    p->stream_size = 0;
    p->file = bytes;
    p->file_size = (size_t)size;
  }
}

struct MemoryReader {
  const unsigned char *data;
  size_t size, at;
};

static cairo_status_t read_memory(void *closure, unsigned char *out, unsigned int n) {
  MemoryReader *r = (MemoryReader *)closure;
  if (n > r->size - r->at) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
  return CAIRO_STATUS_SUCCESS;
}

static cairo_surface_t *decode(const unsigned char *png, size_t size) {
  MemoryReader r = {png, size, 0};
  cairo_surface_t *s = cairo_image_surface_create_from_png_stream(read_memory, &r);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  decoded_bytes.fetch_add(surface_bytes(s));
  return s;
}

static unsigned char *put_chunk(unsigned char *at, const char *type, const unsigned char *data, size_t n,
                                const unsigned char *tail = nullptr, size_t tail_n = 0) {
  put_be32(at, (uint32_t)(n + tail_n));
  std::memcpy(at + 4, type, 4);
  if (n) std::memcpy(at + 8, data, n);
  if (tail_n) std::memcpy(at + 8 + n, tail, tail_n);
  uint32_t crc = png_crc32(0, at + 4, 4 + n + tail_n);
  put_be32(at + 8 + n + tail_n, crc);
  return at + 12 + n + tail_n;
}

// A PNG of `height` rows of this picture's header around `data` as its image
// data (a whole zlib stream).
static cairo_surface_t *decode_stream(Picture *p, int height, const unsigned char *data, size_t n,
                                      const unsigned char *tail, size_t tail_n) {
  size_t size = PNG_SIGNATURE_SIZE + (12 + IHDR_SIZE) + (12 + n + tail_n) + 12;
  unsigned char *png = (unsigned char *)std::malloc(size);
  if (!png) return nullptr;
  unsigned char ihdr[IHDR_SIZE];
  std::memcpy(ihdr, p->ihdr, IHDR_SIZE);
  put_be32(ihdr + 4, (uint32_t)height);
  std::memcpy(png, PNG_SIGNATURE, PNG_SIGNATURE_SIZE);
  unsigned char *at = put_chunk(png + PNG_SIGNATURE_SIZE, "IHDR", ihdr, IHDR_SIZE);
  at = put_chunk(at, "IDAT", data, n, tail, tail_n);
  put_chunk(at, "IEND", nullptr, 0);
  cairo_surface_t *s = decode(png, size);
  std::free(png);
  return s;
}

// Frame `index` of an indexed strip: zlib header, the frame's blocks, an
// empty final block and the frame's Adler-32.
static cairo_surface_t *decode_frame(Picture *p, int index) {
  const uint32_t *seg = p->segments + 3 * index;
  size_t n = 2 + seg[1];
  unsigned char *data = (unsigned char *)std::malloc(n);
  if (!data) return nullptr;
  data[0] = 0x78;  // deflate, 32 KB window
  data[1] = 0x01;  // check bits for 0x78
  std::memcpy(data + 2, p->stream + seg[0], seg[1]);
  unsigned char tail[6] = {0x03, 0x00};
  put_be32(tail + 2, seg[2]);
  cairo_surface_t *s = decode_stream(p, p->frame_height, data, n, tail, sizeof tail);
  std::free(data);
  return s;
}

static cairo_surface_t *whole_picture(Picture *p) {
  if (p->whole_tried) return p->whole;
  p->whole_tried = true;
  if (p->file) {
    p->whole = decode(p->file, p->file_size);
    std::free(p->file);
    p->file = nullptr;
  } else if (p->stream) {
    p->whole = decode_stream(p, p->height, p->stream, p->stream_size, nullptr, 0);
  }
  return p->whole;
}

static cairo_surface_t *cached_frame(Picture *p, int index) {
  for (FrameSlot &s : p->slots)
    if (s.index == index) {
      s.used = ++p->tick;
      return s.surface;
    }
  cairo_surface_t *frame = decode_frame(p, index);
  if (!frame) return nullptr;
  // Oldest frames go while the slots or the byte budget are full.
  long need = surface_bytes(frame);
  while (true) {
    FrameSlot *oldest = nullptr;
    int used = 0;
    for (FrameSlot &s : p->slots)
      if (s.index >= 0) {
        ++used;
        if (!oldest || s.used < oldest->used) oldest = &s;
      }
    if (!oldest || (used < FRAME_SLOTS && p->slot_bytes + need <= FRAME_BYTES)) break;
    p->slot_bytes -= surface_bytes(oldest->surface);
    drop_surface(oldest->surface);
    oldest->index = -1;
  }
  FrameSlot *victim = nullptr;
  for (FrameSlot &s : p->slots)
    if (s.index < 0) victim = &s;
  victim->index = index;
  victim->surface = frame;
  victim->used = ++p->tick;
  p->slot_bytes += need;
  return frame;
}

PictureBand picture_begin(Picture *p, int64_t frames, int64_t index) {
  PictureBand band = {nullptr, 0.0, 0.0};
  p->lock.lock();
  read_picture(p);
  if (!p->usable) return band;
  if (frames < 1) {
    band.surface = whole_picture(p);
    band.frame_h = p->height;
    return band;
  }
  if (index < 0) index = 0;
  if (index > frames - 1) index = frames - 1;
  if (p->segments && frames == p->frame_count) {
    band.surface = cached_frame(p, (int)index);
    band.frame_h = p->frame_height;
    return band;
  }
  band.surface = whole_picture(p);
  band.frame_h = (double)p->height / (double)frames;
  band.src_y = (double)index * band.frame_h;
  return band;
}

void picture_end(Picture *p) { p->lock.unlock(); }

bool picture_band_difference(Picture *p, int64_t frames, int64_t a, int64_t b, int *first, int *last,
                             int *frame_h) {
  std::lock_guard<std::mutex> g(p->lock);
  read_picture(p);
  if (!p->usable || !p->segments || frames != p->frame_count) return false;
  auto limit = [frames](int64_t i) { return (int)(i < 0 ? 0 : i > frames - 1 ? frames - 1 : i); };
  int ia = limit(a), ib = limit(b);
  *frame_h = p->frame_height;
  *first = *last = 0;
  if (ia == ib) return true;
  if (ia > ib) std::swap(ia, ib);
  if (p->diff_known && p->diff_lo == ia && p->diff_hi == ib) {
    *first = p->diff_first;
    *last = p->diff_last;
    return true;
  }
  cairo_surface_t *fa = cached_frame(p, ia);
  if (!fa) return false;
  cairo_surface_reference(fa);  // decoding b may take its slot
  cairo_surface_t *fb = cached_frame(p, ib);
  bool known = fb && cairo_image_surface_get_format(fa) == cairo_image_surface_get_format(fb) &&
               cairo_image_surface_get_width(fa) == cairo_image_surface_get_width(fb) &&
               cairo_image_surface_get_height(fa) == p->frame_height &&
               cairo_image_surface_get_height(fb) == p->frame_height;
  if (known) {
    const unsigned char *da = cairo_image_surface_get_data(fa), *db = cairo_image_surface_get_data(fb);
    const int sa = cairo_image_surface_get_stride(fa), sb = cairo_image_surface_get_stride(fb);
    const size_t row = (size_t)cairo_image_surface_get_width(fa) * 4;
    int r0 = 0, r1 = p->frame_height;
    while (r0 < r1 && std::memcmp(da + (size_t)r0 * sa, db + (size_t)r0 * sb, row) == 0) ++r0;
    while (r1 > r0 && std::memcmp(da + (size_t)(r1 - 1) * sa, db + (size_t)(r1 - 1) * sb, row) == 0) --r1;
    *first = r0;
    *last = r1;
    p->diff_lo = ia;
    p->diff_hi = ib;
    p->diff_first = r0;
    p->diff_last = r1;
    p->diff_known = true;
  }
  cairo_surface_destroy(fa);
  return known;
}

bool picture_size(Picture *p, int *width, int *height) {
  std::lock_guard<std::mutex> g(p->lock);
  read_picture(p);
  *width = p->width;
  *height = p->height;
  return p->usable;
}

// --- CRC-32 ----------------------------------------------------------------------------

uint32_t png_crc32(uint32_t crc, const unsigned char *data, size_t n) {
  static uint32_t table_[256];
  static std::once_flag made;
  std::call_once(made, [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[i] = c;
    }
  });
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table_[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
