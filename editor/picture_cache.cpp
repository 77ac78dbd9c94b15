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

// FRAME_SLOTS and FRAME_BYTES bound each entry's frame cache in cached_frame; IHDR_SIZE is the
// data length of a PNG header chunk, and PNG_SIGNATURE_SIZE is the length of the fixed PNG file
// opening.
enum {
  FRAME_SLOTS = 128,                // decoded frames kept per strip, at most
  FRAME_BYTES = 2 * 1024 * 1024,    // and at most this many bytes of them
  IHDR_SIZE = 13,
  PNG_SIGNATURE_SIZE = 8,
};
static const double HIGH_RESOLUTION_ABOVE = 1.25;
static const unsigned char PNG_SIGNATURE[PNG_SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A rectangle of a banded picture kept decoded: filled band by band as its
// bands decode (bit k of `filled`: band first_band + k), usable once full.
struct KeptRect {
  // Picture-pixel bounds, half-open (x1 and y1 excluded). surface stays null until the first band
  // crossing the rectangle decodes. first_band is y0 / frame_height, and picture_keep refuses
  // rectangles spanning 64 bands or more, so every band bit fits in `filled`.
  int x0, y0, x1, y1;
  cairo_surface_t *surface;
  int first_band;
  uint64_t filled;
};

// One IDAT chunk's data: from `stream_at` of the joined image data, `size`
// bytes at `file_at` of the file.
struct IdatChunk {
  // file_at points past the chunk's length and type words, at its first data byte.
  size_t stream_at;
  long file_at;
  uint32_t size;
};

// `used` holds the entry's tick at the slot's last use; the lowest tick is evicted first.
struct FrameSlot {
  int index;  // -1: empty
  cairo_surface_t *surface;
  unsigned long used;
};

// picture_acquire value-initialises it, so every flag starts false, every count zero and every
// pointer null.
struct Picture {
  // Table fields, under table_lock.
  Picture *next;
  char *path;
  int resolution;
  // Number of picture_acquire calls not yet matched by picture_release; the entry is unlinked and
  // freed when it reaches 0.
  int refs;

  // Everything below under `lock`.
  std::mutex lock;
  // Set before the file is opened, so a file that fails to open or parse is never tried again.
  bool read;    // the file was read (once)
  bool usable;  // its header reads as a PNG picture
  int width, height;
  unsigned char ihdr[IHDR_SIZE];
  // Where the image data lies in the file: read from there when decoded,
  // never kept.
  IdatChunk *idat;
  int idat_count;
  size_t stream_size;  // all IDAT data joined
  // Three words per frame, copied from the strip chunk; offsets count from the start of the joined
  // IDAT data.
  uint32_t *segments;  // per frame: offset, length, Adler-32
  int frame_count, frame_height;
  cairo_surface_t *whole;  // decoded whole, or null
  bool whole_tried;
  FrameSlot slots[FRAME_SLOTS];
  // Sum of surface_bytes over occupied slots, held against FRAME_BYTES.
  long slot_bytes;
  // Advanced on every slot hit or fill, giving each slot a use order.
  unsigned long tick;
  bool keep_asked;  // picture_keep_begin was called
  KeptRect *kept;
  int kept_count, kept_capacity;
  // The last answer of picture_band_difference (bands lo < hi): both meters
  // of a pair, and every view of one value, ask the same.
  int diff_lo, diff_hi, diff_first, diff_last;
  bool diff_known;
};

// Guards table, each entry's table fields and live_pictures; picture_release frees an entry while
// holding only this lock.
static std::mutex table_lock;
static Picture *table;
static int live_pictures;
// Atomic because surfaces of different entries are made and dropped under different entry locks.
static std::atomic<long> decoded_bytes{0};

int picture_live_count(void) {
  std::lock_guard<std::mutex> g(table_lock);
  return live_pictures;
}

long picture_decoded_bytes(void) { return decoded_bytes.load(); }

// Example: a scale of 1.25 keeps the 1x files; 1.5 or 2.0 picks 2.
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
  // Linear walk of the list; the same path at another resolution is a separate entry.
  std::lock_guard<std::mutex> g(table_lock);
  for (Picture *p = table; p; p = p->next)
    if (p->resolution == resolution && std::strcmp(p->path, path) == 0) {
      ++p->refs;
      return p;
    }
  // nothrow so that running out of memory returns null instead of throwing.
  Picture *p = new (std::nothrow) Picture();
  char *copy = p ? strdup(path) : nullptr;
  if (!copy) {
    delete p;
    return nullptr;
  }
  p->path = copy;
  p->resolution = resolution;
  p->refs = 1;
  // Slots must start at -1, because the zero from value-initialisation is a valid frame index.
  for (FrameSlot &s : p->slots) s.index = -1;
  p->next = table;
  table = p;
  ++live_pictures;
  return p;
}

