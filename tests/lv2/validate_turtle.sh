#!/usr/bin/env bash
# The bundle's Turtle against the LV2 specifications installed in /usr/lib/lv2
# (every bundle there that defines an ontology): sord_validate finds no error
# in the bundle's files (manifest.ttl, the plug-in's Turtle and the presets);
# then lv2info reads the ports as hosts will.
set -euo pipefail
shopt -s nullglob
bundle="$1"
specs=()
for d in /usr/lib/lv2/*.lv2; do
  if grep -qs 'owl:Ontology' "$d"/*.ttl; then
    for f in "$d"/*.ttl; do specs+=("$f"); done
  fi
done
[ "${#specs[@]}" -gt 0 ] || { echo "no LV2 specifications in /usr/lib/lv2"; exit 1; }
out=$(sord_validate "${specs[@]}" "$bundle"/*.ttl "$bundle"/presets/*.ttl 2>&1) || true
echo "$out" | tail -n 20
echo "$out" | grep -q '^Found 0 errors' || { echo "sord_validate reports errors"; exit 1; }

# lv2info (lilv's own reader) on the bundle alone: the ranges, defaults and
# properties hosts' generic controls take.
command -v lv2info > /dev/null || { echo "lv2info missing: its checks skipped"; exit 0; }
info=$(LV2_PATH="$(cd "$bundle/.." && pwd)" lv2info https://nolk.audio/plugins/tandor)
port() {  # the lines of one port's block, by symbol
  echo "$info" | awk -v s="$1" '/^\tPort [0-9]+:/ { if (hit) exit; block = "" } { block = block $0 "\n" }
    $1 == "Symbol:" && $2 == s { hit = 1 } END { if (hit) printf "%s", block }'
}
expect() {  # symbol, pattern (the block read whole first: grep -q leaving a pipe early fails it under pipefail)
  local block
  block=$(port "$1")
  grep -Eq -e "$2" <<< "$block" || { echo "lv2info: $1 lacks /$2/"; echo "$block"; exit 1; }
}
expect in_gain 'Minimum: +-100\.0+$'
expect in_gain 'Maximum: +24\.0+$'
expect in_gain 'Default: +0\.0+$'
expect in_gain '-100\.0 = "-inf"'
expect bm_freq 'Minimum: +40\.0+$'
expect bm_freq 'Maximum: +400\.0+$'
expect bm_freq 'Default: +100\.47'
expect bm_freq 'port-props#logarithmic'
expect gt_thr '-80\.0 = "Off"'
expect cp_ratio 'Maximum: +20\.0+$'
expect lp_crv '5\.0 = "BRICK"'
echo "lv2info: ranges, defaults and scale points as written"
