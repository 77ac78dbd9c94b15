#!/usr/bin/env bash
# Times our VST2 module (x86-64 Release build) through one timing host in
# 128-frame blocks on every benchmark signal (tools/cli/bench_cases.h: its own,
# white and pink noise at -6 dBFS, a full-scale square, silence, the demo):
# at defaults against a chain of four stereo VST2 plug-ins from the Debian
# package lsp-plugins-vst (compressor, gate, limiter, 16-band parametric EQ,
# all at defaults), and in the worst case against that package's stereo
# multiband compressor alone; prints every ratio with its goal. Then our module
# alone in 100-frame host blocks, and silence after a burst. A benchmark, not a
# test: it fails only when something cannot be built or loaded.
#   bash tools/vst2_timing.sh [SECONDS]   (BUILD=dir to use another build dir)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_ROUND=${1:-10}
BUILD=${BUILD:-build/release}
DIR=/usr/lib/vst/lsp-plugins
PEERS=(compressor-stereo gate-stereo limiter-stereo para-equalizer-x16-stereo)
MULTIBAND=mb-compressor-stereo

if ! dpkg -s lsp-plugins-vst >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo -n"
  if ! $SUDO apt-get install -y --no-install-recommends lsp-plugins-vst >/dev/null 2>&1; then
    $SUDO apt-get update >/dev/null 2>&1 || true
    if ! $SUDO apt-get install -y --no-install-recommends lsp-plugins-vst >/dev/null 2>&1; then
      echo "vst2_timing: lsp-plugins-vst cannot be installed here; timing skipped"
      exit 0
    fi
  fi
fi
chain=""
for p in "${PEERS[@]}" "$MULTIBAND"; do
  if [ ! -f "$DIR/$p.so" ]; then
    echo "vst2_timing: $DIR/$p.so not found in lsp-plugins-vst; timing skipped"
    exit 0
  fi
  [ "$p" = "$MULTIBAND" ] || chain="${chain:+$chain,}$DIR/$p.so"
done

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target tandor_vst2 tandor-vst2-timing tandor-render tandor-stage-cost >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "defaults against the LSP chain (goal: at least 6x on every signal; ours at most 20 ns per stereo frame):"
"$BUILD/tools/vst2_timing/tandor-vst2-timing" --seconds "$SECONDS_PER_ROUND" --rounds 5 --signal all --goal 6 \
  --chain "$BUILD/vst2/tandor_vst2.so" --chain "$chain"
echo "worst case against LSP's stereo multiband compressor (goal: at least 7x on every signal):"
"$BUILD/tools/vst2_timing/tandor-vst2-timing" --seconds "$SECONDS_PER_ROUND" --rounds 5 --signal all --goal 7 \
  --state "$("$BUILD/tools/stage_cost/tandor-stage-cost" --worst-state)" \
  --chain "$BUILD/vst2/tandor_vst2.so" --chain "$DIR/$MULTIBAND.so"
# A host whose blocks are not whole Engine blocks (the shell's frame path).
echo "host blocks of 100 frames:"
"$BUILD/tools/vst2_timing/tandor-vst2-timing" --seconds "$SECONDS_PER_ROUND" --rounds 5 --block 100 \
  --chain "$BUILD/vst2/tandor_vst2.so"

# Silence after a full-scale burst against signal, for both chains: at
# defaults, then with every filter of ours on (the slowest memories to decay).
"$BUILD/tools/vst2_timing/tandor-vst2-timing" --seconds 20 --silence-after-burst \
  --chain "$BUILD/vst2/tandor_vst2.so" --chain "$chain"
every_filter=$("$BUILD/tools/tandor-render" --set bm_on=on --set eq_mode=ISOLATOR --set lp_curve=BRICK \
  --set lp_cut=0.8 --set hp_curve=BRICK --set hp_cut=0.1 --set hp_res=0.5 --print-state)
"$BUILD/tools/vst2_timing/tandor-vst2-timing" --seconds 20 --silence-after-burst --state "$every_filter" \
  --chain "$BUILD/vst2/tandor_vst2.so"
echo "goal: silence / signal at most 1.2x, slowest second at most 1.5x"
