#!/usr/bin/env bash
# Builds static libpng, FreeType, pixman and cairo for x86_64-w64-mingw32 from
# the original tarballs of Debian's own source packages (zlib comes from
# Debian's libz-mingw-w64-dev). The result is a prefix cached outside the
# clone, keyed by the library versions, the toolchain and this script, so a
# repeat run only checks that the prefix is complete.
#
#   bash tools/build_mingw_deps.sh                 build (or reuse) the prefix
#   bash tools/build_mingw_deps.sh --print-prefix  print the prefix path only
#
# Sources are fetched with a private APT configuration (deb-src lists, state
# and cache of its own); the system's APT configuration is not touched.
# Configure and make output goes to a log whose tail is shown on failure.
set -euo pipefail

HOST=x86_64-w64-mingw32
MINGW_ROOT=/usr/$HOST
# Debian source package, upstream version (the orig tarball's), short name.
LIBS=(
  "libpng1.6 1.6.39 libpng"
  "freetype 2.12.1+dfsg freetype"
  "pixman 0.42.2 pixman"
  "cairo 1.16.0 cairo"
)
TOOLCHAIN_PACKAGES=(gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev)

CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/nolk-tandor"
SCRIPT="${BASH_SOURCE[0]}"

cache_key() {
  {
    sha256sum <"$SCRIPT"
    printf '%s\n' "${LIBS[@]}"
    dpkg-query -W "${TOOLCHAIN_PACKAGES[@]}" 2>/dev/null || echo "toolchain missing"
  } | sha256sum | cut -c1-16
}
PREFIX="$CACHE_ROOT/mingw-deps-$(cache_key)"

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$PREFIX"
  exit 0
fi

say() { echo "mingw-deps: $*"; }
START=$SECONDS
mkdir -p "$CACHE_ROOT"
# One build at a time per cache; a second caller waits and then reuses it.
exec 9>"$CACHE_ROOT/mingw-deps.lock"
flock 9

if [ -f "$PREFIX/.complete" ]; then
  say "cached: $PREFIX"
  exit 0
fi

for tool in $HOST-gcc-posix $HOST-g++-posix $HOST-ar $HOST-ranlib pkg-config make apt-get; do
  command -v "$tool" >/dev/null || { say "missing $tool (run tools/setup.sh)"; exit 1; }
done
[ -f "$MINGW_ROOT/lib/libz.a" ] || { say "missing $MINGW_ROOT/lib/libz.a (libz-mingw-w64-dev)"; exit 1; }

