"""The Bluetooth network device's actions end to end: the engine on a temporary root with the
simulated controller (hcisim.py, advertising two peripherals) and two simulated peripherals
(blesim.py). Scan, the scan results through "ble_scan_result" and "ScanResults", raw GATT commands
reaching the peripheral byte for byte, the refusals of malformed commands, and Add pairing a
peripheral into a device. ctest runs this in a private network namespace (scripts/netns.sh).
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

import pytest

import hxengine
from test_bluetooth import BLUETOOTH_ID, GATEWAY, NET, PERIPHERAL, root_with, start_peripheral

pytestmark = hxengine.not_built

HERE = os.path.dirname(os.path.abspath(__file__))
HCISIM = os.path.join(HERE, "blesim", "hcisim.py")
PAIRED = "C4:7C:8D:6A:0B:02"     # advertises, and is added
NAMELESS = "0a:00:00:00:00:01"   # advertises without a name
WRONG = "GET_LANG(parameter_wrong_missing,parameter wrong or missing)"
SCRIPT = {"events": [
    {"at": 100, "every": 300, "count": 100, "address": PAIRED, "ad": [["09", b"Bulb".hex()]]},
    {"at": 150, "every": 300, "count": 100, "address": NAMELESS, "ad": [["01", "06"]]},
]}


def control(root, address, request):
    """One request to a simulated peripheral's control socket; its JSON answer."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(os.path.join(root, "tmp", "blesim", address + ".ctl"))
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data)


def pdus_in(root, address):
    return [line[3:] for line in control(root, address, {"cmd": "log"})["pdus"] if line.startswith("in ")]


def act(action, **args):
    query = {"id": "action", "DeviceNum": BLUETOOTH_ID, "serviceId": NET, "action": action, "output_format": "json"}
    query.update(args)
    return hxengine.get(urllib.parse.urlencode(query))


def job_of(answer):
    """The JobID of an action's JSON answer, or None."""
    try:
        body = json.loads(answer)
    except (TypeError, ValueError):
        return None
    for value in body.values():
        if isinstance(value, dict) and "JobID" in value:
            return int(value["JobID"])
    return None


def job_ended(root, job, how="JobDone"):
    return "BLEJob_Base::%s job#%d " % (how, job) in hxengine.read_log(root)


def scans_ended(root):
    return sum(1 for line in hxengine.read_log(root).splitlines()
               if "BLEJob_Scan:ble_scan " in line and ("BLEJob_Base::JobDone" in line or "BLEJob_Base::Abort" in line))


def devices_with_mac(root, mac):
    return [d for d in json.loads(hxengine.get("id=user_data"))["devices"]
            if d and (d.get("mac") or "").upper() == mac.upper()]


def test_actions_wait_for_a_ready_network():
    """Without an adapter (status 5) the network device's actions are refused. First: the other
    tests share one engine on the same port."""
    root = root_with(adapter=False)
    try:
        with hxengine.served(root):
            hxengine.wait_for("status", lambda: hxengine.variable_get(BLUETOOTH_ID, NET, "NetStatusID") == "5",
                              detail=lambda: hxengine.log_tail(root))
            for action in ("Scan", "ScanResults", "Command"):
                assert act(action, Address=PERIPHERAL) == \
                    "ERROR: GET_LANG(bluetooth_not_ready,Bluetooth not ready)"
    finally:
        hxengine.remove(root)


def sanitized():
    """True when the engine carries the leak checker (the test command's build)."""
    with open(hxengine.ENGINE, "rb") as f:
        return b"LeakSanitizer" in f.read()


