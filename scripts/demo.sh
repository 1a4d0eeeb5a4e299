#!/usr/bin/env bash
# The run command: installs what is missing, builds the engine (plain, no sanitizers, build/demo),
# lays out the demo's root in build/demo-root (build/demo-root-zwave with --zwave), copied from
# demo/, and runs the engine on it in the foreground. Ctrl-C stops it in order (as SIGTERM does).
# Its log is ROOT/tmp/log/vesk/Hubrix.log, rotated by size (rotate_logs). Nothing under demo/ is
# written.
#
# It plays the board's start script: the engine never restarts itself, so whenever it ends without
# the user's stop (status 0 after a reload, the watchdog's SIGKILL after a stop that blocked, a
# crash, a start-up that failed) it is started again, 1 s later. A start that fails before the
# engine runs is tried again the same way, never given up: port 3480 or 49451 taken by another
# program (nothing is started while it is), or an engine that does not answer on port 3480 within
# a minute (stopped as the user's stop stops it). An engine that keeps ending within 30 s of its
# start, or a start that keeps failing, waits twice as long each time (2, 4, ... at most 60 s);
# the terminal says why and how long. One that ran longer resets the pause to 1 s. An engine that
# was killed and still cannot end (a thread of it waits in the kernel for a write that hangs) is
# said to be so; it is started again as soon as the old process is gone. Ctrl-C (or SIGTERM) is
# the user's stop: the engine is asked to stop in order, killed when it is not gone 20 s later
# (by the clock), and the demo ends with the engine's status.
#
#   bash scripts/demo.sh [--zwave]                install, build, lay out and run
#   bash scripts/demo.sh --layout [--zwave] DIR   only lay out DIR as a root with the demo's files
#   bash scripts/demo.sh --run [--zwave] ENGINE DIR
#                                                 run (and restart) ENGINE on the laid-out root DIR
#
# --zwave adds the Z-Wave network device on the zwave-js mock controller (tests/zwave, Node.js 20
# or later) with a switch, a dimmer, a door lock and a temperature sensor (demo/zwave/).
# HX_JOBS sets the parallel build jobs (by default the cores and two more, as the test command).
set -euo pipefail
cd "$(dirname "$0")/.."
SRC="$PWD/demo"

usage() {
  sed -n '/^#   bash/,/^#$/p' "$0" | sed 's/^# \{0,1\}//'
}