// Counts the row padding as well, matching what decode and fill_kept add to decoded_bytes.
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
  for (int i = 0; i < p->kept_count; ++i)
    if (p->kept[i].surface) drop_surface(p->kept[i].surface);
  std::free(p->kept);
  std::free(p->idat);
  std::free(p->segments);
  std::free(p->path);
  delete p;
}

void picture_release(Picture *p) {
  if (!p) return;
  std::lock_guard<std::mutex> g(table_lock);
  // Only the last release unlinks the entry; earlier ones only lower the count.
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
  // Every early return leaves segments null, so picture_begin and the other callers fall back to
  // decoding the picture whole.
  if (size < STRIP_HEAD_WORDS * 4 || be32(chunk) != STRIP_VERSION) return;
  uint32_t count = be32(chunk + 4), frame_h = be32(chunk + 8);
  const unsigned char *ihdr = p->ihdr;
  // Bytes 8 to 12 of IHDR are bit depth, colour type, compression, filter and interlace: this
  // accepts 8-bit RGB or RGBA, not interlaced.
  bool plain_rgb = ihdr[8] == 8 && (ihdr[9] == 2 || ihdr[9] == 6) && ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] == 0;
  // The frames must cover the height with only the last one short. Example: height 100 with
  // frame_h 30 needs count 4 (120 >= 100, 90 < 100), and the chunk must be (3 + 3 * 4) * 4 = 60
  // bytes.
  if (!plain_rgb || count < 1 || count > STRIP_MAX_FRAMES || frame_h < 1 ||
      (uint64_t)count * frame_h < (uint64_t)p->height || (uint64_t)(count - 1) * frame_h >= (uint64_t)p->height ||
      size != (uint64_t)(STRIP_HEAD_WORDS + STRIP_FRAME_WORDS * count) * 4)
    return;
  uint32_t *segments = (uint32_t *)std::malloc((size_t)count * STRIP_FRAME_WORDS * sizeof(uint32_t));
  if (!segments) return;
  for (uint32_t i = 0; i < count * STRIP_FRAME_WORDS; ++i) segments[i] = be32(chunk + 12 + 4 * i);
  for (uint32_t f = 0; f < count; ++f) {
    uint64_t offset = segments[3 * f], length = segments[3 * f + 1];
    // Offsets below 2 would overlap the two zlib header bytes that start the joined stream and
    // that decode_frame writes itself.
    if (offset < 2 || length < 1 || offset + length > p->stream_size) {
      std::free(segments);
      return;
    }
  }
  p->segments = segments;
  p->frame_count = (int)count;
  p->frame_height = (int)frame_h;
}

