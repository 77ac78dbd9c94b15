#!/usr/bin/env bash
# Sets up, builds Release and a sanitizer build and runs every test in both,
# fuzzes briefly, then cross-builds for AArch64 and runs the tests under qemu,
# and for Windows x64 and runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
JOBS=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$JOBS"
(cd build/release && ctest --output-on-failure -j "$JOBS" -LE host)
# Real hosts (Ardour sessions) get one retry: a rare timing hiccup inside the
# host must not fail the run, a real fault fails both tries.
(cd build/release && ctest --output-on-failure -j "$JOBS" -L host --repeat until-pass:2)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDOR_SANITIZE=ON -DTANDOR_BENCH=OFF
cmake --build build/asan -j "$JOBS"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$JOBS")

# Coverage-guided fuzzing of the texts and chunks hosts and projects hand in:
# a short smoke run of each target (longer runs: bash tools/fuzz.sh SECONDS).
bash tools/fuzz.sh 20

# AArch64 device build: cross-compiled, every test run under qemu-aarch64
# (real-host tests need the x86-64 modules and are left to the builds above).
cmake -S . -B build/aarch64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTANDOR_TOOLS=OFF -DTANDOR_BENCH=OFF
cmake --build build/aarch64 -j "$JOBS"
(cd build/aarch64 && ctest --output-on-failure -j "$JOBS" -LE host)

# Windows x64 build: static cairo and FreeType built from Debian's sources
# (cached outside the clone), cross-compiled with mingw-w64, tests under Wine.
# It comes after build/release, whose skin generator draws its skin and whose
# module its results are compared with.
bash tools/build_mingw_deps.sh
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTANDOR_TOOLS=OFF -DTANDOR_BENCH=OFF \
  -DTANDOR_NATIVE_BUILD=build/release
cmake --build build/win64 -j "$JOBS"
(cd build/win64 && ctest --output-on-failure -j "$JOBS")
