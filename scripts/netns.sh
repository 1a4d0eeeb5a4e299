#!/usr/bin/env bash
# Runs a command in a private network namespace of its own: loopback up, a veth pair with
# 10.99.0.1/24 (libupnp will not start on loopback alone) and multicast routed over loopback, so
# that engines with fixed ports (3480, 49451) run beside other programs of the machine and never
# meet them. Where no namespace can be made, the command runs as it is (callers then rely on
# ctest's RESOURCE_LOCK port3480).
#
#   bash scripts/netns.sh COMMAND [ARG...]
#   bash scripts/netns.sh --check      exits 0 when a namespace can be made here
set -u
usage() {
  echo "usage: bash scripts/netns.sh COMMAND [ARG...] | --check"
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}/  /'
}
if [ "${HX_NETNS_INSIDE:-}" != 1 ]; then
  case "${1:-}" in
    "") { echo "netns.sh: no command given"; usage; } >&2; exit 2 ;;
    -h|--help) usage; exit 0 ;;
  esac
  opts=(-n)
  [ "$(id -u)" -eq 0 ] || opts=(-r -n)
  if [ "${1:-}" = --check ]; then
    HX_NETNS_INSIDE=1 exec unshare "${opts[@]}" -- bash "$0" --check
  fi
  if HX_NETNS_INSIDE=1 unshare "${opts[@]}" -- true 2>/dev/null; then
    HX_NETNS_INSIDE=1 exec unshare "${opts[@]}" -- bash "$0" "$@"
  fi
  exec "$@"
fi
unset HX_NETNS_INSIDE
if [ "${1:-}" = --check ]; then
  ip link set lo up && ip link add hxv0 type veth peer name hxv1
  exit
fi
ip link set lo up
if ip link add hxv0 type veth peer name hxv1 2>/dev/null; then
  ip addr add 10.99.0.1/24 dev hxv0
  ip link set hxv0 up
  ip link set hxv1 up
fi
ip route add 239.0.0.0/8 dev lo 2>/dev/null || true
export HX_NETNS=1
exec "$@"
