# shellcheck shell=bash disable=SC2034
# Sourced by the standalone scripts run under an X server (xvfb-run -a), with the program as their
# first argument: a fresh home and work folder, both removed on exit with the program if it still
# runs ($pid), the main window's title, and what finds and pictures windows.
exe="$1"
home=$(mktemp -d)
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$home" "$work"; }
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
title="STRUMVEX 3  by Velmora (3.0.68).    BETA Testing version."
fail() { echo "FAILED: $*"; exit 1; }

needs_x() { # tool...: each tool is there and an X server runs
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps)"; done
  [ -n "${DISPLAY:-}" ] || fail "needs an X server: run under xvfb-run -a"
}

window_id() { # [name]: the id of a window with exactly the name (the main window's title when none)
  # The window tree lists each window as: id "name": ("instance" "class") geometry. The name is kept
  # as UTF-8, which "xwininfo -name" does not match, so the tree is searched for it whole.
  xwininfo -root -tree 2>/dev/null | grep -F " \"${1:-$title}\": " | awk '{ print $1 }' | head -1
}

shot() { # window id, file: a picture of the window in the format the file's name ends with
  xwd -id "$1" -silent >"$work/shot.xwd" 2>/dev/null && convert "xwd:$work/shot.xwd" "$2" 2>/dev/null
}
