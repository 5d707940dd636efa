#!/usr/bin/env bash
# Havlorn's Docker tab beside `docker stats`, against one private Docker
# engine (Debian's dockerd as root on its own socket, data root and exec root,
# no bridge, no iptables) running COUNT idle containers in compose projects of
# five, from an image imported from busybox-static (there is no registry).
# Two spans of SECONDS each, one after the other, after a warm-up each:
#   1. Havlorn ($HAVLORN_APP, else the bench or release tree's) on its own Xvfb
#      and session bus, with no tray, so its main window opens, on the Docker
#      tab (10 s polls while shown); its figure adds Xvfb's, as drawing is
#      part of its cost;
#   2. `docker stats` (streaming every container) in a detached tmux session
#      on a private socket.
# Over each span it prints the CPU time of the watcher and of the engine
# (dockerd, its containerd and the shims: every process that names the
# engine's folder), as % of one core, and the sums; then the ratio of
# Havlorn plus its engine share to `docker stats` plus its engine share
# (the target is at most 0.5).
# SHOT=FILE.png keeps a picture of Havlorn's screen at the span's end.
# Usage: bench/Havlorn/State/DockerVersusStats.sh [SECONDS [COUNT]]
set -euo pipefail
cd "$(dirname "$0")/../../.."

seconds=${1:-60}
count=${2:-20}
warm=15 # more than one poll period, and the first stats answers
app=${HAVLORN_APP:-build/bench/bin/Havlorn}
[[ -n ${HAVLORN_APP:-} || -x $app ]] || app=build/release/bin/Havlorn
[[ $(id -u) == 0 ]] || { echo "the private Docker engine needs root" >&2; exit 1; }
for tool in dockerd docker tmux Xvfb dbus-daemon busybox tar; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup or scripts/bench installs it)" >&2; exit 1; }
done
[[ -x $app ]] || { echo "no $app: build the bench or release preset's Havlorn target, or set HAVLORN_APP" >&2; exit 1; }

tmp=$(mktemp -d /tmp/havlorn-dockerstats-XXXXXX)
sock="havlorn-dockerstats-$$"
engine_pid=""
pids=() # what this script started besides the engine, ended in reverse
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
  if [[ -n $engine_pid ]]; then
    ids=$(docker -H "unix://$tmp/docker.sock" ps -aq 2>/dev/null || true)
    [[ -n $ids ]] && docker -H "unix://$tmp/docker.sock" rm -f $ids >/dev/null 2>&1 || true
    kill "$engine_pid" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$engine_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$engine_pid" 2>/dev/null || true
    wait "$engine_pid" 2>/dev/null || true
  fi
  # The engine mounts overlays under its data root.
  { grep -o " $tmp/[^ ]*" /proc/self/mountinfo || true; } | sort -r | while read -r m; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

docker_cli() { docker -H "unix://$tmp/docker.sock" "$@"; }

# --- the engine and its containers
dockerd --iptables=false --bridge=none -H "unix://$tmp/docker.sock" --data-root "$tmp/data" \
  --exec-root "$tmp/exec" --pidfile "$tmp/docker.pid" >"$tmp/dockerd.log" 2>&1 &
engine_pid=$!
for _ in $(seq 600); do
  docker_cli version >/dev/null 2>&1 && break
  kill -0 "$engine_pid" 2>/dev/null || { echo "dockerd exited" >&2; tail -20 "$tmp/dockerd.log" >&2; exit 1; }
  sleep 0.1
