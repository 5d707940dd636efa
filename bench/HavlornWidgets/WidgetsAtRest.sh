#!/usr/bin/env bash
# havlorn-widgets at rest: all six widgets on their own Xvfb and session bus,
# over a fresh snapshot in a temporary XDG_DATA_HOME, nothing changing, so
# only the 900 s re-read timer is armed. After a warm-up of 35 s (Qt's raster
# engine fills large areas on its global thread pool, whose idle threads end
# 30 s after the first paint), the program's CPU time (utime + stime from
# /proc/PID/stat) is sampled at the start and the end of the window; prints
# it with Xvfb's for reference and fails when the program used more than the
# limit.
# Usage: bench/HavlornWidgets/WidgetsAtRest.sh [SECONDS [LIMIT_SECONDS]]
#   program: $HAVLORN_WIDGETS, else build/release/bin/havlorn-widgets
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
limit=${2:-0.01}
warm=35
program=${HAVLORN_WIDGETS:-build/release/bin/havlorn-widgets}
[[ -x $program ]] || { echo "no $program: build the release preset's havlorn-widgets" >&2; exit 1; }
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/havlorn-widgetsbench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data/Havlorn/group" "$tmp/config" "$tmp/run"
chmod 700 "$tmp/run" "$tmp/data/Havlorn" "$tmp/data/Havlorn/group"
now=$(date +%s)
printf '{"agentNames":["Claude Code"],"agents":1,"freedProcesses":3,"freedThisWeek":2000000000,"ghostBytes":412000000,"ghostPorts":[5173],"ghosts":1,"memoryTotal":17179869184,"memoryUsed":9000000000,"plan":{"account":"Work","onPace":true,"used":41.5},"takenAt":%s,"working":1}' \
  "$now" >"$tmp/data/Havlorn/group/widget-snapshot.json"

export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
exec dbus-run-session -- bash -s "$program" "$seconds" "$limit" "$warm" <<'SESSION'
set -euo pipefail
program=$1 seconds=$2 limit=$3 warm=$4
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
exec 3< <(exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1280x800x24 2>/dev/null)
xvfb=$!
pids+=("$xvfb")
read -r number <&3
export DISPLAY=:$number QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none
"$program" --kind overview --kind leftBehind --kind agents --kind memory --kind plan --kind freed &
widgets=$!
pids=("$widgets" "${pids[@]}")

# utime + stime in clock ticks (the name may hold spaces and parentheses).
ticks() {
  local rest
  rest=$(<"/proc/$1/stat")
  rest=${rest##*) }
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12]))
}
sleep "$warm"
kill -0 "$widgets" 2>/dev/null || { echo "havlorn-widgets ended early" >&2; exit 1; }
hz=$(getconf CLK_TCK)
w0=$(ticks "$widgets") x0=$(ticks "$xvfb")
sleep "$seconds"
w1=$(ticks "$widgets") x1=$(ticks "$xvfb")
used=$(awk -v t=$((w1 - w0)) -v hz="$hz" 'BEGIN { printf "%.3f", t / hz }')
xused=$(awk -v t=$((x1 - x0)) -v hz="$hz" 'BEGIN { printf "%.3f", t / hz }')
echo "havlorn-widgets at rest: ${used} s CPU over ${seconds} s (limit ${limit} s); Xvfb ${xused} s"
awk -v u="$used" -v l="$limit" 'BEGIN { exit !(u <= l) }' || { echo "over the limit" >&2; exit 1; }
SESSION