// Reads the file's layout once: its header, the frame index and where the
// image data lies; no image data is read here.
static void read_picture(Picture *p) {
  if (p->read) return;
  p->read = true;
  FILE *f = os_fopen(p->path, "rb");
  if (!f) return;
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  unsigned char signature[PNG_SIGNATURE_SIZE];
  bool ok = size > PNG_SIGNATURE_SIZE && size <= OS_READ_FILE_MAX && std::fseek(f, 0, SEEK_SET) == 0 &&
            std::fread(signature, 1, PNG_SIGNATURE_SIZE, f) == PNG_SIGNATURE_SIZE &&
            std::memcmp(signature, PNG_SIGNATURE, PNG_SIGNATURE_SIZE) == 0;
  unsigned char *strip = nullptr;
  uint32_t strip_size = 0;
  size_t stream_size = 0;
  bool header = false;
  int capacity = 0;
  // Each chunk takes 12 bytes besides its data (length, type, CRC), hence at + 12 <= size; the
  // file position tracks `at` plus the 8 header bytes.
  for (long at = PNG_SIGNATURE_SIZE; ok && at + 12 <= size;) {
    unsigned char head[8];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) break;
    uint32_t n = be32(head);
    const unsigned char *type = head + 4;
    // Stops at a chunk whose data and CRC would run past the file end; the loop condition keeps
    // the subtraction non-negative.
    if (n > (unsigned long)(size - at - 12)) break;
    bool skip = true;
    // Only the first IHDR of the right size is read; a later one is skipped.
    if (std::memcmp(type, "IHDR", 4) == 0 && n == IHDR_SIZE && !header) {
      header = std::fread(p->ihdr, 1, IHDR_SIZE, f) == IHDR_SIZE;
      if (!header) break;
      skip = false;
    } else if (std::memcmp(type, STRIP_CHUNK, 4) == 0 && stream_size == 0 && !strip) {
      strip = (unsigned char *)std::malloc(n ? n : 1);
      if (!strip || std::fread(strip, 1, n, f) != n) {
        std::free(strip);
        strip = nullptr;
        break;
      }
      strip_size = n;
      skip = false;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (p->idat_count == capacity) {
        capacity = capacity ? 2 * capacity : 4;
        IdatChunk *grown = (IdatChunk *)std::realloc(p->idat, (size_t)capacity * sizeof(IdatChunk));
        if (!grown) {
          ok = false;
          break;
        }
        p->idat = grown;
      }
      // Only the data's place in the file is recorded; the image data is read later by
      // read_stream.
      p->idat[p->idat_count++] = {stream_size, at + 8, n};
      stream_size += n;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + (long)n;
    // After a skipped chunk both data and CRC are passed (n + 4); after one read into memory only
    // the CRC is left (4).
    if (std::fseek(f, skip ? (long)n + 4 : 4, SEEK_CUR) != 0) break;
  }
  std::fclose(f);
  uint32_t w = header ? be32(p->ihdr) : 0, h = header ? be32(p->ihdr + 4) : 0;
  // Any failure leaves usable false and frees what was gathered; width and height must fit an int.
  if (!ok || !header || w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
    std::free(strip);
    std::free(p->idat);
    p->idat = nullptr;
    p->idat_count = 0;
    return;
  }
  p->usable = true;
  p->width = (int)w;
  p->height = (int)h;
  p->stream_size = stream_size;
  // An index with no image data to point into is ignored.
  if (strip && stream_size > 0) adopt_index(p, strip, strip_size);
  std::free(strip);
}

// Bytes `at` .. `at + n` of the joined image data, read from the file.
static bool read_stream(Picture *p, size_t at, size_t n, unsigned char *out) {
  FILE *f = os_fopen(p->path, "rb");
  if (!f) return false;
  size_t done = 0;
  for (int i = 0; i < p->idat_count && done < n; ++i) {
    const IdatChunk &c = p->idat[i];
    size_t from = at + done;
    if (from < c.stream_at || from >= c.stream_at + c.size) continue;
    size_t take = c.stream_at + c.size - from;
    if (take > n - done) take = n - done;
    if (std::fseek(f, c.file_at + (long)(from - c.stream_at), SEEK_SET) != 0 ||
        std::fread(out + done, 1, take, f) != take)
      break;
    done += take;
  }
  std::fclose(f);
  return done == n;
}

