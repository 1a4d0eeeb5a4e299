#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests need, and only those that are
# missing; quiet and quick when everything is there.
#
#   bash scripts/deps.sh               the packages and the Z-Wave peer's npm modules (tests)
#   bash scripts/deps.sh --no-zwave    the packages only (the plain demo)
#   bash scripts/deps.sh --bench       also wrk and nginx, for the benchmarks
set -euo pipefail
bench=0 zwave=1
for arg in "$@"; do
  case $arg in
    --bench) bench=1 ;;
    --no-zwave) zwave=0 ;;
    *) echo "usage: bash scripts/deps.sh [--no-zwave] [--bench]" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  # build tools
  build-essential cmake ninja-build pkg-config ccache
  # libraries
  libcurl4-openssl-dev libjson-c-dev liblzo2-dev libmodpbase64-dev zlib1g-dev libssl-dev libupnp-dev
  liblua5.1-0-dev libjpeg-dev
  # the recorder's RTSP client and MP4 writer
  libavformat-dev libavcodec-dev libavutil-dev
  # Bluetooth LE: the GLib main loop of the GATT client, and the adapter library libbluetooth
  libglib2.0-dev libbluetooth-dev
  # tests
  libgtest-dev python3 python3-pytest python3-lzo openssl curl apache2-utils libxml2-utils lua5.1
  # tests and the thumbnail benchmark: djpeg and cjpeg read and make JPEG files
  libjpeg-turbo-progs
  # tests: the reference for sunrise and sunset
  python3-ephem
  # tests: network namespaces for the engine's fixed ports, memcheck where the sanitizers cannot see
  iproute2 valgrind
  # tests: an independent UPnP control point
  python3-gi gir1.2-gupnp-1.6
  # tests: serial lines for the device-network peers (pseudo-terminals)
  socat
  # tests: the engine under a wall clock set back or forward, the monotonic clock left alone
  faketime
  # tests: the Zigbee coordinator simulator, with an independent ZCL/ZDO codec
  python3-zigpy
  # tests: the Bluetooth controller simulator for LE scans, with an independent HCI codec
  python3-scapy
  # tests: the Insteon modem simulator
  python3-serial
  # tests: the independent AES-128 reference for the Z-Wave S0 security
  python3-cryptography
  # tests: a flash whose writes hang in the kernel (a pass-through file system of the tests' own)
  python3-fuse
  # tests: cameras (ffmpeg's MJPEG stream and pictures, ffprobe as the reader, Apache's Digest auth)
  ffmpeg apache2
  # tests: the recorder's RTSP camera (gst-rtsp-server through python3-gi, an H.264 test pattern)
  gir1.2-gst-rtsp-server-1.0 python3-gst-1.0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly
  # fuzz targets (scripts/fuzz.sh): clang, and its libFuzzer runtime, which clang only recommends;
  # llvm's symbolizer names the functions each target's seeds reach
  clang libclang-rt-14-dev llvm
  # the test command's sanitized build links with clang's own linker, several times faster there
  lld
)
# Benchmarks only (bash scripts/deps.sh --bench): load generator and the reference server.
if [ $bench = 1 ]; then
  PACKAGES+=(wrk nginx-light)
fi

# The Z-Wave controller peer (tests/zwave) runs on Node.js 20 or later with the npm modules its
# lock file pins. Debian's own nodejs is older, so Node.js is not installed from here: without it
# the peer's tests are skipped, and this says so. The modules are installed with "npm ci" whenever
# they are missing or the lock file changed since; their install scripts are not run (the peer
# needs no native part).
zwave_peer() {
  local dir stamp want have major
  [ $zwave = 1 ] || return 0
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/zwave"
  major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
  if [ "$major" -lt 20 ] || ! command -v npm >/dev/null; then
    echo "deps: Node.js 20 or later with npm is needed for the Z-Wave controller peer (tests/zwave);" \
         "Debian's nodejs is older. Install Node.js 20+ to run the Z-Wave peer tests; they are skipped meanwhile." >&2
    return 0
  fi
  stamp="$dir/node_modules/.hx-lock-sha256"
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  have=$(cat "$stamp" 2>/dev/null || true)
  [ "$want" = "$have" ] && [ -d "$dir/node_modules/zwave-js" ] && return 0
  # About 100 MB from the npm registry: minutes on a slow line, so it says how long and shows
  # that it is still at it every 30 s.
  echo "deps: installing the Z-Wave peer's npm modules (npm ci in tests/zwave: about 100 MB, 1 to 4 minutes)"
  local start=$SECONDS ticker status=0
  (
    nap=
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    while :; do
      sleep 30 & nap=$!
      wait "$nap"
      echo "deps: still installing the npm modules ($(( SECONDS - start )) s so far)"
    done
  ) &
  ticker=$!
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null) || status=$?
  kill "$ticker" 2>/dev/null
  wait "$ticker" 2>/dev/null || true
  [ $status = 0 ] || return 1
  echo "deps: the npm modules are installed ($(( SECONDS - start )) s)"
  echo "$want" >"$stamp"
}

missing=()
# dpkg-query exits 1 when it has never heard of one of the packages (a fresh machine): that is
# the case this script exists for, so its status is not an error here.
installed=$( (dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true) | awk '/install ok installed/ {print $1}' | sed 's/:.*//')
for p in "${PACKAGES[@]}"; do
  grep -qx "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  zwave_peer
  exit $?
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
zwave_peer