def test_a_device_made_by_a_command_is_reachable_from_lua_and_freed_at_exit():
    """The raw "Command" action for an address no device has makes a device; Lua reaches it by its
    number at once, and at exit the engine frees what it made for it. Before the shared engine of
    the tests below starts."""
    root = root_with()
    peer = start_peripheral(root)
    reports = os.path.join(root, "asan")
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=1:log_path=" + reports}
    engine = hxengine.Engine(root, env=env)
    try:
        engine.start(timeout=60)
        hxengine.wait_for("status", lambda: hxengine.variable_get(BLUETOOTH_ID, NET, "NetStatusID") == "0",
                          detail=lambda: hxengine.log_tail(root))
        job = job_of(act("Command", Address=PERIPHERAL, Command="char-read-hnd", hnd="2a"))
        assert job
        hxengine.wait_for("read", lambda: job_ended(root, job), timeout=40, detail=lambda: hxengine.log_tail(root))
        (made,) = devices_with_mac(root, PERIPHERAL)
        code = 'hubl.variable_set("urn:hubrix-test:serviceId:Mark1", "Seen", "yes", %d)' % made["id"]
        answer = hxengine.get(urllib.parse.urlencode({"id": "action", "serviceId": GATEWAY, "action": "RunLua",
                                                      "Code": code, "output_format": "text"}))
        assert answer == "OK", answer
        assert hxengine.variable_get(made["id"], "urn:hubrix-test:serviceId:Mark1", "Seen") == "yes", \
            hxengine.log_tail(root)
        assert engine.stop() == 0, hxengine.log_tail(root)
        leaks = ""
        for name in os.listdir(root):
            if name.startswith("asan."):
                with open(os.path.join(root, name)) as f:
                    leaks += f.read()
        assert "BluetoothNode" not in leaks, leaks[:6000]
        if sanitized():
            assert "ERROR: LeakSanitizer" not in leaks, leaks[:6000]
    finally:
        engine.stop()
        peer.terminate()
        peer.wait(timeout=10)
        hxengine.remove(root)


@pytest.fixture(scope="module")
def net():
    root = root_with(adapter=False)
    with open(os.path.join(root, "hcisim.json"), "w") as f:
        json.dump(SCRIPT, f)
    controller = subprocess.Popen([sys.executable, HCISIM, "--root", root, "--script",
                                   os.path.join(root, "hcisim.json")], stdout=subprocess.PIPE, text=True)
    peers = [controller]
    try:
        assert controller.stdout.readline().strip() == "ready"
        peers.append(start_peripheral(root))
        peers.append(subprocess.Popen([sys.executable, os.path.join(HERE, "blesim", "blesim.py"), "--root", root,
                                       "--address", PAIRED], stdout=subprocess.PIPE, text=True))
        assert peers[-1].stdout.readline().strip() == "ready"
        with hxengine.served(root, timeout=60):
            hxengine.wait_for("status", lambda: hxengine.variable_get(BLUETOOTH_ID, NET, "NetStatusID") == "0",
                              detail=lambda: hxengine.log_tail(root))
            yield root
    finally:
        for p in peers:
            p.terminate()
            p.wait(timeout=10)
        hxengine.remove(root)


def test_scan_results_before_any_scan_are_an_empty_json_array(net):
    with urllib.request.urlopen(hxengine.BASE + "id=ble_scan_result", timeout=30) as r:
        assert r.read().decode() == "[]"
        assert "json" in r.headers.get("Content-Type", "")


COMMAND_REFUSALS = [
    ({}, "Address" + WRONG),
    ({"Address": "C4:7C:8D:6A:0B", "Command": "primary"}, "Address" + WRONG),
    ({"Address": PERIPHERAL}, "Command" + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-frob"}, "GET_LANG(ble_command_error,BLE Command error)"),
    ({"Address": PERIPHERAL, "Command": "char-read-hnd"}, "hnd " + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-write-req", "data": "01"}, "hnd " + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-write-cmd", "hnd": "10000", "data": "01"}, "hnd " + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-write-req", "hnd": "2a"}, "data " + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-write-req", "hnd": "2a", "data": "123"}, "data " + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-write-cmd", "hnd": "2a", "data": "ab" * 256}, "data " + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-read-uuid"}, "uuid " + WRONG),
    ({"Address": PERIPHERAL, "Command": "char-read-uuid", "uuid": "xyz"}, "uuid " + WRONG),
]