// Source of the in-memory PNG bytes for cairo's stream reader.
struct MemoryReader {
  const unsigned char *data;
  size_t size, at;
};

static cairo_status_t read_memory(void *closure, unsigned char *out, unsigned int n) {
  MemoryReader *r = (MemoryReader *)closure;
  // Compared as n > size - at, which cannot wrap because at never exceeds size.
  if (n > r->size - r->at) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
  return CAIRO_STATUS_SUCCESS;
}

// Each surface returned is added to decoded_bytes; drop_surface subtracts it again.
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

// Writes length, type, data and then `tail` as one chunk, with the CRC over type and both data
// parts, and returns the byte after the CRC.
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
  // Signature, IHDR chunk (12 + 13), one IDAT chunk holding data and tail, and an empty IEND chunk
  // of 12 bytes.
  size_t size = PNG_SIGNATURE_SIZE + (12 + IHDR_SIZE) + (12 + n + tail_n) + 12;
  unsigned char *png = (unsigned char *)std::malloc(size);
  if (!png) return nullptr;
  unsigned char ihdr[IHDR_SIZE];
  std::memcpy(ihdr, p->ihdr, IHDR_SIZE);
  // Only the height changes: a frame decodes as a picture of its own rows.
  put_be32(ihdr + 4, (uint32_t)height);
  std::memcpy(png, PNG_SIGNATURE, PNG_SIGNATURE_SIZE);
  unsigned char *at = put_chunk(png + PNG_SIGNATURE_SIZE, "IHDR", ihdr, IHDR_SIZE);
  at = put_chunk(at, "IDAT", data, n, tail, tail_n);
  put_chunk(at, "IEND", nullptr, 0);
  cairo_surface_t *s = decode(png, size);
  std::free(png);
  return s;
}

// Rows of frame `index`: frame_height, except a short last frame. Example: height 100 and
// frame_height 30 give frame 3 ten rows.
static int frame_rows(const Picture *p, int index) {
  int rest = p->height - index * p->frame_height;
  return rest < p->frame_height ? rest : p->frame_height;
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
  // The segment holds only deflate blocks, so the zlib header and trailer are added around it.
  if (!read_stream(p, seg[0], seg[1], data + 2)) {
    std::free(data);
    return nullptr;
  }
  // The stored Adler-32 follows the closing block, big-endian, ending the zlib stream that libpng
  // checks.
  unsigned char tail[6] = {0x03, 0x00};
  put_be32(tail + 2, seg[2]);
  cairo_surface_t *s = decode_stream(p, frame_rows(p, index), data, n, tail, sizeof tail);
  std::free(data);
  return s;
}

static cairo_surface_t *whole_picture(Picture *p) {
  // A failed decode leaves whole null with whole_tried set, so it is not attempted again.
  if (p->whole_tried) return p->whole;
  p->whole_tried = true;
  if (p->segments) {
    // For an indexed strip the joined IDAT data is already one whole zlib stream, so it is wrapped
    // into a fresh PNG instead of reading the file with all its other chunks.
    unsigned char *stream = (unsigned char *)std::malloc(p->stream_size);
    if (stream && read_stream(p, 0, p->stream_size, stream))
      p->whole = decode_stream(p, p->height, stream, p->stream_size, nullptr, 0);
    std::free(stream);
  } else {
    unsigned char *bytes = nullptr;
    long size = 0;
    if (os_read_file(p->path, &bytes, &size)) p->whole = decode(bytes, (size_t)size);
    std::free(bytes);
  }
  return p->whole;
}

