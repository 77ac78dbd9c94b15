#!/usr/bin/env bash
# Instructions per stereo frame, stage by stage, on every benchmark signal, at
# defaults and in the worst case: the Engine driven by tandor-stage-cost under
# callgrind (instruction counts, not time, so a loaded machine does not move
# them). Columns: the twelve stages, the meters, the int16 conversions, the
# rest of the frame (fades, clip count, block split), and the total.
#   bash tools/stage_cost.sh [SECONDS]   (BUILD=dir to use another build dir)
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-1}
BUILD=${BUILD:-build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target tandor-stage-cost tandor_vst2 tandor-vst2-timing >/dev/null
TOOL="$BUILD/tools/stage_cost/tandor-stage-cost"
HOST="$BUILD/tools/vst2_timing/tandor-vst2-timing"
WORST_STATE=$("$TOOL" --worst-state)
STAGES=(GAIN PHASE WIDTH BASS_MONO BALANCE TRANSIENT GATE EQ LOWPASS HIGHPASS COMPRESSOR MAXIMIZER)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

vst2_total() {  # $1 case flag, $2 signal: instructions per frame over the warm-up and one round
  local state=() frames
  [ -z "$1" ] || state=(--state "$WORST_STATE")
  valgrind --tool=callgrind --callgrind-out-file="$OUT/cg2" --collect-atstart=no '--toggle-collect=*run_chain*' \
    "$HOST" --seconds "$SECS" --rounds 1 --signal "$2" "${state[@]}" --chain "$BUILD/vst2/tandor_vst2.so" >/dev/null 2>&1
  frames=$(( $(awk -v s="$SECS" 'BEGIN { printf "%d", s * 44100 / 128 }') * 128 * 2 ))
  callgrind_annotate "$OUT/cg2" 2>/dev/null | awk -v f="$frames" '/PROGRAM TOTALS/ { gsub(",", "", $1); printf "%.1f", $1 / f }'
}

row() {  # $1 case flag, $2 signal
  local f="$OUT/cg"
  valgrind --tool=callgrind --callgrind-out-file="$f" --collect-atstart=no \
    --toggle-collect=stage_cost_measured "$TOOL" $1 --seconds "$SECS" "$2" >"$OUT/log" 2>&1
  local frames
  frames=$(awk '/frames measured/ {print $(NF-2)}' "$OUT/log")
  callgrind_annotate --inclusive=yes --threshold=100 "$f" 2>/dev/null |
    awk -v frames="$frames" -v sig="$2" -v names="${STAGES[*]}" '
      BEGIN { n = split(names, st, " ") }
      { gsub(",", "", $1) }
      /:stage_cost_measured \[/ { total = $1 }
      { for (i = 1; i <= n; ++i) if (index($0, "::" st[i] "_process(engine")) cost[i] = $1 }
      /metering_after_stage\(/ { meter += $1 } /metering_publish_codes\(/ { meter += $1 }
      /engine_block_from_int16\(/ { conv += $1 } /engine_block_to_int16\(/ { conv += $1 }
      END {
        printf "%-8s", sig; sum = 0
        for (i = 1; i <= n; ++i) { printf " %6.1f", cost[i] / frames; sum += cost[i] }
        printf " %6.1f %6.1f %6.1f %7.1f", meter / frames, conv / frames, (total - sum - meter - conv) / frames, total / frames
      }'
  printf " %7s\n" "$(vst2_total "$1" "$2")"
}

for c in "" --worst; do
  echo "${c:-defaults}${c:+ (every stage on, BRICK filters, isolator, RMS compressor with clip)}: instructions per stereo frame"
  printf "%-8s" signal
  for s in gain phase width bassmo bal trans gate eq lowp highp comp max; do printf " %6s" "$s"; done
  printf " %6s %6s %6s %7s %7s\n" meters conv rest total vst2
  for s in $("$TOOL" --list | awk '{print $1}'); do row "$c" "$s"; done
  echo
done
