#!/usr/bin/env bash
# Runs a Windows console program under Wine without a display and passes on
# its exit code. The Wine prefix is kept outside the clone (set-up costs a few
# seconds once); WINEPREFIX overrides it.
#   tools/wine_run.sh program.exe [args...]
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/nolk-tandor/wineprefix}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
