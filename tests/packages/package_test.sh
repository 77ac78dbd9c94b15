#!/usr/bin/env bash
# The Debian packages: lintian, control fields and contents of all nine; the
# amd64 ones installed with dpkg (as root or through sudo), the three plug-ins
# found by Ardour on its default search paths (the LV2 one by lv2ls too), the
# CLAP one by Qtractor's scan of /usr/lib/clap, the tools run from /usr/bin, then
# removed with nothing left behind; the arm64 ones are not installed (they
# would replace the amd64 ones): their contents against the AArch64 build,
# their modules' ELF headers, needed libraries and exports (readelf), the
# device module loaded under qemu-aarch64 by the VST2 test host and the
# desktop VST3 module, as unpacked, by the arm64 cross probe (output and every
# editor tab drawn from the packaged skin).
#
#   package_test.sh RELEASE_BUILD AARCH64_BUILD
# Packages left installed by an interrupted run are purged first.
set -u
rel=$(realpath "$1")
a64=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
T=$(mktemp -d)
fails=0
passes=0
check() { if eval "$2"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
fatal() { echo "FAIL: $*"; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$rel/CMakeCache.txt")
[ -n "$version" ] || fatal "no project version in $rel/CMakeCache.txt"
amd64_packages=(nolk-tandor-tools nolk-tandor-vst3 nolk-tandor-clap nolk-tandor-lv2 nolk-tandor-vst2)
vst3="$rel/deb/nolk-tandor-vst3_${version}_amd64.deb"
lv2="$rel/deb/nolk-tandor-lv2_${version}_amd64.deb"
clap="$rel/deb/nolk-tandor-clap_${version}_amd64.deb"
vst2="$rel/deb/nolk-tandor-vst2_${version}_amd64.deb"
tools="$rel/deb/nolk-tandor-tools_${version}_amd64.deb"
vst2_arm64="$a64/deb/nolk-tandor-vst2_${version}_arm64.deb"
vst3_arm64="$a64/deb/nolk-tandor-vst3_${version}_arm64.deb"
clap_arm64="$a64/deb/nolk-tandor-clap_${version}_arm64.deb"
lv2_arm64="$a64/deb/nolk-tandor-lv2_${version}_arm64.deb"
arm64_debs=("$vst2_arm64" "$vst3_arm64" "$clap_arm64" "$lv2_arm64")

# dpkg ARGS..., waiting up to two minutes while another package manager holds
# dpkg's lock; its output goes to the dpkg log.
dpkg_wait() {
  local tries=0
  until $SUDO dpkg "$@" > "$T/dpkg.last" 2>&1; do
    cat "$T/dpkg.last" >> "$T/dpkg.log"
    grep -q "lock" "$T/dpkg.last" && [ $((tries += 1)) -le 60 ] || return 1
    sleep 2
  done
  cat "$T/dpkg.last" >> "$T/dpkg.log"
}

# Purges whatever dpkg still knows of them, whole or half installed.
remove_packages() {
  local known=() status
  for p in "${amd64_packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) || continue
    [ "$status" = not-installed ] || known+=("$p")
  done
  [ ${#known[@]} -eq 0 ] || dpkg_wait --purge "${known[@]}"
}
trap 'remove_packages; rm -rf "$T"' EXIT
remove_packages || fatal "cannot remove packages left by an earlier run"

for deb in "$vst3" "$clap" "$lv2" "$vst2" "$tools" "${arm64_debs[@]}"; do
  [ -s "$deb" ] || fatal "no package $deb"
done

# Paths a package installs (files and folders), one per line, without "./".
paths_of() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^\.\?$'; }
field() { dpkg-deb -f "$1" "$2"; }

# --- lintian and control fields ----------------------------------------------
lintian --fail-on error "$vst3" "$clap" "$lv2" "$vst2" "$tools" "${arm64_debs[@]}" > "$T/lintian.txt" 2>&1
lintian_rc=$?
check "lintian reports no errors" '[ $lintian_rc -eq 0 ]'
sed 's/^/  lintian: /' "$T/lintian.txt" | grep -v "running with root privileges"
for deb in "$vst3" "$clap" "$lv2" "$vst2" "$tools" "${arm64_debs[@]}"; do
  name=$(basename "$deb" .deb)
  arch=${name##*_}
  check "$name: package, version and architecture fields" \
    '[ "$(field "$deb" Package)_$(field "$deb" Version)_$(field "$deb" Architecture)" = "$name" ]'
  check "$name: owned by root, no file writable by others" \
    '! dpkg-deb -c "$deb" | awk '"'"'$2 != "root/root" || $1 ~ /^.......w/'"'"' | grep -q .'
  check "$name: copyright and changelog" \
    'paths_of "$deb" | grep -qx "/usr/share/doc/$(field "$deb" Package)/copyright" &&
     paths_of "$deb" | grep -qx "/usr/share/doc/$(field "$deb" Package)/changelog.gz"'
done
for deb in "$vst2" "$vst2_arm64"; do
  check "$(basename "$deb"): needs libc6 only" '[[ "$(field "$deb" Depends)" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]]'
done
for deb in "$lv2" "$lv2_arm64"; do
  check "$(basename "$deb"): depends on libc6 and libstdc++6" \
    '[[ "$(field "$deb" Depends)" == *"libc6 (>= "* && "$(field "$deb" Depends)" == *"libstdc++6"* ]]'
done
for deb in "$clap" "$clap_arm64" "$vst3" "$vst3_arm64"; do
  check "$(basename "$deb"): depends on libc6, libstdc++6 and the editor's libraries" \
    '[[ "$(field "$deb" Depends)" == *"libc6 (>= "* && "$(field "$deb" Depends)" == *"libstdc++6"* &&
       "$(field "$deb" Depends)" == *"libcairo2"* && "$(field "$deb" Depends)" == *"libx11-6"* ]]'
done
check "tools package depends on libsndfile1 and this VST3 package" \
  '[[ "$(field "$tools" Depends)" == *"libsndfile1 (>= "* &&
     "$(field "$tools" Depends)" == *"nolk-tandor-vst3 (= $version)"* ]]'

# --- contents -----------------------------------------------------------------
bundle="$rel/vst3/NOLK Tandor.vst3"
(cd "$bundle/.." && find "NOLK Tandor.vst3" | sed 's|^|/usr/lib/vst3/|' | sort) > "$T/bundle.txt"
paths_of "$vst3" | grep '^/usr/lib/vst3/' | sort > "$T/vst3.txt"
check "vst3 package holds the whole built bundle under /usr/lib/vst3" 'diff "$T/bundle.txt" "$T/vst3.txt"'
(cd "$rel/lv2/bundle" && find nolk-tandor.lv2 | sed 's|^|/usr/lib/lv2/|' | sort) > "$T/lv2_bundle.txt"
paths_of "$lv2" | grep '^/usr/lib/lv2/' | sort > "$T/lv2.txt"
check "lv2 package holds the whole built bundle under /usr/lib/lv2" 'diff "$T/lv2_bundle.txt" "$T/lv2.txt"'
clap_folder="$rel/clap/NOLK Tandor"
(cd "$clap_folder/.." && find "NOLK Tandor" | sed 's|^|/usr/lib/clap/|' | sort) > "$T/clap_folder.txt"
paths_of "$clap" | grep '^/usr/lib/clap/' | sort > "$T/clap.txt"
check "clap package holds the whole built folder (module and skin) under /usr/lib/clap" \
  'diff "$T/clap_folder.txt" "$T/clap.txt" && grep -qx "/usr/lib/clap/NOLK Tandor/x86_64-linux/NOLK Tandor.clap" "$T/clap.txt" &&
   grep -qx "/usr/lib/clap/NOLK Tandor/Resources/skin/desktop.skin" "$T/clap.txt"'
check "vst2 packages hold the module in /usr/lib/lxvst" \
  'paths_of "$vst2" | grep -qx /usr/lib/lxvst/tandor_vst2.so &&
   paths_of "$vst2_arm64" | grep -qx /usr/lib/lxvst/tandor_vst2.so'
presets="/usr/share/vst3/presets/NOLK/NOLK Tandor"
(cd "$rel/presets/linux" && ls *.vstpreset | sed "s|^|$presets/|" | sort) > "$T/bank.txt"
paths_of "$vst3" | grep '\.vstpreset$' | sort > "$T/packaged_bank.txt"
check "vst3 package holds the factory presets in the shared preset folder" \
  '[ -s "$T/bank.txt" ] && diff "$T/bank.txt" "$T/packaged_bank.txt"'
for f in /usr/bin/tandor-render /usr/bin/tandor-vst3-render \
         /usr/share/man/man1/tandor-render.1.gz /usr/share/man/man1/tandor-vst3-render.1.gz; do
  check "tools package holds $f" 'paths_of "$tools" | grep -qx "$f"'
done

# --- arm64: the desktop plug-ins ---------------------------------------------------
# The packages hold the AArch64 build's folders exactly, modules for AArch64
# that need the editor's arm64 libraries and export only their entry points.
contents_of_build() { (cd "$1/.." && find "$(basename "$1")" | sed "s|^|$2/|" | sort); }
contents_of_build "$a64/vst3/NOLK Tandor.vst3" /usr/lib/vst3 > "$T/a64_vst3_build.txt"
paths_of "$vst3_arm64" | grep '^/usr/lib/vst3/' | sort > "$T/a64_vst3.txt"
contents_of_build "$a64/clap/NOLK Tandor" /usr/lib/clap > "$T/a64_clap_build.txt"
paths_of "$clap_arm64" | grep '^/usr/lib/clap/' | sort > "$T/a64_clap.txt"
contents_of_build "$a64/lv2/bundle/nolk-tandor.lv2" /usr/lib/lv2 > "$T/a64_lv2_build.txt"
paths_of "$lv2_arm64" | grep '^/usr/lib/lv2/' | sort > "$T/a64_lv2.txt"
check "arm64 vst3 package holds the AArch64 bundle, skin and presets" \
  'diff "$T/a64_vst3_build.txt" "$T/a64_vst3.txt" &&
   grep -qx "/usr/lib/vst3/NOLK Tandor.vst3/Contents/aarch64-linux/NOLK Tandor.so" "$T/a64_vst3.txt" &&
   grep -qx "/usr/lib/vst3/NOLK Tandor.vst3/Contents/Resources/skin/desktop.skin" "$T/a64_vst3.txt" &&
   [ "$(paths_of "$vst3_arm64" | grep -c "\.vstpreset$")" -eq "$(wc -l < "$T/bank.txt")" ]'
check "arm64 clap package holds the AArch64 folder and skin" \
  'diff "$T/a64_clap_build.txt" "$T/a64_clap.txt" &&
   grep -qx "/usr/lib/clap/NOLK Tandor/aarch64-linux/NOLK Tandor.clap" "$T/a64_clap.txt" &&
   grep -qx "/usr/lib/clap/NOLK Tandor/Resources/skin/desktop.skin" "$T/a64_clap.txt"'
check "arm64 lv2 package holds the AArch64 bundle, UI, skin and the same Turtle as amd64" \
  'diff "$T/a64_lv2_build.txt" "$T/a64_lv2.txt" && diff "$T/lv2.txt" "$T/a64_lv2.txt" &&
   grep -qx "/usr/lib/lv2/nolk-tandor.lv2/ui/nolk-tandor-ui.so" "$T/a64_lv2.txt"'
mkdir -p "$T/arm64_desktop"
for deb in "$vst3_arm64" "$clap_arm64" "$lv2_arm64"; do dpkg-deb -x "$deb" "$T/arm64_desktop"; done
# module|exports (sorted, comma-separated) of each arm64 desktop module.
while IFS='|' read -r rel_path exports; do
  so="$T/arm64_desktop$rel_path"
  readelf -h "$so" > "$T/elf.txt" 2>&1
  readelf -d "$so" > "$T/dyn.txt" 2>&1
  readelf --dyn-syms -W "$so" | awk '$5 == "GLOBAL" && $7 != "UND" { print $8 }' | sed 's/@.*//' | sort -u |
    paste -sd, - > "$T/exports.txt"
  check "arm64 $(basename "$so"): AArch64 shared object, stripped, exports $exports" \
    'grep -q "Machine:.*AArch64" "$T/elf.txt" && grep -q "Type:.*DYN" "$T/elf.txt" &&
     ! readelf -S "$so" | grep -q "\.symtab" && [ "$(cat "$T/exports.txt")" = "$exports" ]'
  check "arm64 $(basename "$so"): needs libc, libstdc++, and cairo, FreeType and Xlib where it draws" \
    'grep -q "NEEDED.*libc\.so\.6" "$T/dyn.txt" && grep -q "NEEDED.*libstdc++\.so\.6" "$T/dyn.txt" &&
     { [[ "$so" == */nolk-tandor.so ]] ||
       { grep -q "NEEDED.*libcairo\.so\.2" "$T/dyn.txt" && grep -q "NEEDED.*libfreetype\.so\.6" "$T/dyn.txt" &&
         grep -q "NEEDED.*libX11\.so\.6" "$T/dyn.txt"; }; }'
done <<'MODULES'
/usr/lib/vst3/NOLK Tandor.vst3/Contents/aarch64-linux/NOLK Tandor.so|GetPluginFactory,ModuleEntry,ModuleExit,zvk_vst3_snapshot,zvk_vst3_snapshot_scaled
/usr/lib/clap/NOLK Tandor/aarch64-linux/NOLK Tandor.clap|clap_entry
/usr/lib/lv2/nolk-tandor.lv2/nolk-tandor.so|lv2_descriptor
/usr/lib/lv2/nolk-tandor.lv2/ui/nolk-tandor-ui.so|lv2ui_descriptor
MODULES
# The unpacked VST3 module under qemu-aarch64: processes and draws every tab
# from the skin it was packaged with.
qemu-aarch64 -L / "$a64/tests/cross/tandor_cross_probe" run \
  "$T/arm64_desktop/usr/lib/vst3/NOLK Tandor.vst3/Contents/aarch64-linux/NOLK Tandor.so" "$T/arm64_desktop" \
  > "$T/probe.txt" 2>&1
probe_rc=$?
sed 's/^/  qemu: /' "$T/probe.txt"
check "packaged arm64 VST3 module runs and draws its tabs under qemu" \
  '[ $probe_rc -eq 0 ] && [ "$(ls "$T/arm64_desktop" | grep -c "^tab_[0-9]*\.png$")" -ge 4 ]'

# --- arm64: the device module ------------------------------------------------------
dpkg-deb -c "$vst2_arm64" | sed 's/^/  arm64: /'
dpkg-deb -x "$vst2_arm64" "$T/arm64"
module="$T/arm64/usr/lib/lxvst/tandor_vst2.so"
file -b "$module" > "$T/file.txt"
check "arm64 module is an AArch64 shared object: $(cat "$T/file.txt")" \
  'grep -q "ELF 64-bit LSB shared object, ARM aarch64" "$T/file.txt" && grep -q stripped "$T/file.txt"'
host="$a64/tests/vst2/tandor_vst2_tests"
TANDOR_VST2_MODULE="$module" qemu-aarch64 -L / "$host" \
  --gtest_filter='vst2_entry.deliverable_*:vst2_audio.*' > "$T/qemu.txt" 2>&1
rc=$?
sed 's/^/  qemu: /' "$T/qemu.txt" | grep -E "deliverable from|PASSED|FAILED|OK \]"
check "packaged arm64 module passes the VST2 host's deliverable tests under qemu" \
  '[ $rc -eq 0 ] && grep -qF "deliverable from $module" "$T/qemu.txt" && grep -q "PASSED.* [1-9][0-9]* test" "$T/qemu.txt"'

# --- install the amd64 packages -------------------------------------------------
for deb in "$vst3" "$clap" "$lv2" "$vst2" "$tools"; do paths_of "$deb"; done | sort -u > "$T/paths.txt"
while IFS= read -r p; do [ -e "$p" ] && echo "$p"; done < "$T/paths.txt" > "$T/before.txt"
if ! dpkg_wait -i "$vst3" "$clap" "$lv2" "$vst2" "$tools"; then
  cat "$T/dpkg.log"
  fatal "dpkg -i"
fi
check "every packaged path is installed" \
  '! while IFS= read -r p; do [ -e "$p" ] || echo "missing $p"; done < "$T/paths.txt" | grep .'

# Ardour: a private home with nothing in it, no plug-in path variables. Its
# scanners index the installed files (as its plug-in manager would, file by
# file), then a headless session must list and load both plug-ins from the
# default search paths.
ardour_env=(env -i PATH=/usr/bin:/bin "HOME=$T/home")
mkdir -p "$T/home"
"${ardour_env[@]}" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f \
  "/usr/lib/vst3/NOLK Tandor.vst3" > "$T/scan3.txt" 2>&1
check "Ardour's VST3 scanner finds the installed bundle" 'grep -q "Found Plugin: NOLK Tandor" "$T/scan3.txt"'
"${ardour_env[@]}" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f \
  /usr/lib/lxvst/tandor_vst2.so > "$T/scan2.txt" 2>&1
check "Ardour's VST scanner finds the installed module" "grep -q \"Found Plugin: '[^']*' NOLK Tandor\" \"\$T/scan2.txt\""
"${ardour_env[@]}" TANDOR_SESSION_DIR="$T/session" timeout 240 ardour7-lua "$here/ardour_installed.lua" \
  > "$T/session.txt" 2>&1
grep -E "^(listed|loaded)|Error" "$T/session.txt" | sed 's/^/  ardour: /'
"${ardour_env[@]}" lv2ls > "$T/lv2ls.txt" 2>&1
check "lv2ls finds the installed LV2 plug-in" 'grep -qx "https://nolk.audio/plugins/tandor" "$T/lv2ls.txt"'
check "Ardour lists and loads the three plug-ins from the default search paths" \
  'grep -q "TANDOR INSTALLED PLUGINS PASSED" "$T/session.txt"'

# Qtractor's scan helper lists the installed CLAP module (the installed skin
# is the editor's: the GUI flag comes from the gui extension).
printf 'CLAP:/usr/lib/clap/NOLK Tandor/x86_64-linux/NOLK Tandor.clap\n' > "$T/clap_request"
"${ardour_env[@]}" sh -c 'exec /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan' < "$T/clap_request" \
  > "$T/clap_scan.txt" 2>&1
check "Qtractor's scan helper lists the installed CLAP module" \
  'grep -q "^CLAP|NOLK Tandor|2:2|1:0|[0-9]*:0|GUI," "$T/clap_scan.txt"'

# The tools from /usr/bin, the VST3 renderer through the installed bundle.
tool_env=(env -i PATH=/usr/bin:/bin "HOME=$T/home")
check "tandor-render is on the PATH in /usr/bin" '[ "$("${tool_env[@]}" sh -c "command -v tandor-render")" = /usr/bin/tandor-render ]'
(cd "$T" && "${tool_env[@]}" tandor-render --demo demo.wav --write-demo dry.wav --report > report.txt 2>&1)
check "tandor-render --demo renders and reports every row" \
  '[ -s "$T/demo.wav" ] && [ "$(grep -c "^[0-9]" "$T/report.txt")" -eq 86 ]'
(cd "$T" && "${tool_env[@]}" tandor-vst3-render dry.wav vst3.wav > vst3.txt 2>&1)
check "tandor-vst3-render renders through the installed bundle" \
  '[ -s "$T/vst3.wav" ] && grep -qF "/usr/lib/vst3/NOLK Tandor.vst3/" "$T/vst3.txt"'
(cd "$T" && "${tool_env[@]}" tandor-render --list-presets > bank_list.txt 2>&1)
check "tandor-render lists the installed bank" \
  '[ "$(grep -c "^  " "$T/bank_list.txt")" -eq "$(wc -l < "$T/bank.txt")" ] && grep -qF "$presets:" "$T/bank_list.txt" &&
   ! grep -q unusable "$T/bank_list.txt"'
(cd "$T" && "${tool_env[@]}" tandor-vst3-render --preset "Drum Bus Glue" dry.wav glue.wav > glue.txt 2>&1 &&
  "${tool_env[@]}" tandor-render --preset "$presets/Drum Bus Glue.vstpreset" --list > glue_rows.txt 2>&1)
check "an installed preset by name renders through the installed bundle and loads into the Engine" \
  '[ -s "$T/glue.wav" ] && ! cmp -s "$T/glue.wav" "$T/vst3.wav" && grep -qP "^79\tcp_on\t1\tOn$" "$T/glue_rows.txt"'
check "manual pages are found" \
  '[ "$("${tool_env[@]}" man -w tandor-render)" = /usr/share/man/man1/tandor-render.1.gz ] &&
   [ "$("${tool_env[@]}" man -w tandor-vst3-render)" = /usr/share/man/man1/tandor-vst3-render.1.gz ]'

# --- remove -----------------------------------------------------------------------
dpkg_wait -r "${amd64_packages[@]}"
check "dpkg -r removes all five packages" \
  '! for p in "${amd64_packages[@]}"; do dpkg-query -W -f="\${db:Status-Status}\n" "$p" 2>/dev/null; done | grep -v not-installed | grep .'
while IFS= read -r p; do [ -e "$p" ] && echo "$p"; done < "$T/paths.txt" > "$T/after.txt"
check "nothing the packages installed is left behind" 'diff "$T/before.txt" "$T/after.txt"'

echo "$passes checks passed, $fails failed"
[ "$fails" -eq 0 ]
