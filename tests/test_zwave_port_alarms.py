"""The Z-Wave port is declared dead only when it is: against the controller peer (tests/zwave: the
zwave-js mock controller with a binary switch 2, a multilevel switch 3 and an S0 door lock 4)
behind "/dev/ttyS0" of a temporary root.

- Another program opening the port for a moment (a modem prober, a terminal program: it opens the
  line, discards what comes on it for a moment and closes it), 200 times while the switch is
  commanded and the dimmer reports its level, costs nothing: no "Port died", no reload, the switch
  obeys. The other program opens the same path the
  engine opened (the link to the pseudo-terminal's slave). The engine opens its port exclusively,
  so a program without privileges is refused (EBUSY); root passes that lock, and its flush then
  empties the line between the engine's poll and its read: the test holds either way. The port
  then really pulled (the line's other end gone) still ends in the orderly reload.
- An orderly stop logs no port death at the levels the demo writes: SIGTERM to the engine while
  the line's other end ends in the same instant (Ctrl-C on the demo reaches both), and a reload
  asked on port 3480.

ctest runs this in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zwave_port_alarms.py`.
"""
import errno
import os
import re
import select
import signal
import subprocess
import termios
import threading
import time
import urllib.parse

import pytest

import hxengine
from test_zwave_house import NET, SWITCH, ZWAVE_ID, configured, house_root, node_devices, remove_root
from test_zwave_stop_port import wait_network_up
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

NODES = (2, 3, 4)
OPENS = 200
# Each open of the other program empties the line for FLUSHING seconds; PAUSE between two opens.
FLUSHING = 0.002
PAUSE = 0.03
# The watchdog ends a stop that hangs 7.1 s after it began (status -9).
WATCHDOG = 15
DEATH = re.compile("port died", re.IGNORECASE)


def port_root():
    """The house's root, its port kept (LockComPort) as a user with a fixed port has it: an engine
    started again after a port taken for dead opens it again."""
    root = house_root()
    doc = hxengine.read_user_data(root)
    for d in doc["devices"]:
        if d.get("id") == ZWAVE_ID:
            d["states"].append({"id": 1, "service": NET, "variable": "LockComPort", "value": "1"})
    hxengine.write_user_data(root, doc)
    return root


def settled_engine(root):
    """The engine up on root with a device for every node of the peer, each configured: the
    reloads of a first start (the controller's own device, the nodes' new devices) are behind it."""
    engine = hxengine.Engine(root)
    engine.spawn()
    end = time.monotonic() + 300
    try:
        while True:
            if engine.proc.poll() is not None:
                # A reload ends with 0: the start script would start the engine again.
                assert engine.proc.returncode == 0, hxengine.log_tail(root, 6000)
                engine.spawn()
            devices = node_devices()
            if all(n in devices and configured(devices[n]) == "1" for n in NODES):
                return engine
            assert time.monotonic() < end, "the nodes were never all configured\n" + hxengine.log_tail(root, 6000)
            time.sleep(0.5)
    except BaseException:
        engine.stop()
        raise


def switch_state(peer):
    value = peer.control({"cmd": "state", "node": 2})["state"].get("BinarySwitch_currentValue")
    return value in (True, 99, 255)


def command_switch(engine, device, peer, on, root):
    """SetTarget on the switch's device; true once the mock switch is in that state, false when
    the engine ended meanwhile."""
    answer = hxengine.get(urllib.parse.urlencode({"id": "action", "DeviceNum": device, "serviceId": SWITCH,
                                                  "action": "SetTarget", "newTargetValue": int(on)}), timeout=10)
    if not (answer and "JobID" in answer):
        # A network that takes no commands (its port taken for dead): the engine is on its way to
        # a reload.
        try:
            engine.proc.wait(timeout=WATCHDOG)
        except subprocess.TimeoutExpired:
            pytest.fail("the switch's action was refused: %s\n%s" % (answer, hxengine.log_tail(root, 6000)))
        return False
    return hxengine.wait_for("the mock switch %s" % ("on" if on else "off"), lambda: engine.proc.poll() is not None
                             or switch_state(peer) == on, timeout=60, step=0.05,
                             detail=lambda: hxengine.log_tail(root, 6000)) and engine.proc.poll() is None


class OtherProgram(threading.Thread):
    """Opens the line at path, waits (up to a second) for what comes on it, discards what comes
    for FLUSHING seconds and closes the line, `times` times: the flushes land while the module is
    sending, when the engine may be between its poll and its read."""

    def __init__(self, path, times):
        super().__init__(daemon=True)
        self.path, self.times = path, times
        self.opened = self.refused = 0
        self.error = None

    def run(self):
        try:
            for _ in range(self.times):
                try:
                    fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                except OSError as e:
                    # The engine holds the port exclusively: a program without privileges is kept
                    # out. (Between two runs of the engine the path may be missing for a moment.)
                    if e.errno not in (errno.EBUSY, errno.ENOENT):
                        raise
                    self.refused += 1
                    time.sleep(0.05)
                    continue
                self.opened += 1
                try:
                    # What the module sends comes in pieces: the line is emptied over and over
                    # for a moment once the first one is there.
                    select.select([fd], [], [], 1.0)
                    end = time.monotonic() + FLUSHING
                    while time.monotonic() < end:
                        termios.tcflush(fd, termios.TCIFLUSH)
                finally:
                    os.close(fd)
                time.sleep(PAUSE)
        except BaseException as e:  # the main thread reports it
            self.error = e


