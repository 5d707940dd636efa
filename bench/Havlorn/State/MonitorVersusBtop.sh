#!/usr/bin/env bash
# A runner (the real system monitor at its 2 s watched cadence by default,
# or the whole application state) beside btop at 2000 ms (in a detached tmux
# session on a private socket), both in temporary HOMEs. After a warm-up,
# each one's CPU time (utime + stime + cutime + cstime from /proc/PID/stat) is
# sampled at the start and the end of the same window; prints both as % of
# one core and the runner's ratio to btop, then what the runner printed.
# The runner is started as RUNNER DURATION [ARGS...].
# RUNNER "app" runs the whole Havlorn program ($HAVLORN_APP, else
# build/release/bin/Havlorn) on its own Xvfb and session bus with the tests'
# StatusNotifierWatcher; its figure adds Xvfb's CPU time, since drawing is
# part of its cost. ARGS "open" opens the popover through the item's Activate
# (2 s passes), "open TAB" then clicks that tab of its tab bar (e.g. cpu);
# "main TAB" opens the main window on TAB through a second start with a
# havlorn:// link, as a desktop does, and "main apps RANK" then clicks that
# segment of the Apps tab's rank picker (memory, cpu or disk); "items" switches the CPU and memory
# status items on (their 2 s redraw and monitor watch, the popover closed);
# without any the application rests (closed, default interval). For the
# application the GUI thread's CPU per 2 s tick is printed too. Every run
# prints the runner's CPU per thread name over the window.
# CHURN=N runs ChurnGenerator.py beside both for the whole run: N processes
# alive at a time that each live 0.5-6 s, beside CHURN_IDLE (default 2000)
# idle ones; it and its children end with the script, even on Ctrl-C.
# The runner's and btop's resident sizes are printed after the warm-up and at
# the end of the window, with the growth between; CHURN_AFTER=S keeps the
# runner going S seconds more once the churn has stopped and prints its size
# again. RSS_EVERY=S prints the sizes every S seconds through the window and
# that wait too. WARM=S sets the warm-up (default 6 s): with
# churn, the storm alert (once an hour per parent) falls in a 60 s window
# after the default one, and past it after WARM=40.
# Usage: bench/Havlorn/State/MonitorVersusBtop.sh [SECONDS [RUNNER [ARGS...]]]
#   e.g. MonitorVersusBtop.sh 60 build/bench/bench/AppStateRun --watch
#        MonitorVersusBtop.sh 60 build/bench/bench/AppStateRun --mcp --session
#        MonitorVersusBtop.sh 60 app open
#        MonitorVersusBtop.sh 60 app open cpu
#        MonitorVersusBtop.sh 60 app main cpu
#        MonitorVersusBtop.sh 60 app main apps cpu
#        MonitorVersusBtop.sh 60 app items
#        CHURN=1500 MonitorVersusBtop.sh 60 build/bench/bench/AppStateRun --watch
set -euo pipefail
cd "$(dirname "$0")/../../.."

seconds=${1:-60}
run=${2:-build/bench/bench/SystemMonitorRun}
shift $(($# > 2 ? 2 : $#))
runner_args=("$@")
warm=${WARM:-6}
for tool in btop tmux; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/bench installs it)" >&2; exit 1; }
done
app=false
if [[ $run == app ]]; then
  app=true
  run=${HAVLORN_APP:-build/release/bin/Havlorn}
  tools=(Xvfb dbus-daemon gdbus)
  [[ ${runner_args[0]:-} == open && -n ${runner_args[1]:-} ]] && tools+=(xdotool)
  [[ ${runner_args[0]:-} == main && -n ${runner_args[2]:-} ]] && tools+=(xdotool)
  for tool in "${tools[@]}"; do
    case $tool in
      xdotool) installer=scripts/bench ;;
      *) installer=scripts/setup ;;
    esac
    command -v "$tool" >/dev/null || { echo "$tool is not installed ($installer installs it)" >&2; exit 1; }
  done