# Copies the demo's configuration into ROOT and writes what the engine expects that the
# repository does not hold: the user data in its LZO container (from demo/user_data.json, with
# demo/zwave/devices.json for the Z-Wave demo; kept when the engine saved a newer one), the log
# folder, the web root's link to the root description that the engine writes at start, and the
# UPnP host's address. With KEEP=1 the settings already in ROOT stay (the demo's own root keeps
# what the user or the engine changed there); else they are copied afresh.
layout() {
  local root="$1" zwave="$2" keep="${3:-0}" f
  mkdir -p "$root/etc/vesk" "$root/etc/vesk-hx" "$root/tmp/log/vesk" "$root/www"
  for f in PK_AccessPoint PK_Account vesk.conf; do
    [ "$keep" = 1 ] && [ -e "$root/etc/vesk/$f" ] || cp "$SRC/etc/vesk/$f" "$root/etc/vesk/"
  done
  # The system's own device and root descriptions, then the demo's own files (its plug-in).
  bash scripts/install-descriptions.sh "$root" >/dev/null
  cp "$SRC"/etc/vesk-hx/* "$root/etc/vesk-hx/"
  local ud="$root/etc/vesk/user_data.json.lzo" extra=""
  [ "$zwave" = 1 ] && extra="$SRC/zwave/devices.json"
  if [ ! -e "$ud" ] || [ "$SRC/user_data.json" -nt "$ud" ] || { [ -n "$extra" ] && [ "$extra" -nt "$ud" ]; }; then
    # The container: the text's length (32-bit little endian), then one LZO1X-1 stream.
    /usr/bin/python3 - "$SRC/user_data.json" "$ud" "$extra" <<'PY'
import json, os, struct, sys, lzo
data = open(sys.argv[1], "rb").read()
if sys.argv[3]:
    doc = json.loads(data)
    doc["devices"] += json.load(open(sys.argv[3]))
    data = json.dumps(doc, indent=1).encode()
with open(sys.argv[2] + ".new", "wb") as f:
    f.write(struct.pack("<I", len(data)) + lzo.compress(data, 1, False))
os.replace(sys.argv[2] + ".new", sys.argv[2])
PY
  fi
  ln -sfn ../tmp/hubrix.xml "$root/www/hubrix.xml"
  # The UPnP host binds the address in this file (its whole content, no line end): loopback, so the
  # demo's device is seen by control points on this machine only.
  printf '127.0.0.1' >"$root/tmp/ip_lan"
}

# Starts the Zigbee coordinator simulator (tests/zbsim/zbsim.py) with the demo's Zigbee light
# (demo/zbsim_devices.json): its pseudo-terminal is linked at ROOT/dev/ttyZB0, where the Zigbee
# network's ComPort points, and its network (state file) is kept under ROOT/tmp/zbsim across the
# engine's restarts. It ends with this script (it watches its parent). Without python3-zigpy or
# socat the demo runs without it and shows "No Zigbee dongle".
ZBSIM_PID=
start_zigbee() {
  local root="$1"
  mkdir -p "$root/dev" "$root/tmp/zbsim" "$root/tmp/log/vesk"
  /usr/bin/python3 "$PWD/tests/zbsim/zbsim.py" --port "$root/dev/ttyZB0" --state "$root/tmp/zbsim/state.json" \
    --devices "$SRC/zbsim_devices.json" --control "$root/tmp/zbsim/ctl" --log "$root/tmp/log/vesk/zbsim.jsonl" \
    --lifetime 604800 >>"$root/tmp/log/vesk/zbsim.out" 2>&1 &
  ZBSIM_PID=$!
  for _ in $(seq 1 50); do
    [ -e "$root/dev/ttyZB0" ] && [ -S "$root/tmp/zbsim/ctl" ] && return 0
    kill -0 "$ZBSIM_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "Hubrix: the Zigbee simulator did not start (see $root/tmp/log/vesk/zbsim.out)"
}
# Stops a helper started here by its pid (nothing when the pid is empty).
stop_pid() {
  [ -n "$1" ] && kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null || true
}
stop_zigbee() {
  stop_pid "$ZBSIM_PID"
  ZBSIM_PID=
}

# Why the Z-Wave controller peer cannot run here, or nothing when it can.
zwave_missing() {
  local major
  major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
  if [ "$major" -lt 20 ]; then
    echo "Node.js 20 or later is not installed (Debian 12's nodejs is older)"
  elif [ ! -d tests/zwave/node_modules/zwave-js ]; then
    echo "the mock controller's npm modules are missing (bash scripts/deps.sh --zwave installs them)"
  elif ! command -v socat >/dev/null; then
    echo "socat is missing"
  fi
}

# Starts the Z-Wave controller peer (tests/zwave/peer.cjs: the zwave-js mock controller with the
# nodes of demo/zwave/peer.json) on 127.0.0.1, its frames logged in ROOT/tmp/log/vesk/zwave.log.
# socat turns its port into the pseudo-terminal ROOT/dev/ttyZW0, where the Z-Wave network's
# ComPort points; socat is started for each run of the engine (start_zwave_line), the peer once.
ZWAVE_PID= ZWAVE_PORT= SOCAT_PID=
start_zwave() {
  local root="$1" out="$1/tmp/log/vesk/zwave_peer.out" from
  mkdir -p "$root/dev" "$root/tmp/zwave" "$root/tmp/log/vesk"
  # Its output is appended to (the log rotation empties it in place): the port is read from what
  # this run wrote.
  from=$(( $(stat -c %s "$out" 2>/dev/null || echo 0) + 1 ))
  node tests/zwave/peer.cjs --config "$SRC/zwave/peer.json" --log "$root/tmp/log/vesk/zwave.log" \
    --control "$root/tmp/zwave/ctl" >>"$out" 2>&1 &
  ZWAVE_PID=$!
  for _ in $(seq 1 300); do
    ZWAVE_PORT=$(tail -c "+$from" "$out" | sed -n 's/^PORT \([0-9]*\)$/\1/p' | head -1)
    [ -n "$ZWAVE_PORT" ] && return 0
    kill -0 "$ZWAVE_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "Hubrix: the Z-Wave mock controller did not start (see $out)"
  stop_zwave
}
start_zwave_line() {
  local root="$1"
  [ -n "$ZWAVE_PORT" ] || return 0
  stop_zwave_line
  socat "PTY,link=$root/dev/ttyZW0,raw,echo=0" "TCP:127.0.0.1:$ZWAVE_PORT" 2>/dev/null &
  SOCAT_PID=$!
  for _ in $(seq 1 50); do
    [ -e "$root/dev/ttyZW0" ] && return 0
    sleep 0.1
  done
  echo "Hubrix: socat made no pseudo-terminal for the Z-Wave mock controller"
}
stop_zwave_line() {
  stop_pid "$SOCAT_PID"
  SOCAT_PID=
}
stop_zwave() {
  stop_zwave_line
  stop_pid "$ZWAVE_PID"
  ZWAVE_PID= ZWAVE_PORT=
}

# Succeeds when something listens on TCP port $1 (on any address), which the engine could then
# not bind.
port_taken() {
  if command -v ss >/dev/null; then
    [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]
  else
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
  fi
}

# The pid in the engine's pid file under ROOT.
engine_pid() {
  cat "$1/var/run/hubrix.pid" 2>/dev/null | tr -dc 0-9 || true
}

# Keeps the engine's log folder bounded as the board's log rotation does: every HX_LOG_CHECK
# seconds (10), a log larger than HX_LOG_MAX_KB (4096) moves to LOG.1 (older ones shift up to
# HX_LOG_KEEP, 4; the oldest goes). Hubrix.log is moved and the engine, named by its pid file, gets
# SIGUSR2, on which it opens Hubrix.log afresh. The files that other programs hold open for
# appending (the engine's console lines in Hubrix.out, the peers' frame logs and output) are
# copied and then emptied in place: each writer appends at the new end. A line written between the
# copy and the emptying is lost, a few bytes in 4 MB. Runs until killed.
rotate_logs() {
  local dir="$1/tmp/log/vesk" max=$(( ${HX_LOG_MAX_KB:-4096} * 1024 )) keep=${HX_LOG_KEEP:-4} pid name nap=
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  while :; do
    sleep "${HX_LOG_CHECK:-10}" & nap=$!
    wait "$nap" || true
    pid=$(engine_pid "$1")
    if [ -n "$pid" ] && too_big "$dir/Hubrix.log" "$max"; then
      shift_logs "$dir/Hubrix.log" "$keep"
      mv -f "$dir/Hubrix.log" "$dir/Hubrix.log.1" || true
      kill -USR2 "$pid" 2>/dev/null || true
    fi
    for name in Hubrix.out zwave.log zwave_peer.out zbsim.jsonl zbsim.out; do
      if too_big "$dir/$name" "$max"; then
        shift_logs "$dir/$name" "$keep"
        cp -f "$dir/$name" "$dir/$name.1" && : >"$dir/$name" || true
      fi
    done
  done
}
# Succeeds when the file $1 is larger than $2 bytes.
too_big() {
  [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$2" ]
}
# Makes room for LOG.1: LOG.(keep-1) moves to LOG.keep, and so on down to LOG.1; the oldest goes.
shift_logs() {
  local log="$1" keep="$2" i
  rm -f "$log.$keep"
  for (( i = keep - 1; i >= 1; i-- )); do
    if [ -e "$log.$i" ]; then
      mv -f "$log.$i" "$log.$(( i + 1 ))"
    fi
  done
}

# The Z-Wave demo runs for the user once its network takes commands: before that the README's
# first Z-Wave line answers "Z-Wave communications is not ready". The network device (8 in
# demo/zwave/devices.json) shows its state in NetStatusID, set anew at each start: 5 while the
# network configures its devices and 1 after, both taking commands; 4 (no module answers) and 6
# (a failure) do not come right by waiting. Fails with 1 when the network does not come up, with 2
# when the engine ends (or is being stopped) meanwhile.
ZWAVE_NETWORK_DEVICE=8
wait_zwave() {
  local root="$1" pid="$2" id said=0 url
  url="http://127.0.0.1:3480/data_request?id=variableget&DeviceNum=$ZWAVE_NETWORK_DEVICE"
  url="$url&serviceId=urn:domovia-com:serviceId:ZWaveNetwork1&Variable"
  for _ in $(seq 1 900); do
    id=$(curl -s --max-time 2 "$url=NetStatusID" 2>/dev/null || true)
    case "$id" in
      1|5) return 0 ;;
      4|6)
        echo "Hubrix: the Z-Wave network did not start: $(curl -s --max-time 2 "$url=NetStatusText" 2>/dev/null)" \
             "(see $root/tmp/log/vesk/zwave.log)" >&2
        return 1 ;;
    esac
    if [ $said = 0 ]; then
      echo "Hubrix: the engine answers; waiting for the Z-Wave network to take commands (under a minute)"
      said=1
    fi
    kill -0 "$pid" 2>/dev/null || return 2
    [ "$stopping" = 1 ] && return 2
    sleep 0.2
  done
  echo "Hubrix: the Z-Wave network does not take commands yet (see $root/tmp/log/vesk/Hubrix.log)" >&2
  return 1
}

tour() {
  echo "Hubrix: running. Try:"
  echo "  curl 'http://127.0.0.1:3480/data_request?id=sdata'"
  echo "  curl 'http://127.0.0.1:3480/data_request?id=action&DeviceNum=1&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1'"
  echo "  curl 'http://127.0.0.1:3480/data_request?id=status&DeviceNum=1'"
  echo "  curl 'http://127.0.0.1:3480/data_request?id=hr_demo_lights'"
  echo "  curl 'http://127.0.0.1:3480/data_request?id=action&DeviceNum=7&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1'"
  if [ -n "$ZWAVE_PORT" ]; then
    echo "  curl 'http://127.0.0.1:3480/data_request?id=action&DeviceNum=9&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1'"
  fi
  echo "Ctrl-C stops it."
}

# How the engine's end reads on the terminal: status 0 is the end of a reload; 129 to 192 a signal
# that ended it (SIGKILL is the watchdog's, when a stop blocked); above 192 its crash handler's
# exit, 256 minus the crash signal.
describe_end() {
  local status="$1" sig
  if [ "$status" = 0 ]; then
    echo "ended for a reload"
  elif [ "$status" = 137 ]; then
    echo "was killed (SIGKILL: the watchdog ends a stop that blocks)"
  elif [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
    sig=$(kill -l "$(( status - 128 ))" 2>/dev/null || echo "$(( status - 128 ))")
    echo "was ended by signal SIG$sig"
  elif [ "$status" -gt 192 ]; then
    sig=$(kill -l "$(( 256 - status ))" 2>/dev/null || echo "$(( 256 - status ))")
    echo "crashed (signal SIG$sig)"
  else
    echo "ended with status $status"
  fi
}

# Waits for the engine $1 to be gone, through the signals trapped meanwhile (wait returns early
# then), and sets status to its exit status.
wait_engine() {
  status=0
  act_on_stop
  wait "$1" || status=$?
  while kill -0 "$1" 2>/dev/null; do
    act_on_stop
    wait "$1" && status=0 || status=$?
  done
}

# Milliseconds of the wall clock.
now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $(( t / 1000 ))
}

# The user's stop (Ctrl-C, SIGTERM), once its trap has recorded it: said once, stop_engine, and
# nothing is started again. The trap itself only records it: bash 5.2 can fail to parse a longer
# trap text when the signal comes at an unlucky moment, and the engine was then left running.
act_on_stop() {
  [ $stopping = 1 ] || return 0
  if [ $said_stop = 0 ]; then
    said_stop=1
    echo
    echo "Hubrix: stopping"
  fi
  stop_engine
}

# SIGTERM to the engine, which stops in order; its watchdog ends it about 7 s later whatever
# blocks, and should even that fail, SIGKILL from here 20 s after the stop by the clock (a loaded
# machine stretches sleeps, not the clock). The helper that would send it ends as soon as the
# engine is gone.
stop_engine() {
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  [ -n "$killer" ] && return 0
  ( trap - INT TERM
    local deadline=$(( $(now_ms) + 20000 ))
    while [ "$(now_ms)" -lt $deadline ]; do
      kill -0 "$pid" 2>/dev/null || exit 0
      sleep 0.2
    done
    echo "Hubrix: the engine (pid $pid) did not end within 20 s of the stop; killing it" >&2
    kill -KILL "$pid" 2>/dev/null ) &
  killer=$!
}

# True when the process $1 was killed (SIGKILL pending) and a thread of it waits uninterruptibly in
# the kernel (state D): it cannot end before that wait does, which on this system is a write to a
# file system that stopped answering.
held_in_kernel() {
  local task state pending=0 waits=0
  for task in /proc/"$1"/task/*; do
    state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "$task/status" 2>/dev/null) || continue
    [ "$state" = D ] && waits=1
    # SIGKILL is signal 9: bit 8 of the pending masks (the last hex digits "1xx").
    if sed -n 's/^\(SigPnd\|ShdPnd\):[[:space:]]*//p' "$task/status" 2>/dev/null | grep -q '[13579bdf][0-9a-f][0-9a-f]$'; then
      pending=1
    fi
  done
  [ $pending = 1 ] && [ $waits = 1 ]
}

