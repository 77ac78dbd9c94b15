#!/usr/bin/env bash
# Builds one Debian binary package from built files, the way debhelper would:
# files staged under debian/<package>, ELF files stripped, owners root:root and
# permissions normalised, Depends computed by dpkg-shlibdeps from the ELF files,
# copyright and changelog in /usr/share/doc/<package>, md5sums, dpkg-deb.
#
#   make_deb.sh --out DIR --package NAME --arch ARCH --version VERSION
#               --maintainer "NAME <MAIL>" --description FILE --about FILE
#               --copyright FILE
#               [--copy SRC DEST]... [--man PAGE]... [--depends TEXT]
#               [--strip TOOL] [--libdir DIR]
#
# --description holds the synopsis line and the package's own paragraph, --about
# the paragraph every package shares (both in control-file form).
# --copy puts the file or folder SRC (recursively) into the package folder DEST.
# --man gzips a manual page into /usr/share/man/man<section>.
# --depends adds to the computed dependencies; --libdir lets dpkg-shlibdeps find
# the libraries of a cross-built ARCH.
# Fonts in the package need a SIL Open Font License text beside them; it goes
# into the copyright file.
set -euo pipefail
die() { echo "make_deb: $*" >&2; exit 1; }

out="" package="" arch="" version="" maintainer="" description="" about="" copyright=""
depends="" strip_tool="strip" libdir=""
copies=() mans=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --package) package="$2"; shift 2 ;;
    --arch) arch="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --maintainer) maintainer="$2"; shift 2 ;;
    --description) description="$2"; shift 2 ;;
    --about) about="$2"; shift 2 ;;
    --copyright) copyright="$2"; shift 2 ;;
    --copy) [ $# -ge 3 ] || die "--copy needs SRC DEST"; copies+=("$2" "$3"); shift 3 ;;
    --man) mans+=("$2"); shift 2 ;;
    --depends) depends="$2"; shift 2 ;;
    --strip) strip_tool="$2"; shift 2 ;;
    --libdir) libdir="$2"; shift 2 ;;
    *) die "unknown argument '$1'" ;;
  esac
done
for v in out package arch version maintainer description about copyright; do
  [ -n "${!v}" ] || die "--$v missing"
done
for f in "$description" "$about" "$copyright"; do [ -f "$f" ] || die "no file $f"; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/debian/$package"
mkdir -p "$root/DEBIAN"

for ((i = 0; i < ${#copies[@]}; i += 2)); do
  src="${copies[i]}" dest="${copies[i + 1]}"
  [ -e "$src" ] || die "nothing to package at $src"
  mkdir -p "$root$dest"
  cp -R --no-preserve=ownership "$src" "$root$dest/"
done
for page in "${mans[@]}"; do
  section="${page##*.}"
  mkdir -p "$root/usr/share/man/man$section"
  gzip -9n < "$page" > "$root/usr/share/man/man$section/$(basename "$page").gz"
done

# Folders 0755; programs in bin folders 0755, every other file 0644.
find "$root" -path "$root/DEBIAN" -prune -o -type d -exec chmod 0755 {} +
find "$root" -path "$root/DEBIAN" -prune -o -type f -exec chmod 0644 {} +
find "$root" -path "$root/DEBIAN" -prune -o -type f -path '*/bin/*' -exec chmod 0755 {} +

elves=()
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] && elves+=("$f")
done < <(find "$root" -path "$root/DEBIAN" -prune -o -type f -print0)
for f in "${elves[@]}"; do
  "$strip_tool" --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
done

doc="$root/usr/share/doc/$package"
mkdir -p "$doc"
cp "$copyright" "$doc/copyright"
# Fonts carry their licence text, which the copyright file quotes.
declare -A font_files=()
while IFS= read -r -d '' f; do
  f="${f#./}"
  font_files["${f%/*}"]+="${font_files["${f%/*}"]:+ }${f// /?}"
done < <(cd "$root" && find . -type f \( -name '*.ttf' -o -name '*.otf' \) -print0 | sort -z)
for dir in "${!font_files[@]}"; do
  licence=$(grep -lis "SIL OPEN FONT LICENSE" "$root/$dir"/* | head -n 1) || true
  [ -n "$licence" ] || die "fonts in $dir without an SIL Open Font License text beside them"
  {
    echo
    echo "Files: ${font_files[$dir]}"
    holders=$(grep -i -m 1 '^ *copyright' "$licence" | sed 's/^ *[Cc]opyright *//') || true
    echo "Copyright: ${holders:-the font authors named in the licence text below}"
    echo "License: OFL-1.1"
    sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "$licence"
  } >> "$doc/copyright"
done
changelog_date=$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}")
printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "nolk-tandor" "$version" "$version" "$maintainer" "$changelog_date" | gzip -9n > "$doc/changelog.gz"
chmod 0644 "$doc"/*

# Dependencies of the ELF files, as dpkg-shlibdeps computes them from the
# libraries' symbols or shlibs files.
if [ ${#elves[@]} -gt 0 ]; then
  printf 'Source: nolk-tandor\n\nPackage: %s\nArchitecture: %s\n' "$package" "$arch" > "$work/debian/control"
  shlib_args=(-O -e"${elves[0]}")
  for f in "${elves[@]:1}"; do shlib_args+=(-e"$f"); done
  [ -z "$libdir" ] || shlib_args+=(-l"$libdir")
  shlibs=$(cd "$work" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps "${shlib_args[@]}" 2>"$work/shlibdeps.log") \
    || { cat "$work/shlibdeps.log" >&2; die "dpkg-shlibdeps failed"; }
  shlibs="${shlibs#shlibs:Depends=}"
  # A cross toolchain's libraries name the target's packages with their
  # architecture; inside a package of that architecture the plain name is meant.
  shlibs=$(printf '%s' "$shlibs" | sed "s/:$arch\b//g")
  depends="${shlibs}${depends:+, $depends}"
fi

{
  echo "Package: $package"
  echo "Source: nolk-tandor"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
  [ -z "$depends" ] || echo "Depends: $depends"
  echo "Section: sound"
  echo "Priority: optional"
  echo "Description: $(head -n 1 "$description")"
  cat "$about"
  echo " ."
  tail -n +2 "$description"
} > "$root/DEBIAN/control"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -print0 | sort -z | xargs -0 md5sum | sed 's|  \./|  |') \
  > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
deb="$out/${package}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "make_deb: $deb ($(stat -c %s "$deb") bytes; Depends: ${depends:-none})"
