#!/usr/bin/env bash
# Runs a command against the Z-Wave controller peer: the mock controller and its nodes (peer.cjs)
# on 127.0.0.1, and socat turning that into a pseudo-terminal the command opens like a serial port.
#
#   tests/zwave/run.sh [--config F] [--time S] [--log F] [--pty PATH] -- CMD ARGS...
#
#   --config F  the network (JSON, or .cjs with behaviours of the test's own); default: controller
#               1, binary switch 2, multilevel switch 3, S0 door lock 4
#   --time S    stop CMD after S seconds (default 600)
#   --log F     the frame log (default: a file in a temporary folder, removed afterwards)
#   --pty PATH  where the pseudo-terminal appears (e.g. a test root's /dev/ttyS0); default: a
#               temporary path
#
# CMD sees HX_ZWAVE_PTY, HX_ZWAVE_LOG and HX_ZWAVE_CONTROL (the peer's control socket); "{pty}" in
# ARGS is replaced by the pseudo-terminal's path. Both helpers are stopped by their process ids
# afterwards; the exit status is CMD's. Status 77 (skipped) when Node.js 20+ or the peer's modules
# are missing.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

config="" time_limit=600 log="" pty=""
while [ $# -gt 0 ]; do
  case $1 in
    --config) config=$(realpath "$2"); shift 2 ;;
    --time) time_limit=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --pty) pty=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "run.sh: no command given" >&2; exit 2; }

major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$major" -lt 20 ]; then
  echo "run.sh: Node.js 20 or later is needed for the Z-Wave peer; skipping" >&2
  exit 77
fi
if [ ! -d "$HERE/node_modules/zwave-js" ]; then
  echo "run.sh: the Z-Wave peer's modules are missing (run scripts/deps.sh); skipping" >&2
  exit 77
fi
command -v socat >/dev/null || { echo "run.sh: socat is missing (run scripts/deps.sh)" >&2; exit 2; }

# The clean-up is in place before anything exists that it must end or remove. An interrupt (INT or
# TERM) runs it at once: the command runs in the background and is waited for, since bash runs a
# trap only once the foreground command has returned.
work="" node_pid="" socat_pid="" cmd_pid=""
cleanup() {
  [ -n "$cmd_pid" ] && kill "$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
  [ -n "$work" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

work=$(mktemp -d /tmp/hx_zwave_XXXXXX)
[ -n "$log" ] || log=$work/frames.log
[ -n "$pty" ] || pty=$work/ttyZW
control=$work/control.sock

# Both ends of the TCP stretch send each write at once (--nodelay, socat's nodelay), as a serial
# line does: otherwise Nagle's algorithm holds a small write back behind the other end's delayed
# acknowledgement, some 40 ms for many of the answers a test waits for.
args=(--log "$log" --control "$control" --nodelay)
[ -n "$config" ] && args+=(--config "$config")
node "$HERE/peer.cjs" "${args[@]}" >"$work/peer.out" 2>"$work/peer.err" &
node_pid=$!

# The peer prints its port once it listens; loading the modules can take a while on a busy machine.
port=""
for _ in $(seq 600); do
  port=$(awk '/^PORT /{print $2; exit}' "$work/peer.out" 2>/dev/null)
  [ -n "$port" ] && break
  kill -0 "$node_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run.sh: the Z-Wave peer did not start:" >&2
  cat "$work/peer.err" >&2
  exit 1
fi

mkdir -p "$(dirname "$pty")"
socat "PTY,link=$pty,raw,echo=0" "TCP:127.0.0.1:$port,nodelay" 2>"$work/socat.err" &
socat_pid=$!
for _ in $(seq 100); do
  [ -e "$pty" ] && break
  sleep 0.05
done
[ -e "$pty" ] || { echo "run.sh: socat made no pseudo-terminal:" >&2; cat "$work/socat.err" >&2; exit 1; }

export HX_ZWAVE_PTY=$pty HX_ZWAVE_LOG=$log HX_ZWAVE_CONTROL=$control
cmd=()
for a in "$@"; do cmd+=("${a//\{pty\}/$pty}"); done
# Standard input stays the command's own (a background command would get /dev/null). timeout
# passes a TERM from the clean-up on to the command.
timeout --kill-after=5 "$time_limit" "${cmd[@]}" <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=""
exit $status
