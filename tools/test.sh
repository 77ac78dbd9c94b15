#!/usr/bin/env bash
# Sets up, builds Release and a sanitizer build and runs every test in both,
# soaks both modules, runs the stress tests under ThreadSanitizer, fuzzes
# briefly, cross-builds for AArch64 and runs the tests under qemu, builds and
# tests the Debian packages, then cross-builds for Windows x64 and runs the
# tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
JOBS=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$JOBS"
(cd build/release && ctest --output-on-failure -j "$JOBS" -LE 'host|daw')
# Real hosts (Ardour sessions) get one retry: a rare timing hiccup inside the
# host must not fail the run, a real fault fails both tries.
(cd build/release && ctest --output-on-failure -j "$JOBS" -L host --repeat until-pass:2)
# The DAWs' GUIs (Ardour, Audacity, Qtractor), one at a time with the machine
# to themselves, retried once like the other host tests.
(cd build/release && ctest --output-on-failure -L daw --repeat until-pass:2)
# A minute of busy-session traffic through each module.
./build/release/tools/soak/tandor-soak --seconds 60 vst3 vst2

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDOR_SANITIZE=ON -DTANDOR_BENCH=OFF
cmake --build build/asan -j "$JOBS"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$JOBS")

# ThreadSanitizer: both modules driven from several threads at once through
# their ABIs; only the stress tests and what they load are built.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDOR_SANITIZE=thread \
  -DTANDOR_BENCH=OFF -DTANDOR_TOOLS=OFF
cmake --build build/tsan -j "$JOBS" --target tandor_stress
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$JOBS" -L stress)

# Coverage-guided fuzzing of the texts and chunks hosts and projects hand in:
# a short smoke run of each target (longer runs: bash tools/fuzz.sh SECONDS).
bash tools/fuzz.sh 20

# AArch64 build (the device's VST2 module, the desktop VST3, CLAP and LV2 with
# the editor): cross-compiled against Debian's arm64 libraries, the skin and
# Turtle from the native build, every test run under qemu-aarch64 (real-host
# tests need the x86-64 modules and are left to the builds above).
aarch64_start=$SECONDS
cmake -S . -B build/aarch64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTANDOR_TOOLS=OFF -DTANDOR_BENCH=OFF \
  -DTANDOR_NATIVE_BUILD=build/release
cmake --build build/aarch64 -j "$JOBS"
# Two long sweeps of platform-neutral logic run natively only (each over a
# minute under qemu); the golden and cross checks hold the arm64 bits.
(cd build/aarch64 && ctest --output-on-failure -j "$JOBS" -LE host \
  -E '^(Vst3Ceiling.NoSampleAboveTheCeilingAtConvertedRates|Lv2Units.PortValuesRoundTripToTheSameDisplayText)$')
echo "test.sh: AArch64 build and tests took $((SECONDS - aarch64_start)) s"

# Debian packages of both trees: lintian, fields and contents; the amd64 ones
# installed with dpkg, found by Ardour on its default search paths and removed
# again; the arm64 module loaded under qemu-aarch64 by the VST2 test host.
cmake --build build/release --target deb
cmake --build build/aarch64 --target deb
bash tests/packages/package_test.sh build/release build/aarch64

# Windows x64 build: static cairo and FreeType built from Debian's sources
# (cached outside the clone), cross-compiled with mingw-w64, tests under Wine;
# the build writes the installer (NSIS), which win64_installer installs,
# upgrades and uninstalls in a Wine prefix of its own.
# It comes after build/release, whose skin generator draws its skin and whose
# module its results are compared with.
bash tools/build_mingw_deps.sh
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTANDOR_TOOLS=OFF -DTANDOR_BENCH=OFF \
  -DTANDOR_NATIVE_BUILD=build/release
cmake --build build/win64 -j "$JOBS"
(cd build/win64 && ctest --output-on-failure -j "$JOBS")
