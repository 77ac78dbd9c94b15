#!/usr/bin/env bash
# `cmake --install` puts the whole bundle, module and skin, into the user's
# VST3 folder under DESTDIR.
# usage: check_install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build="$1"
root="$2/install_root"
rm -rf "$root"
DESTDIR="$root" HOME=/home/tester cmake --install "$build" >/dev/null
bundle="$root/home/tester/.vst3/NOLK Tandor.vst3/Contents"
status=0
for f in "x86_64-linux/NOLK Tandor.so" Resources/skin/desktop.skin Resources/skin/OFL.txt \
  Resources/skin/TitilliumWeb-Regular.ttf Resources/skin/TitilliumWeb-SemiBold.ttf Resources/skin/TitilliumWeb-Bold.ttf; do
  [ -s "$bundle/$f" ] || { echo "missing after install: $f"; status=1; }
done
# Every picture desktop.skin names is installed beside it.
for p in $(grep -o '\(src\|on\|off\)=[^[:space:]]*\.png' "$bundle/Resources/skin/desktop.skin" | cut -d= -f2 | sort -u); do
  [ -s "$bundle/Resources/skin/$p" ] || { echo "missing after install: $p"; status=1; }
done
rm -rf "$root"
exit $status