LOG="$PREFIX.log"
WORK=$(mktemp -d "$CACHE_ROOT/work.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
: >"$LOG"
STEP=""
fail() {
  say "FAILED: $STEP (log: $LOG)"
  tail -n 40 "$LOG" | sed 's/^/  | /'
  exit 1
}
run() { "$@" >>"$LOG" 2>&1 || fail; }

# --- sources ---------------------------------------------------------------
SOURCES="$CACHE_ROOT/sources"
mkdir -p "$SOURCES"
orig_tarball() {  # package upstream-version
  local f
  for f in "$SOURCES/$1_$2.orig.tar."{xz,gz,bz2}; do
    [ -f "$f" ] && { echo "$f"; return 0; }
  done
  return 1
}
need_fetch=()
for entry in "${LIBS[@]}"; do
  read -r pkg ver _ <<<"$entry"
  orig_tarball "$pkg" "$ver" >/dev/null || need_fetch+=("$pkg")
done
if [ "${#need_fetch[@]}" -gt 0 ]; then
  STEP="fetching Debian sources: ${need_fetch[*]}"
  say "$STEP"
  APT_DIR="$WORK/apt"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/archives/partial" "$APT_DIR/sources.list.d" \
    "$APT_DIR/preferences.d" "$APT_DIR/download"
  : >"$APT_DIR/status"
  cat >"$APT_DIR/sources.list.d/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  cat >"$APT_DIR/apt.conf" <<EOF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$APT_DIR/sources.list.d";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$APT_DIR/preferences.d";
Dir::State "$APT_DIR";
Dir::State::Lists "$APT_DIR/lists";
Dir::State::status "$APT_DIR/status";
Dir::Cache "$APT_DIR";
Dir::Cache::Archives "$APT_DIR/archives";
Debug::NoLocking "true";
APT::Sandbox::User "root";
EOF
  export APT_CONFIG="$APT_DIR/apt.conf"
  run apt-get update
  # Some mirrors lack a package's Debian diff; only the orig tarball is used,
  # so a partial download is judged by the tarballs below.
  (cd "$APT_DIR/download" && apt-get source --download-only "${need_fetch[@]}") >>"$LOG" 2>&1 || true
  unset APT_CONFIG
  for entry in "${LIBS[@]}"; do
    read -r pkg ver _ <<<"$entry"
    orig_tarball "$pkg" "$ver" >/dev/null && continue
    found=""
    for f in "$APT_DIR/download/${pkg}_${ver}.orig.tar."{xz,gz,bz2}; do
      [ -f "$f" ] && found="$f"
    done
    if [ -z "$found" ]; then
      STEP="no ${pkg}_${ver}.orig.tar.* from Debian (has the version moved?)"
      fail
    fi
    mv "$found" "$SOURCES/"
  done
fi

# --- build -----------------------------------------------------------------
rm -rf "$PREFIX"
mkdir -p "$PREFIX"
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
export PKG_CONFIG=pkg-config PKG_CONFIG_PATH=""
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$MINGW_ROOT/lib/pkgconfig"
export CPPFLAGS="-I$PREFIX/include" CFLAGS="-O2" LDFLAGS="-L$PREFIX/lib"
JOBS=$(nproc)
COMMON=(--host=$HOST --build="$(gcc -dumpmachine)" --prefix="$PREFIX" --disable-shared --enable-static)

cairo_off=(xlib xlib-xrender xcb xlib-xcb xcb-shm qt quartz quartz-font quartz-image os2 beos
  drm gallium gl glesv2 glesv3 cogl directfb vg egl glx wgl script fc ps pdf svg
  test-surfaces tee xml pthread gobject trace interpreter symbol-lookup valgrind gtk-doc)
configure_args() {  # short name
  case "$1" in
    libpng) echo "" ;;
    freetype) echo "--with-zlib=yes --with-png=yes --with-bzip2=no --with-harfbuzz=no --with-brotli=no" ;;
    pixman) echo "--disable-gtk --disable-libpng --disable-openmp" ;;
    cairo)
      local args="--enable-win32=yes --enable-win32-font=yes --enable-png=yes --enable-ft=yes"
      for f in "${cairo_off[@]}"; do args+=" --disable-$f"; done
      echo "$args"
      ;;
  esac
}

for entry in "${LIBS[@]}"; do
  read -r pkg ver name <<<"$entry"
  STEP="$name ${ver%+dfsg}"
  say "$STEP"
  mkdir -p "$WORK/$name"
  run tar -C "$WORK/$name" -xf "$(orig_tarball "$pkg" "$ver")"
  src=$(echo "$WORK/$name"/*/)
  # shellcheck disable=SC2046
  (cd "$src" && ./configure "${COMMON[@]}" $(configure_args "$name")) >>"$LOG" 2>&1 || fail
  # Only the libraries: tests, demos and documentation are not needed.
  case "$name" in
    cairo) lib_dir="$src/src" ;;
    pixman) lib_dir="$src/pixman" ;;
    *) lib_dir="$src" ;;
  esac
  run make -C "$lib_dir" -j"$JOBS"
  run make -C "$lib_dir" install
  [ "$name" != pixman ] || run make -C "$src" install-pkgconfigDATA
done

rm -rf "$PREFIX/bin" "$PREFIX/share"
touch "$PREFIX/.complete"
say "built in $((SECONDS - START)) s: $PREFIX"
