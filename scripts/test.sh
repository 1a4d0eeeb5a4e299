#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (and the engine alone without them, for valgrind), builds the fuzz
# targets with clang, and runs every test through ctest (the fuzz targets for a few seconds each).
# Its exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

BUILD=${HX_TEST_BUILD_DIR:-build/test}
# valgrind cannot run a sanitized program: the tests labelled "valgrind" run an engine built here
# without sanitizers (the engine program only, no tests or benchmarks).
PLAIN=${HX_PLAIN_BUILD_DIR:-build/plain}
case $PLAIN in /*) ;; *) PLAIN=$PWD/$PLAIN ;; esac
JOBS=${HX_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHX_SANITIZE=ON -DHX_TESTS=ON \
  -DHX_PLAIN_ENGINE="$PLAIN/Hubrix" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
cmake -S . -B "$PLAIN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHX_SANITIZE=OFF -DHX_TESTS=OFF -DHX_BENCH=OFF >/dev/null
cmake --build "$PLAIN" -j "$JOBS" --target Hubrix
# The fuzz targets (clang, a build of their own); ctest runs each for a few seconds. Status 77:
# no clang here, and those entries are skipped.
fuzz_rc=0
bash scripts/fuzz.sh --build-only || fuzz_rc=$?
[ $fuzz_rc -eq 0 ] || [ $fuzz_rc -eq 77 ] || exit $fuzz_rc

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD"
exec ctest --output-on-failure -j "$JOBS"
