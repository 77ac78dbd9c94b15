#!/usr/bin/env bash
# Times our VST2 module (x86-64 Release build, defaults) against a chain of four
# stereo VST2 plug-ins from the Debian package lsp-plugins-vst (compressor,
# gate, limiter, 16-band parametric EQ, all at defaults), through one timing
# host in 128-frame blocks, and prints the ratio; then our module alone in
# 100-frame host blocks. A benchmark, not a test: it fails only when something
# cannot be built or loaded.
#   bash tools/vst2_timing.sh [SECONDS]   (BUILD=dir to use another build dir)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_ROUND=${1:-10}
BUILD=${BUILD:-build/release}
DIR=/usr/lib/vst/lsp-plugins
PEERS=(compressor-stereo gate-stereo limiter-stereo para-equalizer-x16-stereo)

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
for p in "${PEERS[@]}"; do
  if [ ! -f "$DIR/$p.so" ]; then
    echo "vst2_timing: $DIR/$p.so not found in lsp-plugins-vst; timing skipped"
    exit 0
  fi
  chain="${chain:+$chain,}$DIR/$p.so"
done

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target tandor_vst2 tandor-vst2-timing tandor-render >/dev/null
"$BUILD/tools/vst2_timing/tandor-vst2-timing" --seconds "$SECONDS_PER_ROUND" --rounds 5 \
  --chain "$BUILD/vst2/tandor_vst2.so" --chain "$chain"
echo "goal: chain 2 / chain 1 at least 6x, chain 1 at most 20 ns per stereo frame"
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
