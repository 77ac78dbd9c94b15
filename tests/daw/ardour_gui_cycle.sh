#!/bin/bash
# Ardour 7's GUI (Debian's package) with a plug-in on a track, driven with
# xdotool on an Xvfb server of its own (openbox as window manager) and a JACK
# dummy server of its own (48000 Hz, 256 frames), in a private home seeded so
# that no first-run, audio-setup, news or plug-in scan dialog appears. Ardour
# runs at a GUI scale of 150 % with glibc's malloc checking.
#
# The cycle: insert the plug-in through the Plugin Selector (Ardour opens its
# editor or, without one, its generic controls), delete it in the mixer strip
# while that window is open, N rounds; insert it once more, save, quit. Passes
# when Ardour exits with status 0 and its output shows no heap or X error.
#
# Usage: ardour_gui_cycle.sh --format vst3|lv2|vst2|lsp [options]
#   --rounds N       insert/delete rounds (5)
#   --work DIR       scratch folder (emptied first; default a new one in /tmp)
#   --vst3 BUNDLE    "NOLK Tandor.vst3" (format vst3)
#   --lv2 BUNDLE     nolk-tandor.lv2 (format lv2)
#   --vst2 MODULE    tandor_vst2.so (format vst2, Ardour's generic controls)
#   --valgrind       run Ardour under valgrind (memcheck) instead of malloc
#                    checking; its report lands in WORK/valgrind.log
#   --tools DIR      the build's tools folder (tandor-render, vst3_render/):
#                    with format vst3, the editor's checks too: its view in
#                    Ardour against the snapshot at the GUI's scale, a click
#                    on a switch saved by Ardour, and after reopening the
#                    session the view showing it again
#   --canary PROG    tests/daw/heap_canary: run first with the malloc
#                    checking, which must catch its overflow
#   --dummy          Ardour's own Dummy backend instead of JACK (it hides the
#                    timing of a JACK graph; for --valgrind, where JACK 1.9.21
#                    drops Ardour's requests at every start, see below)
#   --keep           leave WORK in place after a pass
# The format lsp is the control: LSP's stereo compressor (lsp-plugins-lv2) and
# its X11 UI, through the same steps.
#
# Exit status: 0 passed, 1 failed, 77 skipped (a program is missing). On a
# failure WORK keeps Ardour's output (ardour.log), screenshots of the screen
# (shot-*.png) and, when Ardour hangs, the stacks of all its threads
# (hang-backtrace.txt).
set -u -o pipefail

format=
rounds=5
work=
vst3_bundle=
lv2_bundle=
vst2_module=
use_valgrind=0
tools=
canary=
backend=jack
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --format) format=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --vst3) vst3_bundle=$2; shift 2 ;;
    --lv2) lv2_bundle=$2; shift 2 ;;
    --vst2) vst2_module=$2; shift 2 ;;
    --valgrind) use_valgrind=1; shift ;;
    --tools) tools=$2; shift 2 ;;
    --canary) canary=$2; shift 2 ;;
    --dummy) backend=dummy; shift ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

ardour_bin=/usr/lib/ardour7/ardour-7.3.0~ds0
# Ardour's GUI scale in percent (its font-scale is 1024 times it).
gui_percent=150
# The main window's size: the places below are measured in it.
main_w=2400 main_h=1500
lsp_bundle=/usr/lib/lv2/lsp-plugins.lv2
malloc_debug=/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0

for p in Xvfb openbox jackd jack_wait xdotool xwininfo import convert compare identify ardour7-lua; do
  command -v "$p" >/dev/null || { echo "SKIP: $p not installed"; exit 77; }
done
[ -x "$ardour_bin" ] || { echo "SKIP: Ardour 7.3 (Debian's ardour package) not installed"; exit 77; }
[ "$use_valgrind" = 0 ] || command -v valgrind >/dev/null || { echo "SKIP: valgrind not installed"; exit 77; }

