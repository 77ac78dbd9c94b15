#!/usr/bin/env bash
# Checks the built VST2 module file: it exports VSTPluginMain and nothing else,
# references zvk_engine_changed weakly, and needs only libc, libm and pthreads
# (sanitizer runtimes allowed with --sanitize).
set -euo pipefail
module="$1"
allow_sanitizer="${2:-}"
fail() { echo "check_module: $*" >&2; exit 1; }

exports=$(readelf --dyn-syms -W "$module" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $4 != "SECTION" {print $8}' | sed 's/@.*//' | sort -u)
[ "$exports" = "VSTPluginMain" ] || fail "exported symbols: $(echo $exports)"

readelf --dyn-syms -W "$module" | awk '$5 == "WEAK" && $7 == "UND" {print $8}' | grep -qx zvk_engine_changed \
  || fail "no weak reference to zvk_engine_changed"

needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*|libpthread.so.*|ld-linux*) ;;
    libasan.so.*|libubsan.so.*|libtsan.so.*|libstdc++.so.*|libgcc_s.so.*)
      [ "$allow_sanitizer" = "--sanitize" ] || fail "needs $lib" ;;
    *) fail "needs $lib" ;;
  esac
done
echo "check_module: ok ($(stat -c %s "$module") bytes; needs: $(echo $needed))"
