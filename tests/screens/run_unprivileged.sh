#!/bin/sh
# Runs a test binary as an unprivileged user with a home folder of its own: permissions do not stop
# root, so tests of read-only folders need another user. Without root the binary simply runs.
set -e
if [ "$(id -u)" != "0" ]; then
    exec "$@"
fi
home=$(mktemp -d /tmp/strumvex-unprivileged.XXXXXX)
chmod 1777 "$home"
trap 'rm -rf "$home"' EXIT
setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" TMPDIR="$home" "$@"