// Copies the rows of band `index` into the kept rectangles they cross.
static void fill_kept(Picture *p, int index, cairo_surface_t *band) {
  // Each kept rectangle takes each band once, when that band is first decoded; a rectangle is
  // usable only once kept_full finds every band copied.
  if (p->kept_count == 0) return;
  const int top = index * p->frame_height, bottom = top + cairo_image_surface_get_height(band);
  const int from_stride = cairo_image_surface_get_stride(band);
  // flush before reading the band's pixels directly, and mark_dirty after writing the kept
  // surface, as cairo requires around direct pixel access.
  cairo_surface_flush(band);
  const unsigned char *from = cairo_image_surface_get_data(band);
  for (int i = 0; i < p->kept_count; ++i) {
    KeptRect &k = p->kept[i];
    if (k.y1 <= top || k.y0 >= bottom) continue;
    // The band crosses the rectangle, so index >= first_band, and picture_keep's 64-band limit
    // keeps the shift below 64.
    uint64_t bit = (uint64_t)1 << (index - k.first_band);
    if (k.filled & bit) continue;
    if (!k.surface) {
      cairo_surface_t *s = cairo_image_surface_create(cairo_image_surface_get_format(band), k.x1 - k.x0, k.y1 - k.y0);
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        continue;
      }
      k.surface = s;
      decoded_bytes.fetch_add(surface_bytes(s));
    }
    const int y0 = k.y0 > top ? k.y0 : top, y1 = k.y1 < bottom ? k.y1 : bottom;
    const int to_stride = cairo_image_surface_get_stride(k.surface);
    unsigned char *to = cairo_image_surface_get_data(k.surface);
    for (int y = y0; y < y1; ++y)
      std::memcpy(to + (size_t)(y - k.y0) * to_stride, from + (size_t)(y - top) * from_stride + (size_t)k.x0 * 4,
                  (size_t)(k.x1 - k.x0) * 4);
    cairo_surface_mark_dirty(k.surface);
    k.filled |= bit;
  }
}

static bool kept_full(const Picture *p, const KeptRect &k) {
  // Example: y0 = 25, y1 = 95 and frame_height 30 give first_band 0 and last band 3, so bits 0 to
  // 3 must all be set.
  int last = (k.y1 - 1) / p->frame_height;
  int bands = last - k.first_band + 1;
  uint64_t all = bands >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << bands) - 1;
  return k.surface && (k.filled & all) == all;
}

// Returns a surface owned by its slot and valid only while the entry lock is held; a hit just
// refreshes the slot's tick.
static cairo_surface_t *cached_frame(Picture *p, int index) {
  for (FrameSlot &s : p->slots)
    if (s.index == index) {
      s.used = ++p->tick;
      return s.surface;
    }
  cairo_surface_t *frame = decode_frame(p, index);
  if (!frame) return nullptr;
  // Kept rectangles copy the new band first, so they fill even if this frame is evicted later.
  fill_kept(p, index, frame);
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
    // Example: 400 x 100 frames of 160000 bytes each; 13 fit in 2 MiB, so decoding a 14th evicts
    // the oldest. A frame larger than the budget empties every slot and is still stored.
    if (!oldest || (used < FRAME_SLOTS && p->slot_bytes + need <= FRAME_BYTES)) break;
    p->slot_bytes -= surface_bytes(oldest->surface);
    drop_surface(oldest->surface);
    oldest->index = -1;
  }
  // The loop above always leaves a free slot.
  FrameSlot *victim = nullptr;
  for (FrameSlot &s : p->slots)
    if (s.index < 0) victim = &s;
  victim->index = index;
  victim->surface = frame;
  victim->used = ++p->tick;
  p->slot_bytes += need;
  return frame;
}

// The lock is taken here and released only by picture_end, on every path including the early
// returns.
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
  // Frames are served one at a time only when the band count matches the index and no band is
  // short; otherwise the whole picture is shown through a fractional band.
  if (p->segments && frames == p->frame_count && (int64_t)p->frame_count * p->frame_height == p->height) {
    band.surface = cached_frame(p, (int)index);
    band.frame_h = p->frame_height;
    return band;
  }
  band.surface = whole_picture(p);
  // Example: height 1270, 127 frames and index 5 give frame_h 10 and src_y 50.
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
  // Limits a and b the same way picture_begin limits its index.
  auto limit = [frames](int64_t i) { return (int)(i < 0 ? 0 : i > frames - 1 ? frames - 1 : i); };
  int ia = limit(a), ib = limit(b);
  *frame_h = p->frame_height;
  *first = *last = 0;
  if (ia == ib) return true;
  if (ia > ib) std::swap(ia, ib);
  // Reuses the last pair's answer without decoding; a and b may come in either order.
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

