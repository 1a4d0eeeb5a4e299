"""The run command's own checks: while port 3480 or 49451 is taken by another program it says so,
starts nothing and tries again after its growing pauses, and the engine answers soon after the port
is free; --zwave on a machine without Node.js 20
says so and runs the demo without the Z-Wave network; a stop asked in the pause before a restart
ends it without starting the engine again; the engine killed as its watchdog does (SIGKILL) or by a
crash is started again, and the user's stop still ends it; an engine that keeps ending at once is
started again after growing pauses, which the terminal tells; the engine's log, its console lines
and the peers' logs are rotated by size while it runs;
--help and a wrong argument.

ctest runs this in a private network namespace (scripts/netns.sh), where the ports are free.
"""
import os
import signal
import socket
import subprocess
import tempfile
import time

import pytest

import hxengine
from hxengine import REPO, get
from hxengine import read_file as read

DEMO = os.path.join(REPO, "scripts", "demo.sh")


def path_with(tmp_path, name, script):
    """The environment with a stand-in program `name` (the shell script's text) first on the path."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir(exist_ok=True)
    (bin_dir / name).write_text(script)
    (bin_dir / name).chmod(0o755)
    return dict(os.environ, PATH="%s:%s" % (bin_dir, os.environ["PATH"]))


def wait_running(proc, out_path):
    """Until the run command says the engine is running (its tour ends "Ctrl-C stops it.") or ends."""
    hxengine.wait_for("the demo's \"running\"", lambda: "Ctrl-C stops it." in read(out_path) or
                      proc.poll() is not None, 120, 0.25, lambda: read(out_path))


@pytest.fixture
def root():
    r = tempfile.mkdtemp(prefix="hx_demo_run_")
    hxengine.lay_out(r)
    yield r
    hxengine.remove(r)


@hxengine.not_built
@hxengine.in_netns
@pytest.mark.parametrize("port", [3480, 49451])
def test_a_taken_port_is_waited_out_and_the_engine_answers_within_the_pause_after_it_is_free(root, tmp_path, port):
    out_path = str(tmp_path / "demo.out")
    taken = "Hubrix: the engine cannot start: port %d is already taken by another program" % port
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    s.listen()
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", DEMO, "--run", hxengine.ENGINE, root], stdout=out, stderr=subprocess.STDOUT)
        try:
            # Held over a failed start and its retry: each says why and when it tries again.
            hxengine.wait_for("a retry that failed too", lambda: read(out_path).count(taken) >= 2 or
                              proc.poll() is not None, 60, 0.1, lambda: read(out_path))
            assert proc.poll() is None, read(out_path)
            text = read(out_path)
            assert taken + " (an engine still running?); starting it again\n" in text
            assert taken + " (an engine still running?), 2 times in a row within 30 s of its start; starting it " \
                           "again in 2 s (Ctrl-C stops)" in text
            # Nothing of the engine was started meanwhile.
            assert not os.path.exists(root + "/var/run/hubrix.pid")
            s.close()
            freed = time.monotonic()
            pause = 4 if read(out_path).count(taken) >= 3 else 2
            # The next try comes within the pause it announced (and a start's first steps).
            hxengine.wait_for("the engine started", lambda: os.path.exists(root + "/var/run/hubrix.pid"), pause + 10,
                              0.05, lambda: read(out_path))
            assert time.monotonic() - freed <= pause + 10
            wait_running(proc, out_path)
            assert proc.poll() is None, read(out_path)
            assert get("id=alive") == "OK"
            assert read(out_path).count(taken) <= 3
        finally:
            s.close()
            status = hxengine.stop(proc, 60)
            # An engine left behind by a script that had to be killed would hold the ports of every
            # test after this one.
            pid = engine_pid(root)
            if pid:
                subprocess.run(["kill", "-KILL", pid], stderr=subprocess.DEVNULL)
            assert status == 0 and not pid, read(out_path)


@hxengine.not_built
@hxengine.in_netns
def test_zwave_without_node_20_says_so_and_runs_the_demo(root, tmp_path):
    # A Node.js that is too old, first on the path.
    env = path_with(tmp_path, "node", "#!/bin/sh\necho 18\n")
    out_path = str(tmp_path / "demo.out")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", DEMO, "--run", "--zwave", hxengine.ENGINE, root], stdout=out,
                                stderr=subprocess.STDOUT, env=env)
        try:
            wait_running(proc, out_path)
            assert proc.poll() is None, read(out_path)
            text = read(out_path)
            assert "Hubrix: no Z-Wave demo: Node.js 20 or later is not installed" in text
            assert "DeviceNum=9" not in text
            assert get("id=alive") == "OK"
        finally:
            assert hxengine.stop(proc, 60) == 0


@hxengine.not_built
@hxengine.in_netns
def test_a_stop_during_the_pause_before_a_restart_starts_no_engine(root, tmp_path):
    out_path = str(tmp_path / "demo.out")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", DEMO, "--run", hxengine.ENGINE, root], stdout=out, stderr=subprocess.STDOUT)
        try:
            wait_running(proc, out_path)
            assert get("id=reload") is not None
            # The script pauses a second after this line before it starts the engine again.
            hxengine.wait_for("the reload", lambda: "ended for a reload" in read(out_path), 60, 0.01,
                              lambda: read(out_path))
            proc.terminate()
            assert proc.wait(60) == 0, read(out_path)
            assert "running again" not in read(out_path)
            assert get("id=alive", timeout=2) is None
            # The engine's console lines go beside its log, not to the user's terminal.
            assert "Reloading" not in read(out_path)
            assert "Reloading" in read(root + "/tmp/log/vesk/Hubrix.out")
        finally:
            # An engine the script left behind would hold the ports of the tests after this one.
            pid = read(root + "/var/run/hubrix.pid").strip()
            if proc.poll() is None or pid:
                hxengine.stop(proc, 5)
                if pid:
                    subprocess.run(["kill", "-KILL", pid], stderr=subprocess.DEVNULL)
            assert not pid, "an engine still ran:\n" + read(out_path)


def engine_pid(root):
    return read(root + "/var/run/hubrix.pid").strip()


@hxengine.not_built
@hxengine.in_netns
# The crash handler ends with 256 minus the signal; under AddressSanitizer its own report ends it
# with status 1.
@pytest.mark.parametrize("sig, said", [(signal.SIGKILL, ("was killed (SIGKILL",)),
                                       (signal.SIGSEGV, ("crashed (signal SIGSEGV)", "ended with status 1;"))])
def test_the_engine_comes_back_after_a_kill_or_a_crash_and_the_users_stop_ends_it(root, tmp_path, sig, said):
    out_path = str(tmp_path / "demo.out")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", DEMO, "--run", hxengine.ENGINE, root], stdout=out, stderr=subprocess.STDOUT)
        try:
            wait_running(proc, out_path)
            first = engine_pid(root)
            assert first
            # As the watchdog ends a stop that blocked, or as a fault ends the process.
            os.kill(int(first), sig)
            hxengine.wait_for("the engine back", lambda: "running again" in read(out_path) or
                              proc.poll() is not None, 120, 0.25, lambda: read(out_path))
            assert proc.poll() is None, read(out_path)
            text = read(out_path)
            assert any("Hubrix: the engine " + one in text for one in said), text
            assert "starting it again" in text
            again = engine_pid(root)
            assert again and again != first
            assert get("id=alive") == "OK"
            # The user's stop ends it for good.
            proc.terminate()
            assert proc.wait(60) == 0, read(out_path)
            assert read(out_path).count("running again") == 1
            assert get("id=alive", timeout=2) is None
        finally:
            pid = engine_pid(root)
            if proc.poll() is None or pid:
                hxengine.stop(proc, 5)
                if pid:
                    subprocess.run(["kill", "-KILL", pid], stderr=subprocess.DEVNULL)
            assert not pid, "an engine still ran:\n" + read(out_path)


@hxengine.in_netns
def test_an_engine_that_keeps_ending_at_once_is_started_again_after_growing_pauses(root, tmp_path):
    # An engine that fails at once, each time (a start-up that cannot go on).
    engine = tmp_path / "failing-engine"
    engine.write_text("#!/bin/sh\necho started >>%s\nexit 3\n" % (tmp_path / "starts"))
    engine.chmod(0o755)
    out_path = str(tmp_path / "demo.out")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", DEMO, "--run", str(engine), root], stdout=out, stderr=subprocess.STDOUT)
        try:
            hxengine.wait_for("the third pause", lambda: "in 4 s" in read(out_path) or proc.poll() is not None,
                              60, 0.1, lambda: read(out_path))
            assert proc.poll() is None, read(out_path)
            text = read(out_path)
            assert "Hubrix: the engine ended with status 3; starting it again\n" in text
            assert "Hubrix: the engine ended with status 3, 2 times in a row within 30 s of its start; starting it " \
                   "again in 2 s (Ctrl-C stops)" in text
            assert "3 times in a row within 30 s of its start; starting it again in 4 s" in text
            starts = read(str(tmp_path / "starts")).count("started")
            # The stop in the pause ends it at once, with the engine's last status; nothing starts.
            proc.terminate()
            assert proc.wait(10) == 3, read(out_path)
            assert read(str(tmp_path / "starts")).count("started") == starts == 3
        finally:
            hxengine.stop(proc, 5)


@hxengine.in_netns
def test_an_engine_that_ignores_the_stop_is_killed_20_s_after_it_by_the_clock(root, tmp_path):
    # A loaded machine stretches every sleep: here each takes three times as long as asked.
    env = path_with(tmp_path, "sleep", '#!/bin/sh\nexec /bin/sleep "$(awk "BEGIN { print 3 * $1 }")"\n')
    # An engine whose stop blocks for good (it ignores SIGTERM).
    engine = tmp_path / "stubborn-engine"
    engine.write_text("#!/bin/sh\ntrap '' TERM\necho started >%s\nwhile :; do /bin/sleep 1; done\n" %
                      (tmp_path / "started"))
    engine.chmod(0o755)
    out_path = str(tmp_path / "demo.out")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", DEMO, "--run", str(engine), root], stdout=out, stderr=subprocess.STDOUT,
                                env=env)
        try:
            hxengine.wait_for("the engine started", lambda: os.path.exists(str(tmp_path / "started")), 30, 0.05)
            proc.terminate()
            stopped = time.monotonic()
            status = proc.wait(60)
            took = time.monotonic() - stopped
            assert "did not end within 20 s of the stop; killing it" in read(out_path), (status, took, read(out_path))
            assert status == 137, read(out_path)
            # 20 s by the clock, not 100 sleeps of 0.2 s (60 s here).
            assert 19.5 <= took < 26, took
        finally:
            hxengine.stop(proc, 5)


@hxengine.not_built
@hxengine.in_netns
def test_the_log_is_rotated_by_size_while_the_engine_runs(root, tmp_path):
    env = dict(os.environ, HX_LOG_MAX_KB="64", HX_LOG_CHECK="0.2", HX_LOG_KEEP="2")
    log = root + hxengine.LOG
    out_path = str(tmp_path / "demo.out")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["bash", DEMO, "--run", hxengine.ENGINE, root], stdout=out, stderr=subprocess.STDOUT,
                                env=env)
        try:
            wait_running(proc, out_path)
            # Three times the log outgrows its bound (the filler stands for weeks of lines): each
            # time it moves on and the engine, told by SIGUSR2, writes a fresh Hubrix.log.
            for n in range(3):
                with open(log, "a") as f:
                    f.write(("filler %d " % n) * 10000 + "\n")
                hxengine.wait_for("rotation %d" % n, lambda: ("filler %d" % n) in read(log + ".1") and
                                  "Finished rotate logs" in read(log), 60, 0.1, lambda: read(out_path))
                assert ("filler %d" % n) not in read(log)
            assert "filler 1" in read(log + ".2")
            assert not os.path.exists(log + ".3")  # two kept, the oldest gone
            # The files other programs keep open for appending (the engine's console lines, the
            # Zigbee simulator's frames) are kept in bounds too: copied away, then emptied in place.
            for name in ("Hubrix.out", "zbsim.jsonl"):
                other = root + "/tmp/log/vesk/" + name
                for n in range(3):
                    with open(other, "a") as f:
                        f.write(("%s filler %d " % (name, n)) * 10000 + "\n")
                    hxengine.wait_for("%s rotation %d" % (name, n), lambda: ("%s filler %d" % (name, n)) in
                                      read(other + ".1") and ("%s filler %d" % (name, n)) not in read(other),
                                      60, 0.1, lambda: read(out_path))
                    assert os.path.getsize(other) < 64 * 1024
                assert ("%s filler 1" % name) in read(other + ".2")
                assert not os.path.exists(other + ".3")
            assert get("id=alive") == "OK"
        finally:
            assert hxengine.stop(proc, 60) == 0, read(out_path)


@pytest.mark.parametrize("args, status", [(["--help"], 0), (["--bogus"], 2), (["--layout"], 2),
                                          (["--run", "only-one"], 2)])
def test_usage(args, status):
    done = subprocess.run(["bash", DEMO] + args, capture_output=True, text=True, timeout=30)
    assert done.returncode == status
    assert "bash scripts/demo.sh [--zwave]" in (done.stdout if status == 0 else done.stderr)