fi
[[ -x $run ]] || { echo "no $run: build the bench preset's runner targets" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/havlorn-btopbench-XXXXXX")
sock="havlorn-btopbench-$$"
mon_pid=""
churn_pid=""
desktop_pids=()
cleanup() {
  # The generator kills its own children when told to stop.
  if [[ -n $churn_pid ]] && kill -0 "$churn_pid" 2>/dev/null; then kill "$churn_pid" 2>/dev/null || true; wait "$churn_pid" 2>/dev/null || true; fi
  # Only what this script started: the monitor by its pid, tmux by its socket.
  if [[ -n $mon_pid ]] && kill -0 "$mon_pid" 2>/dev/null; then kill "$mon_pid" 2>/dev/null || true; wait "$mon_pid" 2>/dev/null || true; fi
  for p in "${desktop_pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock" # kill-server leaves the socket file
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ -n ${CHURN:-} ]]; then
  python3 bench/Havlorn/State/ChurnGenerator.py "$CHURN" "${CHURN_IDLE:-2000}" $((seconds + warm + 60)) >"$tmp/churn.out" &
  churn_pid=$!
  until grep -q ready "$tmp/churn.out" 2>/dev/null; do
    kill -0 "$churn_pid" 2>/dev/null || { echo "the churn generator ended early" >&2; exit 1; }
    sleep 0.2
  done
  echo "churn: $CHURN short-lived beside ${CHURN_IDLE:-2000} idle, $(find /proc -maxdepth 1 -name "[0-9]*" 2>/dev/null | wc -l) processes"
fi

mkdir -p "$tmp/monitor" "$tmp/btop/.config/btop"
printf 'update_ms = 2000\n' >"$tmp/btop/.config/btop/btop.conf"

# Clock ticks of CPU time in /proc/PID/stat: utime stime cutime cstime.
cpu_ticks() {
  local rest
  rest=$(<"/proc/$1/stat")
  rest=${rest##*) } # the name may hold spaces and parentheses
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12] + f[13] + f[14]))
}

