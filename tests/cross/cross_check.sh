#!/usr/bin/env bash
# Compares the Windows module under Wine with the native Linux module:
# - the state chunk of the same settings has the same bytes, and a chunk
#   written by either module loads into the other and is written back
#   unchanged;
# - the 44.1 kHz output of the same signal is bit for bit the same (or
#   differs in at most MAX_OUT_SAMPLES samples by at most MAX_OUT_STEPS
#   16-bit steps, both 0 by default);
# - every tab's snapshot, drawn by the Windows module from a copy of its
#   bundle in a folder with a non-ASCII name, matches the native one: the
#   differing pixels and the largest channel difference are printed and may
#   not exceed MAX_PIXELS (default 0) and MAX_DELTA (default 0).
#   cross_check.sh NATIVE_PROBE NATIVE_BUNDLE WIN_PROBE WIN_BUNDLE WORK
set -euo pipefail
native_probe="$1"; native_bundle="$2"; win_probe="$3"; win_bundle="$4"; work="$5"
here="$(cd "$(dirname "$0")/../.." && pwd)"
wine_run="$here/tools/wine_run.sh"
max_pixels="${MAX_PIXELS:-0}"
max_delta="${MAX_DELTA:-0}"
max_out_samples="${MAX_OUT_SAMPLES:-0}"
max_out_steps="${MAX_OUT_STEPS:-0}"
fail() { echo "cross_check: $*" >&2; exit 1; }

native_module=$(ls "$native_bundle"/Contents/x86_64-linux/*.so)
rm -rf "$work"
mkdir -p "$work/native" "$work/win"
# The Windows bundle moves to a folder whose name the ANSI code page cannot hold.
moved="$work/Ünïcödé ✓ Plug-ins/$(basename "$win_bundle")"
mkdir -p "$(dirname "$moved")"
cp -r "$win_bundle" "$moved"
win_module="$moved/Contents/x86_64-win/$(basename "$win_bundle")"

"$native_probe" run "$native_module" "$work/native"
"$wine_run" "$win_probe" run "$win_module" "$work/win"

cmp "$work/native/chunk.bin" "$work/win/chunk.bin" || fail "the two modules write different chunks"
"$native_probe" reload "$native_module" "$work/win/chunk.bin" "$work/native/from_win.bin"
"$wine_run" "$win_probe" reload "$win_module" "$work/native/chunk.bin" "$work/win/from_native.bin"
cmp "$work/native/chunk.bin" "$work/native/from_win.bin" || fail "the Windows chunk does not come back unchanged on Linux"
cmp "$work/native/chunk.bin" "$work/win/from_native.bin" || fail "the Linux chunk does not come back unchanged on Windows"
echo "cross_check: chunk of $(stat -c %s "$work/native/chunk.bin") bytes the same both ways"

read -r samples steps total < <("$native_probe" compare-audio "$work/native/output.f32" "$work/win/output.f32")
echo "cross_check: 44.1 kHz output: $samples of $total samples differ, by at most $steps 16-bit steps"
[ "$samples" -le "$max_out_samples" ] && awk -v s="$steps" -v m="$max_out_steps" 'BEGIN { exit !(s <= m) }' ||
  fail "44.1 kHz output differs more than $max_out_samples samples or $max_out_steps steps"

native_tabs=$(ls "$work/native" | grep -c '^tab_.*\.png$')
win_tabs=$(ls "$work/win" | grep -c '^tab_.*\.png$')
[ "$native_tabs" = "$win_tabs" ] || fail "$native_tabs native tabs, $win_tabs Windows tabs"
status=0
for ((t = 0; t < native_tabs; t++)); do
  read -r pixels delta total < <("$native_probe" compare "$work/native/tab_$t.png" "$work/win/tab_$t.png")
  echo "cross_check: tab $t: $pixels of $total pixels differ, largest channel difference $delta"
  if [ "$pixels" -gt "$max_pixels" ] || [ "$delta" -gt "$max_delta" ]; then status=1; fi
done
[ "$status" = 0 ] || fail "snapshots differ more than $max_pixels pixels or $max_delta levels"
echo "cross_check: ok"
