#!/usr/bin/env bash
# Starts the standalone program under an X server and checks it is still running after a few seconds.
set -u
exe="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
run() { HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout -s TERM 6 "$exe"; }
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing"; exit 1; }
  HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout -s TERM 6 xvfb-run -a "$exe"; rc=$?
else
  run; rc=$?
fi
# 124: still running when the time ran out, which is what we want.
if [ "$rc" -eq 124 ] || [ "$rc" -eq 143 ]; then echo "standalone kept running"; exit 0; fi
echo "standalone ended with status $rc"; exit 1
