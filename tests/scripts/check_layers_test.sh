#!/usr/bin/env bash
# scripts/check-layers on a copy of the tree: green as it is, red with a family's include of another
# family, a lower layer's include of a higher one, a lower room's include of a higher room, a family
# engine's include of the module API or of its family's modules, and a family's include of another
# family's engines, each naming the include. Usage: check_layers_test.sh <tree>
set -euo pipefail
tree=$(cd "$1" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$tree" && tar cf - CMakeLists.txt cmake src tests scripts resources) | (cd "$copy" && tar xf -)
# One configuration for every run: the planted includes change no CMake file.
export STRUMVEX_LAYERS_DB="$copy/compile_commands.json"
"$copy/scripts/check-layers" >"$copy/out" 2>&1 || { echo "red on the tree as it is:"; cat "$copy/out"; exit 1; }
status=0
# file to change | include added | what the report must say
while IFS='|' read -r file include expected; do
  cp "$copy/src/$file" "$copy/kept"
  printf '#include "%s"\n' "$include" >>"$copy/src/$file"
  if "$copy/scripts/check-layers" >"$copy/out" 2>&1; then
    echo "green with $include in $file"; status=1
  elif ! grep -qF "$expected" "$copy/out"; then
    echo "red with $include in $file, but not saying \"$expected\":"; cat "$copy/out"; status=1
  fi
  cp "$copy/kept" "$copy/src/$file"
done <<'CASES'
modules/effects/GainModule.h|modules/midi/MidiProcessors.h|family effects includes family midi
dsp/FFT.h|engine/OstinelEngine.h|dsp reaches up to engine
modules/framework/voice/AudioBus.h|modules/framework/hosting/OstinelModule.h|room voice reaches up to room hosting
modules/trackers/engines/NoteSetMaps.h|modules/framework/hosting/OstinelModule.h|engines trackerengines reach up to room hosting
modules/trackers/engines/NoteSetMaps.h|modules/trackers/BaseTrackerModule.h|trackerengines reaches up to trackers
modules/effects/GainModule.h|modules/trackers/engines/NoteSetMaps.h|family effects includes the engines trackerengines
CASES
exit $status