# Watches the engine $1 until it is gone: once it has been killed and held in the kernel for 3 s
# (held_in_kernel), says so, once. Runs in the background while the script waits for the engine.
watch_held() {
  local held=0
  trap - INT TERM
  while kill -0 "$1" 2>/dev/null; do
    if held_in_kernel "$1"; then
      held=$(( held + 1 ))
      if [ $held = 6 ]; then
        echo "Hubrix: the engine (pid $1) was killed but cannot end: a write hangs in the kernel (the" \
             "flash or a file system does not answer); it is started again as soon as the old process is gone" >&2
      fi
    else
      held=0
    fi
    sleep 0.5
  done
}

# Says why the engine is started again ($1) and pauses before it: 1 s, or, when it ends (or its
# start fails) within 30 s of the start again and again, twice as long each time up to 60 s (quick
# counts them; started is when the last start began). Fails when the user's stop came meanwhile.
pause_before_restart() {
  if [ $(( SECONDS - started )) -lt 30 ]; then
    quick=$(( quick + 1 ))
  else
    quick=1
  fi
  pause=$(( 1 << (quick > 7 ? 6 : quick - 1) ))
  [ $pause -gt 60 ] && pause=60
  if [ $pause -gt 1 ]; then
    echo "Hubrix: $1, $quick times in a row within 30 s of its start; starting it again in $pause s (Ctrl-C stops)"
  else
    echo "Hubrix: $1; starting it again"
  fi
  sleep "$pause" & nap=$!
  wait "$nap" 2>/dev/null || true
  kill "$nap" 2>/dev/null || true
  nap=
  act_on_stop
  [ $stopping = 0 ]
}

