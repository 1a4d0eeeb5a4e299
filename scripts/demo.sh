#!/usr/bin/env bash
# The run command: installs what is missing, builds the engine (plain, no sanitizers, build/demo)
# and runs it in the foreground on demo/ as its root. Its log is demo/tmp/log/vesk/Hubrix.log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHX_SANITIZE=OFF -DHX_TESTS=OFF -DHX_BENCH=OFF >/dev/null
cmake --build build/demo --target Hubrix
# On the board the start script makes the log folder; here the demo does.
mkdir -p demo/tmp/log/vesk
echo "Hubrix: log in $PWD/demo/tmp/log/vesk/Hubrix.log"
exec build/demo/Hubrix --root "$PWD/demo"
