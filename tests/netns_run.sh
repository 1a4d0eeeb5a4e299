#!/usr/bin/env bash
# Runs a command in a private network namespace of its own: loopback up, one veth pair with
# 10.99.0.1/24 (the UPnP library wants an interface that is not loopback) and the SSDP multicast
# route on loopback. The engine's fixed ports (3480, 49451) then meet nothing else on the machine.
# HX_NETNS=1 tells the command it is inside. Exits 125 when a namespace cannot be made (ctest
# counts that as skipped; the same tests then run in the shared end_to_end test instead).
# Usage: netns_run.sh COMMAND [ARG...]
set -u
if [ "${HX_NETNS:-}" != 1 ]; then
  opts=(-n)
  [ "$(id -u)" -eq 0 ] || opts=(-r -n)
  unshare "${opts[@]}" true 2>/dev/null || exit 125
  HX_NETNS=1 exec unshare "${opts[@]}" -- bash "$0" "$@"
fi
ip link set lo up || exit 125
ip link add hxv0 type veth peer name hxv1 || exit 125
ip addr add 10.99.0.1/24 dev hxv0 && ip link set hxv0 up && ip link set hxv1 up || exit 125
ip route add 239.0.0.0/8 dev lo || exit 125
exec "$@"
