// Film strips that decode one frame at a time. A strip PNG (8-bit RGB or
// RGBA, not interlaced) may carry a private ancillary chunk STRIP_CHUNK before
// its image data that indexes it by frame: the zlib stream (the IDAT data
// joined, its two header bytes included) is flushed in full after each frame,
// so each frame's deflate blocks stand alone, and the first row of every
// frame is filtered without the row above. A frame then decodes as a small
// PNG of its own: the same header with the frame's height and that segment.
// Readers that do not know the chunk see an ordinary PNG.
//
// Chunk data, big-endian 32-bit words: version (STRIP_VERSION), frame count,
// frame height, then per frame its segment's offset in the zlib stream, its
// length and the Adler-32 of the frame's filtered rows. The last frame may
// have fewer rows (a large picture cut into bands); such a picture is no
// film strip of equal frames.
#pragma once
#include <cstddef>
#include <cstdint>

#define STRIP_CHUNK "stRP"
enum { STRIP_VERSION = 1, STRIP_HEAD_WORDS = 3, STRIP_FRAME_WORDS = 3, STRIP_MAX_FRAMES = 65536 };

// PNG chunk CRC (CRC-32 of the chunk type and data), continued from `crc`
// (0 to start).
uint32_t png_crc32(uint32_t crc, const unsigned char *data, size_t n);
