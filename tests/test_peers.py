"""Peer controllers end to end: a real engine as master of a stand-in slave (tests/quelo_peer.py)
in a second network namespace, joined by a veth pair with documentation addresses (192.0.2.1 the
master, 192.0.2.2 the slave) and no route out.

The master's user data already holds the slave controller and two mirrored lamps (as an import
would leave them), so these tests need no discovery: registration, change notices, status and
device-list fetches, actions forwarded to the slave, and a device gone from the slave's list, whose
mirror the master removes with a reload (the engine ends; the test starts it again, as the start
script would).
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse

import pytest

import hxengine
from hxengine import sh

pytestmark = [hxengine.not_built, hxengine.in_netns]

GATEWAY_TYPE = "urn:schemas-domovia-com:device:HomeAutomationGateway:1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
SLAVE_UDN = "uuid:hubrix-test-slave"
MASTER_IP, SLAVE_IP = "192.0.2.1", "192.0.2.2"
NOW = int(time.time())
LIGHT = {"device_type": "urn:schemas-upnp-org:device:BinaryLight:1", "device_file": "D_BinaryLight1.xml"}
DEVICES = [
    {"id": 10, "name": "Slave", "id_parent": 0, "device_type": GATEWAY_TYPE, "ip": SLAVE_IP, "udn": SLAVE_UDN},
    dict(LIGHT, id=11, name="Slave lamp", id_parent=10, altid="5",
         states=[{"id": 1, "service": SWITCH, "variable": "Status", "value": "0"}]),
    dict(LIGHT, id=12, name="Slave lamp 2", id_parent=10, altid="6"),
]
UPNP = [{"udn": SLAVE_UDN, "device_type": GATEWAY_TYPE, "ip": SLAVE_IP, "discovery_date": NOW}]
HERE = os.path.dirname(os.path.abspath(__file__))


class Peer:
    """The stand-in slave in a namespace of its own, reached at SLAVE_IP."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="hx_peer_")
        self.proc = subprocess.Popen(["unshare", "-n", sys.executable, os.path.join(HERE, "quelo_peer.py"), self.dir])
        pid = str(self.proc.pid)
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.dir, "ready")):
            assert time.monotonic() < deadline and self.proc.poll() is None, "the peer did not start"
            time.sleep(0.05)
        subprocess.run(["ip", "link", "del", "hxq0"], stderr=subprocess.DEVNULL)
        sh("ip", "link", "add", "hxq0", "type", "veth", "peer", "name", "hxq1")
        sh("ip", "link", "set", "hxq1", "netns", pid)
        sh("ip", "addr", "add", MASTER_IP + "/24", "dev", "hxq0")
        sh("ip", "link", "set", "hxq0", "up")
        for command in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", SLAVE_IP + "/24", "dev", "hxq1"],
                        ["ip", "link", "set", "hxq1", "up"]):
            sh("nsenter", "-t", pid, "-n", *command)

    def answer(self, name, body):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(body if isinstance(body, str) else json.dumps(body))

    def requests(self, request_id=None):
        """(time, parsed query) of each request so far, of one id when given."""
        try:
            with open(os.path.join(self.dir, "requests.log")) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            stamp, path = line.split(" ", 1)
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query, keep_blank_values=True)
            if request_id is None or query.get("id") == [request_id]:
                out.append((float(stamp), query))
        return out

    def wait_for(self, request_id, count, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and len(self.requests(request_id)) < count:
            time.sleep(0.2)
        found = self.requests(request_id)
        assert len(found) >= count, "%d %s requests: %s" % (len(found), request_id, self.requests())
        return found

    def close(self):
        open(os.path.join(self.dir, "stop"), "w").close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        subprocess.run(["ip", "link", "del", "hxq0"], stderr=subprocess.DEVNULL)
        hxengine.remove(self.dir)


@pytest.fixture(scope="module")
def peer():
    p = Peer()
    p.answer("master_registering", "OK")
    yield p
    p.close()


@pytest.fixture(scope="module")
def master(peer):
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": DEVICES, "upnp_devices": UPNP}
    root = hxengine.new_root("hx_peers_", doc, log_levels="")
    with open(root + "/tmp/ip_lan", "w") as f:
        f.write(MASTER_IP)
    e = hxengine.Engine(root, stop_timeout=30).start()
    yield e
    e.stop()
    hxengine.remove(root)


def log(master):
    return hxengine.read_log(master.root)


def notice(master):
    assert hxengine.get("id=slave_data_changed&UDN=" + SLAVE_UDN) == "OK"


def test_master_registers_with_the_slave(peer, master):
    # 15 s after its start the master registers with every peer controller it knows.
    (_, query), = peer.wait_for("master_registering", 1, timeout=40)[:1]
    assert query["PK_AccessPoint"][0].isdigit()


def test_a_new_load_time_fetches_the_device_list_then_the_status_from_version_0(peer, master):
    peer.answer("status", {"LoadTime": 1000, "DataVersion": 7, "devices": [
        {"id": 5, "status": 4, "tooltip": {"display": 1, "tag1": "on", "tag2": 5},
         "states": [{"service": SWITCH, "variable": "Status", "value": "1"},
                    {"service": SWITCH, "variable": "Target", "value": 1}]},
        {"id": 77, "states": [{"service": SWITCH, "variable": "Status", "value": "1"}]},
        {"id": "6", "states": [{"service": SWITCH, "variable": "Status", "value": "1"}]}]})
    # The slave's list holds both lamps the master mirrors: nothing to create or remove, so the
    # master carries on without a reload.
    peer.answer("sud", {"LoadTime": 1000, "devices": [
        dict(LIGHT, id=5, id_parent=0, name="Lamp", category=3, subcategory=0, ip=""),
        dict(LIGHT, id=6, id_parent=0, name="Lamp 2")]})
    notice(master)
    first, second = peer.wait_for("status", 2)[:2]
    (sud_time, _), = peer.wait_for("sud", 1)
    assert first[1]["DataVersion"] == ["0"] and first[1]["LoadTime"] == ["0"] and first[1]["SkipForeign"] == ["1"]
    assert second[1]["DataVersion"] == ["0"] and second[1]["LoadTime"] == ["1000"]
    assert first[0] <= sud_time < second[0] and second[0] - sud_time >= 0.9
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and hxengine.variable_get(11, SWITCH, "Status") != "1":
        time.sleep(0.2)
    assert hxengine.variable_get(11, SWITCH, "Status") == "1"
    # A value of the wrong type and a device the master does not mirror change nothing.
    assert hxengine.variable_get(11, SWITCH, "Target") != "1"
    assert hxengine.variable_get(12, SWITCH, "Status") != "1"
    assert master.proc.poll() is None


def fetch_and_count_raises(peer, master, status):
    peer.answer("status", status)
    before = len(peer.requests("status"))
    raises = log(master).count("m_iDataVersion_Variables_incr FetchForeignSlaveStatus")
    # The fetch raises the version before it logs its end: this fetch's end, not an earlier one's.
    ends = log(master).count("FetchForeignSlaveStatus stop buffer")
    notice(master)
    peer.wait_for("status", before + 1)
    hxengine.wait_for("end of the fetch", lambda: log(master).count("FetchForeignSlaveStatus stop buffer") > ends, 60)
    time.sleep(1)
    return log(master).count("m_iDataVersion_Variables_incr FetchForeignSlaveStatus") - raises


def test_an_empty_device_list_raises_no_data_version_and_an_absent_one_does(peer, master):
    assert fetch_and_count_raises(peer, master, {"LoadTime": 1000, "DataVersion": 8, "devices": []}) == 0
    assert fetch_and_count_raises(peer, master, {"LoadTime": 1000, "DataVersion": 9}) == 1
    last = peer.requests("status")[-1][1]
    assert last["DataVersion"] == ["8"]


def action(device, **arguments):
    query = dict({"id": "action", "DeviceNum": device, "serviceId": SWITCH, "action": "SetTarget"}, **arguments)
    return hxengine.get(urllib.parse.urlencode(query))


def test_actions_go_to_the_slave_with_their_arguments_intact(peer, master):
    peer.answer("action", '<u:SetTargetResponse xmlns:u="urn:schemas-upnp-org:service:SwitchPower:1">'
                          "<OK>OK</OK></u:SetTargetResponse>")
    answer = action(11, newTargetValue="1", Note="a&DeviceNum=9=b&x=%41", newPinCode="864213")
    assert answer is not None and not answer.startswith("ERROR")
    (_, query), = peer.wait_for("action", 1)[-1:]
    assert query["DeviceNum"] == ["5"] and query["serviceId"] == [SWITCH] and query["action"] == ["SetTarget"]
    assert query["newTargetValue"] == ["1"] and query["Note"] == ["a&DeviceNum=9=b&x=%41"]
    # The slave gets the PIN; the master's log only its mask.
    assert query["newPinCode"] == ["864213"]
    assert "newPinCode=***" in log(master) and "864213" not in log(master)


def test_an_error_of_the_slave_is_the_actions_error(peer, master):
    peer.answer("action", "ERROR: x")
    assert action(12, newTargetValue="0") == "ERROR:  x"


def test_a_device_gone_from_the_slaves_list_goes_with_a_reload(peer, master):
    # The slave restarted without its second lamp: the master removes the mirror of it and
    # reloads; the start script starts it again, here the test does.
    peer.answer("status", {"LoadTime": 2000, "DataVersion": 1, "devices": []})
    peer.answer("sud", {"LoadTime": 2000, "devices": [dict(LIGHT, id=5, id_parent=0, name="Lamp")]})
    notice(master)
    hxengine.wait_exit(master, master.root)
    assert master.proc.returncode == 0
    assert "FetchForeignSlaveUserData" in hxengine.reload_reasons(master.root)
    master.start(timeout=60)
    mirrored = sorted(d["id"] for d in json.loads(hxengine.get("id=user_data"))["devices"]
                      if d and d.get("id_parent") == 10)
    assert mirrored == [11]