# Runs the engine ENGINE on ROOT in the background until it ends, and again after every end that
# is not the user's stop (see the top of this file for the pauses). The engine ignores SIGINT
# (inherited): Ctrl-C reaches this script, which asks the engine to stop in order with SIGTERM and
# then ends with the engine's status.
run() {
  local engine="$1" root="$2" zwave="$3" status=0 first=1 stopping=0 pid= port ready why
  local killer= started quick=0 pause nap= watcher= said_stop=0
  # Without errexit while it supervises: bash 5.2 can take a stop that arrives while a pipeline in
  # a condition is being started for a failure of that condition and end the script at once (the
  # readiness probe's failed curl, status 7), leaving the engine running. A supervisor should not
  # end on a failed command anyway; every step here checks what it needs.
  local -
  set +e
  trap 'stopping=1' INT TERM
  ( trap '' INT; rotate_logs "$root" ) &
  local rotator=$!
  start_zigbee "$root"
  if [ "$zwave" = 1 ]; then
    local why
    why=$(zwave_missing)
    if [ -n "$why" ]; then
      echo "Hubrix: no Z-Wave demo: $why; running without it"
    else
      start_zwave "$root"
    fi
  fi
  # A stop asked during the pause before a restart starts nothing more.
  while [ $stopping = 0 ]; do
    started=$SECONDS
    # Another program on the engine's ports would answer the tour in its place: nothing starts
    # while it holds them, and the start is tried again.
    why=
    for port in 3480 49451; do
      if port_taken "$port"; then
        why="port $port is already taken by another program (an engine still running?)"
        break
      fi
    done
    if [ -n "$why" ]; then
      pause_before_restart "the engine cannot start: $why" || break
      continue
    fi
    start_zwave_line "$root"
    # Started with SIGINT ignored, the trap above being the script's own. Its own progress lines
    # on standard output ("Reloading", "bluetooth device found", ...) are for a board's console:
    # here they go to Hubrix.out beside the log, and the terminal keeps this script's lines and
    # the engine's errors (standard error).
    ( trap '' INT; exec "$engine" --root "$root" >>"$root/tmp/log/vesk/Hubrix.out" ) &
    pid=$!
    # A stop asked while it was being started (the trap then knew no engine).
    act_on_stop
    ready=0
    for _ in $(seq 1 300); do
      # Ready once "alive" answers and the engine answering is the one started here: its pid file
      # holds its pid.
      if curl -s --max-time 1 'http://127.0.0.1:3480/data_request?id=alive' 2>/dev/null | grep -qx OK &&
         [ "$(engine_pid "$root")" = "$pid" ]; then
        ready=1
        break
      fi
      kill -0 "$pid" 2>/dev/null || break
      [ $stopping = 1 ] && break
      sleep 0.2
    done
    # With Z-Wave, "running" waits for the network to take commands as well (an engine that ended
    # meanwhile is not running).
    if [ $ready = 1 ] && [ -n "$ZWAVE_PORT" ]; then
      wait_zwave "$root" "$pid" || { [ $? != 2 ] || ready=0; }
    fi
    if [ $ready = 1 ]; then
      [ $first = 1 ] && tour || echo "Hubrix: running again"
      first=0
    elif [ $stopping = 0 ] && kill -0 "$pid" 2>/dev/null; then
      echo "Hubrix: the engine started (pid $pid) does not answer on port 3480; stopping it and" \
           "starting it again (see $root/tmp/log/vesk/Hubrix.log)" >&2
      why="the engine did not answer on port 3480 within a minute"
      stop_engine
    fi
    ( watch_held "$pid" ) &
    watcher=$!
    wait_engine "$pid"
    pid=
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    if [ -n "$killer" ]; then
      wait "$killer" 2>/dev/null || true
      killer=
    fi
    [ $stopping = 0 ] || break
    pause_before_restart "${why:-the engine $(describe_end "$status")}" || break
  done
  act_on_stop
  kill "$rotator" 2>/dev/null || true
  wait "$rotator" 2>/dev/null || true
  stop_zwave
  stop_zigbee
  return "$status"
}