# What each format inserts: the words typed into the Plugin Selector's search
# (the first row it then lists is taken), the pattern of the plug-in window's
# title, and the search path variable with its folder.
case "$format" in
  vst3) search="NOLK Tandor"; title="Tandor"; path_var=VST3_PATH; plugin=$vst3_bundle ;;
  lv2) search="NOLK Tandor"; title="Tandor"; path_var=LV2_PATH; plugin=$lv2_bundle ;;
  vst2) search="NOLK Tandor"; title="Tandor"; path_var=LXVST_PATH; plugin=$vst2_module ;;
  lsp) search="LSP Compressor Stereo"; title="LSP Compressor Stereo"; path_var=LV2_PATH; plugin=$lsp_bundle
       lsp_version=$(dpkg-query -W -f '${Version}' lsp-plugins-lv2 2>/dev/null)
       [ -d "$lsp_bundle" ] && [ -n "$lsp_version" ] || { echo "SKIP: lsp-plugins-lv2 not installed"; exit 77; } ;;
  *) echo "--format vst3|lv2|vst2|lsp" >&2; exit 2 ;;
esac
[ -e "$plugin" ] || { echo "no plug-in for $format (${plugin:-not given})" >&2; exit 2; }
plugin=$(realpath "$plugin")
plugin_dir=$(dirname "$plugin")

if [ -z "$work" ]; then work=$(mktemp -d /tmp/tandor-daw.XXXXXX); fi
rm -rf "$work" && mkdir -p "$work" || exit 2
work=$(realpath "$work")

# Timeouts in seconds; valgrind runs Ardour some ten times slower.
slow=1
[ "$use_valgrind" = 1 ] && slow=10
t0=$SECONDS
log() { printf '[%4ds] %s\n' $((SECONDS - t0)) "$*"; }
pause() { sleep "$(awk -v t="$1" -v s=$slow 'BEGIN { print t * s }')"; }