class Reports(threading.Thread):
    """The dimmer (node 3) reports its level 20 times a second, as busy as a radio network gets:
    traffic on the line whose loss to a flush costs nothing (the switch's own frames are what the
    test watches). Faster, a loaded machine's engine falls behind the reports themselves, which is
    not what this test is about."""

    def __init__(self, peer):
        super().__init__(daemon=True)
        self.peer = peer
        self.stop = threading.Event()

    def run(self):
        level = 0
        while not self.stop.wait(0.05):
            level = (level + 1) % 100
            try:
                self.peer.control({"cmd": "send", "node": 3, "command": [0x26, 0x03, level]}, timeout=5)
            except OSError:
                pass


def test_other_programs_opening_the_port_cost_nothing_and_a_pulled_port_still_reloads():
    root = port_root()
    port = root + "/dev/ttyS0"
    try:
        with ZWavePeer(pty=port) as peer:
            engine = settled_engine(root)
            try:
                device = node_devices()[2]["id"]
                mark = hxengine.log_size(root)
                other = OtherProgram(port, OPENS)
                reports = Reports(peer)
                reports.start()
                other.start()
                on = not switch_state(peer)
                commands = restarts = 0
                while other.is_alive():
                    if command_switch(engine, device, peer, on, root):
                        on = not on
                        commands += 1
                        continue
                    # The engine ended (a reload): the start script would start it again; the
                    # count of those is what the test is about.
                    assert engine.proc.returncode == 0, hxengine.log_tail(root, 6000)
                    restarts += 1
                    engine = settled_engine(root)
                reports.stop.set()
                reports.join()
                other.join()
                assert other.error is None, other.error
                log = hxengine.read_log(root, mark)
                deaths = len([s for s in log.split("\n") if "ZWave_ReceiveLoop port died" in s])
                print("%d opens by the other program (%d refused), %d commands obeyed, %d port deaths, %d restarts"
                      % (other.opened, other.refused, commands, deaths, restarts))
                assert deaths == 0 and restarts == 0, "%d port deaths, %d restarts\n%s" % (deaths, restarts,
                                                                                          log[-6000:])
                assert "ZWave removed" not in log, log[-6000:]
                # The switch obeys, the other program gone as well.
                assert command_switch(engine, device, peer, on, root)
                assert hxengine.variable_get(ZWAVE_ID, NET, "LastError") != "Port died"

                # The port really pulled: the orderly reload, as before.
                peer.stop_socat()
                try:
                    status = engine.proc.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    pytest.fail("the engine did not reload\n" + hxengine.log_tail(root, 6000))
                assert status == 0, hxengine.log_tail(root, 6000)
                log = hxengine.read_log(root, mark)
                assert DEATH.search(log) and "ZWave removed" in log, log[-6000:]
            finally:
                engine.stop()
    finally:
        remove_root(root)


def assert_orderly(engine, root, mark, what):
    hxengine.wait_ended_in_order(engine, root, what, WATCHDOG)
    log = hxengine.read_log(root, mark)
    lines = [s for s in log.split("\n") if DEATH.search(s)]
    assert not lines, "%s: %s\n%s" % (what, lines, log[-6000:])


def test_an_orderly_stop_logs_no_port_death():
    root = house_root()
    # The demo's levels: errors, warnings, start and stop milestones.
    with open(root + "/etc/vesk/vesk.conf", "a") as f:
        f.write("\nLogLevels=1,2,3\n")
    try:
        with ZWavePeer(pty=root + "/dev/ttyS0") as peer:
            settled_engine(root).stop()
            for i in range(6):
                if peer.socat is None:
                    peer.start_socat()
                mark = hxengine.log_size(root)
                engine = hxengine.Engine(root)
                engine.spawn()
                wait_network_up(engine, peer, root)
                if i < 4:
                    # Ctrl-C on the demo: SIGINT to the line's other end, SIGTERM to the engine, in
                    # the same instant, in either order.
                    first, second = (engine.proc, peer.socat) if i % 2 else (peer.socat, engine.proc)
                    first.send_signal(signal.SIGTERM if first is engine.proc else signal.SIGINT)
                    second.send_signal(signal.SIGTERM if second is engine.proc else signal.SIGINT)
                    peer.socat.wait(timeout=10)
                    peer.socat = None
                    assert_orderly(engine, root, mark, "stop %d" % (i + 1))
                else:
                    assert hxengine.get("id=reload") == "OK"
                    assert_orderly(engine, root, mark, "reload %d" % (i - 3))
    finally:
        remove_root(root)
