"""A small house coming up on the engine, end to end: the controller peer's network of
tests/zwave/five_nodes.cjs (a binary switch, a dimmer, a multilevel sensor, a battery door sensor
with Wake Up and an S0 door lock that listens frequently) behind "/dev/ttyS0" of a temporary root
whose keys file holds the peer's S0 network key. Every node gets its device and is configured, and
an action on the switch reaches the mock; once as the stock module behaves, once with a module that
refuses Send Data while it is busy. ctest runs this in a private network namespace
(scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest tests/test_zwave_house.py`
(HX_KEEP_LOG=FILE keeps a copy of the engine's log).
"""
import json
import os
import shutil
import time
import urllib.parse

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import hxengine
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

NET = "urn:domovia-com:serviceId:ZWaveNetwork1"
HA = "urn:domovia-com:serviceId:HaDevice1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
ZWAVE_ID = 1
CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zwave", "five_nodes.cjs")
# The peer's default S0 network key (tests/zwave/peer.cjs).
S0_KEY = bytes.fromhex("0102030405060708090a0b0c0d0e0f10")
NODES = (2, 3, 4, 5, 6)
BATTERY_NODE, LOCK_NODE = 5, 6
# Generous: the goal is 30 s (bench/zwave_house.cpp measures it); the bound only catches a network
# that never comes up.
BOUND = 240


def ecb(key, block):
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


def house_root():
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": [
        {"id": ZWAVE_ID, "name": "ZWave", "room": 0, "id_parent": 0, "category_num": 1,
         "device_type": "urn:schemas-domovia-com:device:ZWaveNetwork:1", "device_file": "D_ZWaveNetwork1.xml",
         "states": [{"id": 0, "service": NET, "variable": "ComPort", "value": "/dev/ttyS0"}]}]})
    root = hxengine.new_root("hx_zwhouse_", doc, log_levels="1,2,3,10,24,35")
    os.makedirs(root + "/dev", exist_ok=True)
    # The network key, then the authentication and encryption keys S0 makes of it.
    with open(root + "/etc/vesk/keys", "wb") as f:
        f.write(S0_KEY + ecb(S0_KEY, b"\x55" * 16) + ecb(S0_KEY, b"\xaa" * 16))
    return root


def remove_root(root):
    """Removes the run's root, keeping a copy of the engine's log first when HX_KEEP_LOG names a file."""
    if os.environ.get("HX_KEEP_LOG"):
        shutil.copy(root + hxengine.LOG, os.environ["HX_KEEP_LOG"])
    hxengine.remove(root)


def node_devices():
    """{node id: device} of the Z-Wave network's children, from the user data."""
    answer = hxengine.get("id=user_data", timeout=10)
    if not answer:
        return {}
    devices = {}
    for d in json.loads(answer).get("devices", []):
        if d and d.get("id_parent") == ZWAVE_ID and str(d.get("altid", "")).isdigit():
            devices[int(d["altid"])] = d
    return devices


def state(device, service, name):
    """The value of the device's state variable, from its user-data entry; None when it has none."""
    for s in device.get("states", []):
        if s.get("service") == service and s.get("variable") == name:
            return s.get("value")
    return None


def configured(device):
    return state(device, HA, "Configured")


def action_once_taken(device, service, name, **args):
    """Runs the action on the device (its number, or a function giving it at each try) once the
    network takes it: after a start it first answers that Z-Wave is not ready."""
    answers = []

    def taken():
        number = device() if callable(device) else device
        query = urllib.parse.urlencode(dict({"id": "action", "DeviceNum": number, "serviceId": service,
                                             "action": name}, **args))
        answers.append(hxengine.get(query))
        return answers[-1] and "JobID" in answers[-1]
    hxengine.wait_for("a job for %s" % name, taken, timeout=120, step=1, detail=lambda: str(answers[-3:]))


def start_until_configured(root, nodes, bound=BOUND):
    """Starts the engine (again after each reload, as the start script does) until the device of
    every node in `nodes` is configured; the running engine."""
    start = time.monotonic()
    engine = hxengine.Engine(root)
    engine.spawn()
    try:
        engine.wait_alive(60)
        while True:
            devices = node_devices()
            states = {n: configured(devices[n]) if n in devices else None for n in nodes}
            if all(v == "1" for v in states.values()):
                return engine
            if time.monotonic() - start > bound:
                pytest.fail("not every node configured: %s\n%s" % (states, hxengine.log_tail(root, 6000)))
            if engine.proc.poll() is not None:
                assert engine.proc.returncode == 0, hxengine.log_tail(root)
                engine.spawn()
                engine.wait_alive(60)
            time.sleep(0.5)
    except BaseException:
        engine.stop()
        raise


