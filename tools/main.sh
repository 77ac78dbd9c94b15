#!/usr/bin/env bash
# Sets up, builds everything, runs the benchmark and renders the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
./build/release/bench/tandor_bench --benchmark_min_time=0.2
if [ -x build/release/tools/tandor-render ]; then
  mkdir -p out
  ./build/release/tools/tandor-render --demo out/demo.wav --report
  echo "demo written to out/demo.wav"
fi
