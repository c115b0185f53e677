#!/usr/bin/env bash
# The standalone window under an X server (run through xvfb-run -a): its exact title, a picture with
# more than the clear colour, the audio device settings on Ctrl+,, the saved state kept by a quit
# (Ctrl+Q, with no click after the settings dialog closed), loaded by the next start and kept again
# once its patch has loaded, so that a program killed with SIGKILL keeps it too, a start with an
# argument that opens no window and leaves the settings alone, and a start without a display in
# which the plug-in holder runs alone.
set -u
# shellcheck source-path=SCRIPTDIR source=standalone_x.sh
. "$(dirname "$0")/standalone_x.sh"
settings="$home/.config/Velmora/Strumvex 3.settings"
needs_x xwininfo xwd convert xdotool

# The settings entry's value, as the settings file keeps it (XML attribute "val").
value_of() { sed -n "s/.*<VALUE name=\"$1\" val=\"\([^\"]*\)\".*/\1/p" "$settings"; }
has_entry() { grep -q "<VALUE name=\"$1\"" "$settings"; }
wait_for_window() { # prints the window id once a window has exactly the title
  for _ in $(seq 1 150); do
    id=$(window_id)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# 1. First start: the window's title, then its picture once frames have been drawn.
"$exe" >"$work/first.log" 2>&1 & pid=$!
wait_for_window >/dev/null || fail "no window titled exactly \"$title\""
# The first frames come once the interface has started its OpenGL server and drawn the patch.
colours=0
for _ in $(seq 1 60); do
  sleep 0.5
  # Asked each time: switching to the native title bar replaces the first window made.
  wid=$(wait_for_window) || fail "the window went"
  shot "$wid" "$work/shot.png" || continue
  colours=$(convert "$work/shot.png" -format %k info:)
  [ "$colours" -gt 1 ] && break
done
echo "window $wid shows $colours colours"
[ "$colours" -gt 1 ] || fail "the window shows only one colour"

# 2. Ctrl+, opens the audio device settings; Escape closes them.
# A click in the corner (outside every module face) gives the interface the keyboard focus.
xdotool mousemove --window "$wid" 3 3 click 1
sleep 0.5
xdotool key --clearmodifiers ctrl+comma
dialog=""
for _ in $(seq 1 50); do
  dialog=$(window_id "Audio Device Settings")
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "Ctrl+, opened no \"Audio Device Settings\" window"
xdotool mousemove --window "$dialog" 2 2 click 1
sleep 0.3
xdotool key --clearmodifiers Escape
for _ in $(seq 1 50); do [ -n "$(window_id "Audio Device Settings")" ] || break; sleep 0.1; done
[ -n "$(window_id "Audio Device Settings")" ] && fail "Escape left the settings open"

# 3. Ctrl+Q quits the way a quit request does: the state chunk lands in "filterState". The keys reach
# the interface again once the closed dialog has given the focus back to its window, with no click
# and no window manager to hand it over. (The terms screen is showing, so nothing asks to save a
# patch first.)
sleep 0.5
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not quit the program"
wait "$pid"; pid=""
[ -f "$settings" ] || fail "no settings file at $settings"
saved=$(value_of filterState)
[ ${#saved} -gt 16 ] || fail "filterState holds no state chunk after the quit: '$saved'"
has_entry shouldMuteInput && fail "the mute toggle was stored"
echo "filterState kept ${#saved} characters"

# 4. The next start loads it; once its patch has loaded, the file holds that patch's state again, so
# a program killed in the middle of its work starts again with the patch it had loaded. The start
# empties the entry first, so the file is read only once the program has written it: the state the
# quit left would otherwise pass before the start had emptied it.
written=$(stat -c %.9Y "$settings")
"$exe" >"$work/second.log" 2>&1 & pid=$!
wait_for_window >/dev/null || fail "the second start opened no window"
for _ in $(seq 1 300); do
  [ "$(stat -c %.9Y "$settings")" != "$written" ] && [ "$(value_of filterState)" = "$saved" ] && break
  sleep 0.1
done
[ "$(value_of filterState)" = "$saved" ] || fail "the loaded patch's state is not in the file while the program runs: '$(value_of filterState)'"
kill -KILL "$pid"; wait "$pid" 2>/dev/null; pid=""
[ "$(value_of filterState)" = "$saved" ] || fail "a killed program lost the loaded patch's state"
echo "the loaded patch's state outlives a killed program"

# 5. An argument: the console mode runs, no window opens and the settings stay as they are.
before=$(md5sum "$settings")
"$exe" clean >"$work/clean.log" 2>&1 & pid=$!
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  [ -n "$(window_id)" ] && fail "the console mode opened a window"
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the console mode did not end"
wait "$pid" || fail "the console mode failed: $(cat "$work/clean.log")"
pid=""
[ "$(md5sum "$settings")" = "$before" ] || fail "the console mode changed the settings"

# 6. No display: the holder runs alone (it empties a saved state as it starts).
sed -i "s|<VALUE name=\"filterState\" val=\"[^\"]*\"/>|<VALUE name=\"filterState\" val=\"$saved\"/>|" "$settings"
[ -n "$(value_of filterState)" ] || fail "could not put a state back for the start without a display"
env -u DISPLAY "$exe" >"$work/headless.log" 2>&1 & pid=$!
for _ in $(seq 1 100); do [ -z "$(value_of filterState)" ] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null || fail "the program ended without a display: $(tail -5 "$work/headless.log")"
[ -z "$(value_of filterState)" ] || fail "without a display no holder started"
kill "$pid"; wait "$pid" 2>/dev/null; pid=""
echo "standalone window checks passed"
