#!/usr/bin/env bash
# The test command: installs what is missing and makes two builds of everything:
#  - build/plain: optimised (RelWithDebInfo), without sanitizers, tests and benchmarks on, as the
#    engine ships: every program is linked here (the benchmarks only here), and its engine, its
#    Z-Wave test program and its helper programs run the peer and end-to-end tests a second time
#    (ctest entries opt_*), since a race or a wait may show only at that speed; its engine also
#    serves valgrind;
#  - build/test: Debug with AddressSanitizer and UndefinedBehaviorSanitizer, which runs every test.
# Then the fuzz targets with clang, and every test through one ctest run in build/test (the fuzz
# targets for a few seconds each), whose summary is the last thing printed. Its exit status is
# ctest's.
#
# HX_JOBS sets the parallel jobs (default: the cores); HX_TEST_BUILD_DIR and HX_PLAIN_BUILD_DIR the
# two folders.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

start=$(date +%s)
BUILD=${HX_TEST_BUILD_DIR:-build/test}
PLAIN=${HX_PLAIN_BUILD_DIR:-build/plain}
case $PLAIN in /*) ;; *) PLAIN=$PWD/$PLAIN ;; esac
JOBS=${HX_JOBS:-$(nproc)}

cmake -S . -B "$PLAIN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHX_SANITIZE=OFF -DHX_TESTS=ON -DHX_BENCH=ON \
  >/dev/null
cmake --build "$PLAIN" -j "$JOBS"
# The benchmarks are built (and linked) in the optimised build alone; their figures mean nothing
# under the sanitizers.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHX_SANITIZE=ON -DHX_TESTS=ON -DHX_BENCH=OFF \
  -DHX_PLAIN_BUILD_DIR="$PLAIN" -DHX_PLAIN_ENGINE="$PLAIN/Hubrix" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# The fuzz targets (clang, a build of their own); ctest runs each for a few seconds. Status 77:
# no clang here, and those entries are skipped.
fuzz_rc=0
bash scripts/fuzz.sh --build-only || fuzz_rc=$?
[ $fuzz_rc -eq 0 ] || [ $fuzz_rc -eq 77 ] || exit $fuzz_rc
echo "test.sh: built in $(( $(date +%s) - start )) s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD"
exec ctest --output-on-failure -j "$JOBS"