def run_house(peer, root):
    """Starts the engine, wakes the battery node once its device exists, and returns the seconds
    from the start until every node's device is Configured 1."""
    start = time.monotonic()
    engine = hxengine.Engine(root)
    engine.spawn()
    woke = 0.0
    reloads = 0
    try:
        engine.wait_alive(60)
        while True:
            devices = node_devices()
            states = {n: configured(devices[n]) if n in devices else None for n in NODES}
            if all(v == "1" for v in states.values()):
                break
            # A battery node is configured when it wakes up: it says so now and then, as one does.
            if BATTERY_NODE in devices and states[BATTERY_NODE] != "1" and time.monotonic() - woke > 20:
                assert peer.control({"cmd": "send", "node": BATTERY_NODE, "command": [0x84, 0x07]})["ok"]
                woke = time.monotonic()
            if time.monotonic() - start > BOUND:
                pytest.fail("not every node configured: %s\n%s" % (states, hxengine.log_tail(root, 6000)))
            if engine.proc.poll() is not None:
                # A reload (new devices) ends the process with 0: the start script starts it again.
                if engine.proc.returncode != 0 or reloads > 5:
                    pytest.fail("the engine ended (%s)\n%s" % (engine.proc.returncode, hxengine.log_tail(root)))
                reloads += 1
                print("reload:", hxengine.reload_reasons(root)[-1:])
                engine.spawn()
                engine.wait_alive(60)
            time.sleep(0.5)
        elapsed = time.monotonic() - start
        return engine, elapsed
    except BaseException:
        engine.stop()
        raise


def wait_switch_on(peer, timeout):
    """Until the mock switch (node 2) is on in the peer's own state."""
    state = lambda: peer.control({"cmd": "state", "node": 2})
    hxengine.wait_for("the mock switch on", lambda: state()["state"].get("BinarySwitch_currentValue") in
                      (True, 99, 255), timeout=timeout, detail=lambda: str(state()))


def sends_on_the_wire(peer, node=None):
    """The Send Data requests the engine wrote, for one node or all."""
    lines = [s for s in peer.log_lines() if " H>C " in s and " REQ " in s and " 00 13 " in s]
    if node is not None:
        lines = [s for s in lines if " 00 13 %02X " % node in s]
    return lines


@pytest.mark.parametrize("busy", [False, True], ids=["stock_module", "busy_module"])
def test_every_node_of_the_house_is_configured_and_the_switch_obeys(busy, monkeypatch):
    if busy:
        monkeypatch.setenv("HX_ZWAVE_BUSY", "1")
    root = house_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyS0") as peer:
            engine, elapsed = run_house(peer, root)
            try:
                print("every node configured %.1f s after the engine's start (goal 30 s)%s"
                      % (elapsed, ", module busy" if busy else ""))
                log = hxengine.read_log(root)
                if busy:
                    # The module did refuse, and the refused sends were tried again after a pause.
                    assert any(" C>H 01 04 01 13 00 " in s for s in peer.log_lines())
                    assert "refused by the module (1 in a row): again in 1 s" in log, hxengine.log_tail(root)
                # The S0 lock's configuration ended: no send to it goes round and round.
                assert len(sends_on_the_wire(peer, LOCK_NODE)) < 60, len(sends_on_the_wire(peer, LOCK_NODE))

                # SetTarget on the switch reaches the mock: a Binary Switch Set on the wire, and
                # the mock switch is on.
                switch = node_devices()[2]["id"]
                answer = hxengine.get(urllib.parse.urlencode(
                    {"id": "action", "DeviceNum": switch, "serviceId": SWITCH, "action": "SetTarget",
                     "newTargetValue": 1}))
                assert answer and "JobID" in answer, answer
                peer.wait_for_log(lambda s: " H>C " in s and " 00 13 02 03 25 01 " in s, timeout=60)
                wait_switch_on(peer, timeout=30)
            finally:
                assert engine.stop() is not None, "the engine had to be killed"
    finally:
        remove_root(root)
