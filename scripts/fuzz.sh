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
# reached, so a change under a target cannot leave it fuzzing nothing. That check needs python3
# and llvm-symbolizer.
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
if ! command -v python3 >/dev/null; then
  echo "fuzz.sh: python3 is not installed, so what the seeds reach cannot be told (bash scripts/deps.sh installs it)" >&2
  exit 77
fi
export ASAN_SYMBOLIZER_PATH=$symbolizer

# Prints the functions whose entry the seeds covered, one a line and without their arguments, from
# a merge run's log and control file: the control file holds the index of every PC-table entry
# each input covered; the program files' own PC tables tell which entries begin a function and
# where, and one batch of the symbolizer names those. (libFuzzer's -print_coverage tells the same
# but asks the symbolizer about every function of the program, one pipe round trip each: minutes
# on a busy machine.)
covered_functions() {
  python3 - "$@" <<'PY'
import mmap
import os
import re
import struct
import subprocess
import sys

log, control, program, symbolizer = sys.argv[1:5]


def fail(why):
    sys.stderr.write("fuzz.sh: cannot tell what the seeds reach: %s\n" % why)
    sys.exit(1)


class PCTable:
    """A file's sanitizer PC table: (PC, flags) per entry, PCs as link-time addresses."""

    def __init__(self, path):
        self.size = 0
        with open(path, "rb") as f:
            data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        if data[:6] != b"\x7fELF\x02\x01":
            return
        if struct.unpack_from("<H", data, 0x12)[0] != 62:
            fail("%s is not an x86-64 program" % path)
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
        names = sections[shstrndx][4]
        table = [s for s in sections if data[names + s[0]:data.find(b"\0", names + s[0])] == b"__sancov_pcs"]
        if not table:
            return
        self.start, offset, self.size = table[0][3], table[0][4], table[0][5] // 16
        self.table = offset
        # In a position-independent file the loader writes the PCs: each is the addend of a
        # relative relocation at its entry. A program linked at a fixed address (type 2) holds them
        # as they are.
        self.data = data
        # SHT_RELA sections, each with the file offset of its symbol table.
        fixed = struct.unpack_from("<H", data, 0x10)[0] == 2
        self.places = [] if fixed else [(s[4], s[5], sections[s[6]][4]) for s in sections
                                        if s[1] == 4 and s[5] % 24 == 0]

    def flags(self, i):
        return struct.unpack_from("<Q", self.data, self.table + 16 * i + 8)[0]

    def pc(self, i):
        where = self.start + 16 * i
        for offset, size, symbols in self.places:
            # The linker puts the relative ones first, sorted by place, so a search finds most.
            lo, hi = 0, size // 24
            while lo < hi:
                mid = (lo + hi) // 2
                if struct.unpack_from("<q", self.data, offset + 24 * mid)[0] < where:
                    lo = mid + 1
                else:
                    hi = mid
            if lo < size // 24 and struct.unpack_from("<q", self.data, offset + 24 * lo)[0] == where:
                return self.relocated(offset + 24 * lo, symbols, i)
        # The others (in a library, the entries of the functions it exports) are looked for.
        wanted = struct.pack("<q", where)
        for offset, size, symbols in self.places:
            at = self.data.find(wanted, offset, offset + size)
            while at >= 0 and (at - offset) % 24:
                at = self.data.find(wanted, at + 1, offset + size)
            if at >= 0:
                return self.relocated(at, symbols, i)
        return struct.unpack_from("<Q", self.data, self.table + 16 * i)[0]

    def relocated(self, at, symbols, i):
        info, addend = struct.unpack_from("<Qq", self.data, at + 8)
        if info & 0xFFFFFFFF == 8:  # R_X86_64_RELATIVE
            return addend
        if info & 0xFFFFFFFF == 1:  # R_X86_64_64, against the function's own symbol
            shndx, value = struct.unpack_from("<HQ", self.data, symbols + 24 * (info >> 32) + 6)
            if shndx:
                return value + addend
        fail("entry %d of a PC table has a relocation of type %d" % (i, info & 0xFFFFFFFF))


# libFuzzer numbers the PCs of all its modules in one row, in the order it lists them.
banner = re.search(r"^INFO: Loaded \d+ PC tables \(\d+ PCs\):(.*)$", open(log).read(), re.M)
if not banner:
    fail("the target printed no PC tables")
files = [program] + re.findall(r"=> (/\S+) \(", subprocess.run(["ldd", program], capture_output=True, text=True).stdout)
tables = {path: PCTable(path) for path in files}
modules = []
for n in (int(n) for n in re.findall(r"(\d+) \[", banner.group(1))):
    match = [p for p in files if tables[p].size == n]
    if len(match) != 1:
        fail("%d files have a PC table of %d entries" % (len(match), n))
    modules.append(match[0])
if not os.path.exists(control):
    fail("the merge run wrote no control file")
covered = set()
for line in open(control):
    if line.startswith("COV "):
        covered.update(int(i) for i in line.split()[2:])
base = 0
for path in modules:
    table = tables[path]
    # A function is reached when the first entry of its body is; the symbolizer names it at the
    # next byte, as libFuzzer asks it.
    entries = ["0x%x" % (table.pc(i - base) + 1) for i in sorted(covered)
               if base <= i < base + table.size and table.flags(i - base) & 1]
    base += table.size
    if not entries:
        continue
    done = subprocess.run([symbolizer, "--obj=" + path], input="\n".join(entries) + "\n", capture_output=True, text=True)
    if done.returncode != 0:
        fail("%s failed on %s" % (symbolizer, path))
    names = [frames.strip().split("\n")[0] for frames in done.stdout.split("\n\n") if frames.strip()]
    if len(names) != len(entries):
        fail("%s named %d of %d functions" % (symbolizer, len(names), len(entries)))
    for name in names:
        print(re.match(r"[^( ]*", name).group(0))
PY
}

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
  reaches=$(sed -n 's|^// Reaches: ||p' "fuzz/fuzz_$name.cpp")
  if [ -z "$reaches" ]; then
    echo "fuzz.sh: $name FAILED: fuzz/fuzz_$name.cpp names no function it reaches (a \"// Reaches:\" line)" >&2
    status=1
    continue
  fi
  # What the seeds reach: a merge of them into an empty folder records what each one covers.
  mkdir -p "$scratch/$name/merged"
  TMPDIR=$scratch/$name/tmp "$bin" -merge=1 -merge_control_file="$scratch/$name/control" -close_fd_mask=2 \
    "$scratch/$name/merged" "$SRC/fuzz/corpus/$name" >"$scratch/$name/merge.log" 2>&1 || true
  if ! covered=$(covered_functions "$scratch/$name/merge.log" "$scratch/$name/control" "$bin" "$symbolizer"); then
    echo "fuzz.sh: $name FAILED: what its seed corpus reaches could not be told" >&2
    status=1
    continue
  fi
  for func in $reaches; do
    if ! grep -qxF -- "$func" <<<"$covered"; then
      echo "fuzz.sh: $name FAILED: its seed corpus never reaches $func" >&2
      status=1
    fi
  done
done
exit $status