# Clicks tab NAME of the open popover's tab bar: fourteen equal items across
# the bar, in the order of the popover's tabs.
open_tab() {
  local display=$1 name=$2 win="" i index=-1
  local tabs=(overview cpu memory disk network gpu sound bluetooth leftBehind projects agents plans docker awake)
  for i in "${!tabs[@]}"; do [[ ${tabs[$i]} == "$name" ]] && index=$i; done
  ((index >= 0)) || { echo "no popover tab named $name" >&2; exit 1; }
  for _ in $(seq 100); do
    win=$(DISPLAY=$display xdotool search --onlyvisible --name '^Havlorn$' 2>/dev/null | head -1) || true
    [[ -n $win ]] && break
    sleep 0.1
  done
  [[ -n $win ]] || { echo "the popover did not open" >&2; exit 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$win")"
  # The bar sits 12 px in from the sides, its middle 29 px from the top; its
  # items between 4 px margins.
  local inner=$((WIDTH - 2 * ${TAB_BAR_X:-12} - 8))
  local x=$((${TAB_BAR_X:-12} + 4 + inner * (2 * index + 1) / 28))
  DISPLAY=$display xdotool mousemove --window "$win" "$x" "${TAB_BAR_Y:-29}" click 1
  echo "clicked the popover's $name tab"
}

# Clicks segment NAME of the Apps tab's rank picker in the main window: 260 px
# wide, three equal segments, 16 px in from the right, its middle 76 px from
# the top (below the tab strip).
click_rank() {
  local display=$1 name=$2 win="" w i index=-1
  local ranks=(memory cpu disk)
  for i in "${!ranks[@]}"; do [[ ${ranks[$i]} == "$name" ]] && index=$i; done
  ((index >= 0)) || { echo "no rank named $name" >&2; exit 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  for _ in $(seq 100); do
    # The main window is the one wider than the popover.
    for w in $(DISPLAY=$display xdotool search --onlyvisible --name 'Havlorn' 2>/dev/null); do
      eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$w")"
      ((WIDTH >= 800)) && { win=$w; break; }
    done
    [[ -n $win ]] && break
    sleep 0.1
  done
  [[ -n $win ]] || { echo "the main window did not open" >&2; exit 1; }
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$win")"
  local x=$((WIDTH - 16 - 260 + 260 * (2 * index + 1) / 6))
  DISPLAY=$display xdotool mousemove --window "$win" "$x" "${RANK_BAR_Y:-76}" click 1
  echo "clicked the Apps tab's By $name"
}

extra_pid="" # Xvfb, whose CPU time counts for the application
if $app; then
  exec 4< <(exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1280x800x24 2>/dev/null)
  extra_pid=$!
  desktop_pids+=("$extra_pid")
  read -r display <&4
  exec 5< <(exec dbus-daemon --session --nofork --print-address=1)
  desktop_pids+=($!)
  read -r bus <&5
  export DBUS_SESSION_BUS_ADDRESS=$bus
  /usr/bin/python3 -m dbusmock --session --template tests/fixtures/dbusmock/status_notifier_watcher.py \
    >"$tmp/watcher.log" 2>&1 &
  desktop_pids+=($!)
  until gdbus introspect --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher >/dev/null 2>&1; do sleep 0.1; done
  mkdir -p "$tmp/monitor/run" && chmod 700 "$tmp/monitor/run"
  if [[ ${runner_args[0]:-} == items ]]; then
    # The user defaults as QSettings keeps them: the item list is a byte array.
    mkdir -p "$tmp/monitor/.config/Havlorn"
    cat >"$tmp/monitor/.config/Havlorn/Havlorn.conf" <<'CONF'
[General]
menubar.items="@ByteArray([{\"metric\":\"cpu\",\"style\":\"number\",\"on\":true},{\"metric\":\"memory\",\"style\":\"graph\",\"on\":true}])"
CONF
  fi
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u WAYLAND_DISPLAY \
    HOME="$tmp/monitor" XDG_RUNTIME_DIR="$tmp/monitor/run" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    QT_XCB_GL_INTEGRATION=none "$run" >"$tmp/runner.out" 2>"$tmp/monitor.log" &
  mon_pid=$!
  item=""
  for _ in $(seq 600); do
    item=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems |
      grep -o "'[^']*'" | head -1 | tr -d "'") || true
    [[ -n $item ]] && break
    sleep 0.1
  done
  [[ -n $item ]] || { echo "Havlorn registered no tray item" >&2; cat "$tmp/monitor.log" >&2; exit 1; }
  if [[ ${runner_args[0]:-} == items ]]; then
    # The application's item and the two status items.
    count=0
    for _ in $(seq 600); do
      count=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems |
        grep -o "'[^']*'" | wc -l) || true
      ((count >= 3)) && break
      sleep 0.1
    done
    ((count >= 3)) || { echo "the status items did not register ($count items)" >&2; cat "$tmp/monitor.log" >&2; exit 1; }
    echo "status items registered: $((count - 1))"
  fi
  if [[ ${runner_args[0]:-} == open ]]; then
    gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
      --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
    if [[ -n ${runner_args[1]:-} ]]; then
      open_tab ":$display" "${runner_args[1]}"
    fi
  fi
  if [[ ${runner_args[0]:-} == main ]]; then
    # A second start hands the link to the first and exits.
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u WAYLAND_DISPLAY \
      HOME="$tmp/monitor" XDG_RUNTIME_DIR="$tmp/monitor/run" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
      QT_XCB_GL_INTEGRATION=none "$run" "havlorn://open?tab=${runner_args[1]:-overview}" >>"$tmp/monitor.log" 2>&1
    if [[ ${runner_args[1]:-} == apps && -n ${runner_args[2]:-} ]]; then
      [[ ${runner_args[2]} == memory ]] || click_rank ":$display" "${runner_args[2]}"
    fi
  fi
