"""The Zigbee network coming up in the engine, end to end on a temporary root: the network device's
ComPort points at the coordinator simulator (tests/zbsim/zbsim.py) on a pseudo-terminal; the
network is formed or resumed, its parameters show in the network device's variables and its
status in "status"; a reload ends the tick loop and the next start resumes the same network.
Without a coordinator the network shows "No Zigbee dongle" and the engine goes on. ctest runs this
in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zigbee_network.py`.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

import pytest

import hxengine

pytestmark = hxengine.not_built

NET = "urn:domovia-com:serviceId:ZigbeeNetwork1"
DEV = "urn:domovia-com:serviceId:ZigbeeDevice1"
PORT = "/dev/ttyZB0"
ZIGBEE_ID = 1  # hxengine adds the Zigbee network device first
SIM = os.path.join(hxengine.REPO, "tests", "zbsim", "zbsim.py")
NO_DONGLE = "GET_LANG(no_zigbee_dongle,No Zigbee dongle)"


class Coordinator:
    """The simulator on the root's PORT with the devices of the JSON text `devices`; its state file
    (the coordinator's network) lives in its own folder and survives stop(), so a later start
    resumes the same coordinator."""

    def __init__(self, root, devices="[]"):
        self.root = root
        self.devices = devices
        self.dir = tempfile.mkdtemp(prefix="hx_zbsim_")
        self.control = os.path.join(self.dir, "ctl")
        self.state_path = os.path.join(self.dir, "state.json")
        self.proc = None

    def start(self):
        devices = os.path.join(self.dir, "devices.json")
        with open(devices, "w") as f:
            f.write(self.devices)
        os.makedirs(self.root + "/dev", exist_ok=True)
        self.proc = subprocess.Popen([sys.executable, SIM, "--port", self.root + PORT, "--state", self.state_path,
                                      "--devices", devices, "--control", self.control,
                                      "--log", os.path.join(self.dir, "frames.jsonl"), "--lifetime", "240"])
        hxengine.wait_for("simulator", lambda: os.path.exists(self.root + PORT) and self.command({"cmd": "state"}))
        return self

    def command(self, request):
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(self.control)
                s.sendall(json.dumps(request).encode() + b"\n")
                data = b""
                while not data.endswith(b"\n"):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            return json.loads(data)
        except (OSError, ValueError):
            return None

    def forms(self):
        """The form requests the coordinator received: "new" or "resume", in order."""
        return [e["mode"] for e in self.command({"cmd": "log"})["log"] if e["dir"] == "rx" and e["type"] == "form"]

    def stop(self):
        if self.proc:
            self.command({"cmd": "stop"})
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None
        subprocess.run(["rm", "-rf", self.dir])


def root_with(port):
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": []})
    for device in doc["devices"]:
        if device["device_type"] == hxengine.ZIGBEE_NETWORK:
            assert device["id"] == ZIGBEE_ID
            device["states"] = [{"id": 0, "service": NET, "variable": "ComPort", "value": port}]
    return hxengine.new_root("hx_zigbee_", doc, log_levels="1,2,3,10,22,27,35")


def var(service, name):
    return hxengine.variable_get(ZIGBEE_ID, service, name)


def zigbee_tasks():
    return [t for t in json.loads(hxengine.get("id=status"))["startup"]["tasks"] if t.get("type") == "Zigbee"]


def network_shown():
    """What the engine shows of the network once its status is OK."""
    hxengine.wait_for("Zigbee status OK", lambda: var(NET, "NetStatusID") == "0")
    device = next(d for d in json.loads(hxengine.get("id=user_data"))["devices"] if d and d.get("id") == ZIGBEE_ID)
    return {"text": var(NET, "NetStatusText"), "pan": var(DEV, "ZigbeePanID"), "epan": var(DEV, "ZigbeeEPanID"),
            "channel": var(DEV, "ZigbeeChannel"), "mac": device.get("mac"), "tasks": zigbee_tasks()}


def test_the_network_comes_up_ok_and_a_reload_resumes_it():
    root = root_with(PORT)
    sim = Coordinator(root)
    try:
        sim.start()
        engine = hxengine.Engine(root).start(timeout=60)
        try:
            first = network_shown()
            network = sim.command({"cmd": "state"})
            assert first == {"text": "OK", "pan": "%04x" % network["network"]["pan_id"],
                             "epan": network["network"]["epan_id"], "channel": str(network["network"]["channel"]),
                             "mac": network["eui64"].upper(), "tasks": []}
            # A coordinator without a network gets one, which is then resumed.
            assert sim.forms() == ["new", "resume"]
            hxengine.get("id=reload")
            assert engine.proc.wait(timeout=30) == 0
        finally:
            engine.stop()
        log = hxengine.read_log(root)
        assert "ZigbeeThread STOPPING" in log and "Zigbee::Reload" in log
        # The start script starts the engine again: the stored network is resumed, not formed again.
        again = hxengine.Engine(root)
        again.start(timeout=60)
        try:
            assert network_shown() == first
            assert sim.forms() == ["new", "resume", "resume"]
            assert hxengine.read_log(root).count("ZigbeeThread STARTING") == 2
        finally:
            again.stop()
    finally:
        sim.stop()
        hxengine.remove(root)


@pytest.mark.parametrize("port, silent", [("", False), ("/dev/ttyNONE", False), (PORT, True)])
def test_without_a_coordinator_the_network_shows_no_dongle_and_the_engine_goes_on(port, silent):
    root = root_with(port)
    sim = Coordinator(root) if silent else None
    try:
        if sim:
            sim.start()
            sim.command({"cmd": "silent", "on": True})
        with hxengine.served(root, timeout=60):
            hxengine.wait_for("no dongle", lambda: var(NET, "NetStatusID") == "5",
                              detail=lambda: hxengine.log_tail(root))
            assert var(NET, "NetStatusText") == NO_DONGLE
            tasks = hxengine.wait_for("failed task", lambda: [t for t in zigbee_tasks() if t["status"] == 2])
            assert tasks[0].get("comments") == "Failed To Start"
            log = hxengine.read_log(root)
            assert "Zigbee::Start Dongle initialization Failed" in log
            assert "ZigbeeThread STARTING" not in log
            assert hxengine.get("id=alive") == "OK"
    finally:
        if sim:
            sim.stop()
        hxengine.remove(root)


def root_with_nodes():
    """The Zigbee network device with two child devices whose node state is in the user data: a
    light with its cluster lists and an IAS sensor with its zone data."""
    def states(values):
        return [{"id": i, "service": DEV, "variable": k, "value": v} for i, (k, v) in enumerate(values)]
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": []})
    for device in doc["devices"]:
        if device["device_type"] == hxengine.ZIGBEE_NETWORK:
            device["states"] = [{"id": 0, "service": NET, "variable": "ComPort", "value": PORT}]
    doc["devices"] += [
        {"id": 10, "name": "Light", "room": 0, "id_parent": ZIGBEE_ID, "altid": "1a2b", "mac": "0022A30000001111",
         "device_type": "urn:schemas-upnp-org:device:BinaryLight:1", "device_file": "D_BinaryLight1.xml",
         "states": states(LIGHT)},
        {"id": 11, "name": "Door", "room": 0, "id_parent": ZIGBEE_ID, "altid": "3c4d", "mac": "0022A30000002222",
         "device_type": "urn:schemas-domovia-com:device:MotionSensor:1", "device_file": "D_MotionSensor1.xml",
         "states": states(DOOR)},
    ]
    return hxengine.new_root("hx_zigbee_nodes_", doc, log_levels="1,2,3,10,22,27,35")


LIGHT = [("SupportedClusters", "0000,0006,0008"), ("ReportAttrib", "0006:0000=0;0008:0000=1"),
         ("BindClusters", "0006=1,0008=0"), ("EndpointList", "01,08"), ("HaEndpoint", "01"), ("ManufCode", "110c"),
         ("PollEnabled", "1"), ("PollFreq", "30")]
DOOR = [("ZoneInfo", "0015,0001,00"), ("SupportedClusters", "0000,0500"), ("EndpointList", "01")]


def node_values():
    return {(device, name): hxengine.variable_get(device, DEV, name)
            for device, values in ((10, LIGHT), (11, DOOR)) for name, _ in values}


def test_nodes_come_back_after_restarts_and_a_purged_child_leaves_through_the_network():
    root = root_with_nodes()
    sim = Coordinator(root)
    try:
        sim.start()
        expected = {(device, name): value for device, values in ((10, LIGHT), (11, DOOR)) for name, value in values}
        for start in range(3):
            engine = hxengine.Engine(root).start(timeout=60)
            try:
                hxengine.wait_for("Zigbee status OK", lambda: var(NET, "NetStatusID") == "0")
                hxengine.wait_for("nodes loaded", lambda: hxengine.read_log(root).count(
                    "ZigbeeNode::loadFromDevice 0x3c4d (11)") > start, detail=lambda: hxengine.log_tail(root))
                assert node_values() == expected
                if start < 2:
                    hxengine.get("id=reload")
                    assert engine.proc.wait(timeout=30) == 0
                else:
                    answer = hxengine.get("id=action&serviceId=urn:domovia-com:serviceId:HomeAutomationGateway1"
                                          "&action=DeleteDevice&DeviceNum=11")
                    assert answer is not None and "ERROR" not in answer
                    hxengine.wait_for("remove job", lambda: "ZBJob_RemoveNode:zb_remove_node" in
                                      hxengine.read_log(root), detail=lambda: hxengine.log_tail(root))
            finally:
                engine.stop()
    finally:
        sim.stop()
        hxengine.remove(root)