done
docker_cli version >/dev/null || { echo "dockerd did not answer" >&2; tail -20 "$tmp/dockerd.log" >&2; exit 1; }
mkdir -p "$tmp/rootfs/bin"
cp "$(command -v busybox)" "$tmp/rootfs/bin/busybox"
for applet in sh sleep; do ln -s busybox "$tmp/rootfs/bin/$applet"; done
tar -C "$tmp/rootfs" -cf "$tmp/rootfs.tar" .
docker_cli import "$tmp/rootfs.tar" havlorn-bench/busybox:1 >/dev/null
projects=(shop blog api mail auth docs chat maps)
for ((i = 0; i < count; i++)); do
  project=${projects[$((i / 5 % ${#projects[@]}))]}
  ((i / 5 >= ${#projects[@]})) && project+=$((i / 5 / ${#projects[@]}))
  docker_cli run -d --pull never --network none --name "$project-svc$((i % 5))-1" \
    --label "com.docker.compose.project=$project" --label "com.docker.compose.service=svc$((i % 5))" \
    havlorn-bench/busybox:1 sleep 1000000 >/dev/null
done
echo "engine: $(docker_cli ps -q | wc -l) running containers"

# Clock ticks of CPU time in /proc/PID/stat: utime stime cutime cstime.
cpu_ticks() {
  local rest
  rest=$(<"/proc/$1/stat") || { echo 0; return; }
  rest=${rest##*) } # the name may hold spaces and parentheses
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12] + f[13] + f[14]))
}
# The engine: dockerd and every process whose command line names its folder
# (containerd and the shims, which the shims' double fork takes out of its tree).
engine_pids() {
  echo "$engine_pid"
  local d
  for d in /proc/[0-9]*; do
    [[ ${d#/proc/} == "$engine_pid" ]] && continue
    if { tr '\0' ' ' <"$d/cmdline"; } 2>/dev/null | grep -qF "$tmp/"; then echo "${d#/proc/}"; fi
  done
  return 0
}
sum_ticks() {
  local t=0 p
  for p in "$@"; do t=$((t + $(cpu_ticks "$p"))); done
  echo "$t"
}
hz=$(getconf CLK_TCK)
# Measures the watcher pids (first argument, space-separated) and the engine
# over one span; prints "WATCHER_TICKS ENGINE_TICKS SECONDS".
measure() {
  local watcher=($1) engine
  engine=($(engine_pids))
  local t0 w0 e0 t1 w1 e1
  t0=$(date +%s.%N); w0=$(sum_ticks "${watcher[@]}"); e0=$(sum_ticks "${engine[@]}")
  sleep "$seconds"
  t1=$(date +%s.%N); w1=$(sum_ticks "${watcher[@]}"); e1=$(sum_ticks "${engine[@]}")
  for p in "${watcher[@]}"; do
    [[ -r /proc/$p/stat ]] || { echo "process $p ended during the span" >&2; return 1; }
  done
  echo "$((w1 - w0)) $((e1 - e0)) $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')"
}

# --- span 1: Havlorn on the Docker tab
exec 4< <(exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1600x1000x24 2>/dev/null)
xvfb_pid=$!
pids+=("$xvfb_pid")
read -r display <&4
exec 5< <(exec dbus-daemon --session --nofork --print-address=1)
pids+=($!)
read -r bus <&5
home="$tmp/home"
mkdir -p "$home/run" "$home/.config/Havlorn" && chmod 700 "$home/run"
printf '[General]\nmainWindowTab=docker\n' >"$home/.config/Havlorn/Havlorn.conf"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u WAYLAND_DISPLAY \
  HOME="$home" XDG_RUNTIME_DIR="$home/run" DISPLAY=":$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
  DOCKER_HOST="unix://$tmp/docker.sock" QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none \
  "$app" >"$tmp/havlorn.out" 2>"$tmp/havlorn.log" &
app_pid=$!
pids+=("$app_pid")
sleep "$warm"
kill -0 "$app_pid" 2>/dev/null || { echo "Havlorn ended early" >&2; cat "$tmp/havlorn.log" >&2; exit 1; }
read -r app_ticks app_engine app_span < <(measure "$app_pid $xvfb_pid")
[[ -n ${app_span:-} ]] || exit 1
if [[ -n ${SHOT:-} ]] && command -v import >/dev/null; then
  DISPLAY=":$display" import -window root "$SHOT" && echo "picture of Havlorn's screen: $SHOT"
fi
kill -TERM "$app_pid"
wait "$app_pid" 2>/dev/null || true

# --- span 2: docker stats
tmux -L "$sock" new-session -d -s stats -x 200 -y 50 \
  "exec env DOCKER_HOST='unix://$tmp/docker.sock' docker stats"
stats_pid=$(tmux -L "$sock" list-panes -t stats -F '#{pane_pid}')
sleep "$warm"
[[ $(</proc/$stats_pid/comm) == docker ]] || { echo "pane runs $(</proc/$stats_pid/comm), not docker" >&2; exit 1; }
shown=$(tmux -L "$sock" capture-pane -p -t stats | grep -c -- '-svc' || true)
read -r stats_ticks stats_engine stats_span < <(measure "$stats_pid")
[[ -n ${stats_span:-} ]] || exit 1

awk -v hz="$hz" -v n="$count" -v at="$app_ticks" -v ae="$app_engine" -v as="$app_span" \
  -v st="$stats_ticks" -v se="$stats_engine" -v ss="$stats_span" -v shown="$shown" 'BEGIN {
  pa = at / hz / as * 100; pae = ae / hz / as * 100
  ps = st / hz / ss * 100; pse = se / hz / ss * 100
  printf "%d containers; %.1f s and %.1f s spans, %d clock ticks/s; docker stats showed %d rows\n", n, as, ss, hz, shown
  printf "Havlorn (Docker tab, with Xvfb): %6.2f %% of a core   its dockerd: %6.2f %%   sum %6.2f %%\n", pa, pae, pa + pae
  printf "docker stats:                    %6.2f %% of a core   its dockerd: %6.2f %%   sum %6.2f %%\n", ps, pse, ps + pse
  if (ps + pse > 0) printf "ratio: %.2f x docker stats (target <= 0.5)\n", (pa + pae) / (ps + pse)
}'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
[[ -s $tmp/havlorn.log ]] && { echo "Havlorn said:"; sed 's/^/  /' "$tmp/havlorn.log" | tail -20; }
exit 0
