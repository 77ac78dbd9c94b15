#!/usr/bin/env bash
# Checks a Windows PE file: it imports only Windows system DLLs and, with
# --exports, exports exactly the given names; with --bundle the file is the
# module of that VST3 bundle (Contents/x86_64-win/<bundle name>), and its
# export directory carries the bundle's name.
#   check_pe.sh OBJDUMP FILE [--exports "NAME ..."]
#   check_pe.sh OBJDUMP --bundle BUNDLE --exports "NAME ..."
set -euo pipefail
objdump="$1"
shift
file=""
bundle=""
want_exports=""
check_exports=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bundle) bundle="$2"; file="$bundle/Contents/x86_64-win/$(basename "$bundle")"; shift 2 ;;
    --exports) want_exports="$2"; check_exports=1; shift 2 ;;
    *) file="$1"; shift ;;
  esac
done
fail() { echo "check_pe: $*" >&2; exit 1; }
[ -f "$file" ] || fail "no file $file"

dump=$("$objdump" -p "$file")
grep -q "^Magic.*PE32+" <<<"$dump" || fail "$file is not a PE32+ image"

imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | sort -fu)
[ -n "$imports" ] || fail "no import table"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | msvcrt.dll | msimg32.dll) ;;
    *) fail "imports $dll" ;;
  esac
done

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$dump" | sort)
if [ "$check_exports" = 1 ]; then
  want=$(printf '%s\n' $want_exports | sort)
  [ "$exports" = "$want" ] || fail "exports: $(echo $exports); expected: $(echo $want)"
fi
if [ -n "$bundle" ]; then
  grep -q "^[[:space:]]*DLL$" <<<"$dump" || fail "$file is not a DLL"
  name=$(sed -n 's/^Name[[:space:]]\+[0-9a-f]\+ //p' <<<"$dump")
  [ "$name" = "$(basename "$bundle")" ] || fail "export directory names '$name'"
fi
echo "check_pe: ok ($(basename "$file"): $(stat -c %s "$file") bytes; imports: $(echo $imports); exports: $(echo $exports))"