else
  # The bench folder holds no signatures.json: without the shipped file the
  # state would skip its ghost and session work.
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME \
    HAVLORN_SIGNATURES="${HAVLORN_SIGNATURES:-$PWD/Resources/signatures.json}" \
    HOME="$tmp/monitor" "$run" $((seconds + warm + 4 + (${CHURN_AFTER:-0} > 0 ? CHURN_AFTER + 20 : 0))) "${runner_args[@]}" >"$tmp/runner.out" 2>"$tmp/monitor.log" &
  mon_pid=$!
fi

# SHOT=FILE keeps a picture of the application's screen after the warm-up.
shot_display=""
$app && shot_display=":$display"

tmux -L "$sock" new-session -d -s btop -x 200 -y 50 \
  "exec env -u XDG_CONFIG_HOME HOME='$tmp/btop' LANG=C.UTF-8 LC_ALL=C.UTF-8 btop"
btop_pid=$(tmux -L "$sock" list-panes -t btop -F '#{pane_pid}')
sleep "$warm"
if [[ -n ${SHOT:-} && -n $shot_display ]]; then
  import -display "$shot_display" -window root "$SHOT" 2>/dev/null || echo "no picture: ImageMagick's import is missing" >&2
fi
for p in "$mon_pid" "$btop_pid"; do
  [[ -r /proc/$p/stat ]] || { echo "process $p ended early" >&2; cat "$tmp/monitor.log" >&2; exit 1; }
done
[[ $(</proc/$btop_pid/comm) == btop ]] || { echo "pane runs $(</proc/$btop_pid/comm), not btop" >&2; exit 1; }

# The GUI thread's own ticks (the main thread's tid is the pid).
gui_ticks() {
  local rest
  rest=$(<"/proc/$mon_pid/task/$mon_pid/stat")
  rest=${rest##*) }
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12]))
}

# The same thread's time on a CPU in nanoseconds, as the scheduler counts it:
# clock ticks come in 10 ms steps, a third of a millisecond per tick over a
# minute.
gui_ns() {
  local a
  read -r a _ <"/proc/$mon_pid/task/$mon_pid/schedstat"
  echo "$a"
}

runner_ticks() {
  local t
  t=$(cpu_ticks "$mon_pid")
  [[ -n $extra_pid ]] && t=$((t + $(cpu_ticks "$extra_pid")))
  echo "$t"
}

