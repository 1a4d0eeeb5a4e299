#!/usr/bin/env bash
# The test command: installs what is missing and makes two builds:
#  - build/plain: optimised as the engine ships (-O2, NDEBUG; without the debug information, which
#    changes no code and costs a third of the compile), without sanitizers, with gcc: every program,
#    benchmark and unit-test program. Its engine, its Z-Wave test program and its helper programs
#    run the peer and end-to-end tests a second time (ctest entries opt_*), since a race or a wait
#    may show only at that speed; its engine also serves valgrind. Its other unit-test programs are
#    compiled, neither linked nor run (HX_UNIT_TESTS_LINK=OFF; build/test runs them): gcc's
#    optimiser warns of what clang does not (bounds it can follow only when inlining), so a
#    warning in a test fails here as one in the engine does;
#  - build/test: Debug with AddressSanitizer and UndefinedBehaviorSanitizer, which runs every test.
#    Where clang and its libFuzzer runtime are installed (scripts/deps.sh installs them) it is built
#    with clang, which compiles it in about half the time, and holds the fuzz targets as well, so
#    they need no build of their own; elsewhere it is built with the default compiler and the fuzz
#    entries are skipped.
# Both builds treat every compiler warning as an error (HX_WERROR): a new warning of the project's
# own sources fails the test command, and CI, at once, whether or not ccache has the other objects.
# Then every test through one ctest run in build/test (the fuzz targets for a few seconds each),
# whose summary is the last thing printed. Its exit status is ctest's.
#
# HX_JOBS sets the parallel build jobs (default: the cores and two more, ninja's own default, so
# that a compile waiting on the disk leaves no core idle), HX_TEST_JOBS the tests run at once
# (default: three per core up to eight, or the cores when more); HX_TEST_BUILD_DIR and
# HX_PLAIN_BUILD_DIR the two folders.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

start=$(date +%s)
BUILD=${HX_TEST_BUILD_DIR:-build/test}
PLAIN=${HX_PLAIN_BUILD_DIR:-build/plain}
case $PLAIN in /*) ;; *) PLAIN=$PWD/$PLAIN ;; esac
CORES=$(nproc)
JOBS=${HX_JOBS:-$(( CORES + 2 ))}

cmake -S . -B "$PLAIN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DHX_SANITIZE=OFF -DHX_TESTS=ON -DHX_UNIT_TESTS=ON -DHX_BENCH=ON \
  -DHX_UNIT_TESTS_LINK=OFF -DHX_WERROR=ON >/dev/null
cmake --build "$PLAIN" -j "$JOBS"
# The benchmarks are built (and linked) in the optimised build alone; their figures mean nothing
# under the sanitizers.
# Its debug information is the line tables alone: the sanitizers' reports name file and line from
# them, and full information costs a fifth more compile time on a two-core machine.
cc=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1); fuzz=OFF; compiler=default
if bash scripts/fuzz.sh --check 2>/dev/null; then
  cc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only
      -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only); fuzz=ON; compiler=clang
  # Its test programs are large with debug information and the sanitizers: linked by lld.
  if command -v ld.lld >/dev/null; then
    cc+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
         -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
  fi
fi
# A folder configured with the other compiler starts again (CMake cannot switch one in place).
if [ -f "$BUILD/CMakeCache.txt" ]; then
  had=default
  grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$BUILD/CMakeCache.txt" && had=clang
  [ $had = $compiler ] || rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S . -B "$BUILD" -G Ninja "${cc[@]}" -DCMAKE_BUILD_TYPE=Debug -DHX_SANITIZE=ON -DHX_FUZZ=$fuzz -DHX_TESTS=ON \
  -DHX_BENCH=OFF -DHX_WERROR=ON -DHX_PLAIN_BUILD_DIR="$PLAIN" -DHX_PLAIN_ENGINE="$PLAIN/Hubrix" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
echo "test.sh: built in $(( $(date +%s) - start )) s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD"
# Most entries wait on peers, engines and timers far more than they compute: three per core keep a
# small machine busy (six at once kept two cores about 70% busy through the phase, which took 19
# minutes there after a 13-minute cold build; the idle rest is entries waiting on timers); more
# than eight at once only add load.
TEST_JOBS=$(( CORES * 3 < 8 ? CORES * 3 : (CORES > 8 ? CORES : 8) ))
exec ctest --output-on-failure -j "${HX_TEST_JOBS:-$TEST_JOBS}"
