// The state extension: our header, then the Engine's state string.
//
//   "NOLK-Tandor-CLAP" version(4 bytes) bypass(4 bytes) length(4 bytes) text
//
// numbers little-endian; text is the Engine's state string, `length` bytes
// without a terminator. A load reads all of it and checks it before anything
// changes: a cut stream, another magic, a newer version, a length over the
// buffer, bytes after the text or a text the Engine does not know as its
// state are refused.
#include <cstring>

#include "clap/clap_plugin.h"
#include "host/relaxed_access.h"

static const char STATE_MAGIC[] = "NOLK-Tandor-CLAP";
enum : uint32_t { STATE_MAGIC_LEN = sizeof STATE_MAGIC - 1, STATE_VERSION = 1, STATE_HEADER = STATE_MAGIC_LEN + 12 };

static void put_u32(uint8_t *b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = (uint8_t)(v >> (8 * i));
}
static uint32_t get_u32(const uint8_t *b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static bool write_all(const clap_ostream *s, const void *data, uint64_t n) {
  const char *c = (const char *)data;
  while (n > 0) {
    int64_t w = s->write(s, c, n);
    if (w <= 0 || (uint64_t)w > n) return false;
    c += w;
    n -= (uint64_t)w;
  }
  return true;
}

// Reads up to n bytes; the count read, or -1 on a stream error.
static int64_t read_up_to(const clap_istream *s, void *data, uint64_t n) {
  char *c = (char *)data;
  uint64_t got = 0;
  while (got < n) {
    int64_t r = s->read(s, c + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    if ((uint64_t)r > n - got) return -1;
    got += (uint64_t)r;
  }
  return (int64_t)got;
}

static bool CLAP_CALL state_save(const clap_plugin *plugin, const clap_ostream *stream) {
  tandor_clap *p = tandor_from(plugin);
  if (!stream || !stream->write || !p->initialised || !clap_on_main_thread(p)) return false;
  char *text = p->state_buffer;
  int n = tandor_engine_get(p, "state", text, CLAP_STATE_BUFFER);
  if (n <= 0) return false;
  text[CLAP_STATE_BUFFER - 1] = '\0';
  uint32_t len = (uint32_t)std::strlen(text);
  uint8_t header[STATE_HEADER];
  std::memcpy(header, STATE_MAGIC, STATE_MAGIC_LEN);
  put_u32(header + STATE_MAGIC_LEN, STATE_VERSION);
  put_u32(header + STATE_MAGIC_LEN + 4, relaxed_load(&p->bypass) ? 1u : 0u);
  put_u32(header + STATE_MAGIC_LEN + 8, len);
  return write_all(stream, header, sizeof header) && write_all(stream, text, len);
}

static bool CLAP_CALL state_load(const clap_plugin *plugin, const clap_istream *stream) {
  tandor_clap *p = tandor_from(plugin);
  if (!stream || !stream->read || !p->initialised || !clap_on_main_thread(p)) return false;
  uint8_t header[STATE_HEADER];
  if (read_up_to(stream, header, sizeof header) != (int64_t)sizeof header) return false;
  if (std::memcmp(header, STATE_MAGIC, STATE_MAGIC_LEN) != 0) return false;
  uint32_t version = get_u32(header + STATE_MAGIC_LEN);
  uint32_t bypass = get_u32(header + STATE_MAGIC_LEN + 4);
  uint32_t len = get_u32(header + STATE_MAGIC_LEN + 8);
  if (version == 0 || version > STATE_VERSION || bypass > 1 || len >= (uint32_t)CLAP_STATE_BUFFER) return false;
  // Checked whole before the Engine sees it: a refused load changes nothing.
  char *text = p->state_buffer;
  if (read_up_to(stream, text, len) != (int64_t)len) return false;
  char extra;
  if (read_up_to(stream, &extra, 1) != 0) return false;
  if (std::memchr(text, '\0', len) || !engine_state_text_known(text, len)) return false;
  text[len] = '\0';
  tandor_engine_set(p, "state", text);
  relaxed_store(&p->bypass, (int32_t)bypass);
  clap_mark_all_dirty(p);
  for (int row = 0; row < PARAM_COUNT; ++row) relaxed_store(&p->param_reported[row], -1.0);
  __atomic_store_n(&p->rescan_pending, 1, __ATOMIC_RELEASE);
  if (p->host->request_callback) p->host->request_callback(p->host);
  return true;
}

const clap_plugin_state tandor_clap_state = {state_save, state_load};
