#!/usr/bin/env bash
# The run command: installs what is missing, builds the engine (plain, no sanitizers, build/demo),
# lays out demo/ as its root and runs it in the foreground. Ctrl-C stops it in order (as SIGTERM
# does). Its log is demo/tmp/log/vesk/Hubrix.log.
#
# It plays the board's start script: the engine never restarts itself, so when it ends by itself
# with status 0 (a reload asked by a request, a plug-in or its own start-up) it is started again;
# any other status (a crash, a start-up that failed) ends the demo with that status.
#
#   bash scripts/demo.sh                    install, build, lay out demo/ and run
#   bash scripts/demo.sh --layout DIR       only lay out DIR as a root with the demo's files
#   bash scripts/demo.sh --run ENGINE DIR   run (and restart) ENGINE on the laid-out root DIR
set -euo pipefail
cd "$(dirname "$0")/.."
SRC="$PWD/demo"

# Copies the demo's configuration into ROOT and writes what the engine expects that the
# repository does not hold: the user data in its LZO container (from demo/user_data.json; kept
# when the engine saved a newer one), the log folder, the web root's link to the root
# description that the engine writes at start, and the UPnP host's address.
layout() {
  local root="$1"
  mkdir -p "$root/etc/vesk" "$root/etc/vesk-hx" "$root/tmp/log/vesk" "$root/www"
  bash scripts/install-descriptions.sh "$root"
  if [ "$root" != "$SRC" ]; then
    cp "$SRC"/etc/vesk/PK_AccessPoint "$SRC"/etc/vesk/PK_Account "$SRC"/etc/vesk/vesk.conf "$root/etc/vesk/"
    cp "$SRC"/etc/vesk-hx/* "$root/etc/vesk-hx/"
  fi
  local ud="$root/etc/vesk/user_data.json.lzo"
  if [ ! -e "$ud" ] || [ "$SRC/user_data.json" -nt "$ud" ]; then
    # The container: the text's length (32-bit little endian), then one LZO1X-1 stream.
    /usr/bin/python3 - "$SRC/user_data.json" "$ud" <<'PY'
import struct, sys, lzo
data = open(sys.argv[1], "rb").read()
with open(sys.argv[2] + ".new", "wb") as f:
    f.write(struct.pack("<I", len(data)) + lzo.compress(data, 1, False))
import os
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
    --lifetime 604800 >"$root/tmp/log/vesk/zbsim.out" 2>&1 &
  ZBSIM_PID=$!
  for _ in $(seq 1 50); do
    [ -e "$root/dev/ttyZB0" ] && [ -S "$root/tmp/zbsim/ctl" ] && return 0
    kill -0 "$ZBSIM_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "Hubrix: the Zigbee simulator did not start (see $root/tmp/log/vesk/zbsim.out)"
}
stop_zigbee() {
  [ -n "$ZBSIM_PID" ] && kill -TERM "$ZBSIM_PID" 2>/dev/null && wait "$ZBSIM_PID" 2>/dev/null || true
  ZBSIM_PID=
}

# Runs the engine ENGINE on ROOT in the background until it ends, and again while it ends with
# status 0 on its own. The engine ignores SIGINT (inherited): Ctrl-C reaches this script, which
# asks the engine to stop in order with SIGTERM and then ends with the engine's status.
run() {
  local engine="$1" root="$2" status=0 first=1 stopping=0 pid=
  trap 'stopping=1; echo; echo "Hubrix: stopping"; kill -TERM "$pid" 2>/dev/null || true' INT TERM
  start_zigbee "$root"
  while :; do
    # Started with SIGINT ignored, the trap above being the script's own.
    ( trap '' INT; exec "$engine" --root "$root" ) &
    pid=$!
    for _ in $(seq 1 100); do
      if curl -s -o /dev/null --max-time 1 'http://127.0.0.1:3480/data_request?id=alive'; then
        if [ $first = 1 ]; then
          echo "Hubrix: running. Try:"
          echo "  curl 'http://127.0.0.1:3480/data_request?id=sdata'"
          echo "  curl 'http://127.0.0.1:3480/data_request?id=action&DeviceNum=1&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1'"
          echo "  curl 'http://127.0.0.1:3480/data_request?id=status&DeviceNum=1'"
          echo "  curl 'http://127.0.0.1:3480/data_request?id=hr_demo_lights'"
          echo "  curl 'http://127.0.0.1:3480/data_request?id=action&DeviceNum=7&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1'"
          echo "Ctrl-C stops it."
        else
          echo "Hubrix: running again"
        fi
        first=0
        break
      fi
      kill -0 "$pid" 2>/dev/null || break
      [ $stopping = 1 ] && break
      sleep 0.2
    done
    # wait returns early when a trapped signal arrives: wait again until the engine is gone.
    status=0
    wait "$pid" || status=$?
    while kill -0 "$pid" 2>/dev/null; do
      wait "$pid" && status=0 || status=$?
    done
    [ $stopping = 0 ] && [ $status = 0 ] || break
    echo "Hubrix: the engine ended for a reload; starting it again"
    sleep 1
  done
  stop_zigbee
  return "$status"
}

if [ "${1:-}" = "--layout" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 --layout DIR" >&2; exit 2; }
  layout "$2"
  exit 0
fi

if [ "${1:-}" = "--run" ]; then
  [ -n "${2:-}" ] && [ -n "${3:-}" ] || { echo "usage: $0 --run ENGINE DIR" >&2; exit 2; }
  run "$2" "$3" && exit 0 || exit $?
fi

bash scripts/deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHX_SANITIZE=OFF -DHX_TESTS=OFF -DHX_BENCH=OFF >/dev/null
cmake --build build/demo --target Hubrix
layout "$SRC"

echo "Hubrix: log in $SRC/tmp/log/vesk/Hubrix.log"
run build/demo/Hubrix "$SRC" && exit 0 || exit $?
