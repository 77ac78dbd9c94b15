#!/usr/bin/env bash
# Compares the module of a cross build, run under Wine (Windows x64) or
# qemu-aarch64 (Linux AArch64), with the native Linux module:
# - the state chunk of the same settings has the same bytes, and a chunk
#   written by either module loads into the other and is written back
#   unchanged;
# - the 44.1 and 48 kHz output of the same signal is bit for bit the same (or
#   differs in at most MAX_OUT_SAMPLES samples by at most MAX_OUT_STEPS
#   16-bit steps, both 0 by default);
# - every tab's snapshot, drawn by the cross module from a copy of its bundle
#   in a folder with a non-ASCII name, matches the native one at scale 1 and
#   at each of SCALES (default none): the differing pixels and the largest
#   channel difference are printed and may not exceed MAX_PIXELS (default 0)
#   and MAX_DELTA (default 0).
#   cross_check.sh NATIVE_PROBE NATIVE_BUNDLE CROSS_PROBE CROSS_BUNDLE WORK
set -euo pipefail
native_probe="$1"; native_bundle="$2"; cross_probe="$3"; cross_bundle="$4"; work="$5"
here="$(cd "$(dirname "$0")/../.." && pwd)"
max_pixels="${MAX_PIXELS:-0}"
max_delta="${MAX_DELTA:-0}"
max_out_samples="${MAX_OUT_SAMPLES:-0}"
max_out_steps="${MAX_OUT_STEPS:-0}"
read -r -a scales <<< "${SCALES:-}"
fail() { echo "cross_check: $*" >&2; exit 1; }

native_module=$(ls "$native_bundle"/Contents/x86_64-linux/*.so)
rm -rf "$work"
mkdir -p "$work/native" "$work/cross"
# The bundle moves to a folder whose name Windows' ANSI code page cannot hold.
moved="$work/Ünïcödé ✓ Plug-ins/$(basename "$cross_bundle")"
mkdir -p "$(dirname "$moved")"
cp -r "$cross_bundle" "$moved"
if [ -d "$moved/Contents/x86_64-win" ]; then
  kind=Windows
  runner=("$here/tools/wine_run.sh")
  cross_module="$moved/Contents/x86_64-win/$(basename "$cross_bundle")"
elif [ -d "$moved/Contents/aarch64-linux" ]; then
  kind=AArch64
  runner=(qemu-aarch64 -L /)
  cross_module=$(ls "$moved"/Contents/aarch64-linux/*.so)
else
  fail "$cross_bundle holds no Windows or AArch64 module"
fi

"$native_probe" run "$native_module" "$work/native" "${scales[@]}"
"${runner[@]}" "$cross_probe" run "$cross_module" "$work/cross" "${scales[@]}"

cmp "$work/native/chunk.bin" "$work/cross/chunk.bin" || fail "the two modules write different chunks"
"$native_probe" reload "$native_module" "$work/cross/chunk.bin" "$work/native/from_cross.bin"
"${runner[@]}" "$cross_probe" reload "$cross_module" "$work/native/chunk.bin" "$work/cross/from_native.bin"
cmp "$work/native/chunk.bin" "$work/native/from_cross.bin" || fail "the $kind chunk does not come back unchanged natively"
cmp "$work/native/chunk.bin" "$work/cross/from_native.bin" || fail "the native chunk does not come back unchanged on $kind"
echo "cross_check: chunk of $(stat -c %s "$work/native/chunk.bin") bytes the same both ways"

for out in "$work"/native/output_*.f32; do
  rate=$(basename "$out" .f32)
  rate=${rate#output_}
  read -r samples steps total < <("$native_probe" compare-audio "$out" "$work/cross/output_$rate.f32")
  echo "cross_check: $rate Hz output: $samples of $total samples differ, by at most $steps 16-bit steps"
  [ "$samples" -le "$max_out_samples" ] && awk -v s="$steps" -v m="$max_out_steps" 'BEGIN { exit !(s <= m) }' ||
    fail "$rate Hz output differs more than $max_out_samples samples or $max_out_steps steps"
done

native_tabs=$(ls "$work/native" | grep -c '^tab_[0-9]*\.png$')
cross_tabs=$(ls "$work/cross" | grep -c '^tab_[0-9]*\.png$')
[ "$native_tabs" = "$cross_tabs" ] || fail "$native_tabs native tabs, $cross_tabs $kind tabs"
status=0
for ((t = 0; t < native_tabs; t++)); do
  for suffix in "" "${scales[@]/#/_x}"; do
    picture="tab_$t$suffix.png"
    read -r pixels delta total < <("$native_probe" compare "$work/native/$picture" "$work/cross/$picture")
    echo "cross_check: $picture: $pixels of $total pixels differ, largest channel difference $delta"
    if [ "$pixels" -gt "$max_pixels" ] || [ "$delta" -gt "$max_delta" ]; then status=1; fi
  done
done
[ "$status" = 0 ] || fail "snapshots differ more than $max_pixels pixels or $max_delta levels"
echo "cross_check: ok"
