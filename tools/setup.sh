#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need (Debian 12, as root
# or with sudo). Prints one line per step; the package manager's output goes to
# build/setup.log, whose last lines are printed when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libbenchmark-dev
  libsndfile1-dev locales
  libcairo2-dev libfreetype-dev libx11-dev libxtst-dev libxdamage-dev libpng-dev zlib1g-dev
  g++-aarch64-linux-gnu qemu-user
  ardour xvfb
  g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev wine wine64 fonts-dejavu-core nsis
  clang libclang-rt-14-dev
  dpkg-dev lintian help2man file man-db
  lv2-dev liblilv-dev lilv-utils lv2file sordi jalv jackd2 lsp-plugins-lv2
  audacity qtractor openbox xdotool imagemagick x11-utils gdb valgrind
)
LOG=build/setup.log
mkdir -p "$(dirname "$LOG")"
: > "$LOG"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# step TEXT COMMAND...: runs COMMAND with its output in the log.
step() {
  local text="$1"
  shift
  printf 'setup: %s ... ' "$text"
  if "$@" >> "$LOG" 2>&1; then
    echo ok
  else
    echo "failed (exit $?)"
    echo "setup: last lines of $LOG:"
    tail -n 30 "$LOG" | sed 's/^/  /'
    exit 1
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  step "updating the package lists" $SUDO apt-get update
  step "installing ${missing[*]}" $SUDO env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "setup: all ${#PACKAGES[@]} packages installed"
fi

# The AArch64 cross build's editor, LV2 headers and lilv (the LV2 tests): arm64 packages
# beside the amd64 ones (multiarch); their libraries, loader, libc and
# libstdc++ also serve the arm64 test binaries under qemu-aarch64 (-L /).
ARM64_PACKAGES=(
  libc6:arm64 libstdc++6:arm64 libcairo2-dev:arm64 libfreetype-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64
  libx11-dev:arm64 libxtst-dev:arm64 libxdamage-dev:arm64 lv2-dev:arm64 liblilv-dev:arm64
)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  step "adding the arm64 architecture" $SUDO dpkg --add-architecture arm64
fi
missing=()
for p in "${ARM64_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  step "updating the package lists (arm64)" $SUDO apt-get update
  step "installing ${missing[*]}" $SUDO env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "setup: all ${#ARM64_PACKAGES[@]} arm64 packages installed"
fi

# A comma-decimal locale for the locale tests.
add_locale() {
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen || true
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen
  $SUDO locale-gen
}
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  step "generating the de_DE.UTF-8 locale" add_locale
fi
# Faces of the shipped editor skin: one pinned npm package (tools/fonts),
# copied into the bundle by the build.
if ! command -v npm >/dev/null 2>&1; then
  step "updating the package lists" $SUDO apt-get update
  step "installing npm" $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends npm
fi
FONTS_DIR="$(dirname "$0")/fonts"
pinned=$(sed -n 's/.*"@expo-google-fonts\/titillium-web": "\(.*\)".*/\1/p' "$FONTS_DIR/package.json")
installed=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' \
  "$FONTS_DIR/node_modules/@expo-google-fonts/titillium-web/package.json" 2>/dev/null || true)
if [ "$pinned" != "$installed" ]; then
  step "installing the skin faces ($pinned) with npm" npm ci --prefix "$FONTS_DIR" --no-audit --no-fund --loglevel=error
else
  echo "setup: skin faces $pinned installed"
fi