# Clock ticks (utime + stime) per thread name of the runner, one "name ticks"
# a line, threads of one name added up.
thread_ticks() {
  local t rest name
  for t in /proc/"$mon_pid"/task/*; do
    rest=$(<"$t/stat") 2>/dev/null || continue
    name=${rest#*(}; name=${name%)*}
    [[ ${t##*/} == "$mon_pid" ]] && name="GUI thread"
    rest=${rest##*) }
    read -r -a f <<<"$rest"
    echo "${name// /_} $((f[11] + f[12]))"
  done
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
rss_mib() { mib "$(rss_kib "$mon_pid")"; }
# Growth from KiB $1 to KiB $2 over $3 seconds.
# (mawk reads a bare ">" among printf's arguments as a redirection.)
growth() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { rate = (s > 0) ? (b - a) / 1024 / s * 60 : 0; printf "%+.1f MiB, %+.3f MiB a minute", (b - a) / 1024, rate }'; }

# Sleeps S seconds; with RSS_EVERY, prints the resident size that often,
# labelled with the seconds since $rss_from.
wait_watching() {
  local until=$(($(date +%s) + $1)) left
  if [[ -z ${RSS_EVERY:-} ]]; then sleep "$1"; return; fi
  while left=$((until - $(date +%s))); ((left > 0)); do
    sleep $((left < RSS_EVERY ? left : RSS_EVERY))
    echo "  resident at $(($(date +%s) - rss_from)) s$2: $(rss_mib), btop $(mib "$(rss_kib "$btop_pid")")"
  done
}

hz=$(getconf CLK_TCK)
rss0=$(rss_kib "$mon_pid"); brss0=$(rss_kib "$btop_pid")
th0=$(thread_ticks)
g0=0; g1=0; n0=0; n1=0
t0=$(date +%s.%N); m0=$(runner_ticks); b0=$(cpu_ticks "$btop_pid"); $app && g0=$(gui_ticks) && n0=$(gui_ns)
rss_from=$(date +%s)
wait_watching "$seconds" ""
t1=$(date +%s.%N); m1=$(runner_ticks); b1=$(cpu_ticks "$btop_pid"); $app && g1=$(gui_ticks) && n1=$(gui_ns)
th1=$(thread_ticks)
rss1=$(rss_kib "$mon_pid"); brss1=$(rss_kib "$btop_pid")
if [[ -n $churn_pid ]]; then kill "$churn_pid" 2>/dev/null || true; wait "$churn_pid" || true; churn_pid=""; fi
span=$(($(date +%s) - rss_from))
echo "runner resident: $(mib "$rss0") after the warm-up, $(mib "$rss1") at the end of the window ($(growth "$rss0" "$rss1" "$span"))"
echo "btop resident:   $(mib "$brss0") after the warm-up, $(mib "$brss1") at the end of the window ($(growth "$brss0" "$brss1" "$span"))"
if [[ -n ${CHURN_AFTER:-} ]]; then
  wait_watching "$CHURN_AFTER" " (churn stopped)"
  echo "runner resident ${CHURN_AFTER} s after the churn stopped: $(rss_mib)"
fi

awk -v m=$((m1 - m0)) -v b=$((b1 - b0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  s = t1 - t0
  printf "window %.1f s, %d clock ticks/s\n", s, hz
  printf "runner:         %.2f %% of a core (%d ticks)\n", m / hz / s * 100, m
  printf "btop (2000 ms): %.2f %% of a core (%d ticks)\n", b / hz / s * 100, b
  if (b > 0) printf "ratio: %.2f x btop\n", m / b
  else print "ratio: btop used no measurable CPU"
}'
echo "runner per thread over the window (CPU seconds; threads gone by the end are left out):"
awk -v hz="$hz" 'NR == FNR { before[$1] += $2; next } { after[$1] += $2 }
  END { for (n in after) { d = after[n] - before[n]; if (d > 0) printf "  %-24s %7.2f s\n", n, d / hz } }' \
  <(echo "$th0") <(echo "$th1") | sort -k2 -rn
$app && awk -v g=$((g1 - g0)) -v n=$((n1 - n0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  printf "GUI thread: %.2f ms per 2 s tick (%d ticks)\n", g / hz * 1000 / ((t1 - t0) / 2), g
  if (n > 0) printf "GUI thread on a CPU (scheduler): %.2f ms per 2 s tick\n", n / 1e6 / ((t1 - t0) / 2)
}'

# The application runs until told; the runners end by themselves.
$app && kill -TERM "$mon_pid"
wait "$mon_pid" || { echo "the runner exited with $?" >&2; cat "$tmp/monitor.log" >&2; exit 1; }
mon_pid=""
[[ -s $tmp/runner.out ]] && sed 's/^/  /' "$tmp/runner.out"
[[ -s $tmp/monitor.log ]] && { echo "monitor said:"; sed 's/^/  /' "$tmp/monitor.log"; }
[[ -s $tmp/churn.out ]] && grep -v ready "$tmp/churn.out" || true
echo "files in the monitor's temporary HOME:"
(cd "$tmp/monitor" && find . -type f -printf '  %p %s bytes\n' | sort)
