# Sourced by the build and test scripts. `phase <name> <command...>` runs the command and returns its
# status; when STRUMVEX_PHASE_LOG names a file, it appends one line per phase to it:
#   <name> <status> <wall seconds> <user seconds> <system seconds>
# The CPU seconds are those of every process the command started (and waited for) during the phase.

# Sets _phase_cpu to "<user> <system>", the CPU time of this shell's finished children so far. It
# must run in this shell itself, never in $(...): a subshell counts only its own children.
_phase_cpu_now() {
  local file self children
  file=$(mktemp)
  times >"$file"
  { read -r self; read -r children; } <"$file"
  rm -f "$file"
  _phase_cpu=$children # "1m2.345s 0m0.678s"
}

phase() { # <name> <command...>
  local name=$1; shift
  if [ -z "${STRUMVEX_PHASE_LOG:-}" ]; then
    "$@"
    return
  fi
  local start before status=0
  start=$(date +%s.%N)
  _phase_cpu_now
  before=$_phase_cpu
  "$@" || status=$?
  _phase_cpu_now
  awk -v name="$name" -v status="$status" -v start="$start" -v now="$(date +%s.%N)" \
      -v before="$before" -v after="$_phase_cpu" '
    function seconds(t, parts) { split(t, parts, /[ms]/); return parts[1] * 60 + parts[2] }
    BEGIN {
      split(before, b, " "); split(after, a, " ")
      printf "%s %d %.1f %.1f %.1f\n", name, status, now - start, seconds(a[1]) - seconds(b[1]), seconds(a[2]) - seconds(b[2])
    }' >>"$STRUMVEX_PHASE_LOG"
  return $status
}
