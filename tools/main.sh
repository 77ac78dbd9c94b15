#!/usr/bin/env bash
# Sets up, builds the plug-ins, tools and Debian packages, prints the engine
# benchmark and the editor's opening figures and renders the demo: through
# the Engine directly and through the built VST3 module, whose editor then
# draws every tab of its final state into out/editor_*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
cmake --build build/release --target deb
# The arm64 packages: the device's VST2 module and the desktop VST3, CLAP and
# LV2 plug-ins (their skin, Turtle and presets from the build above).
cmake -S . -B build/aarch64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTANDOR_TOOLS=OFF -DTANDOR_BENCH=OFF \
  -DTANDOR_NATIVE_BUILD=build/release
cmake --build build/aarch64 -j "$(nproc)" --target deb
# Engine (and its silence after a burst), the two dynamics stages that do
# per-sample logarithms, the rate converters and the VST3 module at 44.1, 48
# and 96 kHz; then the VST2 module against a chain of peer plug-ins.
./build/release/bench/tandor_bench --benchmark_min_time=0.2 \
  --benchmark_filter='BM_engine|silence_after_burst|BM_dsp2_(transient|compressor)|BM_resampler|process_128'
bash tools/vst2_timing.sh 2
# Opening the editor: first paint and memory of the first and of further
# views per tab, at scale 1 and 2, and the snapshot time (own X server).
xvfb-run -a -s "-screen 0 2800x1800x24" ./build/release/bench/tandor_editor_open_bench 3
# Open editors left alone: CPU of the process and the X server for 1, 5 and
# 20 views, idle and with meters moving, at scale 1 and 2 (own Xvfb).
./build/release/bench/tandor_editor_idle_bench 2
mkdir -p out
R=./build/release/tools/tandor-render
"$R" --write-demo out/demo_input.wav
"$R" --demo out/demo_engine.wav --set cp_on=on --set cp_thr=0.6 --set cp_ratio=0.5 --set lp_cut=0.85 --report
rm -f out/editor_*.png
./build/release/tools/vst3_render/tandor-vst3-render --set cp_on=on --set cp_thr=0.6 --set cp_ratio=0.5 \
  --set lp_cut=0.85 --snapshots out "build/release/vst3/NOLK Tandor.vst3" out/demo_input.wav out/demo_vst3.wav
echo "demo: out/demo_input.wav (dry), out/demo_engine.wav (engine), out/demo_vst3.wav (VST3 module)"
echo "editor: $(ls out/editor_*.png | tr '\n' ' ')"
# The Windows x64 bundle, cross-built with mingw-w64 (its skin drawn by the
# Linux build above).
bash tools/build_mingw_deps.sh
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTANDOR_TOOLS=OFF -DTANDOR_BENCH=OFF -DTANDOR_NATIVE_BUILD=build/release
cmake --build build/win64 -j "$(nproc)" --target tandor_vst3 installer
echo "windows: build/win64/vst3/NOLK Tandor.vst3 (module Contents/x86_64-win/NOLK Tandor.vst3, skin Contents/Resources/skin)"
echo "windows installer: $(ls build/win64/installer/*.exe build/win64/installer/*.zip | tr '\n' ' ')"
echo "factory presets: build/release/presets/linux (in the VST3 package), build/release/presets/windows (in the installer)"
echo "packages:"
ls -1 build/release/deb/*.deb build/aarch64/deb/*.deb