int picture_band_rows(Picture *p) {
  std::lock_guard<std::mutex> g(p->lock);
  read_picture(p);
  return p->usable && p->segments ? p->frame_height : 0;
}

// Only the flag is set; the rectangles come from the picture_keep calls that follow.
bool picture_keep_begin(Picture *p) {
  std::lock_guard<std::mutex> g(p->lock);
  if (p->keep_asked) return false;
  p->keep_asked = true;
  return true;
}

void picture_keep(Picture *p, int x0, int y0, int x1, int y1) {
  std::lock_guard<std::mutex> g(p->lock);
  read_picture(p);
  if (!p->segments) return;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > p->width) x1 = p->width;
  if (y1 > p->height) y1 = p->height;
  if (x0 >= x1 || y0 >= y1) return;
  // Joined with every rectangle it touches; none spans more than 64 bands.
  for (int i = 0; i < p->kept_count;) {
    const KeptRect &k = p->kept[i];
    if (k.x0 <= x1 && x0 <= k.x1 && k.y0 <= y1 && y0 <= k.y1) {
      if (k.x0 < x0) x0 = k.x0;
      if (k.y0 < y0) y0 = k.y0;
      if (k.x1 > x1) x1 = k.x1;
      if (k.y1 > y1) y1 = k.y1;
      p->kept[i] = p->kept[--p->kept_count];
      i = 0;
    } else {
      ++i;
    }
  }
  // Example: frame_height 10 and y0 = 0 refuse y1 above 640, which would span 65 bands.
  if ((y1 - 1) / p->frame_height - y0 / p->frame_height >= 64) return;
  if (p->kept_count == p->kept_capacity) {
    int capacity = p->kept_capacity ? 2 * p->kept_capacity : 16;
    KeptRect *grown = (KeptRect *)std::realloc(p->kept, (size_t)capacity * sizeof(KeptRect));
    if (!grown) return;
    p->kept = grown;
    p->kept_capacity = capacity;
  }
  // The new rectangle has no bands yet; fill_kept fills it as later decodes cross it.
  p->kept[p->kept_count++] = {x0, y0, x1, y1, nullptr, y0 / p->frame_height, 0};
}

PicturePiece picture_begin_piece(Picture *p, int x0, int y0, int x1, int y1) {
  PicturePiece piece = {nullptr, 0, 0};
  p->lock.lock();
  read_picture(p);
  if (!p->usable || !p->segments) return piece;
  for (int i = 0; i < p->kept_count; ++i) {
    const KeptRect &k = p->kept[i];
    // A kept rectangle serves only when it holds the whole request and every band is decoded;
    // otherwise the band holding y0 is decoded alone.
    if (k.x0 <= x0 && k.y0 <= y0 && x1 <= k.x1 && y1 <= k.y1 && kept_full(p, k)) {
      piece = {k.surface, k.x0, k.y0};
      return piece;
    }
  }
  // Rows below the picture use the last band.
  int band = y0 < 0 ? 0 : y0 / p->frame_height;
  if (band >= p->frame_count) band = p->frame_count - 1;
  piece = {cached_frame(p, band), 0, band * p->frame_height};
  return piece;
}

// --- CRC-32 ----------------------------------------------------------------------------

uint32_t png_crc32(uint32_t crc, const unsigned char *data, size_t n) {
  // call_once builds the table once, whichever thread calls first.
  static uint32_t table_[256];
  static std::once_flag made;
  std::call_once(made, [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[i] = c;
    }
  });
  // The CRC is kept inverted between calls, so a value from one call continues the next and
  // starting from 0 gives the standard CRC-32.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table_[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
