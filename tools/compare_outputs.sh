#!/usr/bin/env bash
# Records, or compares against a record, what the built tools and modules give
# for fixed input: tandor-render's 16-bit demo renders and state strings for a
# handful of settings, tandor-vst3-render's float output at 44.1 and 48 kHz, and
# tools/output_dump.cpp's view of both modules (state chunks, reported changes,
# value texts, output).
#
#   tools/compare_outputs.sh BUILD_DIR record DIR   # write the reference files
#   tools/compare_outputs.sh BUILD_DIR compare DIR  # fail on any difference
set -euo pipefail
B=$(cd "$1" && pwd)
MODE=$2
REF=$3
SRC=$(cd "$(dirname "$0")/.." && pwd)
if [ "$MODE" = record ]; then OUT=$REF; else OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT; fi
mkdir -p "$OUT"

R="$B/tools/tandor-render"
V="$B/tools/vst3_render/tandor-vst3-render"
BUNDLE="$B/vst3/NOLK Tandor.vst3"
VST2="$B/vst2/tandor_vst2.so"

settings=(
  ""
  "--set in_gain=0.9 --set ph_inv=1 --set width=0.3 --set bm_on=1"
  "--set eq_mode=0 --set eq_high=0.8 --set eq_low=0.2 --set lp_cut=0.6 --set lp_curve=5 --set hp_cut=0.3 --set hp_curve=2 --set hp_res=0.7"
  "--set gt_thr=0.5 --set gt_flip=1 --set ts_on=1 --set ts_att=0.9 --set ts_clip=1 --set ts_m6=1"
  "--set cp_on=1 --set cp_thr=0.4 --set cp_ratio=0.7 --set cp_rms=1 --set mx_thr=0.3 --set mx_out=0.8 --set mx_att=0"
  "--set balance=0.2 --set lp_crv=0.5 --set hp_crv=0.7 --set ts_pump=0.6 --set cp_clip=1 --set mx_on=0"
)
i=0
for s in "${settings[@]}"; do
  # shellcheck disable=SC2086
  "$R" --demo "$OUT/render$i.wav" $s --print-state --report | grep -vP "\t(dsp_load|dsp_peak|overloads)\t" > "$OUT/render$i.txt"
  i=$((i + 1))
done
"$R" --write-demo "$OUT/dry.wav" > /dev/null

# The dry demo resampled to 48 kHz by the module itself is not available, so the
# 48 kHz input is the 44.1 kHz one read as 48 kHz.
python3 - "$OUT/dry.wav" "$OUT/dry48.wav" <<'PY'
import sys, wave
r = wave.open(sys.argv[1], "rb"); w = wave.open(sys.argv[2], "wb")
w.setnchannels(r.getnchannels()); w.setsampwidth(r.getsampwidth()); w.setframerate(48000)
w.writeframes(r.readframes(r.getnframes())); w.close()
PY
vsets="--set in_gain=0.8 --set lp_curve=BRICK --set lp_cut=0.5 --set cp_on=on --set cp_thr=0.3 --set ts_on=on --set ts_att=0.8"
# shellcheck disable=SC2086
"$V" $vsets "$BUNDLE" "$OUT/dry.wav" "$OUT/vst3_44k.wav"
# shellcheck disable=SC2086
"$V" $vsets "$BUNDLE" "$OUT/dry48.wav" "$OUT/vst3_48k.wav"

DUMP="$OUT/output-dump"
g++ -std=c++17 -O1 -Wall -Wextra -Werror -I"$SRC" "$SRC/tools/output_dump.cpp" -o "$DUMP" -ldl
"$DUMP" "$(ls "$BUNDLE"/Contents/*-linux/*.so)" "$VST2" > "$OUT/modules.txt"
rm -f "$DUMP"
# Float WAV files carry a time stamp in their PEAK chunk: only the sample data counts.
wav_data() {
  python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read(); pos = 12
while pos + 8 <= len(b):
    tag, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
    if tag == b"data": sys.stdout.buffer.write(b[pos + 8:pos + 8 + size]); break
    pos += 8 + size + (size & 1)
PY
}
if [ "$MODE" = record ]; then
  echo "recorded $(ls "$OUT" | wc -l) files in $OUT"
  exit 0
fi
bad=0
for f in "$REF"/*; do
  n=$(basename "$f")
  case $n in
    *.wav) same() { cmp -s <(wav_data "$1") <(wav_data "$2"); } ;;
    *) same() { cmp -s "$1" "$2"; } ;;
  esac
  if same "$f" "$OUT/$n"; then echo "same: $n"; else echo "DIFFERS: $n"; bad=1; fi
done
[ $bad -eq 0 ] && echo "all outputs identical"
exit $bad
