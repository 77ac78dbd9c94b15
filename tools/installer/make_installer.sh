#!/usr/bin/env bash
# Builds the Windows installer and the zip of the plug-ins:
#   make_installer.sh VERSION BUNDLE PRESET_DIR OUT_DIR CLAP_FOLDER
# writes OUT_DIR/NOLK-Tandor-VERSION-win64-setup.exe (NSIS) and
# OUT_DIR/NOLK-Tandor-VERSION-win64.zip (the VST3 bundle, the CLAP folder and
# the presets, for those who copy by hand).
set -euo pipefail
version="$1" bundle="$(realpath "$2")" presets="$(realpath "$3")" out="$(realpath -m "$4")" clap="$(realpath "$5")"
here="$(cd "$(dirname "$0")" && pwd)"
die() { echo "make_installer: $*" >&2; exit 1; }
[ -d "$bundle" ] || die "no bundle at $bundle"
ls "$clap"/*/*.clap >/dev/null 2>&1 || die "no CLAP module in $clap"
ls "$presets"/*.vstpreset >/dev/null 2>&1 || die "no presets in $presets"
command -v makensis >/dev/null || die "makensis not found (Debian package nsis)"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The presets by name: installed one by one and removed one by one, so that
# a user's own presets in the same folder stay.
{
  echo '!macro TANDOR_INSTALL_PRESETS'
  for f in "$presets"/*.vstpreset; do echo "  File \"$f\""; done
  echo '!macroend'
  echo '!macro TANDOR_UNINSTALL_PRESETS'
  for f in "$presets"/*.vstpreset; do echo "  Delete \"\${PRESET_FOLDER}\\$(basename "$f")\""; done
  echo '!macroend'
} > "$work/presets.nsh"

setup="$out/NOLK-Tandor-$version-win64-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DBUNDLE="$bundle" -DCLAP_FOLDER="$clap" -DOUT_FILE="$setup" \
  -X"!include \"$work/presets.nsh\"" "$here/tandor.nsi"

zip="$out/NOLK-Tandor-$version-win64.zip"
mkdir -p "$work/zip/NOLK Tandor $version/Presets" "$work/zip/NOLK Tandor $version/CLAP"
cp -r "$bundle" "$work/zip/NOLK Tandor $version/"
cp -r "$clap" "$work/zip/NOLK Tandor $version/CLAP/"
cp "$presets"/*.vstpreset "$work/zip/NOLK Tandor $version/Presets/"
rm -f "$zip"
(cd "$work/zip" && cmake -E tar cf "$zip" --format=zip "NOLK Tandor $version")
echo "make_installer: $setup ($(stat -c %s "$setup") bytes), $zip ($(stat -c %s "$zip") bytes)"
