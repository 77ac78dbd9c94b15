// Wide vectors on x86-64: where the processor has AVX2, some block loops run
// with 256-bit vectors (functions compiled for AVX2 next to their two- or
// four-lane forms). Each lane does the same IEEE operations as the narrow
// form, so both give the same bits; the choice is made once when the module
// loads. Other targets never take a wide path.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
#define TANDOR_WIDE_PATH 1
#else
#define TANDOR_WIDE_PATH 0
#endif

#if TANDOR_WIDE_PATH
#include <cstdint>
// Eight-lane vectors, used only inside functions compiled for the wide path.
// TANDOR_WIDE_TARGET names the instruction set the pragmas below spell out.
typedef float f32x8 __attribute__((vector_size(32)));
typedef int32_t i32x8 __attribute__((vector_size(32)));
typedef int16_t i16x16 __attribute__((vector_size(32)));
#define TANDOR_WIDE_TARGET "avx2"
// Functions between these are compiled for the wide path.
#if defined(__clang__)
#define TANDOR_WIDE_BEGIN \
  _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#define TANDOR_WIDE_END _Pragma("clang attribute pop")
#else
#define TANDOR_WIDE_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TANDOR_WIDE_END _Pragma("GCC pop_options")
#endif
#endif

// Whether this processor (and its operating system) can run the wide paths.
// [any thread]
bool wide_path_available();

// Whether the wide paths are in use. [audio-thread]
extern bool wide_path_in_use;

// Turns the wide paths on (where available) or off; returns whether they are
// now in use. For tests and benchmarks. [main-thread] while no block runs.
bool wide_path_select(bool on);