# --- processes: every one started here is ended on exit, whatever happens ----
xvfb_pid= wm_pid= jack_pid= ardour_pid=
stop() {  # pid: TERM, then KILL after 5 s
  local pid=$1 i
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  local rc=$?
  stop "$ardour_pid"; stop "$jack_pid"; stop "$wm_pid"; stop "$xvfb_pid"
  if [ "$rc" = 0 ] && [ "$keep" = 0 ]; then rm -rf "$work"; else echo "work folder kept: $work"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

shot_n=0
shot() {  # name: a screenshot of the whole screen into WORK
  shot_n=$((shot_n + 1))
  import -window root "$work/shot-$(printf %02d $shot_n)-$1.png" 2>/dev/null
}
fail() {
  echo "FAIL: $*"
  [ -f "$work/jackd.log" ] && jack_broken && echo "(jackd.log: CheckSize error: JACK had dropped Ardour's requests)"
  shot failure
  if [ -n "$ardour_pid" ] && kill -0 "$ardour_pid" 2>/dev/null && command -v gdb >/dev/null; then
    gdb -p "$ardour_pid" -batch -ex "thread apply all bt" >"$work/hang-backtrace.txt" 2>&1
    echo "Ardour still running: stacks in $work/hang-backtrace.txt"
    # A JACK thread that ends (cancelled by jack_client_close, maybe inside
    # free) and waits on the checked heap's lock in its thread_local
    # destructors: the lock is its own, left taken.
    grep -A6 "(Exiting)" "$work/hang-backtrace.txt" | grep -q "__call_tls_dtors" &&
      echo "(an exiting thread waits on the heap's lock in its thread_local destructors)"
  fi
  echo "--- last lines of Ardour's output:"
  tail -n 40 "$work/ardour.log" 2>/dev/null
  exit 1
}
alive() { kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour ended while $1"; }

# --- X server and window manager ---------------------------------------------
mkfifo "$work/displayfd"
exec 3<>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
read -r -t 30 display <&3
exec 3<&-
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$display
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
log "Xvfb on $DISPLAY, openbox"

# --- private home: no first-run wizard (.a7), the audio engine (JACK, or the
# Dummy backend) preselected and started, no announcements, plug-ins found at
# start without a scan window, the plug-in's own window opened after it is
# inserted (LSP's too, not only its inline display), 150 % ---------------------
home=$work/home config=$work/config/ardour7
mkdir -p "$home/.local/share" "$config" "$work/cache" "$work/empty"
touch "$config/.a7"
if [ $backend = dummy ]; then
  engine_backend="None (Dummy)" engine_driver="Normal Speed" engine_device="2 in, 2 out, Silence"
else
  engine_backend=JACK engine_driver= engine_device=
fi
cat >"$config/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="check-announcements" value="0"/>
    <Option name="discover-plugins-on-start" value="1"/>
    <Option name="show-plugin-scan-window" value="0"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="$engine_backend" driver="$engine_driver" device="$engine_device" input-device="" output-device="" sample-rate="48000" buffer-size="256" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
cat >"$config/ui_config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="font-scale" value="$((gui_percent * 1024))"/>
    <Option name="open-gui-after-adding-plugin" value="1"/>
    <Option name="prefer-inline-over-gui" value="0"/>
  </UI>
</Ardour>
EOF
cat >"$config/instant.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <Main x="0" y="0" w="$main_w" h="$main_h"/>
</instant>
EOF

# LSP greets every new version with a window of its own, unless its
# configuration names the version as seen.
if [ "$format" = lsp ]; then
  mkdir -p "$home/.config/lsp-plugins"
  echo "lsp_plugins_version = \"${lsp_version%%-*}\"" >"$home/.config/lsp-plugins/lsp-plugins.cfg"
fi

# Only the plug-in under test on the search paths of its format.
ardour_env=(
  "HOME=$home" "XDG_CONFIG_HOME=$work/config" "XDG_CACHE_HOME=$work/cache"
  "VST3_PATH=$work/empty" "LV2_PATH=$work/empty" "LXVST_PATH=$work/empty" "VST_PATH=$work/empty"
  "$path_var=$plugin_dir")

log "making the session"
env "${ardour_env[@]}" "DAW_SESSION_DIR=$work/session" LD_LIBRARY_PATH=/usr/lib/ardour7 \
  ardour7-lua "$(dirname "$0")/make_session.lua" >"$work/make_session.log" 2>&1
grep -q "DAW SESSION MADE" "$work/make_session.log" || fail "session not made: $(tail -5 "$work/make_session.log")"
mv "$work/session" "$work/session.made"

# --- JACK dummy server under a private name, and Ardour, with what its
# launcher script sets ---------------------------------------------------------
export JACK_DEFAULT_SERVER=tandor-daw-$$
start_jack() {
  # A long client timeout: a loaded machine (or valgrind) must not get Ardour
  # thrown out of the graph.
  jackd --no-realtime -t 30000 -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
  jack_pid=$!
  jack_wait -w -t 20 >/dev/null 2>&1 || fail "jackd did not start: $(tail -5 "$work/jackd.log")"
  log "jackd $JACK_DEFAULT_SERVER"
}
run=()
run_env=(LIBC_FATAL_STDERR_=1)
if [ "$use_valgrind" = 1 ]; then
  run=(valgrind --trace-children=no --num-callers=40 --log-file="$work/valgrind.log")
else
  run_env+=("LD_PRELOAD=$malloc_debug" MALLOC_CHECK_=3)
fi
# The checking is in force: it catches the canary's one-byte overflow.
if [ -n "$canary" ] && [ "$use_valgrind" = 0 ]; then
  canary_out=$(env "${run_env[@]}" "$canary" 24 2>&1)
  canary_rc=$?
  [ $canary_rc = 134 ] && [[ "$canary_out" == *"invalid pointer"* ]] ||
    fail "malloc checking missed the canary's overflow (status $canary_rc: $canary_out)"
fi
start_ardour() {  # [reopen]: the session as saved, else as made
  [ "${1:-}" = reopen ] || { rm -rf "$work/session" && cp -a "$work/session.made" "$work/session"; }
  env "${ardour_env[@]}" "${run_env[@]}" \
    GTK_PATH=/etc/ardour7:/usr/lib/ardour7 LD_LIBRARY_PATH=/usr/lib/ardour7 \
    ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7 \
    VAMP_PATH=/usr/lib/ardour7/vamp UBUNTU_MENUPROXY= \
    "${run[@]}" "$ardour_bin" --no-splash --no-announcements --no-connect-ports "$work/session/daw.ardour" \
    >"$work/ardour.log" 2>&1 &
  ardour_pid=$!
  log "Ardour started (pid $ardour_pid)"
}
# JACK 1.9.21's server misreads a metadata request Ardour sometimes sends while
# it connects its ports ("CheckSize error" in its log; Ardour then runs with
# --no-connect-ports, which makes it rarer), drops Ardour's request channel,
# and Ardour's engine stops: no plug-in window opens after that. A fault of
# the environment, not of the plug-in: such a start is retried.
jack_broken() { grep -q "CheckSize error" "$work/jackd.log"; }

# --- window helpers ----------------------------------------------------------
# Visible windows whose title matches the pattern (one id a line).
windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
# Waits up to t seconds (times the slow factor) for a window; sets found.
wait_window() {  # pattern t what
  local end=$((SECONDS + $2 * slow))
  while [ $SECONDS -lt $end ]; do
    alive "$3"
    found=$(windows "$1" | head -n 1)
    [ -n "$found" ] && return 0
    sleep 0.2
  done
  fail "no window \"$1\" after $(($2 * slow)) s ($3)"
}
wait_gone() {  # pattern t what
  local end=$((SECONDS + $2 * slow))
  while [ $SECONDS -lt $end ]; do
    alive "$3"
    [ -z "$(windows "$1")" ] && return 0
    sleep 0.2
  done
  fail "window \"$1\" still there after $(($2 * slow)) s ($3)"
}
# Client area origin of a window on the screen: sets wx, wy, ww, wh.
origin() {
  local info
  info=$(xwininfo -id "$1") || fail "window $1 went away"
  wx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  wy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  ww=$(sed -n 's/.*Width: *//p' <<<"$info")
  wh=$(sed -n 's/.*Height: *//p' <<<"$info")
}
click_in() {  # window x y [repeat]: click at a point of its client area
  origin "$1"
  xdotool mousemove $((wx + $2)) $((wy + $3)) click --repeat "${4:-1}" --delay 90 1
}

# Places in Ardour's windows at gui_percent with the main window's size, from its
# client area's top left (the Mix button from its top right).
mix_button=(-33 92)           # Mix: the mixer page
strip_empty=(569 540)         # strip "strip": empty processor box below its entries
strip_column=(539 250 500)    # a column through its processor entries: x, top, height
selector_search=(283 669)     # Plugin Selector: search entry
selector_first_row=(159 62)   # its first listed plug-in
selector_insert=(1124 929)    # "Insert Plugin(s)"

# The middles of the strip's processor entries ("Fader" first), read from the
# screen: entries are runs of at least 10 rows of colour between the box's
# background (#101010) and their black borders. Sets entries.
strip_entries() {
  origin "$main"
  mapfile -t entries < <(import -window root png:- 2>/dev/null |
    convert - -crop "1x${strip_column[2]}+$((wx + strip_column[0]))+$((wy + strip_column[1]))" txt:- |
    awk -F'[,: ]+' -v top="${strip_column[1]}" 'NR > 1 {
        y = $2; bg = ($0 ~ /#101010|#000000/)
        if (!bg && start < 0) start = y
        if (bg && start >= 0) { if (y - start >= 10) print top + int((start + y) / 2); start = -1 }
      } BEGIN { start = -1 }')
}
# Waits for the mixer page: the strip shows its "Fader".
wait_strip() {
  local end=$((SECONDS + 30 * slow))
  while strip_entries; [ ${#entries[@]} = 0 ]; do
    [ $SECONDS -lt $end ] || fail "the mixer strip does not show (no processor entries)"
    sleep 0.5
  done
}
# The plug-in's entry, the second: sets entry_y.
find_entry() {
  strip_entries
  [ ${#entries[@]} -ge 2 ] || fail "no plug-in entry in the strip"
  entry_y=${entries[1]}
}
# Up to six starts: one that JACK breaks (above), or that ends Ardour
# before its main window shows (no plug-in is in the session yet; seen once,
# a segmentation fault while the engine started), is tried again.
started() {
  local end=$((SECONDS + 120 * slow))
  while [ $SECONDS -lt $end ]; do
    kill -0 "$ardour_pid" 2>/dev/null || return 1
    found=$(windows "^daw - Ardour" | head -n 1)
    [ -n "$found" ] && return 0
    sleep 0.2
  done
  fail "no main window after $((120 * slow)) s"
}
starts=6
for attempt in $(seq 1 $starts); do
  [ $backend = jack ] && start_jack
  start_ardour
  if ! started; then
    wait "$ardour_pid"
    log "Ardour ended (status $?) before its main window showed: starting again"
    mv "$work/ardour.log" "$work/ardour-ended-$attempt.log"
    stop "$jack_pid"
    ardour_pid= jack_pid= main=
    continue
  fi
  main=$found
  log "main window up"
  pause 3
  [ $backend = jack ] && jack_broken || break
  [ "$attempt" = $starts ] && fail "JACK dropped Ardour's requests in every one of $starts starts"
  log "JACK dropped Ardour's requests while it started (jackd.log: CheckSize error): starting again"
  mv "$work/jackd.log" "$work/jackd-broken-$attempt.log"
  stop "$ardour_pid"; stop "$jack_pid"
  ardour_pid= jack_pid=
done
[ -n "$main" ] || fail "Ardour ended before its main window showed, in every start"
origin "$main"
[ "$ww" = $main_w ] && [ "$wh" = $main_h ] || fail "main window is ${ww}x$wh, not ${main_w}x$main_h"
xdotool windowactivate --sync "$main" 2>/dev/null
click_in "$main" $((ww + mix_button[0])) "${mix_button[1]}"
wait_strip

insert_plugin() {  # round
  wait_strip
  click_in "$main" "${strip_empty[@]}" 2
  wait_window "^Plugin Selector$" 30 "opening the Plugin Selector"
  local sel=$found
  pause 0.5
  click_in "$sel" "${selector_search[@]}"
  xdotool key ctrl+a
  xdotool type --delay 20 "$search"
  pause 1
  click_in "$sel" "${selector_first_row[@]}" 2
  pause 0.5
  click_in "$sel" "${selector_insert[@]}"
  wait_gone "^Plugin Selector$" 30 "inserting (round $1)"
  wait_window "$title" 60 "opening the plug-in window (round $1)"
  editor=$found
  log "round $1: inserted, window $editor \"$(xdotool getwindowname "$editor")\""
}
delete_plugin() {  # round
  find_entry
  click_in "$main" "${strip_column[0]}" "$entry_y"
  pause 0.3
  xdotool key Delete
  wait_gone "$title" 30 "deleting with the window open (round $1)"
  log "round $1: deleted"
}

# --- the editor's own checks (VST3 with --tools) -----------------------------
# The GUI's scale, which Ardour gives the VST3 editor as its content scale.
scale=$(awk -v p=$gui_percent 'BEGIN { print p / 100 }')
# A switch on the first tab: the engine table's key; its index comes from the
# table (tandor-render --list), its place from the bundle's skin.
switch_key=bm_on
editor_checks=0
if [ "$format" = vst3 ] && [ -n "$tools" ]; then
  editor_checks=1
  switch_index=$("$tools/tandor-render" --list | awk -v k=$switch_key '$2 == k { print $1 }')
  [ -n "$switch_index" ] || fail "tandor-render --list has no $switch_key"
  render=$tools/vst3_render/tandor-vst3-render
  python3 -c "import wave; w = wave.open('$work/silence.wav', 'wb'); w.setnchannels(2); w.setsampwidth(2)
w.setframerate(48000); w.writeframes(bytes(4 * 4800)); w.close()" || fail "no silence.wav"
  # Tab 0 of a fresh instance after silence, with the switch off and on.
  "$render" --snapshot 0 "$work/ref-off.png" --snapshot-scale $scale "$plugin" "$work/silence.wav" "$work/out.wav" \
    >/dev/null && "$render" --set $switch_key=on --snapshot 0 "$work/ref-on.png" --snapshot-scale $scale "$plugin" \
    "$work/silence.wav" "$work/out.wav" >/dev/null || fail "tandor-vst3-render drew no snapshots"
  read -r ref_w ref_h < <(identify -format '%w %h' "$work/ref-off.png")
  skin=$plugin/Contents/Resources/skin/desktop.skin
  skin_h=$(awk '$1 == "size" { sub("h=", "", $3); print $3 }' "$skin")
  header=$(awk -v h="$ref_h" -v s=$scale -v k="$skin_h" 'BEGIN { printf "%d", h / s - k + 0.5 }')
  # The switch's button on tab 0 (the skin's first "tab" section).
  read -r switch_x switch_y < <(awk -v p="param=$switch_index" -v s=$scale -v hd="$header" '
    $1 == "tab" { t++ } t == 1 && $1 == "btn" && index($0, "\t" p "\t") {
      for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
      printf "%d %d\n", (f["x"] + f["w"] / 2) * s, (hd + f["y"] + f["h"] / 2) * s; exit }' "$skin")
  [ -n "$switch_x" ] || fail "no button of parameter $switch_index on the skin's first tab"
  # The tab row: as many tabs as the skin has, across the header.
  tab_count=$(grep -c "^tab" "$skin")
  tab_y=$(awk -v h="$header" -v s=$scale 'BEGIN { printf "%d", h * s / 2 }')
fi
# The plug-in's own view inside Ardour's window: the child of the snapshot's
# size. Sets view.
find_view() {
  view=$(xwininfo -tree -id "$editor" | awk -v g=" ${ref_w}x${ref_h}+" 'index($0, g) { print $1; exit }')
  [ -n "$view" ] || fail "no ${ref_w}x$ref_h view in the plug-in window $editor"
}
# The view's pixels against a snapshot: at most 0.1 % of them may differ by
# more than 3 % (font rasterisation noise).
compare_view() {  # name reference
  find_view
  import -window "$view" "$work/$1.png" || fail "no picture of the view"
  local n
  n=$(compare -metric AE -fuzz 3% "$2" "$work/$1.png" "$work/$1-diff.png" 2>&1)
  log "view $1: $n of $((ref_w * ref_h)) pixels differ from $(basename "$2")"
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -le $((ref_w * ref_h / 1000)) ] ||
    fail "view $1 differs from $(basename "$2") ($n pixels)"
}
# Every tab of the view in turn, back to the first: all of its pictures and
# texts drawn at the GUI's scale before the plug-in goes.
tour_tabs() {
  find_view
  origin "$view"
  local t
  for t in $(seq 1 $((tab_count - 1))) 0; do
    xdotool mousemove $((wx + (2 * t + 1) * ref_w / (2 * tab_count))) $((wy + tab_y)) click 1
    pause 0.4
  done
}
# The switch's value in the saved session's plug-in (Ardour's Controllable).
saved_switch() {
  sed -n "s/.*<Controllable [^>]*value=\"\([^\"]*\)\" parameter=\"$switch_index\".*/\1/p" "$work/session/daw.ardour" | head -n 1
}

quit_ardour() {
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool key --window "$main" ctrl+q
  # A session changed again since the save (a plug-in that reports parameter
  # changes of its own) makes Ardour ask first: "Just quit", the middle button.
  local end=$((SECONDS + 60 * slow)) asked=0 asked_win
  while kill -0 "$ardour_pid" 2>/dev/null && [ $SECONDS -lt $end ]; do
    sleep 0.2
    [ $asked = 0 ] || continue
    asked_win=$(windows "^Unsaved Session$" | head -n 1)
    if [ -n "$asked_win" ]; then
      asked=1
      log "Ardour asks to save a session changed since the save: just quit"
      pause 0.5
      origin "$asked_win"
      click_in "$asked_win" $((ww / 2)) $((wh - 18))
    fi
  done
  kill -0 "$ardour_pid" 2>/dev/null && fail "Ardour still running $((60 * slow)) s after quitting"
  wait "$ardour_pid"
  local rc=$?
  ardour_pid=
  log "Ardour exited with status $rc"
  # Heap faults glibc's checks report, and X errors (Xlib's and Gdk's texts).
  local bad='malloc|double free|corrupt|invalid pointer|free\(\)'
  bad+='|X Error|X Window System error|BadWindow|BadDrawable|BadMatch|BadAccess'
  if grep -E -n "$bad" "$work/ardour.log"; then
    echo "FAIL: Ardour's output reports the faults above"; exit 1
  fi
  [ "$rc" = 0 ] || { echo "FAIL: Ardour exited with status $rc"; tail -n 40 "$work/ardour.log"; exit 1; }
  if [ "$use_valgrind" = 1 ]; then
    local errors
    errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$work/valgrind.log" | tail -n 1)
    log "valgrind: ${errors:-?} errors (report in $work/valgrind.log)"
    keep=1
    [ "${errors:-1}" = 0 ] || { echo "FAIL: valgrind reports errors"; exit 1; }
  fi
}
save() {
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool key --window "$main" ctrl+s
  pause 2
  grep -q "$search" "$work/session/daw.ardour" || fail "saved session holds no \"$search\""
  log "saved"
}

for r in $(seq "$rounds"); do
  insert_plugin "$r"
  [ "$r" = 1 ] && shot "inserted"
  pause 2  # the window lives a while: idle timers, redraws, meters
  [ $editor_checks = 1 ] && tour_tabs
  delete_plugin "$r"
done
insert_plugin $((rounds + 1))
pause 2
if [ $editor_checks = 1 ]; then
  compare_view inserted "$work/ref-off.png"
  find_view
  origin "$view"
  xdotool mousemove $((wx + switch_x)) $((wy + switch_y)) click 1
  pause 1.5
  compare_view clicked "$work/ref-on.png"
fi
save
if [ $editor_checks = 1 ]; then
  [ "$(saved_switch)" = 1 ] ||
    fail "the click on $switch_key in the editor: the saved session holds \"$(saved_switch)\", not 1"
  log "the click reached Ardour: $switch_key (parameter $switch_index) saved as 1"
fi
quit_ardour

# Reopened, the session gives the plug-in its settings back: its editor (a
# double click on its entry opens it) shows the switch on.
if [ $editor_checks = 1 ]; then
  mv "$work/ardour.log" "$work/ardour-1.log"
  start_ardour reopen
  wait_window "^daw - Ardour" 120 "reopening"
  main=$found
  pause 3
  origin "$main"
  click_in "$main" $((ww + mix_button[0])) "${mix_button[1]}"
  wait_strip
  find_entry
  for _ in 1 2 3; do  # select, then double-click: a loaded machine may split the pair
    click_in "$main" "${strip_column[0]}" "$entry_y"
    pause 0.5
    xdotool click --repeat 2 --delay 40 1
    pause 3
    [ -n "$(windows "$title")" ] && break
  done
  wait_window "$title" 60 "opening the plug-in window of the reopened session"
  editor=$found
  pause 2
  compare_view reopened "$work/ref-on.png"
  quit_ardour
fi
log "DAW CYCLE PASSED ($format, $rounds rounds)"
