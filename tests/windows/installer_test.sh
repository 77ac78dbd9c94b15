#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own: a silent install
# puts the bundle, the presets, the uninstaller and its registry entries in
# place (64-bit views), the CLAP folder (module and skin) into Common
# Files\CLAP; the VST3 test host loads the module from the installed
# path, renders, and takes a state from an installed preset; a second install
# upgrades in place; a silent uninstall removes all of it and leaves a user's
# own preset.
#   installer_test.sh SETUP.EXE BUNDLE PRESET_DIR PROBE.EXE VERSION CLAP_FOLDER
set -u
setup=$(realpath "$1"); bundle=$(realpath "$2"); presets=$(realpath "$3"); probe=$(realpath "$4"); version="$5"; clap=$(realpath "$6")
T=$(mktemp -d)
export WINEPREFIX="$T/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$T"' EXIT
fails=0
passes=0
check() { if eval "$2"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
fatal() { echo "FAIL: $*"; exit 1; }

wineboot --init >/dev/null 2>&1
wineserver -w
C="$WINEPREFIX/drive_c"
[ -f "$WINEPREFIX/system.reg" ] || fatal "no Wine prefix"
vst3="$C/Program Files/Common Files/VST3/NOLK Tandor.vst3"
clap_dir="$C/Program Files/Common Files/CLAP/NOLK Tandor"
bank="$C/ProgramData/VST3 Presets/NOLK/NOLK Tandor"
uninstaller="$C/Program Files/NOLK/NOLK Tandor/Uninstall NOLK Tandor.exe"
# The folders an installer may touch, listed before, after installing and after removal.
listing() { (cd "$C" && find "Program Files" "Program Files (x86)" "ProgramData" 2>/dev/null | sort); }
# A registry key of the 64-bit view from the prefix's file, with its values.
reg_key() { wineserver -w; awk -v k="[$1]" 'index($0, k) == 1 { on = 1; next } /^\[/ { on = 0 } on' "$WINEPREFIX/system.reg"; }
uninstall_key='Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\NOLK Tandor'
listing > "$T/before.txt"

wine "$setup" /S; rc=$?
wineserver -w
check "silent install exits 0" '[ $rc -eq 0 ]'
check "bundle in the 64-bit Common Files VST3 folder, as built" 'diff -r "$bundle" "$vst3" > /dev/null'
check "CLAP folder in the 64-bit Common Files CLAP folder, as built" \
  'diff -r "$clap" "$clap_dir" > /dev/null && [ -s "$clap_dir/x86_64-win/NOLK Tandor.clap" ] &&
   [ -s "$clap_dir/Resources/skin/desktop.skin" ]'
check "nothing in the 32-bit Common Files" \
  '[ ! -e "$C/Program Files (x86)/Common Files/VST3/NOLK Tandor.vst3" ] && [ ! -e "$C/Program Files (x86)/Common Files/CLAP" ]'
check "factory presets in the shared VST3 preset folder" \
  '[ "$(ls "$bank" | wc -l)" -eq "$(ls "$presets" | wc -l)" ] && diff -r "$presets" "$bank" > /dev/null'
check "uninstaller in Program Files" '[ -s "$uninstaller" ]'
reg_key "$uninstall_key" > "$T/uninstall_key.txt"
sed 's/^/  registry: /' "$T/uninstall_key.txt"
check "Add/Remove Programs entry: name, version, publisher, icon, size, uninstall commands" \
  'grep -qx "\"DisplayName\"=\"NOLK Tandor\"" "$T/uninstall_key.txt" &&
   grep -qx "\"DisplayVersion\"=\"$version\"" "$T/uninstall_key.txt" &&
   grep -qx "\"Publisher\"=\"NOLK\"" "$T/uninstall_key.txt" &&
   grep -q "^\"DisplayIcon\"=\".*Uninstall NOLK Tandor.exe,0\"" "$T/uninstall_key.txt" &&
   grep -q "^\"EstimatedSize\"=dword:0000[0-9a-f]\{4\}" "$T/uninstall_key.txt" &&
   grep -q "^\"QuietUninstallString\"=.*/S\"$" "$T/uninstall_key.txt"'
check "no entry in the 32-bit registry view" '! grep -q "^\[Software..Wow6432Node.*NOLK" "$WINEPREFIX/system.reg"'

# The VST3 test host loads the module from where the installer put it.
module='C:\Program Files\Common Files\VST3\NOLK Tandor.vst3\Contents\x86_64-win\NOLK Tandor.vst3'
mkdir -p "$T/run"
wine "$probe" run "$module" "$T/run" > "$T/probe.txt" 2>&1; rc=$?
check "test host renders through the installed module" \
  '[ $rc -eq 0 ] && [ "$(stat -c %s "$T/run/output_44100.f32" 2>/dev/null || echo 0)" -gt 100000 ] && [ -s "$T/run/tab_0.png" ]'
# An installed preset's component state, taken by the installed module and
# written back unchanged.
python3 - "$bank/Drum Bus Glue.vstpreset" "$T/comp.bin" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
(at,) = struct.unpack_from("<q", b, 40)
(n,) = struct.unpack_from("<i", b, at + 4)
for i in range(n):
    cid, off, size = struct.unpack_from("<4sqq", b, at + 8 + 20 * i)
    if cid == b"Comp":
        open(sys.argv[2], "wb").write(b[off:off + size])
PY
wine "$probe" reload "$module" "$T/comp.bin" "$T/comp_again.bin" > /dev/null 2>&1
check "installed preset loads into the installed module" \
  '[ -s "$T/comp.bin" ] && grep -q "cp_on=1000000" "$T/comp.bin" && cmp -s "$T/comp.bin" "$T/comp_again.bin"'

# A user's own preset beside the factory ones, and a file an older version left.
printf 'mine' > "$bank/My Own.vstpreset"
printf 'old' > "$vst3/Contents/stale.txt"
printf 'old' > "$clap_dir/stale.txt"
listing > "$T/installed.txt"
wine "$setup" /S; rc=$?
wineserver -w
listing > "$T/upgraded.txt"
check "second install upgrades in place" \
  '[ $rc -eq 0 ] && ! grep -q stale.txt "$T/upgraded.txt" && diff <(grep -v stale.txt "$T/installed.txt") "$T/upgraded.txt" > /dev/null &&
   [ "$(grep -c "^\[Software..Microsoft..Windows..CurrentVersion..Uninstall..NOLK Tandor\]" "$WINEPREFIX/system.reg")" -eq 1 ]'
check "the user's preset survives the upgrade" '[ "$(cat "$bank/My Own.vstpreset")" = mine ]'

wine "$uninstaller" /S; rc=$?
wineserver -w
listing > "$T/after.txt"
check "silent uninstall exits 0" '[ $rc -eq 0 ]'
check "only the user's preset (and its folders) remain of what was added" \
  'diff "$T/before.txt" <(grep -v "VST3 Presets" "$T/after.txt") && grep -q "My Own.vstpreset" "$T/after.txt" &&
   [ "$(ls "$bank")" = "My Own.vstpreset" ]'
check "registry entries removed" \
  '[ -z "$(reg_key "$uninstall_key")" ] && ! grep -q "^\[Software..NOLK" "$WINEPREFIX/system.reg"'
echo "$passes checks passed, $fails failed"
[ "$fails" -eq 0 ]
