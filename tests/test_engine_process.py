"""The engine program as a process under a temporary root: start and stop, signals, the orderly
reload and the shutdown watchdog.

Two real fixtures hold the engine at a known point without any test code in the program:
- a FIFO in place of "/etc/vesk/HW_Key": the start-up blocks reading the hardware key until the test
  opens the FIFO for writing, so the process sits still with its signal thread running;
- a FIFO as "/proc/<pid>/comm" under the root: when the reload tells the network-monitor daemon
  that the controller goes down, reading the daemon's name blocks, so the stop hangs and only the
  watchdog can end the process.
"""
import os
import re
import signal
import subprocess
import tempfile
import time

import pytest

import hxengine
from hxengine import ENGINE, LOG, USER_DATA as USER_DATA_FILE

pytestmark = hxengine.not_built

# A small, valid user-data document.
USER_DATA = {"devices": [], "scenes": [], "rooms": [], "sections": []}


class Root:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="hx_engine_")
        os.makedirs(self.path("/tmp/log/vesk"))
        self.write("/etc/vesk/PK_AccessPoint", "35007001\n")
        self.write("/etc/vesk/PK_Account", "4242\n")
        # Every log line reaches the file at once, so the test can read it while the engine runs.
        self.write("/etc/vesk/vesk.conf", "ImmediatelyFlushLog=1\n")

    def path(self, fixed):
        return self.dir + fixed

    def write(self, fixed, data):
        p = self.path(fixed)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    def read(self, fixed):
        with open(self.path(fixed), "rb") as f:
            return f.read()

    def exists(self, fixed):
        return os.path.lexists(self.path(fixed))

    def fifo(self, fixed):
        p = self.path(fixed)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        os.mkfifo(p)

    def user_data(self, build_changed=True):
        self.write(USER_DATA_FILE, hxengine.pack_user_data(USER_DATA))
        if build_changed:
            # A changed build runs the start-up to its end even though later steps are missing.
            self.write("/etc/vesk/version.fixup", "")

    def log(self, fixed=LOG):
        try:
            return self.read(fixed).decode(errors="replace")
        except FileNotFoundError:
            return ""

    def wait_log(self, text, proc=None, timeout=20, fixed=LOG):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.log(fixed):
                return
            if proc is not None and proc.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError("%r not in the log:\n%s" % (text, self.log(fixed)[-4000:]))


