"""Two controllers end to end: two real engines, each in a network namespace of its own made here
and joined by a veth pair with documentation addresses (192.0.2.1 the master, 192.0.2.2 the
slave) and no route out. The master discovers the slave, imports it, registers with it, mirrors
its devices as children after the reload, follows a variable set on the slave and switches the
slave's lamp through its mirror. Each engine is started again when it ends by itself with status
0, as the board's start script does.

ctest runs this inside the namespace of scripts/netns.sh, where namespaces can be made.
"""
import json
import os
import subprocess
import threading
import urllib.parse

import pytest

import hxengine
from hxengine import wait_for

pytestmark = [hxengine.not_built, hxengine.in_netns]

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
GATEWAY_TYPE = "urn:schemas-domovia-com:device:HomeAutomationGateway:1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
MASTER_IP, SLAVE_IP = "192.0.2.1", "192.0.2.2"
MASTER_SERIAL, SLAVE_SERIAL = 35007101, 35007102
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Controller:
    """One engine in a namespace of its own (held by a bounded sleep), restarted after a reload."""

    def __init__(self, name, address, serial, scanning):
        with open(os.path.join(REPO, "demo", "user_data.json")) as f:
            doc = json.load(f)
        if scanning:
            doc["UpnpScanning"] = "1"
        self.root = hxengine.new_root("hx_%s_" % name, doc, log_levels="")
        for path, text in (("/etc/vesk/PK_AccessPoint", str(serial)), ("/tmp/ip_lan", address)):
            with open(self.root + path, "w") as f:
                f.write(text)
        self.name = name
        self.address = address
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "900"])
        self.pid = str(self.holder.pid)
        self.proc = None
        self.stopping = False
        self.starts = 0

    def inside(self, *command):
        hxengine.sh("nsenter", "-t", self.pid, "-n", *command)

    def start(self):
        self.watcher = threading.Thread(target=self.supervise, daemon=True)
        self.watcher.start()

    def supervise(self):
        while not self.stopping and self.starts < 10:
            self.starts += 1
            self.proc = subprocess.Popen(["nsenter", "-t", self.pid, "-n", hxengine.ENGINE, "--root", self.root],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.proc.wait() != 0:
                return

    def get(self, query, timeout=20):
        url = "http://%s:3480/data_request?%s" % (self.address, query)
        result = subprocess.run(["nsenter", "-t", self.pid, "-n", "curl", "-s", "--max-time", str(timeout), url],
                                capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None

    def user_data(self):
        body = self.get("id=user_data&ns=1")
        return json.loads(body) if body else {}

    def close(self):
        self.stopping = True
        if self.proc:
            hxengine.stop(self.proc, 30)
        self.holder.kill()
        self.holder.wait()
        hxengine.remove(self.root)


@pytest.fixture(scope="module")
def pair():
    master = Controller("master", MASTER_IP, MASTER_SERIAL, True)
    slave = Controller("slave", SLAVE_IP, SLAVE_SERIAL, False)
    try:
        hxengine.sh("ip", "link", "add", "hxm0", "type", "veth", "peer", "name", "hxs0")
        hxengine.sh("ip", "link", "set", "hxm0", "netns", master.pid)
        hxengine.sh("ip", "link", "set", "hxs0", "netns", slave.pid)
        for c, link in ((master, "hxm0"), (slave, "hxs0")):
            c.inside("ip", "link", "set", "lo", "up")
            c.inside("ip", "addr", "add", c.address + "/24", "dev", link)
            c.inside("ip", "link", "set", link, "up")
            c.inside("ip", "route", "add", "239.0.0.0/8", "dev", link)
        for c in (master, slave):
            c.start()
        for c in (master, slave):
            wait_for("answer from the %s" % c.name, lambda: c.get("id=alive", 2) == "OK", 60, 0.5,
                     lambda: hxengine.log_tail(c.root))
        yield master, slave
    finally:
        master.close()
        slave.close()


def slave_entry(master):
    for entry in master.user_data().get("upnp_devices", []):
        if entry.get("ip") == SLAVE_IP and GATEWAY_TYPE in (entry.get("device_type") or ""):
            return entry
    return None


def test_the_master_mirrors_and_switches_the_slaves_devices(pair):
    master, slave = pair
    master.get("id=find_upnp")
    entry = wait_for("discovery of the slave by the master", lambda: slave_entry(master), 60, 1)

    answer = master.get(urllib.parse.urlencode({"id": "action", "serviceId": GATEWAY, "action": "ImportUpnpDevice",
                                                "UDN": entry["udn"], "Reload": 1}))
    assert answer and "ERROR" not in answer, answer

    # The master registers with the slave after its restart, which lists it as its master.
    masters = wait_for("master registered with the slave", lambda: slave.user_data().get("foreign_master"), 90, 1)
    assert masters == {"AP_%d" % MASTER_SERIAL: MASTER_IP}

    # The slave's devices become children of its controller device on the master.
    def mirror_of_lamp():
        devices = master.user_data().get("devices", [])
        gateways = [d["id"] for d in devices if d.get("device_type") == GATEWAY_TYPE]
        lamps = [d for d in devices if d.get("id_parent") in gateways and str(d.get("altid")) == "1"]
        return lamps[0]["id"] if lamps else None

    lamp = wait_for("mirror of the slave's lamp", mirror_of_lamp, 120, 1)

    def mirrored_status():
        return master.get("id=variableget&DeviceNum=%d&serviceId=%s&Variable=Status" % (lamp, SWITCH))

    assert slave.get("id=variableset&DeviceNum=1&serviceId=%s&Variable=Status&Value=1" % SWITCH) is not None
    # Generous bounds: two engines under a loaded machine's sanitizers took 30 s to pass a change on.
    wait_for("mirrored Status 1", lambda: mirrored_status() == "1", 120, 0.5, lambda: repr(mirrored_status()))

    answer = master.get("id=action&DeviceNum=%d&serviceId=%s&action=SetTarget&newTargetValue=0" % (lamp, SWITCH))
    assert answer and "ERROR" not in answer, answer
    wait_for("Status 0 on the slave",
             lambda: slave.get("id=variableget&DeviceNum=1&serviceId=%s&Variable=Status" % SWITCH) == "0", 120, 0.5)
    wait_for("mirrored Status 0", lambda: mirrored_status() == "0", 120, 0.5)
