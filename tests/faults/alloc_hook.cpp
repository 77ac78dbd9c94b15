/*
 * Stands between the process and the next allocator found through dlsym(RTLD_NEXT) for malloc,
 * calloc, realloc and free. Between begin and end it counts the calling thread's allocations and
 * can make a chosen one return null. Until the next allocator is resolved, and for requests made
 * while dlsym is resolving, memory comes from a static bump buffer that free ignores. A
 * process-wide atomic tracks live blocks: it rises on each successful allocation from the next
 * allocator and falls on each free of a non-null block outside that buffer. Counting state is
 * thread-local, so only the thread that called begin is counted or failed.
 */
#include "tests/faults/alloc_hook.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

typedef void *(*malloc_fn)(size_t);
typedef void *(*calloc_fn)(size_t, size_t);
typedef void *(*realloc_fn)(void *, size_t);
typedef void (*free_fn)(void *);

malloc_fn next_malloc;
calloc_fn next_calloc;
realloc_fn next_realloc;
free_fn next_free;

// dlsym may allocate before the next allocator is known: served from here,
// never freed.
alignas(16) char boot[8192];
size_t boot_used;
bool resolving;

std::atomic<long> live{0};

__thread bool counting;
__thread long seen;
__thread long fail_at;
__thread bool delivered;

// A pointer range check that lets free and realloc recognize boot blocks, which were never
// obtained from the next allocator.
bool from_boot(void *p) { return (char *)p >= boot && (char *)p < boot + sizeof boot; }

void *boot_alloc(size_t n) {
  // Rounds the start up to 16 bytes (boot_used 20 gives 32) and returns null once the 8192 bytes
  // run out.
  size_t at = (boot_used + 15) & ~(size_t)15;
  if (at + n > sizeof boot) return nullptr;
  boot_used = at + n;
  return boot + at;
}

bool resolve() {
  // Once free is resolved, every later call goes straight through. The resolving flag makes an
  // allocation made inside dlsym return false, so it falls back to boot_alloc instead of
  // recursing.
  if (next_free) return true;
  if (resolving) return false;
  resolving = true;
  next_malloc = (malloc_fn)dlsym(RTLD_NEXT, "malloc");
  next_calloc = (calloc_fn)dlsym(RTLD_NEXT, "calloc");
  next_realloc = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
  next_free = (free_fn)dlsym(RTLD_NEXT, "free");
  resolving = false;
  return next_free != nullptr;
}

// Counts one allocation of this thread; true when it must fail.
bool must_fail() {
  // Only a counting thread is affected. seen passes fail_at once and never returns to it, so with
  // fail_at 3 the third allocation fails and the fourth and later succeed.
  if (!counting) return false;
  ++seen;
  if (fail_at > 0 && seen == fail_at) {
    delivered = true;
    return true;
  }
  return false;
}

}  // namespace

extern "C" void *malloc(size_t n) {
  if (!resolve()) return boot_alloc(n);
  if (must_fail()) return nullptr;
  void *p = next_malloc(n);
  // A null result is not counted, so an allocation that failed or was made to fail leaves live
  // unchanged.
  if (p) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

extern "C" void *calloc(size_t n, size_t size) {
  if (!resolve()) {
    void *p = boot_alloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
  }
  if (must_fail()) return nullptr;
  void *p = next_calloc(n, size);
  if (p) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

extern "C" void *realloc(void *old, size_t n) {
  // A boot block has no recorded size, so the copy reaches at most to the end of the buffer and is
  // capped by n. The old block is left in place because boot memory is never released.
  if (from_boot(old)) {
    void *p = malloc(n);
    size_t room = (size_t)(boot + sizeof boot - (char *)old);
    if (p) memcpy(p, old, n < room ? n : room);
    return p;
  }
  if (!resolve()) return boot_alloc(n);
  if (must_fail()) return nullptr;
  void *p = next_realloc(old, n);
  // realloc with a null block is a new allocation, and a null result for size 0 with a block is
  // counted as that block being freed. A moved block keeps the count unchanged.
  if (p && !old) live.fetch_add(1, std::memory_order_relaxed);
  if (!p && old && n == 0) live.fetch_sub(1, std::memory_order_relaxed);
  return p;
}

extern "C" void free(void *p) {
  // Boot blocks and null are ignored, so they never decrement live.
  if (!p || from_boot(p)) return;
  if (!resolve()) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  next_free(p);
}

namespace alloc_hook {

// A fail value of 0 only counts. Each begin resets seen and delivered for this thread alone.
void begin(long fail) {
  seen = 0;
  fail_at = fail;
  delivered = false;
  counting = true;
}

// fail_at is cleared so a later allocation on this thread cannot fail. delivered stays readable
// through failed() until the next begin.
long end() {
  counting = false;
  fail_at = 0;
  return seen;
}

bool failed() { return delivered; }

long live_blocks() { return live.load(std::memory_order_relaxed); }

}  // namespace alloc_hook
