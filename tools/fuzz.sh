#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for
# SECONDS (default 20) from the seed corpus in fuzz/corpus/. Findings land in
# build/fuzz/findings/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-20}"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTANDOR_SANITIZE=ON -DTANDOR_FUZZ=ON -DTANDOR_TESTS=OFF -DTANDOR_BENCH=OFF -DTANDOR_TOOLS=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"
mkdir -p build/fuzz/findings
for t in engine_text vst3_state clap_state vst2_chunk vst3_preset skin_loader picture; do
  work="build/fuzz/corpus/$t"
  mkdir -p "$work"
  echo "fuzz: $t for ${SECONDS_EACH}s"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp" "build/fuzz/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$t-" "$work" "fuzz/corpus/$t" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|==|SUMMARY|INFO: Running)' || true
  if ls build/fuzz/findings/"$t"-* >/dev/null 2>&1; then
    echo "fuzz: $t found a failing input:"; ls build/fuzz/findings/"$t"-*
    exit 1
  fi
done
echo "fuzz: no findings"