def start(root, *args):
    return subprocess.Popen([ENGINE, "--root", root.dir] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish(proc, timeout=30):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise
    return proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def release(root, fixed="/etc/vesk/HW_Key"):
    """Lets the start-up read the held FIFO (an empty key) and go on."""
    fd = os.open(root.path(fixed), os.O_WRONLY)
    os.close(fd)


@pytest.fixture
def root():
    r = Root()
    yield r
    subprocess.run(["rm", "-rf", r.dir])


@pytest.fixture
def held(root):
    """The engine, held in its start-up by the hardware-key FIFO."""
    root.fifo("/etc/vesk/HW_Key")
    proc = start(root)
    root.wait_log("JobHandler_Hubrix::Run curl:", proc)
    yield root, proc
    if proc.poll() is None:
        proc.kill()
        proc.communicate()


def test_zwave_id_starts_and_stops(root):
    root.write("/etc/host_ip", "10.0.0.5\n")
    proc = start(root, "zwave_id", "extra")
    rc, _, _ = finish(proc)
    assert rc == 1  # the start-up stopped: no user data
    log = root.log()
    for milestone in ["sbrk Main g_pMem_start", "HubriX: starting bLogUPnP 0",
                      "PIDLOG %d start main" % proc.pid, "JobHandler_Hubrix::JobHandler_Hubrix",
                      "JobHandler_Hubrix::Run no user data", "JobHandler_Hubrix::~JobHandler_Hubrix",
                      "HubriX: ending", "PIDLOG %d stop main" % proc.pid]:
        assert milestone in log
    assert root.read("/etc/host_ip") == b"127.0.0.1"
    assert not root.exists("/var/run/hubrix.pid")
    # Stopping without a reload still arms the watchdog, which the quick exit outruns: the process
    # ends by its own exit status, never by the watchdog's kill. Whether the watchdog thread writes
    # its first line before the exit ends it is up to the scheduler; if it does, the flag it read
    # was already set (it is set before the thread starts).
    assert "blocked - terminating" not in log
    assert set(re.findall(r"MainWatchDogRoutine started (\d+)", log)) <= {"1"}, log


def test_zwave_id_with_user_data_ends_with_an_orderly_reload(root):
    root.user_data()
    root.write("/tmp/zwave_state", "1")
    rc, out, _ = finish(start(root, "zwave_id"))
    assert rc == 0
    log = root.log()
    assert "JobHandler_Hubrix::Reload: m_bExitAfterInit Critical 1" in log
    assert "JobHandler_Hubrix::Reload stopped alarm manager" in log
    assert "JobHandler_Hubrix::Reload done" in log
    assert "Reloading" in out
    assert root.read("/tmp/zwave_state") == b"0"
    assert not root.exists("/var/run/hubrix.pid")
    # The dirty user data was written, the previous copy kept as the first backup.
    assert root.exists("/etc/vesk/user_data.json.lzo.1")


def test_first_argument_must_be_exactly_zwave_id(held):
    root, proc = held
    # Not "zwave_id": the start-up would go on; without user data it stops at once anyway.
    release(root)
    rc, _, _ = finish(proc)
    assert rc == 1  # the start-up stopped: no user data


@pytest.mark.parametrize("arg", ["zwave", "ZWAVE_ID"])
def test_other_arguments_start_normally(root, arg):
    root.user_data(build_changed=True)
    rc, _, _ = finish(start(root, arg))
    assert rc == 0
    log = root.log()
    # A normal start goes past the end of the start-up (and reloads where later parts are
    # missing), never with the exit-after-start-up reason.
    assert "JobHandler_Hubrix::Run exit startup" not in log


def test_sigusr2_rotates_the_log_and_sighup_is_only_logged(held):
    root, proc = held
    os.rename(root.path(LOG), root.path(LOG + ".1"))
    proc.send_signal(signal.SIGUSR2)
    root.wait_log("Finished rotate logs", proc)
    assert "Going to rotate logs" in root.log(LOG + ".1")
    assert "Going to rotate logs" not in root.log()

    proc.send_signal(signal.SIGHUP)
    root.wait_log("Signal hup", proc)
    assert proc.poll() is None

    release(root)
    rc, _, _ = finish(proc)
    assert rc == 1  # the start-up stopped: no user data


def test_sigterm_stops_the_engine_in_order(root):
    root.user_data(build_changed=False)
    root.fifo("/etc/vesk/HW_Key")
    proc = start(root)
    root.wait_log("JobHandler_Hubrix::Run curl:", proc)
    proc.send_signal(signal.SIGTERM)
    root.wait_log("JobHandler_Hubrix::Reload: sig kill Critical 1", proc)
    assert "Caught signall" in root.log()
    release(root)
    rc, _, _ = finish(proc)
    assert rc == 0
    # The user data loaded, then the start-up saw the quit flag and went no further.
    assert "JobHandler_Hubrix::Run loaded user data" not in root.log()


def test_button_files_post_the_button_alarms(held):
    root, proc = held
    root.write("/tmp/button/1700000000:250000 zwave_add pressed", "")
    root.write("/tmp/button/1700000004:500000 zwave_add released", "")
    root.write("/tmp/button/1700000100 something else", "")
    proc.send_signal(signal.SIGUSR1)
    root.wait_log("Signal usr pressed add for 4 seconds", proc)
    log = root.log()
    assert "sig_usr1 unknown file 1700000100 something else" in log
    assert "TMP-sig_usr1 add press 1700000000.250000000 release 1700000004.500000000" in log
    assert os.listdir(root.path("/tmp/button")) == []

    # A press alone: the add button is still held, checked again 3 s later.
    root.write("/tmp/button/1700000200 zwave_add pressed", "")
    proc.send_signal(signal.SIGUSR1)
    root.wait_log("Signal usr holding add", proc)
    # The seconds of the earlier release were cleared with the alarm it posted.
    assert "TMP-sig_usr1 add press 1700000200.0 release 0." in root.log()
    root.wait_log("ZWAVE_ADD_BUTTON_CHECKPRESS", proc, timeout=30)
    release(root)
    assert finish(proc)[0] == 1  # the start-up stopped: no user data


CRASH_LINE = re.compile(r"^01 \d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2} caught signal (\d+) <0x[0-9a-f]+>\n$")


@pytest.mark.parametrize("sig", [signal.SIGSEGV, signal.SIGFPE, signal.SIGILL])
def test_crash_signal_leaves_its_record_and_status(held, sig):
    root, proc = held
    proc.send_signal(sig)
    rc, out, _ = finish(proc)
    assert rc == 256 - sig
    record = root.read("/tmp/log/vesk/signal.log").decode()
    m = CRASH_LINE.match(record)
    assert m, record
    assert int(m.group(1)) == sig
    assert record[3:] in out
    assert root.exists("/tmp/log/vesk/signal.flag.log")


def hung_reload(root):
    """An engine whose reload hangs while telling the network monitor that it goes down, once the
    reload has begun: its watchdog runs. (The reload's first line comes before that: a reload that
    waits for a pending write logs it and begins a second later.)"""
    root.user_data()
    root.fifo("/proc/4242/comm")
    proc = start(root, "zwave_id")
    root.wait_log("MainWatchDogRoutine started", proc)
    return proc


def stamp(line):
    """Seconds of the day of a log line's time."""
    m = re.search(r"\t\d\d/\d\d/\d\d (\d+):(\d\d):(\d\d)\.(\d\d\d)\t", line)
    h, mi, s, ms = (int(x) for x in m.groups())
    return h * 3600 + mi * 60 + s + ms / 1000.0


def test_watchdog_kills_a_hung_reload(root):
    proc = hung_reload(root)
    rc, _, _ = finish(proc)
    assert rc == -signal.SIGKILL
    lines = root.log().splitlines()
    started = [l for l in lines if "MainWatchDogRoutine started 1" in l]
    blocked = [l for l in lines if "Main WatchDogRoutine: blocked - terminating 1" in l]
    assert started and blocked
    for step in ["WatchDogRoutine-1 started 1", "WatchDogRoutine-4 started 1", "WatchDogRoutine continue 1",
                 "Dumping"]:
        assert any(step in l for l in lines), step
    waited = (stamp(blocked[0]) - stamp(started[0])) % 86400
    # Not before its time; how long after it the kill came measures only the machine.
    assert waited >= 7.0
    # Nothing after the kill: the fallback steps never ran.
    assert not any("still running after kill" in l for l in lines)
    assert root.exists("/var/run/hubrix.pid")


def test_crash_after_a_reload_began_leaves_no_record(root):
    proc = hung_reload(root)
    proc.send_signal(signal.SIGSEGV)
    rc, _, _ = finish(proc)
    assert rc == 256 - signal.SIGSEGV
    assert not root.exists("/tmp/log/vesk/signal.log")


@pytest.mark.parametrize("pid", ["stranger", "0", "abc"])
def test_the_watchdogs_helper_kills_only_the_engine_that_started_it(root, pid):
    """"--after-kill PID" is the watchdog's own helper: a number that is not its parent engine (a
    process of another program, or one that would name a whole group) is left alone."""
    stranger = subprocess.Popen(["sleep", "60"], start_new_session=True)
    try:
        arg = str(stranger.pid) if pid == "stranger" else pid
        # In a session of its own: a helper that took "0" for a group would end only itself.
        helper = subprocess.run([ENGINE, "--root", root.dir, "--after-kill", arg], timeout=30,
                                start_new_session=True)
        assert helper.returncode == 0
        assert stranger.poll() is None, "the helper killed a process that did not start it"
    finally:
        stranger.kill()
        stranger.wait()