zwave=0
case "${1:-}" in
  --layout)
    shift
    [ "${1:-}" = --zwave ] && { zwave=1; shift; }
    [ $# = 1 ] || { usage >&2; exit 2; }
    layout "$1" "$zwave"
    exit 0
    ;;
  --run)
    shift
    [ "${1:-}" = --zwave ] && { zwave=1; shift; }
    [ $# = 2 ] || { usage >&2; exit 2; }
    run "$1" "$2" "$zwave" && exit 0 || exit $?
    ;;
  --zwave) zwave=1; shift ;;
  --help|-h) usage; exit 0 ;;
esac
[ $# = 0 ] || { usage >&2; exit 2; }

# A first run says what it is about to do and how long it takes: the build alone is minutes.
JOBS=${HX_JOBS:-$(( $(nproc) + 2 ))}
if [ ! -x build/demo/Hubrix ]; then
  echo "Hubrix: first run: installing what is missing$([ $zwave = 1 ] && echo ", the Z-Wave peer's npm modules (about 100 MB, 1 to 4 minutes)"),"
  echo "  then building the engine into build/demo with $JOBS jobs (HX_JOBS sets them): about 10 minutes"
  echo "  on 8 cores, longer on fewer; later runs build only what changed"
fi
deps=(--no-zwave)
[ $zwave = 1 ] && deps=()
bash scripts/deps.sh "${deps[@]}"
root="$PWD/build/demo-root"
if [ $zwave = 1 ]; then
  why=$(zwave_missing)
  if [ -n "$why" ]; then
    echo "Hubrix: no Z-Wave demo: $why; running without it"
    zwave=0
  else
    root="$PWD/build/demo-root-zwave"
  fi
fi
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHX_SANITIZE=OFF -DHX_TESTS=OFF -DHX_BENCH=OFF >/dev/null
echo "Hubrix: building the engine (build/demo, $JOBS jobs)"
# ninja shows its progress ([done/total] and the file) on one line of a terminal.
cmake --build build/demo --target Hubrix -j "$JOBS"
layout "$root" "$zwave" 1

echo "Hubrix: root $root; log in $root/tmp/log/vesk/Hubrix.log (the engine's console lines in Hubrix.out)"
run build/demo/Hubrix "$root" "$zwave" && exit 0 || exit $?
