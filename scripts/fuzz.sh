#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in a build directory of their own and runs each
# on its seed corpus (fuzz/corpus/NAME, read only; new inputs go to a scratch folder).
#
#   bash scripts/fuzz.sh [options] [RUNS] [NAME...]
#     RUNS            inputs per target (default 100000)
#     NAME            a target: fuzz/fuzz_NAME.cpp (default: every one)
#     --time SECONDS  run each target for that long instead of a number of runs
#     --no-build      use the targets already built
#     --build-only    build and stop
#     --check         only tell (exit 0 or 77) whether clang and its libFuzzer runtime are here
#
# Every target names the functions it exists to fuzz in a line "// Reaches: NAME..." of its
# source (names as the symbolizer prints them, e.g. HX::RingBuffer::InboundMJPEG_Header); after
# its run each target runs its seed corpus once more and fails when a named function was not
# reached, so a change under a target cannot leave it fuzzing nothing.
#
# Exit status: 0 when every target ran clean and reached its functions, 1 when one found a crash
# (the input is kept as BUILD/crashes/NAME-crash-...; run the target on that file to see it
# again) or did not reach a function it names, 77 when clang or
# its libFuzzer runtime is missing, or with --no-build when a target is not built (nothing was run). The targets write only under a scratch
# folder (TMPDIR), removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=${HX_FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${HX_JOBS:-$(nproc)}

runs=100000
check=0
seconds=""
build=1
run=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --build-only) run=0; shift ;;
    --check) check=1; shift ;;
    [0-9]*) runs=$1; shift ;;
    -*) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
    *) [ -f "fuzz/fuzz_$1.cpp" ] || { echo "fuzz.sh: no target $1 (fuzz/fuzz_$1.cpp)" >&2; exit 2; }
       names+=("$1"); shift ;;
  esac
done
if [ ${#names[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do
    name=${src#fuzz/fuzz_}; name=${name%.cpp}
    [ "$name" = root ] || names+=("$name")
  done
fi

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null ||
   ! clang++ -fsanitize=fuzzer -x c++ - -o /dev/null <<<"$probe" 2>/dev/null; then
  echo "fuzz.sh: clang with its libFuzzer runtime is not installed (bash scripts/deps.sh installs it)" >&2
  exit 77
fi
[ $check -eq 0 ] || exit 0
symbolizer=$(command -v llvm-symbolizer || ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | tail -n 1 || true)
if [ -z "$symbolizer" ]; then
  echo "fuzz.sh: llvm-symbolizer is not installed, so what the seeds reach cannot be told (bash scripts/deps.sh installs it)" >&2
  exit 77
fi
export ASAN_SYMBOLIZER_PATH=$symbolizer

if [ $build -eq 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS="-O1 -g" \
    -DCMAKE_CXX_FLAGS="-O1 -g" -DHX_FUZZ=ON -DHX_TESTS=OFF -DHX_BENCH=OFF >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target fuzz
fi
[ $run -eq 1 ] || exit 0

scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm  # the loader syncs every file it writes
scratch=$(mktemp -d "$scratch_parent/hx_fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$BUILD/crashes"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
limit=(-runs="$runs")
[ -z "$seconds" ] || limit=(-max_total_time="$seconds")
status=0
for name in "${names[@]}"; do
  bin=$BUILD/fuzz/fuzz_$name
  if [ ! -x "$bin" ]; then
    # Only with --no-build: a build that failed has stopped the script already.
    echo "fuzz.sh: $bin is not built (bash scripts/fuzz.sh --build-only builds it)" >&2
    exit 77
  fi
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/tmp"
  echo "fuzz.sh: $name ${limit[*]}"
  # -close_fd_mask=2: the code under test writes to the standard error stream (URLDecode's
  # complaint about every stray "%"), gigabytes in a long run; libFuzzer and the sanitizers
  # report on a copy of it that stays open.
  if ! TMPDIR=$scratch/$name/tmp "$bin" "${limit[@]}" -max_len=16384 -timeout=60 -print_final_stats=1 -close_fd_mask=2 \
       -artifact_prefix="$BUILD/crashes/$name-" "$scratch/$name/corpus" "$SRC/fuzz/corpus/$name"; then
    echo "fuzz.sh: $name FAILED (input kept in $BUILD/crashes/)" >&2
    status=1
  fi
  # What the seeds reach: the functions of COVERED_FUNC lines, without their arguments.
  reaches=$(sed -n 's|^// Reaches: ||p' "fuzz/fuzz_$name.cpp")
  if [ -z "$reaches" ]; then
    echo "fuzz.sh: $name FAILED: fuzz/fuzz_$name.cpp names no function it reaches (a \"// Reaches:\" line)" >&2
    status=1
    continue
  fi
  covered=$(TMPDIR=$scratch/$name/tmp "$bin" -runs=0 -print_coverage=1 -close_fd_mask=2 "$SRC/fuzz/corpus/$name" 2>&1 |
            sed -n 's|^COVERED_FUNC: hits: [0-9]* edges: [0-9]*/[0-9]* \([^( ]*\).*|\1|p' || true)
  for func in $reaches; do
    if ! grep -qxF -- "$func" <<<"$covered"; then
      echo "fuzz.sh: $name FAILED: its seed corpus never reaches $func" >&2
      status=1
    fi
  done
done
exit $status
