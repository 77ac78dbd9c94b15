#!/usr/bin/env bash
# The bundle's Turtle against the LV2 specifications installed in /usr/lib/lv2
# (every bundle there that defines an ontology): sord_validate finds no error.
# The bundle's files: manifest.ttl, the plug-in's Turtle and the presets.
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
