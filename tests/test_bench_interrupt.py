"""An interrupted benchmark leaves nothing behind: bench_zwave_house (the optimised build's, as
HX_BENCH builds it) is sent SIGINT or SIGTERM at several moments of its first run: while it lays out
its root, once the Z-Wave peer (tests/zwave/run.sh) is up, as the engine starts, and once the
engine talks to the peer; bench_soak while the run command lays out its root (a child the command
runner starts, not the benchmark itself); bench_zwave_link, an in-process benchmark, once its socat
pseudo-terminal pair is up. Afterwards no process it started is left and no folder it made: neither
its own temporary folder nor the one run.sh made for the peer.

The moments are events seen in /proc (the benchmark's descendants) and in the peer's frame log.
ctest runs this in a private network namespace (scripts/netns.sh), as the engine tests.
"""
import os
import re
import signal
import subprocess
import time

import pytest

import hxengine

HERE = os.path.dirname(os.path.abspath(__file__))


def benchmark(name):
    """The built benchmark: this build's, else the optimised build's beside it."""
    places = [hxengine.BUILD, os.path.dirname(os.environ.get("HX_PLAIN_ENGINE", ""))]
    for place in places:
        path = os.path.join(place, name) if place else ""
        if path and os.path.exists(path):
            return path
    pytest.skip("%s is not built (HX_BENCH)" % name)


def peer_usable():
    try:
        major = subprocess.run(["node", "-p", "process.versions.node.split('.')[0]"], capture_output=True,
                               text=True, timeout=30).stdout.strip()
    except OSError:
        return False
    return major.isdigit() and int(major) >= 20 and os.path.isdir(os.path.join(HERE, "zwave/node_modules/zwave-js"))


def processes():
    """pid -> (parent pid, command line) of every process now."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        out[int(name)] = (int(stat.rsplit(")", 1)[1].split()[1]), cmdline)
    return out


def descendants(pid):
    """Command lines of the processes under pid now."""
    table = processes()
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, cmdline) in table.items():
            if ppid == parent:
                found.append(cmdline)
                todo.append(child)
    return found


class Seen:
    """What the benchmark made, as its descendants' command lines name it."""

    def __init__(self):
        self.folders = set()

    def look(self, cmdlines):
        for c in cmdlines:
            for m in re.finditer(r"(/tmp/hx_bench_\w+|/tmp/hx_zwave_\w+)", c):
                self.folders.add(m.group(1))


def engine_started(cmdlines):
    return any(re.search(r"/Hubrix --root ", c) for c in cmdlines)


def engine_talks(cmdlines):
    # The engine has written to the peer: a host frame in the frame log under the run's root.
    for c in cmdlines:
        m = re.search(r"--log (\S+/frames\.log)", c)
        if m and os.path.exists(m.group(1)):
            with open(m.group(1)) as f:
                if " H>C 01 " in f.read():
                    return True
    return False


ZWAVE_HOUSE = ("bench_zwave_house", ["1", "60"], "hx_bench_zwhouse_")
SOAK = ("bench_soak", ["1000", "1", "actions"], "hx_bench_soak_")
# More round trips than the moment needs: it is interrupted long before its end.
ZWAVE_LINK = ("bench_zwave_link", ["1000", "1000"], "hx_bench_")

# (benchmark, moment, its event in the benchmark's descendants, the signal)
MOMENTS = [
    # Its first child that names its folder lays out the run's root (scripts/demo.sh --layout); when
    # that is over before it is seen, the next one (the peer's run.sh) is as early a moment.
    (ZWAVE_HOUSE, "laying out", lambda c: any("/tmp/hx_bench_zwhouse_" in x for x in c), signal.SIGTERM),
    (ZWAVE_HOUSE, "peer up", lambda c: any("peer.cjs" in x for x in c), signal.SIGINT),
    (ZWAVE_HOUSE, "engine starting", engine_started, signal.SIGTERM),
    (ZWAVE_HOUSE, "engine on the line", engine_talks, signal.SIGINT),
    # The layout runs through the command runner, in a process group of its own.
    (SOAK, "laying out", lambda c: any("demo.sh --layout /tmp/hx_bench_soak_" in x for x in c), signal.SIGTERM),
    # Its socat, spawned by the pseudo-terminal pair, not forked by the clean-up's own helpers.
    (ZWAVE_LINK, "line up", lambda c: any("socat PTY,link=/tmp/hx_bench_" in x for x in c), signal.SIGINT),
]


@pytest.mark.parametrize("which, moment, event, sig", MOMENTS, ids=["%s %s" % (m[0][0], m[1]) for m in MOMENTS])
def test_an_interrupted_benchmark_ends_its_processes_and_removes_its_folders(which, moment, event, sig):
    name, args, prefix = which
    path = benchmark(name)
    if name == "bench_zwave_house" and not peer_usable():
        pytest.skip("the Z-Wave peer needs Node.js 20 and its modules (scripts/deps.sh)")
    bench = subprocess.Popen([path] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True)
    seen = Seen()
    try:
        def reached():
            now = descendants(bench.pid)
            seen.look(now)
            return bench.poll() is None and event(now)
        hxengine.wait_for("the moment '%s'" % moment, reached, timeout=120, step=0.02)
        seen.look(descendants(bench.pid))
        bench.send_signal(sig)
        out, err = bench.communicate(timeout=60)
    finally:
        if bench.poll() is None:
            os.killpg(bench.pid, signal.SIGKILL)
            bench.wait()
    assert bench.returncode == 130, (out, err)
    assert "interrupted" in err, err
    assert any(prefix in f for f in seen.folders), seen.folders

    # Nothing that names one of its folders runs on, and the folders are gone. Ending the children
    # is done before the benchmark exits; the grace is for the kernel's reaping only.
    def leftovers():
        return [c for c in (p[1] for p in processes().values()) if any(f in c for f in seen.folders)]
    end = time.monotonic() + 10
    while leftovers() and time.monotonic() < end:
        time.sleep(0.1)
    assert leftovers() == []
    assert [f for f in seen.folders if os.path.exists(f)] == []