def test_malformed_commands_are_refused_and_leave_nothing_behind(net):
    for args, text in COMMAND_REFUSALS:
        assert act("Command", **args) == "ERROR: " + text, args
    log = hxengine.read_log(net)
    assert "BLEJob_SendCommand::Init" not in log
    assert "no Bluetooth Node with address" not in log
    assert devices_with_mac(net, PERIPHERAL) == []


def test_raw_commands_reach_the_peripheral_byte_for_byte(net):
    control(net, PERIPHERAL, {"cmd": "clear"})
    # An address no device has: a node and a device are made for it, once.
    job = job_of(act("Command", Address=PERIPHERAL.lower(), Command="char-write-req", hnd="2a", data="0102A3"))
    assert job
    hxengine.wait_for("write", lambda: job_ended(net, job), timeout=40, detail=lambda: hxengine.log_tail(net))
    assert "122a000102a3" in pdus_in(net, PERIPHERAL)
    assert control(net, PERIPHERAL, {"cmd": "value", "handle": "0x002a"})["value"] == "0102a3"

    job = job_of(act("Command", Address=PERIPHERAL, Command="char-read-hnd", hnd="2A"))
    hxengine.wait_for("read", lambda: job_ended(net, job), timeout=40, detail=lambda: hxengine.log_tail(net))
    assert "0a2a00" in pdus_in(net, PERIPHERAL)

    # startHnd 10000 keeps its low 16 bits (0, so 1); no endHnd is 0xFFFF.
    job = job_of(act("Command", Address=PERIPHERAL, Command="included", startHnd="10000"))
    hxengine.wait_for("included", lambda: job_ended(net, job), timeout=40, detail=lambda: hxengine.log_tail(net))
    assert "080100ffff0228" in pdus_in(net, PERIPHERAL)
    # A uuid that is none asks for every primary service.
    job = job_of(act("Command", Address=PERIPHERAL, Command="primary", uuid="xyz"))
    hxengine.wait_for("primary", lambda: job_ended(net, job), timeout=40, detail=lambda: hxengine.log_tail(net))
    assert "100100ffff0028" in pdus_in(net, PERIPHERAL)
    assert len(devices_with_mac(net, PERIPHERAL)) == 1
    assert hxengine.read_log(net).count("no Bluetooth Node with address") == 1


def test_scan_lists_the_advertising_peripherals(net):
    assert job_of(act("Scan", Duration="2")) is None
    hxengine.wait_for("scan", lambda: scans_ended(net) == 1, timeout=30, detail=lambda: hxengine.log_tail(net))
    text = hxengine.get("id=ble_scan_result")
    assert json.loads(text) == [{"address": NAMELESS.upper(), "name": ""}, {"address": PAIRED, "name": "Bulb"}]
    answer = json.loads(act("ScanResults"))
    assert list(answer.values())[0]["Results"] == text


def test_add_stops_the_scan_and_pairs_the_peripheral(net):
    assert job_of(act("Scan", Duration="30")) is None
    # The LED shows a scan under way ('S') for the second time.
    hxengine.wait_for("scanning", lambda: hxengine.read_log(net).count("SetBlinking state S=83") >= 2, timeout=20,
                      detail=lambda: hxengine.log_tail(net))
    job = job_of(act("Add", Address=PAIRED.lower()))
    assert job
    hxengine.wait_for("paired", lambda: job_ended(net, job), timeout=60, detail=lambda: hxengine.log_tail(net))
    assert scans_ended(net) == 2
    devices = devices_with_mac(net, PAIRED)
    assert len(devices) == 1 and devices[0]["id_parent"] == BLUETOOTH_ID
