// Allocator interposed in a test binary: every malloc/calloc/realloc/free of
// the process (the loaded module's included) passes through it. It counts the
// allocations a thread makes while counting is on, can make the n-th of them
// fail, and keeps the number of live blocks.
#pragma once
#include <cstddef>

namespace alloc_hook {

// Starts counting on the calling thread; fail_at > 0 makes that allocation
// (1-based, counted from here) return null, once.
void begin(long fail_at = 0);
// Stops counting; returns the allocations seen on this thread since begin().
long end();
// Whether the planned failure was delivered since begin().
bool failed();
// Blocks allocated and not yet freed, whole process.
long live_blocks();

}  // namespace alloc_hook
