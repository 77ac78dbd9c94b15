#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need (Debian 12, as root or with sudo).
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libbenchmark-dev
  libsndfile1-dev locales
  libcairo2-dev libfreetype-dev libx11-dev libxtst-dev libxdamage-dev
  g++-aarch64-linux-gnu qemu-user
  ardour xvfb
  g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev wine wine64 fonts-dejavu-core
  clang libclang-rt-14-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A comma-decimal locale for the locale tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen || true
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null 2>&1 || true
fi
# Faces of the shipped editor skin: one pinned npm package (tools/fonts),
# copied into the bundle by the build.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
FONTS_DIR="$(dirname "$0")/fonts"
pinned=$(sed -n 's/.*"@expo-google-fonts\/titillium-web": "\(.*\)".*/\1/p' "$FONTS_DIR/package.json")
installed=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' \
  "$FONTS_DIR/node_modules/@expo-google-fonts/titillium-web/package.json" 2>/dev/null || true)
if [ "$pinned" != "$installed" ]; then
  npm ci --prefix "$FONTS_DIR" --no-audit --no-fund --loglevel=error
fi
