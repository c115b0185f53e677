#!/usr/bin/env bash
# The standalone program without any sound card (run through xvfb-run -a): the rack's first screen
# shows the status of the missing audio, and a click on that status opens the audio devices screen
# over the rack (a large part of the picture changes); Escape brings the rack back. Ctrl+Q then quits
# at once: the start-up patch is unchanged, so there is nothing to ask about.
set -u
# shellcheck source-path=SCRIPTDIR source=standalone_x.sh
. "$(dirname "$0")/standalone_x.sh"
# No sound card: ALSA reads a configuration that defines no device, and no JACK server runs.
: >"$work/no-devices.conf"
export ALSA_CONFIG_PATH="$work/no-devices.conf"
needs_x xwininfo xwd convert compare identify xdotool

# The terms were accepted earlier: the first screen is the rack.
mkdir -p "$home/.config/Velmora/EULA/Strumvex 3"
echo "accepted" >"$home/.config/Velmora/EULA/Strumvex 3/3.0.68.txt"

# Pixels that differ by more than a tenth between two pictures, in per cent.
changed() {
  local n total
  n=$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 }')
  total=$(identify -format '%w %h' "$1" | awk '{ printf "%d", $1 * $2 }')
  echo $(( n * 100 / total ))
}

"$exe" >"$work/run.log" 2>&1 & pid=$!
wid=""
for _ in $(seq 1 150); do wid=$(window_id); [ -n "$wid" ] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
[ -n "$wid" ] || fail "no window: $(tail -5 "$work/run.log")"

# The rack once it has been drawn steadily (the start-up patch loads first).
before="$work/rack.png"
for _ in $(seq 1 60); do
  sleep 1
  wid=$(window_id) || fail "the window went"
  shot "$wid" "$work/a.png" || continue
  sleep 1
  shot "$wid" "$work/b.png" || continue
  colours=$(convert "$work/b.png" -format %k info:)
  if [ "$colours" -gt 16 ] && [ "$(changed "$work/a.png" "$work/b.png")" -lt 3 ]; then cp "$work/b.png" "$before"; break; fi
done
[ -f "$before" ] || fail "the rack was never drawn steadily"

# The status line lies along the bottom edge of the rack.
read -r w h < <(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
xdotool mousemove --window "$wid" $(( w / 2 )) $(( h - 3 )) click 1
sleep 2
shot "$wid" "$work/devices.png" || fail "no picture after the click"
opened=$(changed "$before" "$work/devices.png")
echo "the click on the status changed ${opened}% of the picture"
# The dialog's panels, wheels, hint box and buttons cover a fifth of the window or more.
[ "$opened" -ge 15 ] || fail "a click on the status line opened no screen over the rack"

# Escape closes the audio devices screen: the rack again.
xdotool key --clearmodifiers Escape
sleep 2
shot "$wid" "$work/back.png" || fail "no picture after Escape"
back=$(changed "$before" "$work/back.png")
echo "after Escape ${back}% differ from the rack"
[ "$back" -lt 10 ] || fail "Escape did not bring the rack back"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(tail -5 "$work/run.log")"
echo "the status line leads to the audio devices"

# Ctrl+Q over the rack with the start-up patch as it was loaded: nothing to save, so the program
# quits without asking.
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not quit the program over an unchanged patch"
wait "$pid"; pid=""
echo "an unchanged patch quits without a question"
